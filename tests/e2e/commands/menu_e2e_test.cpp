// The "menu" set in the real binaries, called from a page served on
// 127.0.0.1: the test shell builds the menus (seen from the page and, once a
// menu is a window's menu bar, from the X server, where the user clicks and
// types), the shipped shell refuses the menu and tray commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/shell_session.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

using nlohmann::json;

std::string menu_command(const std::string& name) {
    return "plugin:menu|" + name;
}

// The [resource id, menu id] a creation answers; an empty array after a
// failed expectation.
json created(ShellSession& shell, const json& args, const std::string& cmd = "new") {
    const json settled = shell.invoke(menu_command(cmd), args);
    const bool is_pair = settled.contains("ok") && settled["ok"].is_array() &&
                         settled["ok"].size() == 2 && settled["ok"][0].is_number_unsigned() &&
                         settled["ok"][1].is_string();
    EXPECT_TRUE(is_pair) << cmd << " " << args.dump() << " gave " << settled.dump();
    return is_pair ? settled["ok"] : json::array();
}

json new_item(ShellSession& shell, const std::string& kind, const json& options) {
    return created(shell, {{"kind", kind}, {"options", options}});
}

// [resource id, menu id, kind] as `items` and friends report a child.
json child(const json& pair, const std::string& kind) {
    return json::array({pair[0], pair[1], kind});
}

// Returns once the page has drawn two frames. A window menu bar takes its
// height from the web view; a click on the bar is only sure to reach it once
// the page has been drawn at its new size.
void wait_for_page_frames(ShellSession& shell) {
    EXPECT_EQ(shell.run("return new Promise((done) => requestAnimationFrame("
                        "() => requestAnimationFrame(() => done(true))));"),
              json(true));
}

class GrantedMenus : public SharedShellTest {
  protected:
    static void SetUpTestSuite() { start_shared(BRELQ_GRANTED_SHELL_PATH); }
};

TEST_F(GrantedMenus, AnItemKeepsItsIdAndTextAndIsFoundOnlyAsItsKind) {
    const json open = new_item(shell(), "MenuItem", {{"text", "Open"}, {"id", "open"}});
    ASSERT_EQ(open.size(), 2U);
    EXPECT_EQ(open[1], "open");
    const json rid = open[0];
    const std::string invalid =
        "The resource id " + std::to_string(rid.get<std::uint32_t>()) + " is invalid.";
    shell().expect_calls({
        {menu_command("text"), {{"rid", rid}, {"kind", "MenuItem"}}, ok("Open")},
        {menu_command("set_text"),
         {{"rid", rid}, {"kind", "MenuItem"}, {"text", "Open…"}},
         ok(nullptr)},
        {menu_command("text"), {{"rid", rid}, {"kind", "MenuItem"}}, ok("Open…")},
        {menu_command("is_enabled"), {{"rid", rid}, {"kind", "MenuItem"}}, ok(true)},
        {menu_command("set_enabled"),
         {{"rid", rid}, {"kind", "MenuItem"}, {"enabled", false}},
         ok(nullptr)},
        {menu_command("is_enabled"), {{"rid", rid}, {"kind", "MenuItem"}}, ok(false)},
        // A plain item is no check item, and not a submenu either.
        {menu_command("set_checked"), {{"rid", rid}, {"checked", true}}, error(invalid)},
        {menu_command("is_checked"), {{"rid", rid}}, error(invalid)},
        {menu_command("text"), {{"rid", rid}, {"kind", "Submenu"}}, error(invalid)},
        // A kind the command has no use for, whatever the id.
        {menu_command("items"),
         {{"rid", rid}, {"kind", "MenuItem"}},
         error("unexpected menu item kind")},
        // The kind is refused before the text is read.
        {menu_command("set_accelerator"),
         {{"rid", rid}, {"kind", "Submenu"}, {"accelerator", "Ctrl+"}},
         error("unexpected menu item kind")},
        // The kind is refused before the child is looked up, and the child
        // before the menu.
        {menu_command("remove"),
         {{"rid", 0}, {"kind", "MenuItem"}, {"item", {rid, "Check"}}},
         error("unexpected menu item kind")},
        {menu_command("remove"),
         {{"rid", 0}, {"kind", "Menu"}, {"item", {rid, "Check"}}},
         error(invalid)},
        // A handler that is no channel is refused before anything is built.
        {menu_command("new"),
         {{"kind", "MenuItem"}, {"options", {{"text", "Quit"}}}, {"handler", "nope"}},
         error("invalid args `handler` for command `new`: invalid channel string")},
        {menu_command("set_accelerator"),
         {{"rid", rid}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+Shift+O"}},
         ok(nullptr)},
        {menu_command("set_accelerator"),
         {{"rid", rid}, {"kind", "MenuItem"}, {"accelerator", nullptr}},
         ok(nullptr)},
    });
    // Text that no accelerator has is refused with the parser's reason.
    const json bad = shell().invoke(menu_command("set_accelerator"),
                                    {{"rid", rid}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+"}});
    EXPECT_EQ(bad.value("error", json())
                  .get<std::string>()
                  .rfind(R"(Invalid accelerator format: "Ctrl+")", 0),
              0U)
        << bad.dump();
    shell().expect_calls({
        {"plugin:resources|close", {{"rid", rid}}, ok(nullptr)},
        {menu_command("text"), {{"rid", rid}, {"kind", "MenuItem"}}, error(invalid)},
    });
}

TEST_F(GrantedMenus, ChildrenGoWhereTheyAreAddedAndComeOutAgain) {
    const json c = new_item(shell(), "MenuItem", {{"text", "C"}});
    const json menu = new_item(shell(), "Menu", {{"items", {{c[0], "MenuItem"}}}});
    const json a = new_item(shell(), "MenuItem", {{"text", "A"}});
    const json b = new_item(shell(), "Check", {{"text", "B"}, {"checked", true}});
    ASSERT_EQ(menu.size(), 2U);
    const json m = menu[0];
    const json kind = "Menu";
    shell().expect_calls({
        {menu_command("prepend"),
         {{"rid", m}, {"kind", kind}, {"items", {{a[0], "MenuItem"}, {b[0], "Check"}}}},
         ok(nullptr)},
        {menu_command("items"),
         {{"rid", m}, {"kind", kind}},
         ok({child(a, "MenuItem"), child(b, "Check"), child(c, "MenuItem")})},
        {menu_command("get"), {{"rid", m}, {"kind", kind}, {"id", b[1]}}, ok(child(b, "Check"))},
        {menu_command("get"), {{"rid", m}, {"kind", kind}, {"id", "nothing"}}, ok(nullptr)},
        {menu_command("remove_at"), {{"rid", m}, {"kind", kind}, {"position", 3}}, ok(nullptr)},
        {menu_command("remove_at"),
         {{"rid", m}, {"kind", kind}, {"position", 1}},
         ok(child(b, "Check"))},
        {menu_command("remove"),
         {{"rid", m}, {"kind", kind}, {"item", {b[0], "Check"}}},
         error("This menu item is not a child of this `Menu` or `Submenu`")},
        {menu_command("insert"),
         {{"rid", m}, {"kind", kind}, {"items", {{b[0], "Check"}}}, {"position", 1}},
         ok(nullptr)},
        {menu_command("remove"),
         {{"rid", m}, {"kind", kind}, {"item", {a[0], "MenuItem"}}},
         ok(nullptr)},
        {menu_command("items"),
         {{"rid", m}, {"kind", kind}},
         ok({child(b, "Check"), child(c, "MenuItem")})},
        {menu_command("is_checked"), {{"rid", b[0]}}, ok(true)},
        {menu_command("set_checked"), {{"rid", b[0]}, {"checked", false}}, ok(nullptr)},
        {menu_command("is_checked"), {{"rid", b[0]}}, ok(false)},
    });
}

TEST_F(GrantedMenus, TheDefaultMenuHasEditWindowAndHelp) {
    const json menu = created(shell(), json::object(), "create_default");
    ASSERT_EQ(menu.size(), 2U);
    const json settled =
        shell().invoke(menu_command("items"), {{"rid", menu[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(settled["ok"].is_array()) << settled.dump();
    const json items = settled["ok"];
    ASSERT_EQ(items.size(), 3U) << items.dump();
    for (const json& item : items)
        EXPECT_EQ(item[2], "Submenu");
    EXPECT_EQ(items[1][1], "__quarn_window_menu__");
    EXPECT_EQ(items[2][1], "__quarn_help_menu__");
    shell().expect_calls({
        {menu_command("text"), {{"rid", items[0][0]}, {"kind", "Submenu"}}, ok("Edit")},
        {menu_command("text"), {{"rid", items[2][0]}, {"kind", "Submenu"}}, ok("Help")},
    });
    const json edit =
        shell().invoke(menu_command("items"), {{"rid", items[0][0]}, {"kind", "Submenu"}});
    ASSERT_EQ(edit["ok"].size(), 7U) << edit.dump();
    std::vector<json> texts;
    for (const json& item : edit["ok"])
        texts.push_back(
            shell().invoke(menu_command("text"), {{"rid", item[0]}, {"kind", "Predefined"}}));
    EXPECT_EQ(texts, (std::vector<json>{ok("Undo"), ok("Redo"), ok(""), ok("Cu&t"), ok("&Copy"),
                                        ok("&Paste"), ok("Select &All")}));
}

// A window menu: the bar sits above the web view, and a click on its item
// or the item's accelerator each send the item's id on its handler once.
TEST_F(GrantedMenus, AWindowMenuBarIsClickedAndTyped) {
    const std::string title = "BRELQ menu bar";
    shell().expect_calls({{"plugin:window|set_title", {{"value", title}}, ok(nullptr)}});
    const json before = shell().invoke("plugin:webview|webview_position");
    ASSERT_TRUE(before.contains("ok")) << before.dump();

    const json menu = shell().run(R"(
        const I = window.__QUARN_INTERNALS__;
        window.menuMessages = [];
        const handler = '__CHANNEL__:' + I.transformCallback((m) => window.menuMessages.push(m));
        const items = [{ text: '&File', items: [
            { text: 'Open', id: 'open', accelerator: 'Ctrl+Shift+O', handler },
        ] }];
        return I.invoke('plugin:menu|new', { kind: 'Menu', options: { items }, handler })
            .then((r) => r, (e) => String(e));)");
    ASSERT_TRUE(menu.is_array()) << menu.dump();
    shell().expect_calls({{menu_command("set_as_window_menu"), {{"rid", menu[0]}}, ok(nullptr)},
                          // Set again: the bar is replaced, not doubled, and the menu it
                          // replaces is answered.
                          {menu_command("set_as_window_menu"), {{"rid", menu[0]}}, ok(menu)}});

    json after;
    ASSERT_TRUE(wait_until(
        [&] {
            after = shell().invoke("plugin:webview|webview_position");
            return after.contains("ok") && after["ok"]["y"] != before["ok"]["y"];
        },
        5000ms))
        << after.dump();
    const int bar_height = after["ok"]["y"].get<int>() - before["ok"]["y"].get<int>();
    EXPECT_GT(bar_height, 10);
    EXPECT_LT(bar_height, 60);
    wait_for_page_frames(shell());

    auto x = X11Display::open(shell().env().display());
    ASSERT_TRUE(x) << x.error();
    auto window = (*x)->wait_for_window(title, 10000ms);
    ASSERT_TRUE(window);
    const auto opens = [&] {
        return shell().run(
            "return window.menuMessages.filter((m) => m.message === 'open').length;");
    };
    const auto keys = [&](const std::vector<std::string>& names) {
        std::vector<std::string> argv{"xdotool", "key", "--delay", "100"};
        argv.insert(argv.end(), names.begin(), names.end());
        auto xdotool = Process::spawn(
            argv, with_overrides(current_environment(), {{"DISPLAY", shell().env().display()}}));
        ASSERT_TRUE(xdotool) << xdotool.error();
        auto status = xdotool->wait_exit(10s);
        ASSERT_TRUE(status && status->success()) << xdotool->describe();
    };

    // A click on "File" opens its menu; the first item is chosen from the
    // keyboard, as the menu's own position is the toolkit's to choose.
    const std::size_t popups = (*x)->mapped_popups();
    ASSERT_TRUE((*x)->click(window->id, 15, bar_height / 2));
    ASSERT_TRUE(wait_until([&] { return (*x)->mapped_popups() > popups; }, 5000ms));
    keys({"Down", "Return"});
    EXPECT_TRUE(wait_until([&] { return opens() == json(1); }, 5000ms)) << opens();

    // The accelerator, typed into the page.
    ASSERT_TRUE((*x)->click(window->id, window->width / 2, window->height / 2));
    keys({"ctrl+shift+o"});
    EXPECT_TRUE(wait_until([&] { return opens() == json(2); }, 5000ms)) << opens();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(opens(), json(2));

    // Closing the menu only takes the page's handle: the bar stays in the
    // window and its items still answer.
    shell().expect_calls({{"plugin:resources|close", {{"rid", menu[0]}}, ok(nullptr)}});
    keys({"ctrl+shift+o"});
    EXPECT_TRUE(wait_until([&] { return opens() == json(3); }, 5000ms)) << opens();
    EXPECT_EQ(shell().invoke("plugin:webview|webview_position"), after);
}

// The editing items act on the window's web view: Copy takes the page's
// selection, Paste puts it into the focused field.
TEST_F(GrantedMenus, CopyAndPasteItemsEditThePage) {
    const std::string title = "BRELQ edit menu";
    shell().expect_calls({{"plugin:window|set_title", {{"value", title}}, ok(nullptr)}});
    const json menu = shell().run(R"(
        const I = window.__QUARN_INTERNALS__;
        const items = [{ text: 'Edit', items: [{ item: 'Copy' }, { item: 'Paste' }] }];
        return I.invoke('plugin:menu|new', { kind: 'Menu', options: { items } })
            .then((r) => r, (e) => String(e));)");
    ASSERT_TRUE(menu.is_array()) << menu.dump();
    const json set = shell().invoke(menu_command("set_as_window_menu"), {{"rid", menu[0]}});
    ASSERT_TRUE(set.contains("ok")) << set.dump();
    // The bar (this one, or one that an earlier test left and that this one
    // replaced) pushes the web view down.
    json after;
    ASSERT_TRUE(wait_until(
        [&] {
            after = shell().invoke("plugin:webview|webview_position");
            return after.contains("ok") && after["ok"]["y"].get<int>() > 0;
        },
        5000ms));
    const int bar_height = after["ok"]["y"].get<int>();
    wait_for_page_frames(shell());

    auto x = X11Display::open(shell().env().display());
    ASSERT_TRUE(x) << x.error();
    auto window = (*x)->wait_for_window(title, 10000ms);
    ASSERT_TRUE(window);
    ASSERT_EQ(shell().run(R"(
        for (const id of ['source', 'target']) document.getElementById(id)?.remove();
        const source = document.createElement('input');
        source.id = 'source';
        source.value = 'copied text';
        const target = document.createElement('input');
        target.id = 'target';
        document.body.prepend(source, target);
        source.focus();
        source.select();
        return document.activeElement.id;)"),
              "source");
    // The n-th item of the bar's first menu, chosen from the keyboard.
    const auto choose = [&](int n) {
        const std::size_t popups = (*x)->mapped_popups();
        ASSERT_TRUE((*x)->click(window->id, 15, bar_height / 2));
        ASSERT_TRUE(wait_until([&] { return (*x)->mapped_popups() > popups; }, 5000ms));
        std::vector<std::string> argv{"xdotool", "key", "--delay", "100"};
        for (int i = 0; i < n; ++i)
            argv.emplace_back("Down");
        argv.emplace_back("Return");
        auto xdotool = Process::spawn(
            argv, with_overrides(current_environment(), {{"DISPLAY", shell().env().display()}}));
        ASSERT_TRUE(xdotool) << xdotool.error();
        ASSERT_TRUE(xdotool->wait_exit(10s));
    };
    choose(1);
    ASSERT_EQ(shell().run(R"(
        const target = document.getElementById('target');
        target.focus();
        return document.activeElement.id;)"),
              "target");
    choose(2);
    const auto pasted = [&] {
        return shell().run("return document.getElementById('target').value;");
    };
    EXPECT_TRUE(wait_until([&] { return pasted() == json("copied text"); }, 5000ms)) << pasted();
    shell().expect_calls({{"plugin:resources|close", {{"rid", menu[0]}}, ok(nullptr)}});
}

// A popped-up menu over the window, at a position: its first item is
// chosen from the keyboard, and its id arrives once on its handler.
TEST_F(GrantedMenus, APoppedUpMenuReportsItsItem) {
    const std::string title = "BRELQ popup";
    shell().expect_calls({{"plugin:window|set_title", {{"value", title}}, ok(nullptr)}});
    const json menu = shell().run(R"(
        const I = window.__QUARN_INTERNALS__;
        window.popupMessages = [];
        const handler = '__CHANNEL__:' + I.transformCallback((m) => window.popupMessages.push(m));
        const items = [{ text: 'Rename', id: 'rename', handler }, { text: 'Delete', handler }];
        return I.invoke('plugin:menu|new', { kind: 'Menu', options: { items }, handler })
            .then((r) => r, (e) => String(e));)");
    ASSERT_TRUE(menu.is_array()) << menu.dump();
    auto x = X11Display::open(shell().env().display());
    ASSERT_TRUE(x) << x.error();
    auto window = (*x)->wait_for_window(title, 10000ms);
    ASSERT_TRUE(window);
    const std::size_t popups = (*x)->mapped_popups();
    shell().expect_calls({
        {menu_command("popup"),
         {{"rid", menu[0]}, {"kind", "Menu"}, {"window", "nowhere"}},
         error("window not found")},
        {menu_command("popup"),
         {{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 40}, {"y", 40}}}}}},
         ok(nullptr)},
    });
    ASSERT_TRUE(wait_until([&] { return (*x)->mapped_popups() > popups; }, 5000ms));
    auto xdotool = Process::spawn(
        {"xdotool", "key", "--delay", "100", "Down", "Return"},
        with_overrides(current_environment(), {{"DISPLAY", shell().env().display()}}));
    ASSERT_TRUE(xdotool) << xdotool.error();
    ASSERT_TRUE(xdotool->wait_exit(10s));
    const auto renames = [&] {
        return shell().run(
            "return window.popupMessages.filter((m) => m.message === 'rename').length;");
    };
    EXPECT_TRUE(wait_until([&] { return renames() == json(1); }, 5000ms)) << renames();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shell().run("return window.popupMessages.map((m) => m.message);"),
              json::array({"rename"}));
}

// The application menu is the menu bar of a window without one of its own,
// and answered back when another takes its place.
TEST_F(GrantedMenus, TheApplicationMenuShowsAndIsReplaced) {
    const json options = {{"items", {{{"text", "App"}, {"items", {{{"text", "Item"}}}}}}}};
    const json first = new_item(shell(), "Menu", options);
    const json second = new_item(shell(), "Menu", options);
    ASSERT_EQ(second.size(), 2U);
    const json before = shell().invoke("plugin:webview|webview_position");
    ASSERT_TRUE(before.contains("ok")) << before.dump();
    shell().expect_calls({
        {menu_command("set_as_app_menu"), {{"rid", first[0]}}, ok(nullptr)},
        {menu_command("set_as_app_menu"), {{"rid", second[0]}}, ok(first)},
        {menu_command("set_as_app_menu"), {{"rid", second[0]}}, ok(second)},
    });
    // Unless an earlier test gave the window a menu of its own, the bar
    // pushes the web view down.
    if (before["ok"]["y"] == json(0)) {
        EXPECT_TRUE(wait_until(
            [&] {
                const json now = shell().invoke("plugin:webview|webview_position");
                return now.contains("ok") && now["ok"]["y"].get<int>() > 0;
            },
            5000ms));
    }
}

TEST_F(GrantedMenus, TrayCommandsAreNotInThisBuild) {
    shell().expect_calls({{"plugin:tray|new", json::object(), error("plugin tray not found")}});
}

TEST(ShippedMenus, MenuAndTrayAreRefused) {
    auto started = ShellSession::start(BRELQ_SHELL_PATH);
    ASSERT_TRUE(started) << started.error();
    (*started)->expect_calls({
        {menu_command("new"),
         {{"kind", "Menu"}, {"options", nullptr}},
         error("Command plugin:menu|new not allowed by ACL")},
        {"plugin:tray|new", json::object(), error("Command plugin:tray|new not allowed by ACL")},
    });
}

}  // namespace
}  // namespace brelq::test
