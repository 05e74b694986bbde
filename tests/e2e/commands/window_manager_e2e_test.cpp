// The "window" set in the test shell on a display that openbox manages: what
// the page asks for and reads back is compared with what the window manager
// and the X server show from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/shell_env.h"
#include "support/wait.h"
#include "support/webdriver.h"
#include "support/window_manager.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

using nlohmann::json;

// How a command's promise settled: {ok: value} or {error: text}.
constexpr const char* kInvoke = R"(
    const [cmd, args] = arguments;
    return window.__QUARN_INTERNALS__.invoke(cmd, args).then(
        value => ({ok: value}), error => ({error: String(error)}));)";

// Gives the full name the bridge expects, so "title" becomes "plugin:window|title".
std::string window_command(const std::string& name) {
    return "plugin:window|" + name;
}

// Builds the value kInvoke returns for a resolved call. Setters resolve with null, so ok(nullptr)
// stands for {"ok": null}. Within this namespace the helper hides brelq::ok, which has to be
// written out in full.
json ok(json value) {
    return {{"ok", std::move(value)}};
}

json size_of(int width, int height) {
    return ok({{"width", width}, {"height", height}});
}

json position_of(int x, int y) {
    return ok({{"x", x}, {"y", y}});
}

// The names are compared whole and their order does not matter, as a window's state property is an
// unordered list.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The title the suite gives the main window, to find it on the display.
constexpr const char* kTitle = "BRELQ under openbox";

// One private display managed by openbox, the test shell on it through
// WebKitWebDriver with a page on 127.0.0.1, and the shell's X window.
class ManagedShell : public ::testing::Test {
  protected:
    // A failure here is only stored, so that SetUp can report it as the reason in every test of
    // the suite.
    static void SetUpTestSuite() {
        if (auto started = start(); !started)
            start_error_ = started.error();
    }

    // Session before driver, driver before the window manager, the window
    // manager before its display.
    static void TearDownTestSuite() {
        session_.reset();
        driver_.reset();
        x_.reset();
        openbox_.reset();
        env_.reset();
        server_.reset();
    }

    // start() sets window_ as its last step, so a nonzero value means that the whole chain came
    // up. Otherwise each test stops here with the stored error, before it can touch a null session
    // or display.
    void SetUp() override { ASSERT_TRUE(window_ != 0) << start_error_; }

    // Brings the parts up in order of dependence: page server, display, window manager, X
    // connection, driver, session, then the shell's X window. Each part is moved into its static
    // member as soon as it has started, so after a failure halfway TearDownTestSuite still stops
    // what is running; resetting the empty ones does nothing.
    static Expected<Unit> start() {
        auto server = HttpServer::start();
        if (!server)
            return unexpected("HTTP server: " + server.error());
        server_ = std::move(*server);
        server_->add_page("/", "<!doctype html><title>window manager</title>");
        ShellEnvOptions options;
        // An X display accepts one window manager at a time, so openbox needs a display that no
        // other suite uses.
        options.own_display = true;
        auto env = ShellEnv::create(options);
        if (!env)
            return unexpected("shell environment: " + env.error());
        env_ = std::move(*env);
        // openbox runs before the shell is launched, so the main window is managed from the moment
        // it appears.
        auto openbox = Openbox::start(env_->display());
        if (!openbox)
            return unexpected(openbox.error());
        openbox_ = std::move(*openbox);
        auto x = X11Display::open(env_->display());
        if (!x)
            return unexpected(x.error());
        x_ = std::move(*x);
        // The driver hands its own environment to the browser it launches.
        auto driver = WebDriver::start(env_->environment({{"QUARN_WEBVIEW_AUTOMATION", "true"}}));
        if (!driver)
            return unexpected("WebDriver: " + driver.error());
        driver_ = std::move(*driver);
        SessionOptions session_options;
        session_options.binary = BRELQ_GRANTED_SHELL_PATH;
        auto session = driver_->new_session(session_options);
        if (!session)
            return unexpected("session: " + session.error().describe());
        session_ = std::move(*session);
        // The commands are called from a page loaded over HTTP, so navigation has to come before
        // the first invoke.
        if (auto loaded = session_->navigate(server_->url("/")); !loaded)
            return unexpected("navigation: " + loaded.error().describe());
        // The title is the link between the two views of the window: the page sets it, and the X
        // side then searches for it to learn the window's id.
        if (invoke("set_title", {{"value", kTitle}}) != ok(nullptr))
            return unexpected(std::string("set_title failed"));
        auto found = x_->wait_for_window(kTitle, 10000ms);
        if (!found)
            return unexpected(std::string("no X window titled ") + kTitle);
        // From here on the tests use the id, so they can change the title without losing the
        // window.
        window_ = found->id;
        // Qualified because plain ok would find the JSON helper above, which takes an argument.
        return brelq::ok();
    }

    // Runs kInvoke with the command and its arguments as a two-element array and waits for the
    // promise. A command that rejects is an ordinary result here, {"error": text}, for the caller
    // to compare. The expectation fails only when the driver itself does; null is then returned,
    // which equals neither form of answer.
    static json invoke(const std::string& name, const json& args = json::object()) {
        auto value = session_->execute_sync(kInvoke, {window_command(name), args});
        EXPECT_TRUE(value) << name << ": " << (value ? "" : value.error().describe());
        return value ? *value : json();
    }

    // Calls the getter `name` until it settles as `settled` or 5 s pass
    // (window state follows setters once the window manager has acted);
    // the last answer.
    static json invoke_until(const std::string& name, const json& settled) {
        json last;
        // The result of the wait is not needed: callers compare the returned answer themselves, so
        // a timeout shows the last value next to the expected one.
        wait_until(
            [&] {
                last = invoke(name);
                return last == settled;
            },
            5000ms);
        return last;
    }

    // The script is a function body and must use return. If it returns a promise, the driver waits
    // for it to settle, which the test with many getters depends on.
    static json run(const std::string& script) {
        auto value = session_->execute_sync(script, json::array());
        EXPECT_TRUE(value) << script << ": " << (value ? "" : value.error().describe());
        return value ? *value : json();
    }

    // The members are declared in the order they start, and defined below in the same order.
    // Destruction at exit, which runs in reverse, would then follow the same dependences as
    // TearDownTestSuite. Keep both orders in step when adding a part.
    static std::unique_ptr<HttpServer> server_;
    static std::unique_ptr<ShellEnv> env_;
    static std::unique_ptr<Openbox> openbox_;
    static std::unique_ptr<X11Display> x_;
    static std::unique_ptr<WebDriver> driver_;
    static std::unique_ptr<Session> session_;
    // X gives no window the id 0, so it can mean that none has been found yet.
    static XWindowId window_;
    static std::string start_error_;
};

std::unique_ptr<HttpServer> ManagedShell::server_;
std::unique_ptr<ShellEnv> ManagedShell::env_;
std::unique_ptr<Openbox> ManagedShell::openbox_;
std::unique_ptr<X11Display> ManagedShell::x_;
std::unique_ptr<WebDriver> ManagedShell::driver_;
std::unique_ptr<Session> ManagedShell::session_;
XWindowId ManagedShell::window_ = 0;
std::string ManagedShell::start_error_;

// The window manager records the two directions separately. A window stretched in one direction
// only does not count as maximized.
bool maximized_in_x(X11Display& x, XWindowId window) {
    const auto state = x.net_wm_state(window);
    return contains(state, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           contains(state, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

TEST_F(ManagedShell, MaximizeFollowsTheWindowManager) {
    // Each step, then the state the page reads and the one the window
    // manager records on the window.
    const struct {
        // The steps build on each other: each toggle flips what the step before left. The last one
        // ends unmaximized, which the other tests on this shared window expect.
        const char* command;
        bool maximized;
    } steps[] = {
        {"maximize", true},
        {"internal_toggle_maximize", false},
        {"toggle_maximize", true},
        {"toggle_maximize", false},
    };
    EXPECT_EQ(invoke("is_maximized"), ok(false));
    for (const auto& step : steps) {
        EXPECT_EQ(invoke(step.command), ok(nullptr)) << step.command;
        // The shell's own answer and the property on the X window can change at different moments,
        // so each is waited for separately.
        EXPECT_EQ(invoke_until("is_maximized", ok(step.maximized)), ok(step.maximized))
            << step.command;
        EXPECT_TRUE(
            wait_until([&] { return maximized_in_x(*x_, window_) == step.maximized; }, 5000ms))
            << step.command;
    }
}

// The page reads the keep-above state in force, which openbox shows too,
// however many other state changes come in between.
TEST_F(ManagedShell, AlwaysOnTopIsTheStateInForce) {
    // Reads the property afresh on each call, so the same lambda serves for waiting until the
    // state appears and until it is gone.
    const auto above = [&] { return contains(x_->net_wm_state(window_), "_NET_WM_STATE_ABOVE"); };
    EXPECT_EQ(invoke("is_always_on_top"), ok(false));
    EXPECT_EQ(invoke("set_always_on_top", {{"value", true}}), ok(nullptr));
    EXPECT_TRUE(wait_until(above, 5000ms)) << "openbox did not keep the window above";
    EXPECT_EQ(invoke_until("is_always_on_top", ok(true)), ok(true));

    for (const char* change : {"maximize", "unmaximize"}) {
        EXPECT_EQ(invoke(change), ok(nullptr));
        // The conversion to std::string makes this a comparison of text; two const char pointers
        // would compare addresses.
        const bool maximized = std::string(change) == "maximize";
        EXPECT_TRUE(wait_until([&] { return maximized_in_x(*x_, window_) == maximized; }, 5000ms))
            << change;
        EXPECT_EQ(invoke_until("is_maximized", ok(maximized)), ok(maximized)) << change;
        // Read once, without waiting: the state was already in force before the change, so even a
        // brief false here is a failure.
        EXPECT_EQ(invoke("is_always_on_top"), ok(true)) << "after " << change;
    }

    EXPECT_EQ(invoke("set_always_on_top", {{"value", false}}), ok(nullptr));
    EXPECT_TRUE(wait_until([&] { return !above(); }, 5000ms));
    EXPECT_EQ(invoke_until("is_always_on_top", ok(false)), ok(false));
}

TEST_F(ManagedShell, TitleReachesTheWindowManager) {
    // The characters outside ASCII take several bytes in UTF-8, so a wrong encoding on the way to
    // the X property would show.
    const std::string title = "Ünïcode — title";
    EXPECT_EQ(invoke("set_title", {{"value", title}}), ok(nullptr));
    EXPECT_EQ(invoke("title"), ok(title));
    EXPECT_TRUE(wait_until([&] { return x_->title(window_) == title; }, 5000ms))
        << x_->title(window_).value_or("(gone)");
    // kTitle is put back so that the shared window keeps its known name for the tests that follow.
    EXPECT_EQ(invoke("set_title", {{"value", kTitle}}), ok(nullptr));
    EXPECT_TRUE(wait_until([&] { return x_->title(window_) == kTitle; }, 5000ms));
}

TEST_F(ManagedShell, MinimumSizeIsANormalHint) {
    // At scale 1 both units are device pixels.
    const struct {
        json value;
        X11Size min;
    } cases[] = {
        {{{"Physical", {{"width", 950}, {"height", 650}}}}, {950, 650}},
        {{{"Logical", {{"width", 920}, {"height", 610}}}}, {920, 610}},
    };
    // The two cases ask for different sizes, so the second cannot pass on hints left over from the
    // first.
    for (const auto& c : cases) {
        EXPECT_EQ(invoke("set_min_size", {{"value", c.value}}), ok(nullptr));
        std::optional<X11SizeHints> hints;
        EXPECT_TRUE(wait_until(
            [&] {
                // The hints may be unreadable or carry no minimum yet. Both count as not there
                // yet, and the wait goes on.
                hints = x_->normal_hints(window_);
                return hints && hints->min_size && hints->min_size->width == c.min.width &&
                       hints->min_size->height == c.min.height;
            },
            5000ms))
            << c.value.dump() << " flags " << (hints ? hints->flags : -1);
        // Bit 4, value 16, marks the minimum size fields as set. Without it a window manager takes
        // no notice of the numbers, however right they are.
        EXPECT_TRUE(hints && (hints->flags & (1L << 4))) << "PMinSize";
    }
    // The main window's own minimum again.
    EXPECT_EQ(
        invoke("set_min_size", {{"value", {{"Physical", {{"width", 900}, {"height", 600}}}}}}),
        ok(nullptr));
}

TEST_F(ManagedShell, PositionIsTheFrameOnTheRootWindow) {
    // With two different places at least one call has to move the window, so a getter stuck on its
    // first answer would fail.
    const struct { int x, y; } places[] = {{40, 30}, {200, 150}};
    for (const auto& p : places) {
        EXPECT_EQ(invoke("set_position", {{"value", {{"Physical", {{"x", p.x}, {"y", p.y}}}}}}),
                  ok(nullptr));
        EXPECT_EQ(invoke_until("outer_position", position_of(p.x, p.y)), position_of(p.x, p.y));
        std::optional<X11Rect> frame;
        EXPECT_TRUE(wait_until(
            [&] {
                // openbox puts the client window inside a frame of its own. The place on the root
                // window is that of the frame, not of the client.
                frame = x_->frame(window_);
                return frame && frame->x == p.x && frame->y == p.y;
            },
            5000ms))
            << "frame at " << (frame ? frame->x : -1) << "," << (frame ? frame->y : -1);
        // The frame is read through the optional below, so the test must stop if none was found.
        ASSERT_TRUE(frame);
        // The outer size must match the frame and the inner size the client window. The title bar
        // makes their heights differ, so mixing up the two getters would be noticed.
        EXPECT_EQ(invoke("outer_size"), size_of(frame->width, frame->height));
        // openbox's title bar makes the frame taller than the client area.
        const auto client = x_->size(window_);
        ASSERT_TRUE(client);
        EXPECT_GT(frame->height, client->height);
        EXPECT_EQ(invoke("inner_size"), size_of(client->width, client->height));
    }
}

TEST_F(ManagedShell, UserAttentionIsTheUrgencyHint) {
    // Requests and null alternate, so each row has to change the state; two requests in a row
    // would leave the second unproved.
    const struct {
        json value;
        bool urgent;
    } requests[] = {
        {{{"type", "Critical"}}, true},
        {nullptr, false},
        {{{"type", "Informational"}}, true},
        {nullptr, false},
    };
    for (const auto& r : requests) {
        EXPECT_EQ(invoke("request_user_attention", {{"value", r.value}}), ok(nullptr));
        EXPECT_TRUE(wait_until(
            [&] {
                // The request may show as the urgency hint or as the attention state, and either
                // is enough. Taking it back requires both to be gone. A hint that cannot be read
                // counts as not set.
                const bool hinted =
                    x_->urgent(window_).value_or(false) ||
                    contains(x_->net_wm_state(window_), "_NET_WM_STATE_DEMANDS_ATTENTION");
                return hinted == r.urgent;
            },
            5000ms))
            << r.value.dump();
    }
}

TEST_F(ManagedShell, TheOneMonitorIsTheScreen) {
    const json monitors = invoke("available_monitors");
    // The checks run from left to right and stop at the first failure, so the entry is indexed
    // only when the answer really is an array with one element.
    ASSERT_TRUE(monitors.contains("ok") && monitors["ok"].is_array() && monitors["ok"].size() == 1u)
        << monitors.dump();
    const json& monitor = monitors["ok"][0];
    const X11Size screen = x_->screen_size();
    // With a single monitor at scale 1 its size equals that of the whole X screen, and it starts
    // at the origin.
    EXPECT_EQ(monitor["size"], json({{"width", screen.width}, {"height", screen.height}}));
    EXPECT_EQ(monitor["position"], json({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(monitor["scaleFactor"], 1);
}

TEST_F(ManagedShell, MaximizableAndMinimizableAreWindowManagerFunctions) {
    // These are the function bits of the Motif window hints. kAll stands alone for every function,
    // so the single bits are listed only while something is switched off. Without maximize the
    // value is 2 + 4 + 8 + 32 = 46, without minimize as well 38, and without close too 6. The last
    // step, with everything allowed again, expects 1 and not the sum of the bits.
    constexpr long kAll = 1, kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;
    // Each step, then the functions the window offers its window manager;
    // "deletable" is GTK's own and must not undo the other two.
    const struct {
        const char* command;
        bool value;
        const char* getter;
        long functions;
    } steps[] = {
        {"set_maximizable", false, "is_maximizable", kResize | kMove | kMinimize | kClose},
        {"set_minimizable", false, "is_minimizable", kResize | kMove | kClose},
        {"set_closable", false, "is_closable", kResize | kMove},
        {"set_closable", true, "is_closable", kResize | kMove | kClose},
        {"set_maximizable", true, "is_maximizable", kResize | kMove | kMaximize | kClose},
        {"set_minimizable", true, "is_minimizable", kAll},
    };
    // Each step starts from the functions the one before left, so the order of the rows is part of
    // the expected values.
    for (const auto& step : steps) {
        EXPECT_EQ(invoke(step.command, {{"value", step.value}}), ok(nullptr)) << step.command;
        // The getter must agree as soon as the setter has settled, while the hint on the X window
        // may follow later and is waited for.
        EXPECT_EQ(invoke(step.getter), ok(step.value)) << step.command;
        std::optional<X11MotifHints> hints;
        EXPECT_TRUE(wait_until(
            [&] {
                hints = x_->motif_hints(window_);
                // Bit 0 of the flags says that the functions field is valid; without it the number
                // means nothing.
                return hints && (hints->flags & 1) && hints->functions == step.functions;
            },
            5000ms))
            << step.command << " " << step.value << ": functions "
            << (hints ? hints->functions : -1);
    }
}

TEST_F(ManagedShell, ManyGettersAtOnceAllAnswerWhileTheWindowTakesClicks) {
    EXPECT_EQ(invoke("set_size", {{"value", {{"Physical", {{"width", 1010}, {"height", 705}}}}}}),
              ok(nullptr));
    const json expected = size_of(1010, 705);
    // The size has to settle before the burst, because all 200 answers are compared with this one
    // value. A resize still under way would make some of them differ.
    ASSERT_EQ(invoke_until("inner_size", expected), expected);
    // The getters go out at once; the clicks follow while they are answered.
    // Each click records how many getters had answered by then.
    ASSERT_EQ(run(R"(
        const I = window.__QUARN_INTERNALS__;
        window.__answered = 0;
        window.__clicks = [];
        addEventListener('mousedown', () => window.__clicks.push(window.__answered));
        const calls = [];
        for (let i = 0; i < 200; i++)
            calls.push(I.invoke('plugin:window|inner_size', {}).then(
                value => { window.__answered++; return {ok: value}; },
                error => { window.__answered++; return {error: String(error)}; }));
        window.__pending = Promise.all(calls);
        return true;)"),
              json(true));
    constexpr int kClicks = 3;
    // The clicks land at x 200, 240 and 280, well inside the 1010 pixel wide client area. They
    // come through the X server, so the shell must handle real input while it is answering calls.
    for (int i = 0; i < kClicks; ++i)
        ASSERT_TRUE(x_->click(window_, 200 + 40 * i, 300));
    // Waits for all 200 calls. The script turns each rejection into an {error} value, so one
    // failure does not hide the others and every answer keeps its index.
    const json answers = run("return window.__pending;");
    ASSERT_TRUE(answers.is_array() && answers.size() == 200u) << answers.dump();
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], expected) << "call " << i;
    json clicks;
    // The mouse events may reach the page after the last answer, so the list is polled until each
    // click has been recorded.
    EXPECT_TRUE(wait_until(
        [&] {
            clicks = run("return window.__clicks;");
            return clicks.is_array() && clicks.size() == std::size_t(kClicks);
        },
        5000ms))
        << clicks.dump();
    // The numbers are printed and not checked, because how clicks and answers interleave depends
    // on the speed of the machine.
    std::cout << "getters answered at each click: " << clicks.dump() << "\n";
}

TEST_F(ManagedShell, CreatedWindowsKeepTheirSettings) {
    constexpr const char* kChild = "BRELQ child under openbox";
    // The child gets a title of its own so that it can be told apart from the main window on the
    // display. Its settings are given at creation, with no setter called afterwards.
    ASSERT_EQ(invoke("create", {{"options",
                                 {{"label", "child"},
                                  {"title", kChild},
                                  {"url", server_->url("/")},
                                  {"parent", "main"},
                                  {"maximizable", false},
                                  {"minimizable", false},
                                  {"alwaysOnBottom", true}}}}),
              ok(nullptr));
    auto child = x_->wait_for_window(kChild, 10000ms);
    ASSERT_TRUE(child);
    // The "parent" label must end up on the X side as the id of the main window, which is what
    // tells openbox that the two belong together.
    EXPECT_EQ(x_->transient_for(child->id), std::optional<XWindowId>(window_));
    // The label in the arguments directs the call at the child; the calls without one are answered
    // for the window that holds the page.
    EXPECT_EQ(invoke("is_maximizable", {{"label", "child"}}), ok(false));
    EXPECT_EQ(invoke("is_minimizable", {{"label", "child"}}), ok(false));
    // The window manager applies the keep-below state itself, so it may appear only after the
    // window does.
    EXPECT_TRUE(wait_until(
        [&] { return contains(x_->net_wm_state(child->id), "_NET_WM_STATE_BELOW"); }, 5000ms));
    // The main window has no parent.
    EXPECT_EQ(x_->transient_for(window_), std::optional<XWindowId>(0));

    // A page could never name a window with an empty label again.
    EXPECT_EQ(invoke("create", {{"options", {{"label", ""}, {"url", server_->url("/")}}}}),
              json({{"error", "a window label must not be empty"}}));

    // The child is removed and seen to be gone from the display, so the suite goes on with the
    // main window alone.
    EXPECT_EQ(invoke("destroy", {{"label", "child"}}), ok(nullptr));
    EXPECT_TRUE(x_->wait_for_window_gone(child->id, 5000ms));
}

}  // namespace
}  // namespace brelq::test
