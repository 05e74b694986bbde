// The event system without a display: the name rule, target matching, the
// scripts' texts, the listener registry and the event command set, with web
// views replaced by a directory that records the scripts it is given.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/events.h"
#include "fake_webviews.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;
using Kind = EventTarget::Kind;

// A name passes when each of its characters passes, so the empty name is valid. The test works on
// decoded characters and not on bytes: letters, digits and numeric characters of other scripts are
// accepted, while a byte sequence that is not UTF-8 is refused.
TEST(EventName, FollowsTheCharacterRule) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"", true},
        {"quarn://close-requested", true},
        {"my_app:update/v2-final", true},
        {"Grüße", true},                     // other letters
        {"\xe6\xbc\xa2\xe5\xad\x97", true},  // CJK letters
        {"\xd9\xa3\xd9\xa4", true},          // Arabic-Indic digits
        {"\xc2\xbd", true},                  // a numeric character (one half)
        {"a b", false},
        {"it's", false},
        {"a.b", false},
        {"a\\b", false},
        {"tab\t", false},
        {"\xf0\x9f\x98\x80", false},  // an emoji is no letter or digit
        {"bad\xff", false},           // not UTF-8
    };
    for (const auto& c : cases) {
        const Status<> result = validate_event_name(c.name);
        EXPECT_EQ(result.has_value(), c.valid) << c.name;
        // error() may only be read when the result holds no value. One text serves every refused
        // row, so broken UTF-8 gives the same message as a space or a quote.
        if (!result) {
            EXPECT_EQ(
                result.error(),
                "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        }
    }
}

// Any on either side passes. The labelled kinds need the same kind and the same label, compared
// with case, except that AnyLabel on either side stands for Window, Webview and WebviewWindow. An
// emitted Window "main" thus reaches AnyLabel "main" but not Webview "main". AnyLabel and App do
// not pair in either direction, since App carries no label to compare.
TEST(EventTargetMatch, EmittedTargetAgainstListenerTarget) {
    const EventTarget any{Kind::Any, {}};
    const EventTarget app{Kind::App, {}};
    auto t = [](Kind kind, const char* label) { return EventTarget{kind, label}; };
    const struct {
        EventTarget emitted;
        EventTarget listener;
        bool passes;
    } cases[] = {
        {any, app, true},
        {any, t(Kind::Window, "main"), true},
        {app, any, true},
        {app, app, true},
        {app, t(Kind::AnyLabel, "main"), false},
        {t(Kind::Window, "main"), app, false},
        {t(Kind::Window, "main"), any, true},
        {t(Kind::Window, "main"), t(Kind::Window, "main"), true},
        {t(Kind::Window, "main"), t(Kind::AnyLabel, "main"), true},
        {t(Kind::Window, "main"), t(Kind::Webview, "main"), false},
        {t(Kind::Window, "main"), t(Kind::WebviewWindow, "main"), false},
        {t(Kind::Window, "main"), t(Kind::Window, "other"), false},
        {t(Kind::Window, "main"), t(Kind::Window, "Main"), false},
        {t(Kind::Webview, "main"), t(Kind::Webview, "main"), true},
        {t(Kind::Webview, "main"), t(Kind::Window, "main"), false},
        {t(Kind::WebviewWindow, "main"), t(Kind::WebviewWindow, "main"), true},
        {t(Kind::WebviewWindow, "main"), t(Kind::AnyLabel, "main"), true},
        {t(Kind::WebviewWindow, "main"), t(Kind::Window, "main"), false},
        {t(Kind::AnyLabel, "main"), t(Kind::Window, "main"), true},
        {t(Kind::AnyLabel, "main"), t(Kind::Webview, "main"), true},
        {t(Kind::AnyLabel, "main"), t(Kind::WebviewWindow, "main"), true},
        {t(Kind::AnyLabel, "main"), t(Kind::AnyLabel, "main"), true},
        {t(Kind::AnyLabel, "main"), t(Kind::AnyLabel, "other"), false},
        {t(Kind::AnyLabel, "main"), app, false},
    };
    // The rows have no names, so a failure prints both targets as JSON to tell which pair it was.
    for (const auto& c : cases)
        EXPECT_EQ(target_passes(c.emitted, c.listener), c.passes)
            << to_json(c.emitted) << " -> " << to_json(c.listener);
}

// The whole text is compared because a page has to parse it as JavaScript. The event name stands
// in a single-quoted literal, which a name accepted by validate_event_name cannot end, as quotes
// and backslashes are refused there. The payload is JSON text pasted in as it was given, with its
// key order kept.
TEST(EventScripts, DeliveryScriptIsExact) {
    const std::vector<EventId> ids = {3, 7};
    EXPECT_EQ(
        delivery_script("quarn://resize", R"({"width":10,"height":20})", ids),
        "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
        "fn && fn({event: 'quarn://resize', payload: {\"width\":10,\"height\":20}}, [3,7]) })()");
    // With no ids the list is still written, as `[]`, so the page function gets its second
    // argument in every case. The hub does send this form, to a web view whose listeners all fail
    // the target match.
    EXPECT_EQ(delivery_script("x", "null", {}),
              "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
              "fn && fn({event: 'x', payload: null}, []) })()");
}

TEST(EventScripts, ListenScriptNamesEventTargetHandlerAndId) {
    // Handler 41 and listener 12 differ so that swapping the two numbers would fail the searches
    // below. Only these fragments are pinned, and the rest of the script can change without
    // breaking this test.
    const std::string script =
        listen_script("quarn://focus", {{"kind", "Window"}, {"label", "main"}}, 41, 12);
    EXPECT_NE(script.find("window['__internal_unstable_listeners_object_id__']['quarn://focus']"),
              std::string::npos);
    EXPECT_NE(script.find(R"({ target: {"kind":"Window","label":"main"}, handlerId: 41 })"),
              std::string::npos);
    // The listener id is a quoted property key. `configurable: true` matters because a JavaScript
    // property defined without it cannot be deleted afterwards.
    EXPECT_NE(script.find("'12', { value: listener, configurable: true }"), std::string::npos);
}

// The kind decides whether a label is read: Any needs none, App drops one that is given, and a
// labelled kind fails when it is missing or not a string. Kind names are matched with case, so
// `window` is an unknown variant although `Window` is a known one.
TEST(EventTargetArgument, ReadsTheSixKinds) {
    const struct {
        json value;
        // No value marks a row that must fail with `error`.
        std::optional<EventTarget> target;
        const char* error;
    } cases[] = {
        {{{"kind", "Any"}}, EventTarget{Kind::Any, {}}, ""},
        {{{"kind", "App"}, {"label", "ignored"}}, EventTarget{Kind::App, {}}, ""},
        {{{"kind", "AnyLabel"}, {"label", "a"}}, EventTarget{Kind::AnyLabel, "a"}, ""},
        {{{"kind", "Window"}, {"label", "main"}}, EventTarget{Kind::Window, "main"}, ""},
        {{{"kind", "Webview"}, {"label", "w"}}, EventTarget{Kind::Webview, "w"}, ""},
        {{{"kind", "WebviewWindow"}, {"label", "ww"}}, EventTarget{Kind::WebviewWindow, "ww"}, ""},
        {{{"kind", "Window"}}, std::nullopt, "missing field `label`"},
        {{{"label", "main"}}, std::nullopt, "missing field `kind`"},
        {{{"kind", "window"}, {"label", "main"}},
         std::nullopt,
         "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
         "`WebviewWindow`"},
        {{{"kind", "Window"}, {"label", 3}},
         std::nullopt,
         "invalid type: integer `3`, expected a string"},
        {"Any", std::nullopt,
         "invalid type: string \"Any\", expected internally tagged enum EventTarget"},
    };
    for (const auto& c : cases) {
        auto read = ArgumentReader<EventTarget>::read(c.value);
        if (c.target) {
            // This has to be an ASSERT, because the lines after it dereference the result.
            ASSERT_TRUE(read) << c.value << ": " << read.error();
            EXPECT_EQ(*read, *c.target) << c.value;
            // Writing the target out and reading it back must give the same target. The trip
            // starts from the value read and not from the input, since the App row loses its extra
            // label on the first read.
            EXPECT_EQ(ArgumentReader<EventTarget>::read(to_json(*read)).value(), *read) << c.value;
        } else {
            ASSERT_FALSE(read) << c.value;
            EXPECT_EQ(read.error(), c.error) << c.value;
        }
    }
}

// The registry and the emit operations over two web views.
class EventHubTest : public ::testing::Test {
  protected:
    // The fake numbers documents with one counter over all web views, so "main" starts with
    // document 1 and "side" with document 2.
    void SetUp() override {
        webviews_->add("main", "http://127.0.0.1/");
        webviews_->add("side", "http://127.0.0.1/side");
    }

    // The delivery scripts evaluated since the last call, as (label, ids).
    std::vector<std::pair<std::string, std::string>> deliveries() {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& [label, script] : webviews_->evaluated()) {
            // The search runs from the end because a payload could itself contain `}, [`, while
            // the id list comes after the payload.
            const auto open = script.rfind("}, [");
            // The opening text filters out the scripts that listen() leaves in the same record.
            // The slice starts 3 characters after the match, at `[`, and leaves off the 6 closing
            // characters `) })()`, so a script ending in `}, [3,7]) })()` yields `[3,7]`.
            if (script.starts_with("(function () { const fn") && open != std::string::npos)
                out.emplace_back(label, script.substr(open + 3, script.size() - open - 3 - 6));
        }
        // Everything is cleared, listen scripts included. That is why tests also call deliveries()
        // and ignore its result: it discards what the set-up evaluated.
        webviews_->clear();
        return out;
    }

    using Deliveries = std::vector<std::pair<std::string, std::string>>;

    // Must stay declared before hub_, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<testing::FakeWebviews> webviews_ = std::make_shared<testing::FakeWebviews>();
    EventHub hub_{webviews_};
};

// One counter serves the whole hub, across web views and event names, starting at 0. The last
// argument of listen() is the handler number chosen by the page and is independent of the id
// returned.
TEST_F(EventHubTest, IdsCountUpAndListenScriptsGoToTheCallingWebview) {
    EXPECT_EQ(hub_.listen("main", webviews_->document("main"), "a", EventTarget::any(), 1), 0u);
    EXPECT_EQ(hub_.listen("side", webviews_->document("side"), "a", EventTarget::any(), 2), 1u);
    EXPECT_EQ(hub_.listen("main", webviews_->document("main"), "b", EventTarget::any(), 3), 2u);
    const auto evaluated = webviews_->evaluated();
    ASSERT_EQ(evaluated.size(), 3u);
    EXPECT_EQ(evaluated[0].first, "main");
    EXPECT_EQ(evaluated[1].first, "side");
    // The second listen gets id 1 but carries handler 2, so this shows that the page's own number
    // is what reaches the script.
    EXPECT_NE(evaluated[1].second.find("handlerId: 2 }"), std::string::npos);
}

// Passing listeners of one web view share a single script that lists their ids in the order they
// listened, here `[0,1]`, instead of one script for each listener.
TEST_F(EventHubTest, WindowTargetReachesAnyAndThatWindowInOneScript) {
    const EventId any =
        hub_.listen("main", webviews_->document("main"), "quarn://resize", EventTarget::any(), 1);
    const EventId window = hub_.listen("main", webviews_->document("main"), "quarn://resize",
                                       EventTarget::window("main"), 2);
    deliveries();
    hub_.emit_to(EventTarget::window("main"), "quarn://resize", {{"width", 1}});
    EXPECT_EQ(
        deliveries(),
        (Deliveries{{"main", "[" + std::to_string(any) + "," + std::to_string(window) + "]"}}));
    // No web view is called "other", yet "main" still gets a script. The target only selects
    // listeners; the script goes to the web view that registered them, and the Any listener there
    // passes.
    hub_.emit_to(EventTarget::window("other"), "quarn://resize", {{"width", 1}});
    EXPECT_EQ(deliveries(), (Deliveries{{"main", "[" + std::to_string(any) + "]"}}));
}

// The ids are 0 and 1 in "main" and 2 and 3 in "side". Listener 2 sits in "side" but names the
// label "main", which keeps the place of a listener apart from the target it asks for.
TEST_F(EventHubTest, AnyLabelAndAppTargets) {
    const EventId win =
        hub_.listen("main", webviews_->document("main"), "e", {Kind::Window, "main"}, 1);
    const EventId view =
        hub_.listen("main", webviews_->document("main"), "e", {Kind::Webview, "main"}, 2);
    const EventId both =
        hub_.listen("side", webviews_->document("side"), "e", {Kind::WebviewWindow, "main"}, 3);
    const EventId app = hub_.listen("side", webviews_->document("side"), "e", {Kind::App, {}}, 4);
    deliveries();
    // Writes ids the way the delivery script does, for example `[0,1]`. The size test adds a comma
    // only once something follows the opening bracket.
    auto list = [](std::initializer_list<EventId> ids) {
        std::string s = "[";
        for (EventId id : ids)
            s += (s.size() > 1 ? "," : "") + std::to_string(id);
        return s + "]";
    };
    // AnyLabel "main" passes the Window, WebviewWindow and Webview listeners for "main", ids 0, 1
    // and 2, and leaves out the App listener 3.
    hub_.emit_to({Kind::AnyLabel, "main"}, "e", nullptr);
    EXPECT_EQ(deliveries(), (Deliveries{{"main", list({win, view})}, {"side", list({both})}}));
    hub_.emit_to({Kind::App, {}}, "e", nullptr);
    // A web view with listeners for the event gets a script even when none
    // of them passes.
    EXPECT_EQ(deliveries(), (Deliveries{{"main", "[]"}, {"side", list({app})}}));
    // emit() applies no target, so all four ids are delivered. The emit_to() call with Any below
    // must give the same result.
    hub_.emit("e", nullptr);
    EXPECT_EQ(deliveries(), (Deliveries{{"main", list({win, view})}, {"side", list({both, app})}}));
    hub_.emit_to(EventTarget::any(), "e", nullptr);
    EXPECT_EQ(deliveries(), (Deliveries{{"main", list({win, view})}, {"side", list({both, app})}}));
}

// Once its last listener is gone, an event evaluates nothing at all. This differs from an event
// whose listeners merely fail the match, where an empty id list is still sent.
TEST_F(EventHubTest, UnlistenLeavesNothingToDeliver) {
    const EventId id = hub_.listen("main", webviews_->document("main"), "quarn://focus",
                                   EventTarget::window("main"), 1);
    hub_.listen("side", webviews_->document("side"), "quarn://blur", EventTarget::any(), 2);
    // unlisten() takes the event name together with the id, although ids are unique within the
    // hub.
    hub_.unlisten("quarn://focus", id);
    deliveries();
    hub_.emit_to(EventTarget::window("main"), "quarn://focus", nullptr);
    hub_.emit("quarn://focus", nullptr);
    EXPECT_TRUE(deliveries().empty());
    EXPECT_FALSE(hub_.has_window_listener("main", "quarn://focus"));
    // Another event's listener is untouched.
    hub_.emit("quarn://blur", nullptr);
    EXPECT_EQ(deliveries().size(), 1u);
}

// Listeners belong to a document and not just to a label. Two things keep a new page from hearing
// of the old ones: the directory drops scripts meant for a replaced document, and the hub forgets
// the old listeners when it is told of the commit.
TEST_F(EventHubTest, ANewDocumentHearsNothingOfTheListenersBeforeIt) {
    hub_.listen("main", webviews_->document("main"), "quarn://close-requested",
                EventTarget::window("main"), 1);
    hub_.listen("main", webviews_->document("main"), "e", EventTarget::any(), 2);
    const EventId side =
        hub_.listen("side", webviews_->document("side"), "e", EventTarget::any(), 3);
    // This changes only the directory: "main" now shows document 3, while the hub still holds
    // listeners registered for document 1.
    const DocumentId next = webviews_->navigate("main", "http://localhost/");
    deliveries();
    // Between the commit and the hub hearing of it, the old document's
    // scripts are already dropped.
    hub_.emit("e", nullptr);
    EXPECT_EQ(deliveries(), (Deliveries{{"side", "[" + std::to_string(side) + "]"}}));

    // From here on the hub itself has let go of the old listeners. The check that follows matters
    // for closing, as a stale listener would otherwise go on holding the window open.
    hub_.document_committed("main", next);
    EXPECT_FALSE(hub_.has_window_listener("main", "quarn://close-requested"));
    hub_.emit("e", nullptr);
    EXPECT_EQ(deliveries(), (Deliveries{{"side", "[" + std::to_string(side) + "]"}}));

    // The new page listens again and hears as before.
    const EventId again = hub_.listen("main", next, "e", EventTarget::any(), 4);
    // Discards the script of the new listen() call, so that only deliveries are compared. "main"
    // is then expected first although its listener is now the newer one.
    deliveries();
    hub_.emit("e", nullptr);
    EXPECT_EQ(deliveries(), (Deliveries{{"main", "[" + std::to_string(again) + "]"},
                                        {"side", "[" + std::to_string(side) + "]"}}));
}

// The json library writes object keys in sorted order and keeps 2.0 as a decimal number, and the
// expected text relies on both.
TEST_F(EventHubTest, PayloadIsWrittenAsJsonAndUnknownEventsEvaluateNothing) {
    hub_.listen("main", webviews_->document("main"), "quarn://drag-drop", EventTarget::any(), 1);
    webviews_->clear();
    hub_.emit("quarn://drag-drop",
              {{"paths", {"/tmp/a b"}}, {"position", {{"x", 1.5}, {"y", 2.0}}}});
    hub_.emit("nobody-listens", nullptr);
    // An exact count of 1 also proves that the event without listeners evaluated nothing, and it
    // guards the index used next.
    ASSERT_EQ(webviews_->scripts().size(), 1u);
    EXPECT_NE(webviews_->scripts()[0].find(
                  R"(payload: {"paths":["/tmp/a b"],"position":{"x":1.5,"y":2.0}}}, [0])"),
              std::string::npos)
        << webviews_->scripts()[0];
}

// A listener that would hear the event does not necessarily hold the window. Any and AnyLabel
// "main" both match an event for Window "main", yet neither counts here; the target must name the
// window by kind and label.
TEST_F(EventHubTest, CloseIsHeldOnlyByWindowOrWebviewWindowTargetsOfThatLabel) {
    const struct {
        EventTarget target;
        const char* event;
        bool holds;
    } cases[] = {
        {EventTarget::window("main"), "quarn://close-requested", true},
        {{Kind::WebviewWindow, "main"}, "quarn://close-requested", true},
        {{Kind::Webview, "main"}, "quarn://close-requested", false},
        {{Kind::AnyLabel, "main"}, "quarn://close-requested", false},
        {EventTarget::any(), "quarn://close-requested", false},
        {EventTarget::window("other"), "quarn://close-requested", false},
        {EventTarget::window("main"), "quarn://destroyed", false},
    };
    for (const auto& c : cases) {
        // Each row needs a fresh hub. With a shared one, the listener of the first row would stay
        // registered and make every later row report true.
        EventHub hub(webviews_);
        // The listener lives in "side" while the question is about "main", so only the label in
        // its target can decide the answer.
        hub.listen("side", webviews_->document("side"), c.event, c.target, 1);
        EXPECT_EQ(hub.has_window_listener("main", "quarn://close-requested"), c.holds)
            << to_json(c.target);
    }
}

// The command set, called as the gate calls it.
class EventCommands : public EventHubTest {
  protected:
    // The command's result: {"ok": value} or {"error": value}.
    json call(const std::string& command, json args) {
        CommandCall call;
        call.webview_label = "main";
        call.window_label = "main";
        call.command = command;
        call.body = std::move(args);
        // As the gate routes it: from the document "main" shows.
        call.channels.document = webviews_->document("main");
        // The set is built anew for each call but over the same hub, so listeners and the id
        // counter carry over from one call to the next.
        const CommandSet set = event_command_set(commands_hub_);
        // Starts as JSON null. It stays null when the command does not answer before call()
        // returns, or answers in another form, and then equals none of the expected objects.
        json out;
        InvokeResponder responder(command, [&out](InvokeResponse response) {
            if (auto* text = std::get_if<JsonText>(&response))
                out = {{"ok", json::parse(text->text)}};
            else if (auto* failure = std::get_if<InvokeFailure>(&response))
                out = {{"error", failure->value}};
        });
        // at() throws for a command name that is not in the set, so a mistyped name fails the test
        // instead of passing quietly.
        set.commands.at(command)(std::move(call), CommandCompletion(std::move(responder)));
        return out;
    }

    // The same directory as the fixture's hub but separate listeners, so the first id handed out
    // through the commands is 0.
    std::shared_ptr<EventHub> commands_hub_ = std::make_shared<EventHub>(webviews_);
};

TEST_F(EventCommands, ListenEmitUnlisten) {
    const json listen =
        call("listen", {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 77}});
    ASSERT_EQ(listen, json({{"ok", 0}}));
    EXPECT_NE(webviews_->scripts().back().find("handlerId: 77 }"), std::string::npos);
    webviews_->clear();
    // The payload argument may be left out, in which case it is delivered as null, as the first
    // recorded script shows.
    EXPECT_EQ(call("emit", {{"event", "ping"}}), json({{"ok", nullptr}}));
    EXPECT_EQ(
        call("emit_to", {{"target", {{"kind", "App"}}}, {"event", "ping"}, {"payload", {1, 2}}}),
        json({{"ok", nullptr}}));
    const auto scripts = webviews_->scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("payload: null}, [0]"), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[1].find("payload: [1,2]}, [0]"), std::string::npos) << scripts[1];
    webviews_->clear();
    EXPECT_EQ(call("unlisten", {{"event", "ping"}, {"eventId", 0}}), json({{"ok", nullptr}}));
    call("emit", {{"event", "ping"}});
    // unlisten ran after the last clear(), so the empty record shows that neither it nor the emit
    // evaluated a script.
    EXPECT_TRUE(webviews_->scripts().empty());
}

// A failure names the argument and the command before giving the reason. The reason is the text of
// the underlying check: the name rule, the target reader, or the u32 range that -1 falls below.
TEST_F(EventCommands, ArgumentFailures) {
    const std::string rule =
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
    const struct {
        const char* command;
        json args;
        std::string error;
    } cases[] = {
        {"listen",
         {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
         "invalid args `event` for command `listen`: " + rule},
        {"emit", {{"event", "it's"}}, "invalid args `event` for command `emit`: " + rule},
        {"unlisten",
         {{"event", "ok"}, {"eventId", -1}},
         "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected "
         "u32"},
        {"listen",
         {{"event", "ok"}, {"target", {{"kind", "Nowhere"}}}, {"handler", 1}},
         "invalid args `target` for command `listen`: unknown variant `Nowhere`, expected one of "
         "`Any`, "
         "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
        {"emit_to",
         {{"target", {{"kind", "Window"}}}, {"event", "ok"}},
         "invalid args `target` for command `emit_to`: missing field `label`"},
        {"listen",
         {{"event", "ok"}, {"target", {{"kind", "Any"}}}},
         "invalid args `handler` for command `listen`: command listen missing required key "
         "handler"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.command, c.args), json({{"error", c.error}}))
            << c.command << " " << c.args;
    // A refused call must leave no trace in a page, whichever argument was at fault.
    EXPECT_TRUE(webviews_->scripts().empty());
}

}  // namespace
}  // namespace brelq::bridge
