// Custom schemes end to end: pages in real web views fetch from schemes
// registered through register_schemes, and the handlers see and answer what
// the shell's handlers would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "base/task_runtime.h"
#include "bridge/scheme.h"
#include "support/in_process_desktop.h"
#include "web_view_harness.h"

namespace brelq::test::schemes {
namespace {

using bridge::SchemeHandler;
using bridge::SchemeRequest;
using bridge::SchemeResponder;
using bridge::SchemeResponse;
using nlohmann::json;

// Pages live on another origin than the schemes, like the service's https
// page does; 127.0.0.1 is a secure context. Nothing is ever fetched from it.
constexpr const char* kPageOrigin = "http://127.0.0.1:9/";

// Built on first use and shared by the main thread, the handlers and worker tasks. It outlives
// each test, so the fixture's SetUp clears it before lookups can be trusted.
Timeline& timeline() {
    static Timeline t;
    return t;
}

// One desktop for the whole binary; the default main context stays acquired
// by the main thread, as it is while the shell's loop runs.
class DesktopEnvironment : public ::testing::Environment {
  public:
    // The order matters: the desktop must be up before GTK connects to a display. Each ASSERT
    // returns at once, so a step that fails keeps the later ones from running.
    void SetUp() override {
        auto desktop = test::InProcessDesktop::start();
        ASSERT_TRUE(desktop) << desktop.error();
        desktop_ = std::move(*desktop);
        // Software rendering without compositing: less memory, same behaviour.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        // gtk_init_check reports a missing display through its result, where gtk_init would end
        // the process, so the failure can name the display.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display at " << desktop_->display();
        // While this thread owns the default context, no other thread can acquire it and run its
        // callbacks there. One test below releases it for a moment and takes it back.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        // Log messages land in the same list as the handlers' own entries, which lets tests
        // compare the order of "log DEBUG Answered ..." with "returned ...".
        capture_log_domain("brelq-scheme", timeline());
    }
    void TearDown() override {
        // Null when the desktop did not start; SetUp then stopped before acquiring the context, so
        // there is nothing to release.
        if (!desktop_)
            return;
        g_main_context_release(nullptr);
        desktop_.reset();
    }

  private:
    std::unique_ptr<test::InProcessDesktop> desktop_;
};

// The initializer does the work: it hands the environment to googletest, which takes ownership and
// deletes it, before the tests run. The variable itself is not read.
[[maybe_unused]] ::testing::Environment* const desktop =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The body bytes a page sends for a body of `size` bytes.
std::vector<std::uint8_t> pattern(std::size_t size) {
    // Must stay in step with the loop in kFetch, which builds the same bytes in the page. The
    // values start 7, 38, 69 and repeat after 251 bytes. As 1024 is no multiple of 251, byte 1024
    // is 125 and not 7, so a 1024-byte block that is lost or repeated changes the content that
    // follows.
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + 7) % 251);
    return bytes;
}

// fetch() from the page; its argument names url, method, headers (pairs added
// with Headers.append) and bodySize (the pattern above).
constexpr const char* kFetch = R"JS(
const s = JSON.parse(spec);
try {
  const init = { method: s.method || 'GET' };
  if (s.headers) {
    const h = new Headers();
    for (const [n, v] of s.headers) h.append(n, v);
    init.headers = h;
  }
  if (s.bodySize !== undefined) {
    const b = new Uint8Array(s.bodySize);
    for (let i = 0; i < b.length; i++) b[i] = (i * 31 + 7) % 251;
    init.body = b;
  }
  const r = await fetch(s.url, init);
  const body = await r.text();
  return JSON.stringify({ ok: true, status: r.status, body,
                          contentType: r.headers.get('content-type'),
                          headers: Object.fromEntries(r.headers) });
} catch (e) {
  return JSON.stringify({ ok: false, error: String(e) });
}
)JS";

std::string path_of(const std::string& uri) {
    const auto authority = uri.find("://");
    const auto slash = uri.find('/', authority == std::string::npos ? 0 : authority + 3);
    if (slash == std::string::npos)
        return "/";
    // Without a query, find returns npos; npos - slash is then a huge count, which substr cuts off
    // at the end of the string.
    return uri.substr(slash, uri.find('?', slash) - slash);
}

// Pages are of another origin than the schemes, so a page can read the answer only with the
// allow-origin header. Passing false leaves it out to test just that.
SchemeResponse text_response(std::string text, bool allow_origin = true) {
    SchemeResponse response;
    if (allow_origin)
        response.headers.insert("Access-Control-Allow-Origin", "*");
    response.headers.insert("Content-Type", "text/plain");
    response.body.assign(text.begin(), text.end());
    return response;
}

// What a handler saw, and how it answers: by the request's path.
struct Recorder {
    // A copy of one request, taken after the handler's optional read_body, so its body is what the
    // handler itself had.
    struct Seen {
        std::string label;
        SchemeRequest request;
    };
    std::string name;
    std::vector<Seen> seen;               // main thread only
    std::optional<SchemeResponder> held;  // "/hold" parks its responder here

    // The closure holds the shared pointer instead of `this`, which keeps the recorder alive for
    // as long as the registered handler exists. Callers therefore pass the recorder's own shared
    // pointer as `self`.
    SchemeHandler handler(std::shared_ptr<Recorder> self) {
        return [self](std::string label, SchemeRequest request, SchemeResponder responder) {
            EXPECT_TRUE(on_main_thread());
            const std::string path = path_of(request.uri);
            timeline().add("handler " + self->name + " " + path + " label=" + label);
            // A handler reads the body when it wants it; "/unread" does not.
            if (path != "/unread")
                request.read_body();
            // Stored before any answer goes out, so a test that has its fetch result can rely on
            // finding the request here. It also keeps `seen` on the main thread, since worker
            // tasks start later and do not touch it.
            self->seen.push_back({label, request});
            if (path == "/worker") {
                // Held through a shared pointer so that the closure can be copied without copying
                // the responder.
                auto shared = std::make_shared<SchemeResponder>(std::move(responder));
                tasks::spawn([shared, path] {
                    // Noted before responding, so that this entry comes ahead of the completion's
                    // log line whatever the timing of the threads.
                    timeline().add("worker responds " + path);
                    shared->respond(text_response("answered by a worker"));
                });
            } else if (path == "/hold") {
                // The request stays open until the test answers through `held` or TearDown drops
                // it.
                self->held = std::move(responder);
            } else if (path == "/drop") {
                // Declines to answer: the responder goes with this scope.
            } else if (path == "/drop-on-worker") {
                auto shared = std::make_shared<SchemeResponder>(std::move(responder));
                tasks::spawn([shared] {
                    // Moving the responder into a local makes it end with this scope, on the
                    // worker and after the timeline entry below. Left in `shared`, it would end
                    // wherever the last copy of the closure is freed.
                    SchemeResponder last = std::move(*shared);
                    timeline().add("worker drops");
                });
            } else if (path == "/no-cors") {
                responder.respond(text_response("secret", false));
            } else if (path == "/headers") {
                SchemeResponse response;
                // Differs from the usual 200 so that the test can tell the status is passed on and
                // not filled in.
                response.status = 201;
                response.headers.insert("Access-Control-Allow-Origin", "*");
                // CORS shows a page only a few basic response headers, Content-Type among them,
                // unless the others are listed here. A header added for a test to read must join
                // this list.
                response.headers.insert(
                    "Access-Control-Expose-Headers",
                    "access-control-allow-origin, x-note, x-multi, quarn-response");
                response.headers.insert("Content-Type", "application/json; charset=utf-8");
                // The UTF-8 bytes of an accented letter, outside ASCII; the page is expected to
                // see this header with an empty value.
                response.headers.insert("X-Note", "caf\xc3\xa9");
                // Two inserts under one name in different case must both survive: the page is
                // expected to read "a, b".
                response.headers.insert("X-Multi", "a");
                response.headers.insert("x-MULTI", "b");
                response.headers.insert("Quarn-Response", "ok");
                const std::string body = R"({"answer":42})";
                response.body.assign(body.begin(), body.end());
                responder.respond(std::move(response));
            } else {
                // Echoes the size the handler read, not the size the page sent, so "/unread"
                // answers "size=0" even for a body of one MiB.
                responder.respond(text_response("size=" + std::to_string(request.body.size())));
            }
            // Comes after every branch, so its place in the timeline tells whether an answer was
            // complete before or after the handler returned.
            timeline().add("returned " + path);
        };
    }
};

// Each test gets a fresh web context with "brelqtest" served by a recorder. A test opens a window,
// fetches from its page, then checks both the page's result and what the recorder and the timeline
// hold.
class SchemeDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The timeline is shared by the whole binary, and entries left by an earlier test could
        // satisfy a lookup in this one.
        timeline().clear();
        context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
        recorder_ = std::make_shared<Recorder>();
        recorder_->name = "first";
        auto registered = bridge::register_schemes(context_.get(), registered_,
                                                   {{"brelqtest", recorder_->handler(recorder_)}});
        ASSERT_TRUE(registered) << registered.error();
    }
    // Goes from user to used: a responder still parked by "/hold" first, then the windows, then
    // the context they were created on.
    void TearDown() override {
        if (recorder_)
            recorder_->held.reset();
        windows_.clear();
        context_.reset();
    }

    // With no label the view stays untagged and handlers see an empty label. The returned
    // reference survives later calls, since the vector holds pointers and growing it does not move
    // the windows. EXPECT is used because ASSERT cannot return from a function with a result.
    TestWindow& open(std::optional<std::string> label) {
        windows_.push_back(std::make_unique<TestWindow>(context_.get(), std::move(label)));
        EXPECT_TRUE(windows_.back()->load_page(kPageOrigin));
        return *windows_.back();
    }

    // When the script gives no result, the empty object returned has no "ok", so callers that read
    // it with a default of false fail there instead of going on.
    static json fetch(TestWindow& window, json spec) {
        const auto result = window.call(kFetch, spec);
        EXPECT_TRUE(result) << "no result for " << spec.dump();
        return result ? *result : json::object();
    }

    GRef<WebKitWebContext> context_;
    // The names registered on `context_`. register_schemes reads and extends it, so it must be
    // kept with that one context.
    std::set<std::string> registered_;
    std::shared_ptr<Recorder> recorder_;
    std::vector<std::unique_ptr<TestWindow>> windows_;
};

TEST_F(SchemeDispatch, PostBodiesReachTheHandlerWhole) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"empty POST", 0},
        {"exactly one 1024-byte read, ended by a read of zero", 1024},
        {"reads of 1024, 1024 and 452", 2500},
        {"one MiB, no upper limit", 1024 * 1024},
    };
    TestWindow& window = open("main");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window and recorder serve all the cases, so `seen` keeps growing; each fetch must
        // add exactly one entry.
        const std::size_t before = recorder_->seen.size();
        const json result = fetch(
            window,
            {{"url", "brelqtest://localhost/echo"}, {"method", "POST"}, {"bodySize", c.size}});
        ASSERT_EQ(result.value("ok", false), true) << result.dump();
        EXPECT_EQ(result["body"], "size=" + std::to_string(c.size));
        ASSERT_EQ(recorder_->seen.size(), before + 1);
        const SchemeRequest& request = recorder_->seen.back().request;
        EXPECT_EQ(request.method, "POST");
        // The size alone would not show blocks swapped or repeated; comparing with the pattern
        // does.
        EXPECT_EQ(request.body, pattern(c.size));
    }
}

// A handler can answer on the headers alone: a body it does not read before
// it returns is never read, and reading it later finds nothing.
TEST_F(SchemeDispatch, ABodyTheHandlerDoesNotReadIsNeverRead) {
    TestWindow& window = open("main");
    const json result = fetch(
        window,
        {{"url", "brelqtest://localhost/unread"}, {"method", "POST"}, {"bodySize", 1024 * 1024}});
    ASSERT_EQ(result.value("ok", false), true) << result.dump();
    EXPECT_EQ(result["body"], "size=0");
    ASSERT_EQ(recorder_->seen.size(), 1u);
    SchemeRequest& request = recorder_->seen[0].request;
    EXPECT_TRUE(request.body.empty());
    // The recorded copy still carries the unread body, which shows that the handler had the
    // choice. The late read below must leave `body` empty and clear this member.
    ASSERT_TRUE(request.unread_body) << "the handler was offered the body";
    request.read_body();
    EXPECT_TRUE(request.body.empty());
    EXPECT_FALSE(request.unread_body);
}

TEST_F(SchemeDispatch, GetHasAnEmptyBody) {
    TestWindow& window = open("main");
    // No bodySize is given, so kFetch sets no body; fetch() rejects a GET that has one.
    const json result = fetch(window, {{"url", "brelqtest://localhost/echo"}, {"method", "GET"}});
    ASSERT_EQ(result.value("ok", false), true) << result.dump();
    ASSERT_EQ(recorder_->seen.size(), 1u);
    EXPECT_EQ(recorder_->seen[0].request.method, "GET");
    EXPECT_EQ(recorder_->seen[0].request.uri, "brelqtest://localhost/echo");
    EXPECT_TRUE(recorder_->seen[0].request.body.empty());
}

TEST_F(SchemeDispatch, RequestHeadersArriveLowerCased) {
    // A page cannot send two separate same-named headers: Headers.append
    // joins them into one; the last-wins rule is covered by the unit tests.
    TestWindow& window = open("main");
    const json result = fetch(
        window, {{"url", "brelqtest://localhost/echo"},
                 {"method", "POST"},
                 {"bodySize", 2},
                 {"headers",
                  json::array({json::array({"Content-Type", "application/json"}),
                               json::array({"Quarn-Callback", "1234"}),
                               json::array({"Quarn-Invoke-Key", "AbC"}),
                               json::array({"X-Joined", "1"}), json::array({"X-Joined", "2"})})}});
    ASSERT_EQ(result.value("ok", false), true) << result.dump();
    // One entry also means that no separate preflight reached the handler, although
    // application/json and the Quarn headers are of the kind for which CORS asks one.
    ASSERT_EQ(recorder_->seen.size(), 1u);
    const auto& headers = recorder_->seen[0].request.headers;
    for (const auto& [name, value] : headers)
        EXPECT_EQ(name, bridge::to_lower_ascii(name)) << "header name not lower case";
    EXPECT_EQ(headers.at("content-type"), "application/json");
    EXPECT_EQ(headers.at("quarn-callback"), "1234");
    EXPECT_EQ(headers.at("quarn-invoke-key"), "AbC");  // values keep their case
    EXPECT_EQ(headers.at("x-joined"), "1, 2");
    // The lookup is by the mixed-case name while the map holds "quarn-callback", so header() must
    // not depend on the caller's case.
    ASSERT_NE(recorder_->seen[0].request.header("Quarn-Callback"), nullptr);
}

TEST_F(SchemeDispatch, SynchronousAnswerCompletesInsideTheDispatch) {
    TestWindow& window = open("main");
    const json result =
        fetch(window, {{"url", "brelqtest://localhost/sync"}, {"method", "POST"}, {"bodySize", 3}});
    ASSERT_EQ(result.value("ok", false), true) << result.dump();
    EXPECT_EQ(result["body"], "size=3");

    // find gives a position in the timeline, or nothing. Positions are in order of recording, so
    // the smaller one happened first.
    const auto answered =
        timeline().find("log DEBUG Answered brelqtest://localhost/sync with status 200");
    const auto returned = timeline().find("returned /sync");
    ASSERT_TRUE(answered && returned);
    EXPECT_LT(*answered, *returned) << "the request must be complete before the handler returns";
    EXPECT_TRUE(timeline().events()[*answered].on_main_thread);
}

TEST_F(SchemeDispatch, WorkerAnswerCompletesOnTheMainThreadLater) {
    TestWindow& window = open("main");
    const json result = fetch(
        window, {{"url", "brelqtest://localhost/worker"}, {"method", "POST"}, {"bodySize", 3}});
    ASSERT_EQ(result.value("ok", false), true) << result.dump();
    EXPECT_EQ(result["body"], "answered by a worker");

    const auto returned = timeline().find("returned /worker");
    const auto responds = timeline().find("worker responds /worker");
    const auto answered =
        timeline().find("log DEBUG Answered brelqtest://localhost/worker with status 200");
    ASSERT_TRUE(returned && responds && answered);
    EXPECT_FALSE(timeline().events()[*responds].on_main_thread);
    // The completion needs the main thread, which is busy in the handler until it returns. No
    // order is checked between `returned` and `responds`, because the worker may run before the
    // handler is done.
    EXPECT_LT(*returned, *answered);
    EXPECT_LT(*responds, *answered);
    EXPECT_TRUE(timeline().events()[*answered].on_main_thread);
}

TEST_F(SchemeDispatch, AnswerFromAnotherThreadWhileTheMainLoopIsIdleStillCompletesOnTheMainThread) {
    // With the main thread outside its loop, the answering thread can acquire
    // the default context itself; the completion must still wait for the
    // main thread.
    TestWindow& window = open("main");
    // The promise is parked on `window` so that a later script can await it. A rejected fetch
    // becomes a "failed: ..." text, which then shows up in the final comparison.
    window.run_detached(R"JS(
      window.held = fetch('brelqtest://localhost/hold', {method: 'POST', body: 'x'})
        .then(r => r.text(), e => 'failed: ' + e);
    )JS");
    ASSERT_TRUE(run_until([&] { return recorder_->held.has_value(); }));

    // From here until the context is acquired again nobody owns it, so the answering thread is
    // free to take it.
    g_main_context_release(nullptr);
    // The responder moves into the thread's closure, and `mutable` lets respond be called on that
    // captured object. `held` still counts as filled after the move, so it is reset further down.
    std::thread answering([held = std::move(*recorder_->held)]() mutable {
        held.respond(text_response("late answer"));
    });
    // Joining before the context is taken back makes sure the whole respond call ran while the
    // main thread did not own it.
    answering.join();
    recorder_->held.reset();
    ASSERT_TRUE(g_main_context_acquire(nullptr));

    const auto answered_prefix = "log DEBUG Answered brelqtest://localhost/hold";
    // The main loop runs again here for the first time since the answer was given, which is when
    // the completion can happen on this thread.
    ASSERT_TRUE(run_until([&] { return timeline().find(answered_prefix).has_value(); }));
    EXPECT_TRUE(timeline().events()[*timeline().find(answered_prefix)].on_main_thread);
    const auto text = window.call("return JSON.stringify(await window.held);", json::object());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "late answer");
}

TEST_F(SchemeDispatch, ResponseHeadersReachACrossOriginPage) {
    TestWindow& window = open("main");
    const json result =
        fetch(window, {{"url", "brelqtest://localhost/headers"}, {"method", "GET"}});
    ASSERT_EQ(result.value("ok", false), true) << result.dump();
    EXPECT_EQ(result["status"], 201);
    EXPECT_EQ(result["body"], R"({"answer":42})");
    EXPECT_EQ(result["contentType"], "application/json; charset=utf-8");
    // That the page could read the response at all shows the allow-origin
    // header reached WebKit; exposing it lets the page see its value too.
    const json& headers = result["headers"];
    EXPECT_EQ(headers.value("access-control-allow-origin", "<missing>"), "*");
    EXPECT_EQ(headers.value("x-multi", "<missing>"), "a, b");
    EXPECT_EQ(headers.value("quarn-response", "<missing>"), "ok");
    // Not plain visible ASCII: sent, but empty.
    EXPECT_EQ(headers.value("x-note", "<missing>"), "");
}

TEST_F(SchemeDispatch, WithoutAllowOriginTheCrossOriginPageCannotRead) {
    TestWindow& window = open("main");
    const json result =
        fetch(window, {{"url", "brelqtest://localhost/no-cors"}, {"method", "GET"}});
    // The default is true here, the reverse of the other tests, so that a missing result fails
    // instead of passing for a refused read.
    EXPECT_EQ(result.value("ok", true), false) << result.dump();
    // CORS keeps the page from reading the answer, not from sending the request, so a handler's
    // side effects happen regardless.
    ASSERT_EQ(recorder_->seen.size(), 1u) << "the handler runs all the same";
}

TEST_F(SchemeDispatch, LabelIsTheIssuingWebViewsTag) {
    TestWindow& tagged = open("main");
    TestWindow& untagged = open(std::nullopt);
    for (TestWindow* window : {&tagged, &untagged}) {
        const json result =
            fetch(*window, {{"url", "brelqtest://localhost/echo"}, {"method", "GET"}});
        ASSERT_EQ(result.value("ok", false), true) << result.dump();
    }
    // fetch waits for each result, so the entries follow the order of the loop: the tagged window
    // first, then the untagged one.
    ASSERT_EQ(recorder_->seen.size(), 2u);
    EXPECT_EQ(recorder_->seen[0].label, "main");
    EXPECT_EQ(recorder_->seen[1].label, "");
}

TEST_F(SchemeDispatch, SecondWebViewOfTheContextReusesTheFirstRegistration) {
    TestWindow& first = open("first");
    auto second_recorder = std::make_shared<Recorder>();
    second_recorder->name = "second";
    const std::set<std::string> before = registered_;
    // "brelqtest" is already in `registered_` from SetUp, so this call must succeed, leave the set
    // as it was and not use the new handler.
    const auto again = bridge::register_schemes(
        context_.get(), registered_, {{"brelqtest", second_recorder->handler(second_recorder)}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(registered_, before);
    TestWindow& second = open("second");

    // The later window goes first, so the labels "second", "first" follow the requests and not the
    // order in which the windows were opened.
    for (TestWindow* window : {&second, &first}) {
        const json result =
            fetch(*window, {{"url", "brelqtest://localhost/echo"}, {"method", "GET"}});
        ASSERT_EQ(result.value("ok", false), true) << result.dump();
    }
    EXPECT_TRUE(second_recorder->seen.empty()) << "the second list's handler is dropped";
    ASSERT_EQ(recorder_->seen.size(), 2u);
    EXPECT_EQ(recorder_->seen[0].label, "second");
    EXPECT_EQ(recorder_->seen[1].label, "first");
}

TEST_F(SchemeDispatch, BridgeAndAssetSchemesSeeTheirAddressesUnchanged) {
    auto bridge_recorder = std::make_shared<Recorder>();
    bridge_recorder->name = "bridge";
    const auto done =
        bridge::register_schemes(context_.get(), registered_,
                                 {{"quarn", bridge_recorder->handler(bridge_recorder)},
                                  {"ipc", bridge_recorder->handler(bridge_recorder)}});
    ASSERT_TRUE(done) << done.error();
    // "brelqtest" comes from SetUp; the call adds its two names to the same set.
    EXPECT_EQ(registered_, (std::set<std::string>{"brelqtest", "ipc", "quarn"}));

    TestWindow& window = open("main");
    struct Case {
        const char* name;
        std::string url;
        std::string method;
    };
    const std::vector<Case> cases = {
        {"bridge command", "ipc://localhost/plugin%3Awindow%7Cstart_dragging", "POST"},
        {"asset root", "quarn://localhost/", "GET"},
        {"asset path", "quarn://localhost/index.html", "GET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json spec = {{"url", c.url}, {"method", c.method}};
        if (c.method == "POST")
            spec["bodySize"] = 16;
        const json result = fetch(window, spec);
        ASSERT_EQ(result.value("ok", false), true) << result.dump();
        const auto& seen = bridge_recorder->seen.back();
        // The address must arrive exactly as written: %3A and %7C in the ipc case stay escaped,
        // and the root keeps its slash.
        EXPECT_EQ(seen.request.uri, c.url);
        EXPECT_EQ(seen.request.method, c.method);
        EXPECT_EQ(seen.label, "main");
    }
    EXPECT_EQ(bridge_recorder->seen.size(), cases.size());
    EXPECT_TRUE(recorder_->seen.empty());
}

TEST_F(SchemeDispatch, NameTwiceInOneListFailsBeforeRegisteringAnything) {
    auto other = std::make_shared<Recorder>();
    const std::set<std::string> before = registered_;
    // "quarn" is first and third in the list, with the valid "ipc" between them. An unchanged set
    // shows that neither name was recorded before the duplicate was found.
    const auto failed = bridge::register_schemes(context_.get(), registered_,
                                                 {{"quarn", other->handler(other)},
                                                  {"ipc", other->handler(other)},
                                                  {"quarn", other->handler(other)}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Duplicate custom protocol 'quarn' registered on the WebViewBuilder");
    EXPECT_EQ(registered_, before);
}

TEST_F(SchemeDispatch, UnansweredRequestIsNotedAtDebugLevelOnly) {
    TestWindow& window = open("main");
    struct Case {
        const char* name;
        std::string path;
        std::string log;
    };
    // The colon that ends each text keeps the two apart: "/drop:" does not occur in the line for
    // "/drop-on-worker:".
    const std::vector<Case> cases = {
        {"dropped by the handler on the main thread", "/drop",
         "log DEBUG No answer for brelqtest://localhost/drop:"},
        {"dropped on a worker thread", "/drop-on-worker",
         "log DEBUG No answer for brelqtest://localhost/drop-on-worker:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is only started, since the test waits for the log line and not for the fetch.
        // The closing 0 makes it end on a plain value instead of the promise.
        window.run_detached("fetch('brelqtest://localhost" + c.path +
                            "', {method: 'POST', body: 'x'}); 0;");
        ASSERT_TRUE(run_until([&] { return timeline().find(c.log).has_value(); }));
    }
    // Checked after both cases, and the timeline was last cleared in SetUp, so this covers the two
    // requests together.
    EXPECT_FALSE(timeline().find("log DEBUG Answered"));
    EXPECT_FALSE(timeline().find("log WARNING"));
}

}  // namespace
}  // namespace brelq::test::schemes
