// The "webview" set in the real binaries, called from a page served on
// 127.0.0.1: the test shell carries the commands out (seen from the page,
// from the X server and in the shell's data directory across restarts), the
// shipped shell refuses every one of them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_session.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Calls the webview commands from a live page and compares how each call settles, reply shape
// included, with an exact JSON value. The GrantedWebviews cases share one running test shell, so
// they undo their zoom, size, colour and window changes before they end. Printing, device scale
// and data clearing each start a shell of their own, because they need another environment or a
// restart. Where a command settles before its effect can be seen, the cases poll the page, a
// getter, the X display or the cookie file until a deadline. The last case runs the shipped binary
// and expects a refusal by name for each listed command.
std::string webview_command(const std::string& name) {
    return "plugin:webview|" + name;
}

std::string window_command(const std::string& name) {
    return "plugin:window|" + name;
}

// A web view reference as pages see it: the window's label first.
json webview_ref(const std::string& window, const std::string& label) {
    // nlohmann::json sorts object keys, so the order of these assignments is lost and a comparison
    // cannot see which key the page got first. The kWebviewKeys script checks that order
    // separately.
    json ref = json::object();
    ref["window_label"] = window;
    ref["label"] = label;
    return ref;
}

// What get_all_webviews settles as: the references, each with its keys in
// order (an array's elements carry no key list of their own, so the page
// reports them).
json all_webviews(const std::vector<json>& refs) {
    // A vector converts to a JSON array even when it holds one reference. Arrays compare by
    // position, so callers must list the web views in the order the shell reports them.
    return ok(json(refs));
}

// Each reference is replaced by its list of keys, in the order the page sees them. A rejected call
// turns into a plain string, which cannot equal the expected array and so shows its message in the
// failure.
constexpr const char* kWebviewKeys = R"(
    return window.__QUARN_INTERNALS__.invoke('plugin:webview|get_all_webviews', {})
        .then(all => all.map(ref => Object.keys(ref)), e => String(e));)";

// Besides the value, the reply must be a plain object with its keys in this order. "keys" is an
// array, so {height, width} would fail although "ok" alone would compare equal.
json size_of(int width, int height) {
    return {{"ok", {{"width", width}, {"height", height}}},
            {"type", "[object Object]"},
            {"keys", {"width", "height"}}};
}

json position_of(int x, int y) {
    return {{"ok", {{"x", x}, {"y", y}}}, {"type", "[object Object]"}, {"keys", {"x", "y"}}};
}

// A file that cannot be opened reads as an empty string and raises no error. The cookie checks
// rely on this, since they may poll before the file exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One test shell for the cases that leave it as they found it.
class GrantedWebviews : public SharedShellTest {
  protected:
    // gtest calls this once, before the first case of the suite. Whatever a case leaves behind is
    // therefore the starting state of the next one.
    static void SetUpTestSuite() { start_shared(BRELQ_GRANTED_SHELL_PATH); }
};

TEST_F(GrantedWebviews, WebviewsComeWithTheirWindowsAndGoOnTheirOwn) {
    // The rows depend on each other. The first listing holds only while no extra window is left
    // from an earlier case, and the duplicate label and the failed reparent both need the "second"
    // window created in the row before the second listing.
    shell().expect_calls({
        {webview_command("get_all_webviews"), json::object(),
         all_webviews({webview_ref("main", "main")})},
        {webview_command("create_webview_window"),
         {{"options", {{"label", "second"}, {"width", 400}, {"height", 300}}}},
         ok(nullptr)},
        {webview_command("get_all_webviews"), json::object(),
         all_webviews({webview_ref("main", "main"), webview_ref("second", "second")})},
        {webview_command("create_webview_window"),
         {{"options", {{"label", "second"}}}},
         error("a window with label `second` already exists")},
        {webview_command("webview_size"), {{"label", "nowhere"}}, error("webview not found")},
        {webview_command("reparent"),
         {{"label", "second"}, {"window", "nowhere"}},
         error("window not found")},
        // Never part of this build, whatever the arguments.
        {webview_command("create_webview"), json::object(),
         error("create_webview is not enabled in this build")},
        {webview_command("create_webview"),
         {{"label", "extra"}, {"options", {{"label", "extra"}}}},
         error("create_webview is not enabled in this build")},
        // The default permission lists it; this build has no developer tools.
        {webview_command("internal_toggle_devtools"), json::object(),
         error("Command internal_toggle_devtools not found")},
    });
    const json keys = json::array({"window_label", "label"});
    // Two web views exist at this point, so the script must return the same key list twice.
    EXPECT_EQ(shell().run(kWebviewKeys), json::array({keys, keys}));

    // The web view goes; its window stays, empty.
    shell().expect_calls({{webview_command("webview_close"), {{"label", "second"}}, ok(nullptr)}});
    // The list is polled because the web view may still be in it when webview_close has settled.
    const json only_main = all_webviews({webview_ref("main", "main")});
    EXPECT_EQ(shell().invoke_until(webview_command("get_all_webviews"), json::object(), only_main),
              only_main);
    // Windows and web views are looked up separately: "second" is still listed as a window while
    // the same label no longer finds a web view. The empty window is then destroyed so that the
    // shared shell is back to "main" alone.
    shell().expect_calls({
        {window_command("get_all_windows"), json::object(), ok({"main", "second"})},
        {webview_command("webview_show"), {{"label", "second"}}, error("webview not found")},
        {window_command("destroy"), {{"label", "second"}}, ok(nullptr)},
    });
    EXPECT_EQ(shell().invoke_until(window_command("get_all_windows"), json::object(), ok({"main"})),
              ok({"main"}));
}

TEST_F(GrantedWebviews, AHiddenWebviewsPageIsHidden) {
    // The script still runs while the web view is hidden. That is how the page can report its own
    // state and then ask to be shown again; calls without a label act on the web view they come
    // from.
    const auto visibility = [&] { return shell().run("return document.visibilityState;"); };
    ASSERT_EQ(visibility(), "visible");
    shell().expect_calls({{webview_command("webview_hide"), json::object(), ok(nullptr)}});
    EXPECT_TRUE(wait_until([&] { return visibility() == "hidden"; }, 5000ms));
    shell().expect_calls({
        {webview_command("webview_show"), json::object(), ok(nullptr)},
        {webview_command("set_webview_focus"), json::object(), ok(nullptr)},
    });
    EXPECT_TRUE(wait_until([&] { return visibility() == "visible"; }, 5000ms));
}

TEST_F(GrantedWebviews, ZoomEnlargesThePage) {
    const int width = shell().run("return window.innerWidth;").get<int>();
    // With a width of 0 the expected zoomed width would be 0 too, and the check below would pass
    // without any zoom.
    ASSERT_GT(width, 0);
    shell().expect_calls({{webview_command("set_webview_zoom"), {{"value", 1.5}}, ok(nullptr)}});
    // innerWidth counts CSS pixels, so enlarging the page makes the number smaller. A width of
    // 1000 gives 1000 / 1.5 = 666.67, rounded to 667, and the check accepts 666 to 668 to allow
    // for rounding in the engine.
    const int zoomed = static_cast<int>(std::lround(width / 1.5));
    json seen;
    EXPECT_TRUE(wait_until(
        [&] {
            // The reading is kept outside the lambda so that the failure message can show the last
            // one. The type is tested first because get<int>() throws on a value that is not a
            // number.
            seen = shell().run("return window.innerWidth;");
            return seen.is_number() && std::abs(seen.get<int>() - zoomed) <= 1;
        },
        5000ms))
        << "innerWidth " << seen.dump() << ", expected about " << zoomed;
    // Back at factor 1 there is no rounding, so the original width must return exactly. Later
    // cases that compare the viewport with device pixels need this.
    shell().expect_calls({{webview_command("set_webview_zoom"), {{"value", 1}}, ok(nullptr)}});
    EXPECT_TRUE(
        wait_until([&] { return shell().run("return window.innerWidth;") == width; }, 5000ms));
}

TEST_F(GrantedWebviews, SizeAndPositionInsideTheWindow) {
    const json inner = shell().invoke(window_command("inner_size"));
    ASSERT_TRUE(inner.contains("ok")) << inner.dump();
    // Rebuilding the size through size_of gives a complete expected reply, keys included. It
    // serves twice: as the size the web view has now and as the one it must return to.
    const json window_size = size_of(inner["ok"]["width"], inner["ok"]["height"]);
    EXPECT_EQ(shell().invoke(webview_command("webview_size")), window_size);
    EXPECT_EQ(shell().invoke(webview_command("webview_position")), position_of(0, 0));

    // One unit of each kind is used. The logical position 20,10 reads back as 20,10 only because
    // this shell runs at scale 1; the scale two case covers the conversion.
    shell().expect_calls({
        {webview_command("set_webview_size"),
         {{"value", {{"Physical", {{"width", 500}, {"height", 300}}}}}},
         ok(nullptr)},
        {webview_command("set_webview_position"),
         {{"value", {{"Logical", {{"x", 20}, {"y", 10}}}}}},
         ok(nullptr)},
    });
    EXPECT_EQ(
        shell().invoke_until(webview_command("webview_size"), json::object(), size_of(500, 300)),
        size_of(500, 300));
    EXPECT_EQ(shell().invoke_until(webview_command("webview_position"), json::object(),
                                   position_of(20, 10)),
              position_of(20, 10));
    // The page's viewport is the web view's.
    EXPECT_EQ(shell().run("return [window.innerWidth, window.innerHeight];"), json({500, 300}));

    // Back at the top left and following the window, it fills it again.
    shell().expect_calls({
        {webview_command("set_webview_position"),
         {{"value", {{"Physical", {{"x", 0}, {"y", 0}}}}}},
         ok(nullptr)},
        {webview_command("set_webview_auto_resize"), {{"value", true}}, ok(nullptr)},
    });
    // The web view has to grow from 500x300 to the window's inner size without another
    // set_webview_size, so only the auto resize can bring this about.
    EXPECT_EQ(shell().invoke_until(webview_command("webview_size"), json::object(), window_size),
              window_size);
}

TEST_F(GrantedWebviews, ATransparentWebviewShowsTheWindowBehindIt) {
    // The title is unique on the display, which is how the X window is found below.
    const std::string title = "BRELQ web view background";
    shell().expect_calls({
        {window_command("set_title"), {{"value", title}}, ok(nullptr)},
        {window_command("set_background_color"), {{"value", {255, 0, 0, 255}}}, ok(nullptr)},
    });
    auto x = X11Display::open(shell().env().display());
    ASSERT_TRUE(x) << x.error();
    auto window = (*x)->wait_for_window(title, 10000ms);
    ASSERT_TRUE(window);
    // A point of the page where it paints nothing.
    const auto pixel = [&] { return (*x)->pixel(window->id, window->width / 2, 200); };
    // The window is already red here, so white shows that the web view covers it. A pixel that
    // could not be read compares unequal and is tried again; in the message it appears as 1.
    EXPECT_TRUE(wait_until([&] { return pixel() == 0xffffffu; }, 5000ms))
        << "an opaque web view paints white; seen " << std::hex << pixel().value_or(1);

    // Alpha 0 leaves the unpainted parts of the page clear, so the window's 255,0,0 shows through
    // as 0xff0000.
    shell().expect_calls({{webview_command("set_webview_background_color"),
                           {{"value", {0, 0, 0, 0}}},
                           ok(nullptr)}});
    EXPECT_TRUE(wait_until([&] { return pixel() == 0xff0000u; }, 5000ms))
        << "seen " << std::hex << pixel().value_or(1);

    // null is the opaque default again.
    shell().expect_calls({
        {webview_command("set_webview_background_color"), {{"value", nullptr}}, ok(nullptr)},
        {window_command("set_background_color"), {{"value", nullptr}}, ok(nullptr)},
    });
    EXPECT_TRUE(wait_until([&] { return pixel() == 0xffffffu; }, 5000ms))
        << "seen " << std::hex << pixel().value_or(1);
}

TEST_F(GrantedWebviews, AReparentedWebviewKeepsItsPageAndBridge) {
    const json page = shell().run("return location.href;");
    // The title is read, not assumed, because an earlier case on the shared shell may have changed
    // it.
    const json title = shell().invoke(window_command("title"));
    // "main" moves into "host" and back. In between, a title call without a label answers "Host",
    // because it resolves to the window that holds the calling web view. The host is destroyed
    // only after "main" has left it, since the page making these calls lives inside whichever
    // window holds it.
    shell().expect_calls({
        {webview_command("create_webview_window"),
         {{"options", {{"label", "host"}, {"title", "Host"}}}},
         ok(nullptr)},
        {webview_command("reparent"), {{"window", "host"}}, ok(nullptr)},
        {webview_command("get_all_webviews"), json::object(),
         all_webviews({webview_ref("host", "main"), webview_ref("host", "host")})},
        // The calling window is now the one that holds the web view.
        {window_command("title"), json::object(), ok("Host")},
        {webview_command("reparent"), {{"window", "main"}}, ok(nullptr)},
        {window_command("title"), json::object(), title},
        {window_command("destroy"), {{"label", "host"}}, ok(nullptr)},
    });
    EXPECT_EQ(shell().run("return location.href;"), page);
    const json only_main = all_webviews({webview_ref("main", "main")});
    EXPECT_EQ(shell().invoke_until(webview_command("get_all_webviews"), json::object(), only_main),
              only_main);
}

// GTK's print backends warn when the machine has no system bus (as test
// machines have none), so this shell runs without fatal warnings.
TEST(GrantedWebviewsPrint, PrintRunsTheDialogUntilItIsClosed) {
    auto started = ShellSession::start(BRELQ_GRANTED_SHELL_PATH, {"G_DEBUG"});
    ASSERT_TRUE(started) << started.error();
    ShellSession& shell = **started;
    // The call starts after the script has returned: the driver is not
    // waiting on the page when the modal dialog takes over the main loop.
    ASSERT_EQ(shell.run(R"(
        window.printed = 'pending';
        setTimeout(() => window.__QUARN_INTERNALS__.invoke('plugin:webview|print', {})
            .then(v => { window.printed = {ok: v}; }, e => { window.printed = {error: String(e)}; }),
            100);
        return true;)"),
              json(true));
    // The dialog is a native window outside the page, so it can be found and closed only through
    // the X server.
    auto x = X11Display::open(shell.env().display());
    ASSERT_TRUE(x) << x.error();
    auto dialog = (*x)->wait_for_window("Print", 20000ms);
    ASSERT_TRUE(dialog) << "no print dialog";
    // This is the close request a window manager would send, so the dialog ends its own loop in
    // the ordinary way and the pending print call can settle.
    ASSERT_TRUE((*x)->send_delete_window(dialog->id));
    EXPECT_TRUE((*x)->wait_for_window_gone(dialog->id, 10000ms));
    // The value starts as the string 'pending', and both outcomes store an object. A rejected call
    // therefore ends the wait as well and shows its error text; closing the dialog without
    // printing counts as success with null.
    EXPECT_EQ(shell.run_until(
                  "return window.printed;", [](const json& v) { return v.is_object(); }, 10000ms),
              json({{"ok", nullptr}}));
}

TEST(GrantedWebviewsAtScaleTwo, SizesAreDevicePixels) {
    // GTK reads GDK_SCALE when it starts, so the scale cannot be changed in the shared shell.
    auto started = ShellSession::start(BRELQ_GRANTED_SHELL_PATH, {}, {{"GDK_SCALE", "2"}});
    ASSERT_TRUE(started) << started.error();
    ShellSession& shell = **started;
    // Logical units are multiplied by the scale, 300x200 becoming 600x400, while physical ones
    // pass through unchanged. The getter reports device pixels in both cases.
    const struct {
        json value;
        json size;
    } sizes[] = {
        {{{"Logical", {{"width", 300}, {"height", 200}}}}, size_of(600, 400)},
        {{{"Physical", {{"width", 500}, {"height", 300}}}}, size_of(500, 300)},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(shell.invoke(webview_command("set_webview_size"), {{"value", s.value}}),
                  ok(nullptr));
        EXPECT_EQ(shell.invoke_until(webview_command("webview_size"), json::object(), s.size),
                  s.size)
            << s.value.dump();
    }
    // The same conversion applies to positions: logical 20,10 reads back as 40,20.
    EXPECT_EQ(shell.invoke(webview_command("set_webview_position"),
                           {{"value", {{"Logical", {{"x", 20}, {"y", 10}}}}}}),
              ok(nullptr));
    EXPECT_EQ(shell.invoke_until(webview_command("webview_position"), json::object(),
                                 position_of(40, 20)),
              position_of(40, 20));
}

// The user's data goes from disk as well: after a restart the cookie and the
// stored item are still gone, and the cookie file no longer holds the cookie.
TEST(GrantedWebviewsData, ClearingRemovesStoredDataForGood) {
    auto started = ShellSession::start(BRELQ_GRANTED_SHELL_PATH);
    ASSERT_TRUE(started) << started.error();
    ShellSession& shell = **started;
    const fs::path cookies = shell.env().home().data_home() / "app.brelq.desktop" / "cookies";
    const auto cookie_on_disk = [&] {
        // The cookie file separates its fields with tabs and ends a line with name and value.
        // Matching both with their tabs avoids a hit on the same words elsewhere in the file.
        return read_file(cookies).find("\tsignin\tkept") != std::string::npos;
    };
    // getItem gives null for a missing item, so the cleared state reads as an empty string and
    // null.
    const char* kStored = "return [document.cookie, localStorage.getItem('draft')];";

    // max-age makes this a persistent cookie, good for one day. A session cookie would not be
    // written to disk, and the file checks would have nothing to find.
    ASSERT_EQ(shell.run(R"(
        document.cookie = 'signin=kept; max-age=86400';
        localStorage.setItem('draft', 'unsent');
        return [document.cookie, localStorage.getItem('draft')];)"),
              json({"signin=kept", "unsent"}));
    // The cookie reaches the file some time after the script returns. Restarting before that could
    // lose it and make the next check fail for the wrong reason.
    ASSERT_TRUE(wait_until(cookie_on_disk, 10000ms)) << read_file(cookies);
    // Both outlive a restart unless cleared.
    ASSERT_TRUE(shell.restart());
    ASSERT_EQ(shell.run(kStored), json({"signin=kept", "unsent"}));

    EXPECT_EQ(shell.invoke(webview_command("clear_all_browsing_data")), ok(nullptr));
    EXPECT_TRUE(wait_until([&] { return !cookie_on_disk(); }, 10000ms)) << read_file(cookies);
    EXPECT_TRUE(wait_until([&] { return shell.run("return document.cookie;") == ""; }, 10000ms));
    // A fresh document is loaded so that the stored item is looked up anew and not answered from
    // what the running page still holds.
    ASSERT_TRUE(shell.session().navigate(shell.server().url("/")));
    EXPECT_EQ(shell.run(kStored), json({"", nullptr}));

    ASSERT_TRUE(shell.restart());
    EXPECT_EQ(shell.run(kStored), json({"", nullptr}));
    EXPECT_FALSE(cookie_on_disk()) << read_file(cookies);
}

// The calls carry no arguments and still get the ACL message. So do create_webview and
// internal_toggle_devtools, which the test shell answers with other errors: the permission check
// comes before the command is looked at.
TEST(ShippedShell, RefusesEveryWebviewCommand) {
    auto shell = ShellSession::start(BRELQ_SHELL_PATH);
    ASSERT_TRUE(shell) << shell.error();
    std::vector<Call> calls;
    // A webview command added to the shell is covered here only once its name joins this list.
    for (const char* name :
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
          "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
          "set_webview_background_color", "set_webview_focus", "set_webview_position",
          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
          "webview_position", "webview_show", "webview_size"}) {
        const std::string cmd = webview_command(name);
        // The refusal quotes the full command, as in "Command plugin:webview|print not allowed by
        // ACL".
        calls.push_back({cmd, json::object(), error("Command " + cmd + " not allowed by ACL")});
    }
    (*shell)->expect_calls(calls);
}

}  // namespace
}  // namespace brelq::test
