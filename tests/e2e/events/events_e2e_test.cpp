// Events and channels in a real shell whose test capability grants the core
// default sets to loopback pages: listeners registered by a page hear exactly
// the events emitted to their targets, a channel's messages arrive in order
// with their end, a page listening for the close request keeps the window,
// resizes reach a page in physical pixels, and files dragged onto the window
// from outside reach the page's drag listeners whatever their names hold, as
// drops of the window that holds the web view at the time.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <string>

#include "support/shell_session.h"
#include "support/temp_tree.h"
#include "support/wait.h"
#include "support/x11.h"
#include "support/xdnd_source.h"

namespace brelq::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Page helpers: `t.listen` registers a listener whose deliveries are recorded
// as [tag, event, payload]; `t.settle` emits a marker event and waits for it,
// so that every delivery evaluated before it has run, then hands over and
// clears what was recorded.
constexpr const char* kPageHelpers = R"(
    const I = window.__QUARN_INTERNALS__;
    window.t = {
      got: [],
      markers: 0,
      invoke(cmd, args) { return I.invoke(cmd, args); },
      listen(event, target, tag) {
        const handler = I.transformCallback((e) => {
          if (tag === 'marker') { this.markers++; return; }
          this.got.push([tag, e.event, e.payload]);
        });
        return I.invoke('plugin:event|listen', { event, target, handler });
      },
      async settle() {
        if (!this.markerId) this.markerId = await this.listen('test/marker', { kind: 'Any' }, 'marker');
        const before = this.markers;
        await I.invoke('plugin:event|emit', { event: 'test/marker' });
        while (this.markers === before) await new Promise((r) => setTimeout(r, 10));
        const out = this.got;
        this.got = [];
        return out;
      },
    };)";

class GrantedEvents : public ::testing::Test {
  protected:
    void start(const Environment& more = {}) {
        auto shell = ShellSession::start(BRELQ_GRANTED_SHELL_PATH, {}, more);
        ASSERT_TRUE(shell) << shell.error();
        shell_ = std::move(*shell);
        server().add_page("/events", "<!doctype html><title>events page</title><p>events</p>");
    }

    void open_page(const std::string& url) {
        ASSERT_TRUE(shell_->session().navigate(url));
        ASSERT_TRUE(shell_->session().execute_sync(kPageHelpers));
    }

    // Runs `body` (async, may use t) and returns its value; a rejected
    // promise comes back as {"error": text}.
    json run(const std::string& body) { return shell_->run_async(body); }

    HttpServer& server() { return shell_->server(); }
    const ShellEnv& env() const { return shell_->env(); }
    WebDriver& driver() { return shell_->driver(); }

    std::unique_ptr<ShellSession> shell_;
};

TEST_F(GrantedEvents, EmitsReachExactlyTheMatchingListeners) {
    start();
    open_page(server().url("/events"));
    const json ids =
        run("return [await t.listen('ping', { kind: 'Any' }, 'any'),"
            " await t.listen('ping', { kind: 'Window', label: 'main' }, 'window-main'),"
            " await t.listen('ping', { kind: 'Window', label: 'other' }, 'window-other'),"
            " await t.listen('ping', { kind: 'App' }, 'app'),"
            " await t.listen('ping', { kind: 'Webview', label: 'main' }, 'webview-main'),"
            " await t.listen('pong', { kind: 'Any' }, 'pong')];");
    ASSERT_TRUE(ids.is_array()) << ids;
    ASSERT_EQ(ids.size(), 6u);
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i].get<int>(), ids[0].get<int>() + static_cast<int>(i)) << ids;

    const struct {
        const char* emit;
        json delivered;
    } cases[] = {
        {"await t.invoke('plugin:event|emit', { event: 'ping', payload: 1 });",
         json::parse(R"([["any","ping",1],["window-main","ping",1],["window-other","ping",1],
                         ["app","ping",1],["webview-main","ping",1]])")},
        {"await t.invoke('plugin:event|emit_to', { target: { kind: 'Window', label: 'main' }, "
         "event: 'ping',"
         " payload: { n: 2 } });",
         json::parse(R"([["any","ping",{"n":2}],["window-main","ping",{"n":2}]])")},
        {"await t.invoke('plugin:event|emit_to', { target: { kind: 'App' }, event: 'ping', "
         "payload: 3 });",
         json::parse(R"([["any","ping",3],["app","ping",3]])")},
        {"await t.invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, "
         "event: 'ping',"
         " payload: 4 });",
         json::parse(R"([["any","ping",4],["window-main","ping",4],["webview-main","ping",4]])")},
        {"await t.invoke('plugin:event|emit_to', { target: { kind: 'Webview', label: 'other' }, "
         "event: 'ping',"
         " payload: 5 });",
         json::parse(R"([["any","ping",5]])")},
        {"await t.invoke('plugin:event|emit', { event: 'pong' });",
         json::parse(R"([["pong","pong",null]])")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string(c.emit) + " return await t.settle();"), c.delivered) << c.emit;

    // After unlisten the shell no longer names the listener: the page keeps
    // its side, so a delivery naming it would still reach it.
    EXPECT_EQ(run("await t.invoke('plugin:event|unlisten', { event: 'ping', eventId: " +
                  std::to_string(ids[0].get<int>()) +
                  " });"
                  " await t.invoke('plugin:event|emit', { event: 'ping', payload: 6 });"
                  " return await t.settle();"),
              json::parse(R"([["window-main","ping",6],["window-other","ping",6],["app","ping",6],
                              ["webview-main","ping",6]])"));
    EXPECT_EQ(run("return await t.invoke('plugin:event|emit', { event: 'no spaces' });"),
              json({{"error",
                     "invalid args `event` for command `emit`: Event name must include only "
                     "alphanumeric characters, `-`, `/`, `:` and `_`."}}));
}

TEST_F(GrantedEvents, ChannelMessagesArriveInOrderWithTheirEnd) {
    start();
    open_page("quarn://localhost/");
    const json got =
        run("const got = [];"
            "const id = window.__QUARN_INTERNALS__.transformCallback((m) => got.push(m));"
            "await t.invoke('test_channel', { channel: '__CHANNEL__:' + id, messages: ['a', { b: 1 "
            "}, 3] });"
            "while (!got.some((m) => m.end)) await new Promise((r) => setTimeout(r, 10));"
            "await new Promise((r) => setTimeout(r, 100));"
            "return got;");
    EXPECT_EQ(got, json::parse(R"([{"message":"a","index":0},{"message":{"b":1},"index":1},
                                   {"message":3,"index":2},{"end":true,"index":3}])"));
}

TEST_F(GrantedEvents, CloseRequestListenerKeepsTheWindow) {
    start();
    open_page(server().url("/events"));
    ASSERT_TRUE(
        run("await t.listen('quarn://close-requested', { kind: 'Window', label: 'main' }, 'close');"
            " return true;")
            .is_boolean());
    auto x11 = X11Display::open(env().display());
    ASSERT_TRUE(x11) << x11.error();
    const auto window = (*x11)->wait_for_window("BRELQ", 10s);
    ASSERT_TRUE(window);
    ASSERT_TRUE((*x11)->send_delete_window(window->id));
    EXPECT_EQ(run("while (t.got.length === 0) await new Promise((r) => setTimeout(r, 10));"
                  " return await t.settle();"),
              json::parse(R"([["close","quarn://close-requested",null]])"));
    EXPECT_FALSE((*x11)->wait_for_window_gone(window->id, 1500ms));
    EXPECT_EQ(run("return document.title;"), "events page");
}

TEST_F(GrantedEvents, ResizeReachesTheListenerInPhysicalPixels) {
    // Scale factor 2: a window of 1000 x 700 logical pixels is 2000 x 1400
    // device pixels.
    start({{"GDK_SCALE", "2"}});
    open_page(server().url("/events"));
    ASSERT_TRUE(run("await t.listen('quarn://resize', { kind: 'Window', label: 'main' }, "
                    "'resize'); return true;")
                    .is_boolean());
    auto resized =
        shell_->session().command("POST", "/window/rect", {{"width", 1000}, {"height", 700}});
    ASSERT_TRUE(resized) << resized.error().describe();
    const json got =
        run("while (!t.got.some((g) => g[2].width === 2000)) await new Promise((r) => "
            "setTimeout(r, 10));"
            " return await t.settle();");
    ASSERT_TRUE(got.is_array()) << got;
    for (const json& g : got) {
        EXPECT_EQ(g[1], "quarn://resize") << g;
        EXPECT_EQ(g[2].size(), 2u) << g;
    }
    EXPECT_EQ(got.back()[2], json({{"width", 2000}, {"height", 1400}})) << got;
}

// A file whose name is not UTF-8 (bytes FF FE) dragged from outside onto the
// window: the drag and drop events still reach the page, the bytes that are
// not text read as U+FFFD, and the shell stays up.
TEST_F(GrantedEvents, AFileNameThatIsNotUtf8ArrivesReplacedAndTheShellStaysUp) {
    start();
    open_page(server().url("/events"));
    ASSERT_TRUE(run("for (const e of ['quarn://drag-enter', 'quarn://drag-over', "
                    "'quarn://drag-drop', 'quarn://drag-leave'])"
                    "  await t.listen(e, { kind: 'Window', label: 'main' }, 'drag');"
                    " return true;")
                    .is_boolean());
    auto dir = TempDir::create();
    ASSERT_TRUE(dir) << dir.error();
    const std::string file = dir->path("\xff\xfe.txt");
    dir->write("\xff\xfe.txt", "dropped\n");
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    ASSERT_NE(uri, nullptr);
    XdndDrop drop;
    drop.uris = {uri};
    g_free(uri);
    ASSERT_NE(drop.uris[0].find("/%FF%FE.txt"), std::string::npos) << drop.uris[0];

    auto x11 = X11Display::open(env().display());
    ASSERT_TRUE(x11) << x11.error();
    const auto window = (*x11)->wait_for_window("BRELQ", 10s);
    ASSERT_TRUE(window);
    const auto dropped = drop_uris(**x11, window->id, drop);
    EXPECT_TRUE(dropped) << dropped.error() << "\nshell's standard error:\n"
                         << driver().process().stderr_text();

    // The page answers, so the shell is up; the drop came last.
    const json got =
        run("while (!t.got.some((g) => g[1] === 'quarn://drag-drop'))"
            "  await new Promise((r) => setTimeout(r, 10));"
            " return await t.settle();");
    ASSERT_TRUE(got.is_array() && !got.empty()) << got;
    const std::string replaced = dir->path().string() + "/\uFFFD\uFFFD.txt";
    const json enter = got.front();
    EXPECT_EQ(enter[1], "quarn://drag-enter") << got;
    EXPECT_EQ(enter[2]["paths"], json({replaced})) << got;
    const json last = got.back();
    EXPECT_EQ(last[1], "quarn://drag-drop") << got;
    EXPECT_EQ(last[2]["paths"], json({replaced})) << got;
    EXPECT_EQ(last[2]["position"], json({{"x", 120.0}, {"y", 110.0}})) << got;
    for (const json& g : got)
        EXPECT_NE(g[1], "quarn://drag-leave") << got;
}

// A web view moved into another window: files dropped on it are that
// window's drop, no longer the window it was built in.
TEST_F(GrantedEvents, ADropOnAMovedWebviewIsItsNewWindows) {
    start();
    open_page(server().url("/events"));
    ASSERT_TRUE(
        run("await t.listen('quarn://drag-drop', { kind: 'Window', label: 'main' }, 'main');"
            " await t.listen('quarn://drag-drop', { kind: 'Window', label: 'host' }, 'host');"
            " await t.invoke('plugin:webview|create_webview_window',"
            "   { options: { label: 'host', title: 'Host', width: 800, height: 600 } });"
            " await t.invoke('plugin:webview|reparent', { window: 'host' });"
            " return true;") == json(true));
    // The moved web view shares the window with the window's own: the drop
    // goes to the middle of the moved one.
    const json bounds =
        run("return [await t.invoke('plugin:webview|webview_position', {}),"
            " await t.invoke('plugin:webview|webview_size', {})];");
    ASSERT_TRUE(bounds.is_array() && bounds.size() == 2 && bounds[1].contains("width")) << bounds;
    const int x = bounds[0]["x"].get<int>() + bounds[1]["width"].get<int>() / 2;
    const int y = bounds[0]["y"].get<int>() + bounds[1]["height"].get<int>() / 2;

    auto dir = TempDir::create();
    ASSERT_TRUE(dir) << dir.error();
    dir->write("moved.txt", "dropped\n");
    XdndDrop drop;
    drop.uris = {"file://" + dir->path("moved.txt")};
    drop.x = x;
    drop.y = y;
    drop.moved_x = x + 5;
    drop.moved_y = y + 5;
    auto x11 = X11Display::open(env().display());
    ASSERT_TRUE(x11) << x11.error();
    const auto host = (*x11)->wait_for_window("Host", 10s);
    ASSERT_TRUE(host);
    const auto dropped = drop_uris(**x11, host->id, drop);
    EXPECT_TRUE(dropped) << dropped.error();

    const json got =
        run("for (let i = 0; i < 500 && !t.got.length; i++)"
            "  await new Promise((r) => setTimeout(r, 10));"
            " return await t.settle();");
    ASSERT_TRUE(got.is_array() && got.size() == 1) << got;
    EXPECT_EQ(got[0][0], "host") << got;
    EXPECT_EQ(got[0][2]["paths"], json({dir->path("moved.txt")})) << got;
}

}  // namespace
}  // namespace brelq::test
