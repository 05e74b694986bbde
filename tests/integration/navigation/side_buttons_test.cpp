// The mouse's side buttons: the values of the page's MouseEvent, and real X
// button presses on a web view showing pages from a local HTTP server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "host/webview/side_buttons.h"
#include "host/webview/web_context_store.h"
#include "host/webview/webview_builder.h"
#include "support/http_server.h"
#include "support/web_view_test.h"
#include "support/x11.h"

// Last: Xlib's macros (Status, None, ...) would clash with the headers above.
#include <gdk/gdkx.h>

namespace brelq::webview {
namespace {

using namespace std::chrono_literals;
using test::current_uri;
using test::eval;
using test::run_until;
using test::wait_loaded;

// Calls side_button_event() directly, without a display. Each case runs its preparatory steps on a
// fresh state, then compares the outcome of one more step with the expected event, or with none
// for buttons that the function leaves to others.
TEST(SideButtonEvents, ValuesFollowTheButtonTheModifiersAndTheHeldButtons) {
    // The button is X's number, 8 for back and 9 for forward, not the one the page sees.
    struct Step {
        bool press;
        guint button;
        double x, y;
        int modifiers;
        std::optional<guint> click_count;
    };
    struct Case {
        const char* name;
        std::vector<Step> before;  // steps taken first, for the held flags
        Step step;
        std::optional<SideButtonEvent> event;
    };
    // The values stand in the order press, button, x, y, buttons, detail, then the control, meta,
    // shift and alt flags. X button 8 becomes button 3 and adds 8 to buttons; X button 9 becomes
    // button 4 and adds 16. The position 12.9, 30.2 is cut to 12, 30.
    const SideButtonEvent back_down{true, 3, 12, 30, 8, 1};
    // The buttons value describes the state after the step. Pressing forward while back is held
    // gives 8 + 16 = 24, and releasing back while forward is held leaves 16. The GDK masks add 1
    // for the primary, 2 for the secondary and 4 for the middle button. A missing click count
    // yields a detail of 1.
    const Case cases[] = {
        {"back pressed", {}, {true, 8, 12.9, 30.2, 0, 1}, back_down},
        {"back released",
         {{true, 8, 1, 1, 0, 1}},
         {false, 8, 12, 30, 0, 1},
         SideButtonEvent{false, 3, 12, 30, 0, 1}},
        {"forward pressed", {}, {true, 9, 5, 6, 0, 1}, SideButtonEvent{true, 4, 5, 6, 16, 1}},
        {"forward pressed while back is held",
         {{true, 8, 1, 1, 0, 1}},
         {true, 9, 5, 6, 0, 1},
         SideButtonEvent{true, 4, 5, 6, 24, 1}},
        {"back released while forward is held",
         {{true, 8, 1, 1, 0, 1}, {true, 9, 1, 1, 0, 1}},
         {false, 8, 5, 6, 0, 1},
         SideButtonEvent{false, 3, 5, 6, 16, 1}},
        {"a release whose press went elsewhere",
         {},
         {false, 9, 5, 6, 0, 1},
         SideButtonEvent{false, 4, 5, 6, 0, 1}},
        {"primary, secondary and middle buttons held",
         {},
         {true, 8, 0, 0, GDK_BUTTON1_MASK | GDK_BUTTON3_MASK | GDK_BUTTON2_MASK, 1},
         SideButtonEvent{true, 3, 0, 0, 1 + 2 + 4 + 8, 1}},
        {"only the secondary button held",
         {},
         {true, 8, 0, 0, GDK_BUTTON3_MASK, 1},
         SideButtonEvent{true, 3, 0, 0, 2 + 8, 1}},
        {"only the middle button held",
         {},
         {true, 8, 0, 0, GDK_BUTTON2_MASK, 1},
         SideButtonEvent{true, 3, 0, 0, 4 + 8, 1}},
        {"negative coordinates truncate toward zero",
         {},
         {true, 8, -3.7, -0.5, 0, 1},
         SideButtonEvent{true, 3, -3, 0, 8, 1}},
        {"a double press", {}, {true, 8, 0, 0, 0, 2}, SideButtonEvent{true, 3, 0, 0, 8, 2}},
        {"no click count from GDK",
         {},
         {true, 8, 0, 0, 0, std::nullopt},
         SideButtonEvent{true, 3, 0, 0, 8, 1}},
        {"control",
         {},
         {true, 8, 0, 0, GDK_CONTROL_MASK, 1},
         SideButtonEvent{true, 3, 0, 0, 8, 1, true}},
        {"super",
         {},
         {true, 8, 0, 0, GDK_SUPER_MASK, 1},
         SideButtonEvent{true, 3, 0, 0, 8, 1, false, true}},
        {"shift",
         {},
         {true, 8, 0, 0, GDK_SHIFT_MASK, 1},
         SideButtonEvent{true, 3, 0, 0, 8, 1, false, false, true}},
        {"alt",
         {},
         {true, 8, 0, 0, GDK_MOD1_MASK, 1},
         SideButtonEvent{true, 3, 0, 0, 8, 1, false, false, false, true}},
        {"the primary button is left alone", {}, {true, 1, 0, 0, 0, 1}, std::nullopt},
        {"the middle button is left alone", {}, {true, 2, 0, 0, 0, 1}, std::nullopt},
        {"button 10 is left alone", {}, {true, 10, 0, 0, 0, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new state per case, so that held buttons do not carry over from one case to the next.
        SideButtonState state;
        // The events these steps return are ignored; they are run for the held flags they leave in
        // the state.
        for (const Step& s : c.before)
            side_button_event(state, s.press, s.button, s.x, s.y, GdkModifierType(s.modifiers),
                              s.click_count);
        // A copy from before the step, against which the flags are compared when no event comes
        // back.
        const SideButtonState held = state;
        const std::optional<SideButtonEvent> e =
            side_button_event(state, c.step.press, c.step.button, c.step.x, c.step.y,
                              GdkModifierType(c.step.modifiers), c.step.click_count);
        // Fatal because the lines below dereference both optionals, so a mismatch here ends the
        // whole table.
        ASSERT_EQ(e.has_value(), c.event.has_value()) << c.name;
        // A button that is left alone must not change the held flags either, or a later event
        // would report a wrong buttons value.
        if (!e) {
            EXPECT_EQ(state.back_held, held.back_held) << c.name;
            EXPECT_EQ(state.forward_held, held.forward_held) << c.name;
            continue;
        }
        EXPECT_EQ(e->press, c.event->press) << c.name;
        EXPECT_EQ(e->button, c.event->button) << c.name;
        EXPECT_EQ(e->x, c.event->x) << c.name;
        EXPECT_EQ(e->y, c.event->y) << c.name;
        EXPECT_EQ(e->buttons, c.event->buttons) << c.name;
        EXPECT_EQ(e->detail, c.event->detail) << c.name;
        EXPECT_EQ(e->ctrl_key, c.event->ctrl_key) << c.name;
        EXPECT_EQ(e->meta_key, c.event->meta_key) << c.name;
        EXPECT_EQ(e->shift_key, c.event->shift_key) << c.name;
        EXPECT_EQ(e->alt_key, c.event->alt_key) << c.name;
    }
}

// Every page logs the mouse events it sees into sessionStorage, which
// survives the history steps of the tab, and counts them in its title.
constexpr const char* kLoggingScript = R"(<script>
function record(e) {
  const log = JSON.parse(sessionStorage.getItem('log') || '[]');
  log.push({page: location.pathname, type: e.type, button: e.button, buttons: e.buttons, detail: e.detail,
            clientX: e.clientX, clientY: e.clientY, screenX: e.screenX, screenY: e.screenY,
            bubbles: e.bubbles, cancelable: e.cancelable, composed: e.composed, target: e.target.id,
            ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey,
            trusted: e.isTrusted, viewIsWindow: e.view === window});
  sessionStorage.setItem('log', JSON.stringify(log));
  document.title = log.length + ' events';  // the shell hears of title changes
}
addEventListener('mousedown', record);
addEventListener('mouseup', record);
</script>)";

// Sends real X clicks to a web view and reads back what the page logged. The log lives in
// sessionStorage, so it can still be read after a click has moved the view to another page.
class SideButtonsInAPage : public test::DisplayTest {
  protected:
    void SetUp() override {
        auto server = test::HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        // Without margins and at full height, #area fills the viewport. A click therefore has
        // "area" as its target, and its client coordinates equal its position in the window.
        const std::string body =
            "<!doctype html><style>html,body{margin:0;height:100%}"
            "#area{width:100%;height:100%}</style><div id='area'></div>";
        for (const char* path : {"/zero", "/one", "/two"})
            server_->add_page(path, body + kLoggingScript);
        // The logging listener is registered first, so the mouseup is already in the log when the
        // second listener cancels it.
        server_->add_page(
            "/cancel",
            body + kLoggingScript +
                "<script>addEventListener('mouseup', e => e.preventDefault());</script>");

        // SetUpTestSuite() has put the shared Xvfb into DISPLAY, so the clicks go to the same X
        // server that GTK draws on.
        auto x11 = test::X11Display::open(getenv("DISPLAY"));
        ASSERT_TRUE(x11) << x11.error();
        x11_ = std::move(*x11);

        window_ = test::show_window_with_box(600, 400, &box_);
    }

    void TearDown() override { gtk_widget_destroy(window_); }

    // A view that has gone through `paths` in order, each in the history.
    WebKitWebView* view_through(std::initializer_list<const char*> paths) {
        // No URL is set here; the pages are loaded one by one below so that they become history
        // entries.
        WebviewAttributes a;
        a.label = "main";
        a.incognito = true;
        auto view = build_webview(a, box_, store_);
        EXPECT_TRUE(view) << (view ? "" : view.error());
        if (!view)
            return nullptr;
        // Each page must finish before the next is requested, since a load that is cut short need
        // not leave a history entry.
        for (const char* path : paths) {
            webkit_web_view_load_uri(*view, server_->url(path).c_str());
            EXPECT_TRUE(wait_loaded(*view, server_->url(path))) << path;
        }
        // The view must be on screen and laid out before X events reach it.
        EXPECT_TRUE(run_until([&] {
            // 600 is the window width asked for in SetUp(). Reaching it means that the layout has
            // given the view its real size, so the click position lies inside it.
            return gtk_widget_get_mapped(GTK_WIDGET(*view)) &&
                   gtk_widget_get_allocated_width(GTK_WIDGET(*view)) == 600;
        }));
        return *view;
    }

    // Returns void because ASSERT_TRUE requires it. A fatal failure ends just this helper, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE. The events arrive through the main loop,
    // which means that the caller has to wait for their effect.
    void click(unsigned button) {
        const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(window_));
        auto clicked = x11_->click(xid, 200, 150, button);
        ASSERT_TRUE(clicked) << clicked.error();
    }

    // Waits for the page's title to count `n` logged events.
    bool wait_for_events(WebKitWebView* view, size_t n) {
        // The page stores the log before it sets the title, so once "2 events" is seen, both
        // entries can be read. The match is exact: a title that has moved past the count lets the
        // wait time out.
        const std::string title = std::to_string(n) + " events";
        return run_until([&] {
            const char* t = webkit_web_view_get_title(view);
            // The title may be null, which has to be ruled out before the comparison.
            return t && title == t;
        });
    }

    // The stored text is parsed in the page, so eval() returns the array itself and not a JSON
    // string that holds JSON. A script error would give text that is not JSON, and parse() would
    // throw.
    nlohmann::json log(WebKitWebView* view) {
        return nlohmann::json::parse(
            eval(view, "JSON.parse(sessionStorage.getItem('log') || '[]')"));
    }

    std::unique_ptr<test::HttpServer> server_;
    std::unique_ptr<test::X11Display> x11_;
    WebContextStore store_;
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
};

TEST_F(SideButtonsInAPage, BackButtonDispatchesMouseEventsAndGoesBackOnce) {
    // Three pages leave room for two steps back, so going back twice would end at /zero and be
    // noticed.
    WebKitWebView* view = view_through({"/zero", "/one", "/two"});
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(8));
    ASSERT_TRUE(wait_loaded(view, server_->url("/one"))) << "still at " << current_uri(view);

    // Read on /one, yet the entries carry the page they were logged on, which must be /two.
    const nlohmann::json entries = log(view);
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    const char* types[] = {"mousedown", "mouseup"};
    for (size_t i = 0; i < 2; ++i) {
        const nlohmann::json& e = entries[i];
        EXPECT_EQ(e["page"], "/two");
        EXPECT_EQ(e["type"], types[i]);
        EXPECT_EQ(e["button"], 3);
        // The press counts its own button as held, giving 8; by the release it is no longer held,
        // giving 0.
        EXPECT_EQ(e["buttons"], i == 0 ? 8 : 0) << "back held while pressed";
        EXPECT_EQ(e["detail"], 1);
        EXPECT_EQ(e["clientX"], 200);
        EXPECT_EQ(e["clientY"], 150);
        EXPECT_EQ(e["target"], "area");
        EXPECT_EQ(e["bubbles"], true);
        EXPECT_EQ(e["cancelable"], true);
        EXPECT_EQ(e["composed"], true);
        EXPECT_EQ(e["viewIsWindow"], true);
        EXPECT_EQ(e["trusted"], false) << "a synthetic event";
        for (const char* key : {"ctrlKey", "metaKey", "shiftKey", "altKey"})
            EXPECT_EQ(e[key], false) << key;
    }
    // The absolute screen position depends on where the window sits, so the check is that press
    // and release agree on it.
    EXPECT_EQ(entries[0]["screenX"].get<int>() - 200, entries[1]["screenX"].get<int>() - 200);

    // Had WebKit handled the button too, the view would go back twice.
    test::observe_for(500ms);
    EXPECT_EQ(current_uri(view), server_->url("/one"));
}

TEST_F(SideButtonsInAPage, ForwardButtonGoesForward) {
    WebKitWebView* view = view_through({"/zero", "/one"});
    ASSERT_NE(view, nullptr);
    // Goes back through the API, without a mouse event, so that there is a page to go forward to.
    webkit_web_view_go_back(view);
    ASSERT_TRUE(wait_loaded(view, server_->url("/zero")));
    // Starts from an empty log, so the two entries expected below must be the press and release of
    // this click.
    eval(view, "sessionStorage.removeItem('log')");
    ASSERT_NO_FATAL_FAILURE(click(9));
    ASSERT_TRUE(wait_loaded(view, server_->url("/one"))) << "still at " << current_uri(view);
    const nlohmann::json entries = log(view);
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    EXPECT_EQ(entries[0]["button"], 4);
    // Forward alone is held during the press, which adds 16.
    EXPECT_EQ(entries[0]["buttons"], 16);
    EXPECT_EQ(entries[1]["type"], "mouseup");
}

TEST_F(SideButtonsInAPage, ACancelledMouseupStaysOnThePage) {
    // /zero lies behind the cancelling page, so there is a place to go back to and staying put is
    // not for lack of history.
    WebKitWebView* view = view_through({"/zero", "/cancel"});
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(8));
    // No page load is expected here, so the wait is for the two logged events instead.
    ASSERT_TRUE(wait_for_events(view, 2)) << log(view).dump();
    EXPECT_EQ(log(view)[1]["type"], "mouseup");
    // A step back would follow the mouseup, so the view gets time to make it before the URI is
    // checked.
    test::observe_for(500ms);
    EXPECT_EQ(current_uri(view), server_->url("/cancel"));
}

TEST_F(SideButtonsInAPage, OtherButtonsReachThePageAsUsual) {
    // With history behind the page, a primary click mistaken for a side button could be seen in
    // the URI.
    WebKitWebView* view = view_through({"/zero", "/one"});
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(1));
    ASSERT_TRUE(wait_for_events(view, 2)) << log(view).dump();
    const nlohmann::json entries = log(view);
    // X counts the primary button as 1, the page's event as 0.
    EXPECT_EQ(entries[0]["button"], 0);
    EXPECT_EQ(entries[0]["trusted"], true) << "WebKit's own event";
    EXPECT_EQ(current_uri(view), server_->url("/one"));
}

}  // namespace
}  // namespace brelq::webview
