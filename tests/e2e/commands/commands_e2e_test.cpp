// The "image", "resources", "app", "path" and "window" sets in the real
// binaries, called from a page served on 127.0.0.1: the test shell answers
// them (its capability grants the core default sets, the default window icon
// and every window command to loopback pages), the shipped shell refuses
// every one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/default_icon.h"
#include "support/shell_session.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

using nlohmann::json;

// The settled result of `size`: an object whose keys come width first.
json image_size(std::uint32_t width, std::uint32_t height) {
    // The json type sorts object keys, so comparing the value alone could not reveal the order the
    // page saw. The separate array under "keys" keeps its order and checks that.
    return {{"ok", {{"width", width}, {"height", height}}},
            {"type", "[object Object]"},
            {"keys", {"width", "height"}}};
}

// The id is part of the message, so an expected error also shows that the command looked up the id
// it was given.
std::string invalid_id(std::uint32_t id) {
    return "The resource id " + std::to_string(id) + " is invalid.";
}

// One test shell for every case of the suite when the binary runs them all.
class GrantedShell : public SharedShellTest {
  protected:
    // The shell starts once for the suite, not once per test, so windows, titles, cursors and
    // limits carry over from one test to the next. A test that changes any of these has to put it
    // back before it ends.
    static void SetUpTestSuite() { start_shared(BRELQ_GRANTED_SHELL_PATH); }
};

TEST_F(GrantedShell, ImagesLiveInResourcesUntilClosed) {
    // Two RGBA pixels of four bytes each match the 2 x 1 size below. The values include both ends
    // of the byte range, 0 and 255, and an alpha of 7, so clamping or alpha premultiplication
    // would show in the bytes read back.
    const json red_and_blue = {255, 0, 0, 255, 0, 128, 255, 7};
    const std::uint32_t wide = shell().resource_id(
        "plugin:image|new", {{"rgba", red_and_blue}, {"width", 2}, {"height", 1}});
    const std::uint32_t single = shell().resource_id(
        "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
    // Nothing compares the pixel data with the size.
    const std::uint32_t short_data =
        shell().resource_id("plugin:image|new", {{"rgba", {9}}, {"width", 3}, {"height", 3}});
    // The ids are compared in pairs before use, because the closing steps below prove nothing
    // about the other images if two of them share an id.
    EXPECT_NE(wide, single);
    EXPECT_NE(wide, short_data);
    EXPECT_NE(single, short_data);

    // The pixels come back as a plain array of numbers, byte for byte.
    shell().expect_calls({
        {"plugin:image|size", {{"rid", wide}}, image_size(2, 1)},
        {"plugin:image|rgba", {{"rid", wide}}, ok(red_and_blue)},
        {"plugin:image|size", {{"rid", single}}, image_size(1, 1)},
        {"plugin:image|rgba", {{"rid", single}}, ok({1, 2, 3, 4})},
        {"plugin:image|size", {{"rid", short_data}}, image_size(3, 3)},
        {"plugin:image|rgba", {{"rid", short_data}}, ok({9})},
    });

    // A closed id names nothing any more; the other images stay.
    shell().expect_calls({
        {"plugin:resources|close", {{"rid", wide}}, ok(nullptr)},
        {"plugin:resources|close", {{"rid", wide}}, error(invalid_id(wide))},
        {"plugin:image|rgba", {{"rid", wide}}, error(invalid_id(wide))},
        {"plugin:image|size", {{"rid", wide}}, error(invalid_id(wide))},
        {"plugin:image|rgba", {{"rid", single}}, ok({1, 2, 3, 4})},
        {"plugin:resources|close", {{"rid", single}}, ok(nullptr)},
        {"plugin:resources|close", {{"rid", short_data}}, ok(nullptr)},
        {"plugin:image|size", {{"rid", short_data}}, error(invalid_id(short_data))},
    });
}

TEST_F(GrantedShell, ImageArgumentsAreChecked) {
    // The numbers sit just outside their types: 256 follows the last u8, 255, and 4294967296 is
    // one past the last u32. In the first call 255 is accepted and the message names 256. A value
    // of the wrong type is reported as an invalid type, one out of range as an invalid value, and
    // an absent one as a missing key. The last two calls have their argument and still end in an
    // error, because those constructors are not enabled.
    shell().expect_calls({
        {"plugin:image|new",
         {{"rgba", {255, 256, 0, 0}}, {"width", 1}, {"height", 1}},
         error("invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8")},
        {"plugin:image|new",
         {{"rgba", {0, 0, 0, 0}}, {"width", -1}, {"height", 1}},
         error(
             "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32")},
        {"plugin:image|new",
         {{"rgba", {0, 0, 0, 0}}, {"width", 1}},
         error("invalid args `height` for command `new`: command new missing required key height")},
        {"plugin:image|rgba",
         {{"rid", "x"}},
         error("invalid args `rid` for command `rgba`: invalid type: string \"x\", expected u32")},
        {"plugin:image|rgba",
         {{"rid", -1}},
         error("invalid args `rid` for command `rgba`: invalid value: integer `-1`, expected u32")},
        {"plugin:image|size", json::object(),
         error("invalid args `rid` for command `size`: command size missing required key rid")},
        {"plugin:resources|close",
         {{"rid", 4294967296}},
         error("invalid args `rid` for command `close`: invalid value: integer `4294967296`, "
               "expected u32")},
        {"plugin:image|from_bytes",
         {{"bytes", {137, 80, 78, 71}}},
         error("creating an image from encoded bytes is not enabled in this build")},
        {"plugin:image|from_path",
         {{"path", "/usr/share/pixmaps/x.png"}},
         error("creating an image from a file path is not enabled in this build")},
    });
}

TEST_F(GrantedShell, AppFactsAndTheDefaultIcon) {
    // The error texts tell two cases apart. "not found" means that the access check passed and no
    // handler exists, while "not allowed by ACL" means that the call was stopped before a handler
    // was looked for.
    shell().expect_calls({
        {"plugin:app|version", json::object(), ok("1.0.0")},
        {"plugin:app|name", json::object(), ok("BRELQ")},
        {"plugin:app|identifier", json::object(), ok("app.brelq.desktop")},
        {"plugin:app|bundle_type", json::object(), ok("deb")},
        {"plugin:app|quarn_version", json::object(), ok("2.11.5")},
        {"plugin:app|supports_multiple_windows", json::object(), ok(true)},
        // Granted, but not implemented on this platform: answered as missing.
        {"plugin:app|register_listener", json::object(),
         error("Command register_listener not found")},
        {"plugin:app|remove_listener", json::object(), error("Command remove_listener not found")},
        // Outside the default set and the test grant.
        {"plugin:app|app_show", json::object(),
         error("Command plugin:app|app_show not allowed by ACL")},
        {"plugin:app|set_app_theme",
         {{"theme", "dark"}},
         error("Command plugin:app|set_app_theme not allowed by ACL")},
    });

    // Each call makes a new image resource holding the compiled-in icon.
    const std::uint32_t icon = shell().resource_id("plugin:app|default_window_icon");
    // The second request must give a new id, so that a page closing its icon does not take it from
    // another holder. The calls at the end check this: after icon is closed, again still answers
    // 32 x 32.
    const std::uint32_t again = shell().resource_id("plugin:app|default_window_icon");
    EXPECT_NE(icon, again);
    // The expected pixels come from the same asset that is compiled into the shell. The size is
    // asserted first, so a changed icon fails here with a short message and not in a comparison of
    // 4096 numbers.
    const assets::DefaultIcon compiled = assets::default_icon();
    ASSERT_EQ(compiled.width, 32u);
    ASSERT_EQ(compiled.height, 32u);
    // Built from a vector of bytes, the json value is an array of numbers, the same form in which
    // the page receives the pixels, and not the library's binary type.
    const json pixels(std::vector<std::uint8_t>(compiled.rgba.begin(), compiled.rgba.end()));
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    shell().expect_calls({
        {"plugin:image|size", {{"rid", icon}}, image_size(32, 32)},
        {"plugin:image|rgba", {{"rid", icon}}, ok(pixels)},
        {"plugin:resources|close", {{"rid", icon}}, ok(nullptr)},
        {"plugin:image|size", {{"rid", icon}}, error(invalid_id(icon))},
        {"plugin:image|size", {{"rid", again}}, image_size(32, 32)},
        {"plugin:resources|close", {{"rid", again}}, ok(nullptr)},
    });
}

// {"width", "height"} in that order, as pages see a size.
json window_size(std::uint32_t width, std::uint32_t height) {
    return {{"ok", {{"width", width}, {"height", height}}},
            {"type", "[object Object]"},
            {"keys", {"width", "height"}}};
}

// The coordinates are signed, unlike the sizes, because a position on the screen can be negative.
json window_position(std::int32_t x, std::int32_t y) {
    return {{"ok", {{"x", x}, {"y", y}}}, {"type", "[object Object]"}, {"keys", {"x", "y"}}};
}

// Calls and expected refusals both use the full name with the plugin prefix, while "not found"
// messages carry only the bare name.
std::string window_command(const std::string& name) {
    return "plugin:window|" + name;
}

TEST_F(GrantedShell, WindowSettersAndTheirGetters) {
    // Each flag is changed, read back through the same label forms, and
    // restored; the calling page's window is "main".
    struct Flag {
        // Setter and getter are stored as a pair because their names do not always correspond:
        // set_decorations is read back through is_decorated.
        const char* setter;
        const char* getter;
    };
    const Flag flags[] = {
        {"set_resizable", "is_resizable"},     {"set_decorations", "is_decorated"},
        {"set_closable", "is_closable"},       {"set_maximizable", "is_maximizable"},
        {"set_minimizable", "is_minimizable"}, {"set_enabled", "is_enabled"},
    };
    for (const Flag& f : flags) {
        // The first getter proves that the flag starts as true, so the false that follows comes
        // from the setter. Reading it through no label, an empty one and "main" shows that all
        // three reach the calling window, and the last two calls do the same with a null label
        // while restoring the flag.
        shell().expect_calls({
            {window_command(f.getter), json::object(), ok(true)},
            {window_command(f.setter), {{"value", false}}, ok(nullptr)},
            {window_command(f.getter), json::object(), ok(false)},
            {window_command(f.getter), {{"label", ""}}, ok(false)},
            {window_command(f.getter), {{"label", "main"}}, ok(false)},
            {window_command(f.setter), {{"label", nullptr}, {"value", true}}, ok(nullptr)},
            {window_command(f.getter), {{"label", nullptr}}, ok(true)},
        });
    }

    // The title is set back to "BRELQ" because other tests of the suite read it from the shared
    // shell and expect that text.
    shell().expect_calls({
        {window_command("set_title"), {{"value", "Renamed"}}, ok(nullptr)},
        {window_command("title"), json::object(), ok("Renamed")},
        {window_command("set_title"), {{"label", "main"}, {"value", "BRELQ"}}, ok(nullptr)},
        {window_command("title"), {{"label", ""}}, ok("BRELQ")},
    });

    // Logical and physical pixels are one at the scale factor of Xvfb; the
    // main window's minimum is 900 x 600.
    shell().expect_calls({{window_command("scale_factor"), json::object(), ok(1)}});
    EXPECT_EQ(shell().invoke(window_command("set_size"),
                             {{"value", {{"Logical", {{"width", 1000}, {"height", 700}}}}}}),
              ok(nullptr));
    // The setter's answer does not mean that the window already has its new size, since the X
    // server applies it later. The getter is therefore polled for the expected size instead of
    // being asked once.
    EXPECT_EQ(
        shell().invoke_until(window_command("inner_size"), json::object(), window_size(1000, 700)),
        window_size(1000, 700));
    // This size differs from the logical one before it, so the polling below cannot be satisfied
    // by the old 1000 x 700.
    EXPECT_EQ(shell().invoke(window_command("set_size"),
                             {{"value", {{"Physical", {{"width", 1100}, {"height", 750}}}}}}),
              ok(nullptr));
    EXPECT_EQ(
        shell().invoke_until(window_command("inner_size"), json::object(), window_size(1100, 750)),
        window_size(1100, 750));
    // The minimum size still holds after another limit changes.
    EXPECT_EQ(shell().invoke(window_command("set_max_size"),
                             {{"value", {{"Logical", {{"width", 2000}, {"height", 2000}}}}}}),
              ok(nullptr));
    EXPECT_EQ(shell().invoke(window_command("set_size"),
                             {{"value", {{"Logical", {{"width", 300}, {"height", 200}}}}}}),
              ok(nullptr));
    // The request for 300 x 200 is below the minimum in both directions, so the window stops at
    // 900 x 600.
    EXPECT_EQ(
        shell().invoke_until(window_command("inner_size"), json::object(), window_size(900, 600)),
        window_size(900, 600));

    EXPECT_EQ(shell().invoke(window_command("set_position"),
                             {{"value", {{"Physical", {{"x", 40}, {"y", 30}}}}}}),
              ok(nullptr));
    // As with sizes, the move takes effect after the setter has answered, so the position is
    // polled.
    EXPECT_EQ(shell().invoke_until(window_command("outer_position"), json::object(),
                                   window_position(40, 30)),
              window_position(40, 30));
    // Without a window manager the work area is the whole 1280 x 1024 screen
    // and the frame is the 900 x 600 window itself.
    EXPECT_EQ(shell().invoke(window_command("center")), ok(nullptr));
    // Centering leaves half of the free space on each side: (1280 - 900) / 2 = 190 across and
    // (1024 - 600) / 2 = 212 down. The numbers depend on the 900 x 600 size reached above, so
    // these steps cannot be reordered.
    EXPECT_EQ(shell().invoke_until(window_command("outer_position"), json::object(),
                                   window_position(190, 212)),
              window_position(190, 212));
    // With no frame around the window, the inner position equals the outer one and the outer size
    // equals the client size. A single call is enough, because the move has already been seen to
    // finish.
    EXPECT_EQ(shell().invoke(window_command("inner_position")), window_position(190, 212));
    EXPECT_EQ(shell().invoke(window_command("outer_size")), window_size(900, 600));

    // The pointer goes to a point of the window's client area.
    EXPECT_EQ(shell().invoke(window_command("set_cursor_position"),
                             {{"value", {{"Physical", {{"x", 10}, {"y", 20}}}}}}),
              ok(nullptr));
    // The setter takes a point relative to the window, but the getter answers in screen
    // coordinates. With the window at 190, 212 the point 10, 20 is reported as 190 + 10 = 200 and
    // 212 + 20 = 232.
    const json at = {
        {"ok", {{"x", 200}, {"y", 232}}}, {"type", "[object Object]"}, {"keys", {"x", "y"}}};
    EXPECT_EQ(shell().invoke_until(window_command("cursor_position"), json::object(), at), at);
}

TEST_F(GrantedShell, WindowSettersWithoutAReadableEffect) {
    // Their effect is for the desktop to show (hints, cursors, the launcher)
    // or has none in GTK 3; each is accepted, and the window stays usable.
    shell().expect_calls({
        {window_command("set_cursor_icon"), {{"value", "ZoomIn"}}, ok(nullptr)},
        {window_command("set_cursor_icon"), {{"value", "zoomin"}}, ok(nullptr)},
        {window_command("set_cursor_icon"), {{"value", "default"}}, ok(nullptr)},
        {window_command("set_cursor_visible"), {{"value", false}}, ok(nullptr)},
        {window_command("set_cursor_visible"), {{"value", true}}, ok(nullptr)},
        {window_command("set_cursor_grab"), {{"value", true}}, ok(nullptr)},
        {window_command("set_cursor_grab"), {{"value", false}}, ok(nullptr)},
        {window_command("set_ignore_cursor_events"), {{"value", true}}, ok(nullptr)},
        {window_command("set_ignore_cursor_events"), {{"value", false}}, ok(nullptr)},
        {window_command("request_user_attention"),
         {{"value", {{"type", "Critical"}}}},
         ok(nullptr)},
        {window_command("request_user_attention"), {{"value", nullptr}}, ok(nullptr)},
        {window_command("set_progress_bar"),
         {{"value", {{"status", "normal"}, {"progress", 150}}}},
         ok(nullptr)},
        {window_command("set_progress_bar"), {{"value", {{"status", "none"}}}}, ok(nullptr)},
        {window_command("set_badge_count"), {{"value", 5}}, ok(nullptr)},
        {window_command("set_badge_count"), {{"value", nullptr}}, ok(nullptr)},
        {window_command("set_skip_taskbar"), {{"value", false}}, ok(nullptr)},
        {window_command("set_always_on_bottom"), {{"value", false}}, ok(nullptr)},
        {window_command("set_visible_on_all_workspaces"), {{"value", false}}, ok(nullptr)},
        {window_command("set_focusable"), {{"value", true}}, ok(nullptr)},
        {window_command("set_focus"), json::object(), ok(nullptr)},
        {window_command("set_shadow"), {{"value", true}}, ok(nullptr)},
        {window_command("set_content_protected"), {{"value", false}}, ok(nullptr)},
        {window_command("set_effects"), {{"value", json::object()}}, ok(nullptr)},
        {window_command("set_title_bar_style"), {{"value", "Visible"}}, ok(nullptr)},
        {window_command("set_theme"), {{"value", "dark"}}, ok(nullptr)},
        {window_command("set_theme"), {{"value", nullptr}}, ok(nullptr)},
        {window_command("set_background_color"), {{"value", {10, 20, 30, 255}}}, ok(nullptr)},
        {window_command("set_background_color"), {{"value", nullptr}}, ok(nullptr)},
        {window_command("set_icon"),
         {{"value", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}}}},
         ok(nullptr)},
        {window_command("set_icon"), {{"value", 12345}}, error(invalid_id(12345))},
        {window_command("set_min_size"), {{"value", nullptr}}, ok(nullptr)},
        {window_command("set_size_constraints"),
         {{"value", {{"minWidth", 900}, {"minHeight", 600}}}},
         ok(nullptr)},
        {window_command("title"), json::object(), ok("BRELQ")},
    });
}

// What the X server shows over the window: the chosen cursor, nothing while
// it is hidden, and the chosen cursor again once it is shown.
TEST_F(GrantedShell, AShownPointerKeepsTheChosenCursor) {
    // A title of its own lets the X11 side find this window by name, so it has to be set before
    // wait_for_window is called.
    const std::string title = "BRELQ pointer";
    const json small = {{"Physical", {{"width", 100}, {"height", 100}}}};
    // The web view shows cursors of its own; the pointer rests on the window
    // beside it.
    shell().expect_calls({
        {window_command("set_title"), {{"value", title}}, ok(nullptr)},
        {"plugin:webview|set_webview_size", {{"value", small}}, ok(nullptr)},
    });
    const json small_size = {{"ok", {{"width", 100}, {"height", 100}}},
                             {"type", "[object Object]"},
                             {"keys", {"width", "height"}}};
    // The web view must really have shrunk before the pointer is placed. Otherwise the point used
    // below would still lie over the page, and the page's cursor would be read instead of the
    // window's.
    ASSERT_EQ(shell().invoke_until("plugin:webview|webview_size", json::object(), small_size),
              small_size);
    auto x = X11Display::open(shell().env().display());
    ASSERT_TRUE(x) << x.error();
    const auto window = (*x)->wait_for_window(title, 10000ms);
    ASSERT_TRUE(window);
    // The point 400, 300 lies outside the 100 x 100 web view but on the window, so the cursor
    // shown there is the one that the window commands set.
    ASSERT_TRUE((*x)->move_pointer(window->id, 400, 300));
    // This image is the reference for the change to the text cursor, and it later helps to say
    // which wrong cursor came back.
    const auto before = (*x)->cursor_image();
    ASSERT_TRUE(before) << "no XFIXES on " << shell().env().display();

    // Declared outside the lambda, because the image captured by the last poll is compared again
    // after the cursor has been hidden and shown.
    std::optional<X11CursorImage> text;
    EXPECT_EQ(shell().invoke(window_command("set_cursor_icon"), {{"value", "text"}}), ok(nullptr));
    EXPECT_TRUE(wait_until(
        [&] {
            // An image that cannot be read does not count as a change; the poll ends only on a
            // real image that differs from the first.
            text = (*x)->cursor_image();
            return text && *text != *before;
        },
        5000ms))
        << "the text cursor did not show";
    EXPECT_EQ(shell().invoke(window_command("set_cursor_visible"), {{"value", false}}),
              ok(nullptr));
    EXPECT_TRUE(wait_until(
        [&] {
            // Hiding is recognized by a blank image, so a failed read is not mistaken for a hidden
            // pointer.
            const auto hidden = (*x)->cursor_image();
            return hidden && hidden->blank();
        },
        5000ms))
        << "the pointer was not hidden";
    EXPECT_EQ(shell().invoke(window_command("set_cursor_visible"), {{"value", true}}), ok(nullptr));
    std::optional<X11CursorImage> shown;
    EXPECT_TRUE(wait_until(
        [&] {
            // The poll waits only for something visible. Which cursor it is gets checked
            // separately below, so a wrong one is reported at once and by kind instead of as a
            // timeout.
            shown = (*x)->cursor_image();
            return shown && !shown->blank();
        },
        5000ms))
        << "the pointer was not shown again";
    // Showing the pointer again must bring back the text cursor, not the one from before. The
    // message separates a return to the earlier cursor, meaning the choice was forgotten, from
    // some third image.
    EXPECT_TRUE(shown == text) << "shown again as "
                               << (shown == before ? "the cursor it had before" : "another cursor");

    // The shared shell gets back its default cursor, a web view that follows the window's size
    // again, and the title that other tests expect.
    shell().expect_calls({
        {window_command("set_cursor_icon"), {{"value", "default"}}, ok(nullptr)},
        {"plugin:webview|set_webview_auto_resize", {{"value", true}}, ok(nullptr)},
        {window_command("set_title"), {{"value", "BRELQ"}}, ok(nullptr)},
    });
}

// What the window shows is what the getter answers: the page's theme until
// the desktop's preference applies again (no portal here: light).
TEST_F(GrantedShell, ThemeAnswersThePageThemeInForce) {
    // The dark set just before the null matters. Had the null followed the explicit light, the
    // final "light" could have been that setting still in force; coming after dark, it can only
    // come from the desktop's preference.
    shell().expect_calls({
        {window_command("set_theme"), {{"value", "dark"}}, ok(nullptr)},
        {window_command("theme"), json::object(), ok("dark")},
        {window_command("set_theme"), {{"value", "light"}}, ok(nullptr)},
        {window_command("theme"), json::object(), ok("light")},
        {window_command("set_theme"), {{"value", "dark"}}, ok(nullptr)},
        {window_command("set_theme"), {{"value", nullptr}}, ok(nullptr)},
        {window_command("theme"), json::object(), ok("light")},
    });
}

TEST_F(GrantedShell, WindowQueries) {
    // The test display has one screen, so exactly one monitor is required before the first element
    // is taken.
    const json monitors = shell().invoke(window_command("available_monitors"));
    ASSERT_TRUE(monitors.contains("ok") && monitors["ok"].is_array() && monitors["ok"].size() == 1u)
        << monitors.dump();
    // The name is copied from the answer into the expected value, so it is the one field that is
    // not checked; size, position, work area and scale are.
    json monitor = monitors["ok"][0];
    // The one screen of the test display, whatever it is called.
    json expected = {
        {"name", monitor["name"]},
        {"size", {{"width", 1280}, {"height", 1024}}},
        {"position", {{"x", 0}, {"y", 0}}},
        {"workArea",
         {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1280}, {"height", 1024}}}}},
        {"scaleFactor", 1}};
    EXPECT_EQ(monitor, expected);

    // The json object sorts its keys, so the order in which a page sees a monitor's fields is
    // written out as an array and replaces the one derived from the value.
    json settled = ok_object(expected);
    settled["keys"] = {"name", "size", "position", "workArea", "scaleFactor"};
    // A monitor covers its left and top edges but not its right and bottom ones. On the 1280 x
    // 1024 screen y = 1023.5 is still inside, while x = 1280 and x = -1 are outside. A point on no
    // monitor gives null, not an error. The expected theme, flags and window list are those of a
    // shell whose earlier tests have restored what they changed.
    shell().expect_calls({
        {window_command("current_monitor"), json::object(), settled},
        {window_command("monitor_from_point"), {{"x", 10}, {"y", 1023.5}}, settled},
        {window_command("monitor_from_point"), {{"x", 1280}, {"y", 10}}, ok(nullptr)},
        {window_command("monitor_from_point"), {{"x", -1}, {"y", 10}}, ok(nullptr)},
        {window_command("get_all_windows"), json::object(), ok({"main"})},
        {window_command("theme"), json::object(), ok("light")},
        {window_command("is_visible"), json::object(), ok(true)},
        {window_command("is_fullscreen"), json::object(), ok(false)},
        {window_command("is_minimized"), json::object(), ok(false)},
        {window_command("is_always_on_top"), json::object(), ok(false)},
    });
    // Both answers are accepted, since an X display need not have a primary monitor marked.
    const json primary = shell().invoke(window_command("primary_monitor"));
    EXPECT_TRUE(primary == settled || primary == ok(nullptr)) << primary.dump();

    // Other tests move the pointer on the shared display, so only the key order and the number
    // types are checked here, not the coordinates.
    const json cursor = shell().invoke(window_command("cursor_position"));
    ASSERT_TRUE(cursor.contains("ok")) << cursor.dump();
    EXPECT_EQ(cursor["keys"], json({"x", "y"}));
    EXPECT_TRUE(cursor["ok"]["x"].is_number() && cursor["ok"]["y"].is_number()) << cursor.dump();
}

TEST_F(GrantedShell, WindowFailures) {
    const json window_not_found = error("window not found");
    // An unknown label fails in the same way for getters, setters and close. A missing or mistyped
    // argument is named together with its command, and the label is checked like any other
    // argument. In the closing sequence the window is made not resizable, the toggle succeeds
    // without maximizing it, and the flag is set back to true for the tests that follow.
    shell().expect_calls({
        {window_command("title"), {{"label", "nowhere"}}, window_not_found},
        {window_command("inner_size"), {{"label", "nowhere"}}, window_not_found},
        {window_command("set_title"), {{"label", "nowhere"}, {"value", "x"}}, window_not_found},
        {window_command("close"), {{"label", "nowhere"}}, window_not_found},
        {window_command("set_title"), json::object(),
         error("invalid args `value` for command `set_title`: command set_title missing required "
               "key value")},
        {window_command("set_resizable"),
         {{"value", "yes"}},
         error("invalid args `value` for command `set_resizable`: invalid type: string \"yes\", "
               "expected a "
               "boolean")},
        {window_command("title"),
         {{"label", 7}},
         error("invalid args `label` for command `title`: invalid type: integer `7`, expected a "
               "string")},
        {window_command("monitor_from_point"),
         {{"x", 1}},
         error("invalid args `y` for command `monitor_from_point`: command monitor_from_point "
               "missing "
               "required key y")},
        // Granted by the default permission, but not provided here.
        {window_command("activity_name"), json::object(), error("Command activity_name not found")},
        {window_command("scene_identifier"), json::object(),
         error("Command scene_identifier not found")},
        {window_command("set_badge_label"),
         {{"value", "1"}},
         error("Command set_badge_label not found")},
        {window_command("set_overlay_icon"), json::object(),
         error("Command set_overlay_icon not found")},
        // The double click of a drag region leaves a window the user may not
        // resize as it is.
        {window_command("set_resizable"), {{"value", false}}, ok(nullptr)},
        {window_command("internal_toggle_maximize"), json::object(), ok(nullptr)},
        {window_command("is_maximized"), json::object(), ok(false)},
        {window_command("is_resizable"), json::object(), ok(false)},
        {window_command("set_resizable"), {{"value", true}}, ok(nullptr)},
    });
}

TEST_F(GrantedShell, CreatedWindowsComeAndGo) {
    // The same options are sent twice below: the first call creates the window, and the second
    // must fail on the label alone.
    const json options = {
        {"label", "second"}, {"title", "Second"}, {"width", 400}, {"height", 300}};
    // Labels are unique across all windows, including the "main" one that the shell opens itself.
    // The two title queries show that a label reaches the new window, while a call without one
    // still goes to the caller's own.
    shell().expect_calls({
        {window_command("create"), {{"options", options}}, ok(nullptr)},
        {window_command("get_all_windows"), json::object(), ok({"main", "second"})},
        {window_command("create"),
         {{"options", options}},
         error("a window with label `second` already exists")},
        {window_command("create"),
         {{"options", {{"label", "main"}}}},
         error("a window with label `main` already exists")},
        {window_command("title"), {{"label", "second"}}, ok("Second")},
        {window_command("title"), json::object(), ok("BRELQ")},
    });
    // The new window takes its size some time after create has answered, so the size is polled.
    EXPECT_EQ(shell().invoke_until(window_command("inner_size"), {{"label", "second"}},
                                   window_size(400, 300)),
              window_size(400, 300));

    shell().expect_calls({
        {window_command("hide"), {{"label", "second"}}, ok(nullptr)},
        {window_command("is_visible"), {{"label", "second"}}, ok(false)},
        {window_command("show"), {{"label", "second"}}, ok(nullptr)},
        {window_command("is_visible"), {{"label", "second"}}, ok(true)},
        {window_command("destroy"), {{"label", "second"}}, ok(nullptr)},
    });
    // The destroy command answers before the window has left the list, so the list is polled until
    // only "main" remains.
    EXPECT_EQ(shell().invoke_until(window_command("get_all_windows"), json::object(), ok({"main"})),
              ok({"main"}));
    // Asked only once the list has dropped the window. From then on the label behaves like one
    // that never existed.
    shell().expect_calls(
        {{window_command("title"), {{"label", "second"}}, error("window not found")}});

    // Nothing listens for the close request of a fresh window, so a close
    // goes through to its destruction.
    shell().expect_calls({
        {window_command("create"), {{"options", {{"label", "third"}}}}, ok(nullptr)},
        {window_command("close"), {{"label", "third"}}, ok(nullptr)},
    });
    // Unlike destroy, close can be held back by a listener. None is registered for "third", so the
    // window has to disappear without any further call.
    EXPECT_EQ(shell().invoke_until(window_command("get_all_windows"), json::object(), ok({"main"})),
              ok({"main"}));
}

TEST_F(GrantedShell, CloseIsHeldByACloseRequestedListener) {
    // The window belongs to this test alone, so holding its close request does not touch the
    // "main" window that the suite shares.
    shell().expect_calls(
        {{window_command("create"), {{"options", {{"label", "kept"}}}}, ok(nullptr)}});
    // The listener is registered by the main page but aimed at the window "kept". The script
    // returns the promise, so the test goes on only when the registration has settled, and a
    // refusal appears as its error text in place of 'listening'. If close were called sooner, it
    // could find no listener and destroy the window.
    ASSERT_EQ(shell().run(R"(
        const I = window.__QUARN_INTERNALS__;
        window.closeRequests = 0;
        const handler = I.transformCallback(() => { window.closeRequests++; });
        const target = { kind: 'Window', label: 'kept' };
        return I.invoke('plugin:event|listen', { event: 'quarn://close-requested', target, handler })
            .then(() => 'listening', (e) => String(e));)"),
              "listening");
    shell().expect_calls({{window_command("close"), {{"label", "kept"}}, ok(nullptr)}});
    // Once the page has heard the request, the window is still there.
    EXPECT_TRUE(
        wait_until([&] { return shell().run("return window.closeRequests;") == json(1); }, 5000ms));
    // The window list is read only after the request was counted. Read earlier, a window still
    // present could just mean that the close had not been handled yet.
    shell().expect_calls({
        {window_command("get_all_windows"), json::object(), ok({"main", "kept"})},
        // A destroy asks nobody.
        {window_command("destroy"), {{"label", "kept"}}, ok(nullptr)},
    });
    EXPECT_EQ(shell().invoke_until(window_command("get_all_windows"), json::object(), ok({"main"})),
              ok({"main"}));
    // The count is still 1 after the window has gone, which shows that destroy sent no close
    // request of its own.
    EXPECT_EQ(shell().run("return window.closeRequests;"), json(1));
}

TEST(GrantedShellAtScaleTwo, LogicalPixelsAreTwoDevicePixels) {
    // GTK reads GDK_SCALE when it starts, so this case needs a shell of its own and cannot share
    // the suite's. The second argument names variables to remove and the third gives those to set.
    auto started = ShellSession::start(BRELQ_GRANTED_SHELL_PATH, {}, {{"GDK_SCALE", "2"}});
    ASSERT_TRUE(started) << started.error();
    ShellSession& shell = **started;
    // These arguments direct each query to the created window; without a label the calls would go
    // to "main".
    const json scaled = {{"label", "scaled"}};
    shell.expect_calls({
        {window_command("create"),
         {{"options", {{"label", "scaled"}, {"width", 300}, {"height", 200}}}},
         ok(nullptr)},
        {window_command("scale_factor"), scaled, ok(2)},
    });
    // The options of create are in logical pixels and the getter answers in device pixels, so 300
    // x 200 at scale 2 reads as 600 x 400.
    EXPECT_EQ(shell.invoke_until(window_command("inner_size"), scaled, window_size(600, 400)),
              window_size(600, 400));

    // Each value is paired with the device size it should lead to. Logical 400 x 250 doubles to
    // 800 x 500, while physical 500 x 300 stays as it is. Each size differs from the one before
    // it, so a poll cannot succeed on a size left over from the last step.
    const struct {
        json value;
        json size;
    } sizes[] = {
        {{{"Logical", {{"width", 400}, {"height", 250}}}}, window_size(800, 500)},
        {{{"Physical", {{"width", 500}, {"height", 300}}}}, window_size(500, 300)},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(
            shell.invoke(window_command("set_size"), {{"label", "scaled"}, {"value", s.value}}),
            ok(nullptr));
        EXPECT_EQ(shell.invoke_until(window_command("inner_size"), scaled, s.size), s.size)
            << s.value.dump();
    }

    // A minimum in logical pixels holds a smaller size back.
    shell.expect_calls({
        {window_command("set_size_constraints"),
         {{"label", "scaled"}, {"value", {{"minWidth", 200}, {"minHeight", 150}}}},
         ok(nullptr)},
        {window_command("set_size"),
         {{"label", "scaled"}, {"value", {{"Logical", {{"width", 100}, {"height", 100}}}}}},
         ok(nullptr)},
    });
    // The logical minimum of 200 x 150 is 400 x 300 device pixels. The requested logical 100 x 100
    // would be 200 x 200, below it in both directions, so the window stops at the minimum.
    EXPECT_EQ(shell.invoke_until(window_command("inner_size"), scaled, window_size(400, 300)),
              window_size(400, 300));

    EXPECT_EQ(shell.invoke(window_command("set_position"),
                           {{"label", "scaled"}, {"value", {{"Logical", {{"x", 20}, {"y", 10}}}}}}),
              ok(nullptr));
    // The logical position 20, 10 doubles to 40, 20, because outer_position answers in device
    // pixels.
    EXPECT_EQ(shell.invoke_until(window_command("outer_position"), scaled, window_position(40, 20)),
              window_position(40, 20));

    // The screen is 1280 x 1024 device pixels whatever the scale.
    const json monitor = shell.invoke(window_command("current_monitor"), scaled);
    ASSERT_TRUE(monitor.contains("ok")) << monitor.dump();
    EXPECT_EQ(monitor["ok"]["size"], json({{"width", 1280}, {"height", 1024}}));
    EXPECT_EQ(monitor["ok"]["scaleFactor"], 2);
    // The point is taken in device pixels. In logical ones the screen would be only 640 x 512, so
    // 1000, 1000 would lie outside it and the answer would be null.
    EXPECT_EQ(shell.invoke(window_command("monitor_from_point"), {{"x", 1000}, {"y", 1000}}),
              monitor);
}

// The resource directory the shell reports when it runs from this build tree:
// lib/BRELQ beside the executable's directory when the tree has one, else the
// installed package's place.
std::string resource_directory_of(const std::filesystem::path& executable) {
    // The path goes up from the executable's directory and down again, so for /b/bin/shell it
    // names /b/lib/BRELQ. It still contains "..", which canonical() resolves along with symbolic
    // links, giving the plain absolute path that the expected strings start with.
    const auto beside = executable.parent_path() / ".." / "lib" / "BRELQ";
    std::error_code error;
    if (std::filesystem::exists(beside, error))
        return std::filesystem::canonical(beside).string();
    // Also reached when the existence check itself fails, since the error_code overload reports
    // that as false and does not throw.
    return "/usr/lib/BRELQ";
}

// The directory kinds run from 1 to 23. The text is shared by the errors for 0 and 24, the nearest
// numbers on either side of that range.
const std::string kKinds =
    "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, "
    "22, or 23";

TEST_F(GrantedShell, PathCommands) {
    const std::string resources = resource_directory_of(BRELQ_GRANTED_SHELL_PATH);
    const Environment& env = shell().environment();
    // Both variables are read with at() below, which needs them to be present, so a missing one
    // ends the test here with a clear failure.
    ASSERT_TRUE(env.contains("XDG_RUNTIME_DIR") && env.contains("HOME"));
    const std::string runtime = env.at("XDG_RUNTIME_DIR");
    // Under the resource directory a ".." becomes the segment "_up_" and a leading "/" becomes
    // "_root_", so the result stays below it. The number is checked in two stages: 65536 does not
    // fit a u16 and fails as an integer, while 0 and 24 fit but name no kind. In resolve, "/x" and
    // "y" give /x/y, from which "../z" leads to /x/z. Normalize keeps the trailing slash, join
    // treats "/b" as a further segment and does not start over from the root, and extname returns
    // only the part after the last dot.
    shell().expect_calls({
        // A resource path cannot leave the resource directory.
        {"plugin:path|resolve_directory",
         {{"directory", 11}, {"path", "../x"}},
         ok(resources + "/_up_/x")},
        {"plugin:path|resolve_directory",
         {{"directory", 11}, {"path", "/etc/./passwd"}},
         ok(resources + "/_root_/etc/passwd")},
        {"plugin:path|resolve_directory", {{"directory", 22}}, ok(runtime)},
        {"plugin:path|resolve_directory",
         {{"directory", 22}, {"path", "a/b"}},
         ok(runtime + "/a/b")},
        {"plugin:path|resolve_directory",
         {{"directory", 21}, {"path", nullptr}},
         ok(env.at("HOME"))},
        {"plugin:path|resolve_directory",
         {{"directory", 0}},
         error("invalid args `directory` for command `resolve_directory`: invalid value: 0, " +
               kKinds)},
        {"plugin:path|resolve_directory",
         {{"directory", 24}, {"path", "x"}},
         error("invalid args `directory` for command `resolve_directory`: invalid value: 24, " +
               kKinds)},
        {"plugin:path|resolve_directory",
         {{"directory", 65536}},
         error("invalid args `directory` for command `resolve_directory`: invalid value: "
               "integer `65536`, expected u16")},
        {"plugin:path|resolve", {{"paths", {"/x", "y", "../z"}}}, ok("/x/z")},
        {"plugin:path|normalize", {{"path", "a//b/"}}, ok("a/b/")},
        {"plugin:path|join", {{"paths", {"a", "/b"}}}, ok("a/b")},
        {"plugin:path|dirname", {{"path", "/"}}, error("path does not have a parent")},
        {"plugin:path|extname", {{"path", "archive.tar.gz"}}, ok("gz")},
        {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, ok("b")},
        {"plugin:path|is_absolute", {{"path", "a/b"}}, ok(false)},
    });
}

TEST(GrantedShellWithoutRuntimeDir, RuntimeDirectoryIsUnknown) {
    // The shell is started with the variable removed, which the shared shell cannot offer because
    // its environment is fixed at launch.
    auto shell = ShellSession::start(BRELQ_GRANTED_SHELL_PATH, {"XDG_RUNTIME_DIR"});
    ASSERT_TRUE(shell) << shell.error();
    // Confirms that the variable is really gone; if it were still set, the errors expected below
    // would not be tested at all. Even an absolute path does not help when the base directory is
    // unknown, as the second call shows.
    ASSERT_FALSE((*shell)->environment().contains("XDG_RUNTIME_DIR"));
    (*shell)->expect_calls({
        {"plugin:path|resolve_directory", {{"directory", 22}}, error("unknown path")},
        {"plugin:path|resolve_directory",
         {{"directory", 22}, {"path", "/abs"}},
         error("unknown path")},
        // The other kinds are unaffected.
        {"plugin:path|resolve_directory",
         {{"directory", 21}},
         ok((*shell)->environment().at("HOME"))},
    });
}

// Every command of the four sets.
const char* const kAllCommands[] = {
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:resources|close",
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|quarn_version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|supports_multiple_windows",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|app_show",
    "plugin:app|app_hide",
    "plugin:app|default_window_icon",
    "plugin:app|set_app_theme",
    "plugin:app|fetch_data_store_identifiers",
    "plugin:app|remove_data_store",
    "plugin:app|set_dock_visibility",
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
};

// Every command of the window set, as its manifest lists them.
const char* const kWindowCommands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};

TEST(ShippedShell, RefusesEveryCommand) {
    auto shell = ShellSession::start(BRELQ_SHELL_PATH);
    ASSERT_TRUE(shell) << shell.error();
    // The calls are collected first and then run in one shell, in the order in which they were
    // added.
    std::vector<Call> calls;
    // No arguments are sent, not even to commands that require some. The expected answer is still
    // the access refusal and not a missing key, so the check has to come before the arguments are
    // parsed. Commands that have no handler on this platform are refused with the same text, so a
    // page cannot tell them from the others.
    for (const char* cmd : kAllCommands)
        calls.push_back(
            {cmd, json::object(), error("Command " + std::string(cmd) + " not allowed by ACL")});
    // The window names are listed without their prefix, so it is added here both for the call and
    // for the refusal, which quotes the full name.
    for (const char* name : kWindowCommands) {
        const std::string cmd = window_command(name);
        calls.push_back({cmd, json::object(), error("Command " + cmd + " not allowed by ACL")});
    }
    // The refusal comes before the label is looked up.
    calls.push_back({"plugin:window|title",
                     {{"label", "nowhere"}},
                     error("Command plugin:window|title not allowed by ACL")});
    // Well-formed arguments make no difference.
    calls.push_back({"plugin:image|new",
                     {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}},
                     error("Command plugin:image|new not allowed by ACL")});
    // The same arguments give a path in the test shell, so the refusal here is due to the missing
    // grant and not to the input.
    calls.push_back({"plugin:path|resolve_directory",
                     {{"directory", 11}, {"path", "../x"}},
                     error("Command plugin:path|resolve_directory not allowed by ACL")});
    (*shell)->expect_calls(calls);
}

}  // namespace
}  // namespace brelq::test
