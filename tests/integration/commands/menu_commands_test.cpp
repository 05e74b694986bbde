// The menu set in-process: a worker builds a menu and makes it the main
// window's menu bar the way the gate calls commands, and the main thread
// reads back the widgets, which no outside tool sees as GTK does (mnemonics,
// accelerator labels, icon sizes). Closing a resource only takes the page's
// handle: the bar stays. The application menu is the bar of every window
// without one of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/gobject_ptr.h"
#include "commands/command_sets.h"
#include "commands/resource_table.h"
#include "config/context.h"
#include "host/shell/shell.h"
#include "invoke_harness.h"
#include "support/in_process_shell.h"
#include "support/shell_probe.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::invoke;
using testing::ok_value;

// Gives the lower-case key name of the label's mnemonic, or "none". GTK reports a label without a
// mnemonic as GDK_KEY_VoidSymbol, which has to be caught before asking for a key name. The label
// of "&File" gives "f".
std::string mnemonic_of(GtkLabel* label) {
    const guint key = gtk_label_get_mnemonic_keyval(label);
    return key == GDK_KEY_VoidSymbol ? "none" : gdk_keyval_name(key);
}

// Depth-first search for the first label at or below `widget`. An item with an icon keeps its
// label inside a box, so looking at the direct child would miss it. Null means there is no label,
// as for a separator, and callers must test for it.
GtkLabel* label_in(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget))
        return GTK_LABEL(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkLabel* found = nullptr;
    // The list belongs to the caller but the widgets in it do not, so the links are freed below
    // and the children are left alone.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l && !found; l = l->next)
        found = label_in(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// The icon an item shows before its text, as "WxH"; "none" without one.
std::string icon_of(GtkWidget* item) {
    // An item without a child, such as a separator, gives null here, and GTK_IS_BOX is false for
    // null.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
    if (!GTK_IS_BOX(box))
        return "none";
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    std::string seen = "none";
    // Looks at the first child of the box only, so an image placed after the text would not count.
    // An image that holds no pixbuf leaves "none" standing.
    if (children && GTK_IS_IMAGE(children->data))
        if (GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(children->data)))
            seen = std::to_string(gdk_pixbuf_get_width(pixbuf)) + "x" +
                   std::to_string(gdk_pixbuf_get_height(pixbuf));
    g_list_free(children);
    return seen;
}

// The visible accelerator that an item's "activate" is bound to, as GTK
// names it; empty without one.
std::string accelerator_of(GtkWidget* item) {
    std::string name;
    // The closures say which accelerators trigger the widget but not their keys, so each one is
    // traced back to its accelerator group and looked up there. The loop ends at the first visible
    // one.
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* l = closures; l && name.empty(); l = l->next) {
        auto* closure = static_cast<GClosure*>(l->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        // A closure that is in no group has no key to show. The key found belongs to the group and
        // must not be freed. The unary plus turns the captureless lambda into the plain function
        // pointer that the C call takes; the closure to find travels as the user data.
        GtkAccelKey* key = group ? gtk_accel_group_find(
                                       group,
                                       +[](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean {
                                           // Closures are matched by identity, so another item
                                           // bound to the same key in the group is not mistaken
                                           // for this one.
                                           return c == wanted;
                                       },
                                       closure)
                                 : nullptr;
        // An accelerator can be bound without being displayed. Such a one is passed over and the
        // search goes on.
        if (key && (key->accel_flags & GTK_ACCEL_VISIBLE)) {
            // gtk_accelerator_name returns a newly allocated string, which GUnique frees after the
            // copy. "CmdOrCtrl+Shift+K" comes out as "<Primary><Shift>k".
            GUnique<gchar> text(gtk_accelerator_name(key->accel_key, key->accel_mods));
            name = text.get();
        }
    }
    g_list_free(closures);
    return name;
}

// One line per menu item: its widget type, text, mnemonic, state,
// accelerator and icon; submenus follow their item, indented.
void describe(GtkWidget* shell, const std::string& indent, std::vector<std::string>& out) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        std::string line = indent + G_OBJECT_TYPE_NAME(item);
        // A separator has no label, so its line is only the type name, plus any state that
        // follows. The accelerator is looked up for labelled items only.
        if (GtkLabel* label = label_in(item)) {
            line +=
                std::string(" '") + gtk_label_get_text(label) + "' mnemonic " + mnemonic_of(label);
            if (const std::string accel = accelerator_of(item); !accel.empty())
                line += " accel " + accel;
        }
        if (!gtk_widget_is_sensitive(item))
            line += " disabled";
        if (GTK_IS_CHECK_MENU_ITEM(item))
            line += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? " checked"
                                                                              : " unchecked";
        if (const std::string icon = icon_of(item); icon != "none")
            line += " icon " + icon;
        // The item's line goes in before the recursion, which puts a submenu's items directly
        // below their parent.
        out.push_back(line);
        // A submenu is attached to its item and is not among its container children, so the walk
        // above would never reach it. Each level adds two spaces of indent.
        if (GTK_IS_MENU_ITEM(item))
            if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
                describe(submenu, indent + "  ", out);
    }
    g_list_free(children);
}

// A window's content box, top to bottom: the type of each child, and the
// menu bar's items after it.
std::vector<std::string> content_of(shell::Shell& s, const std::string& label = "main") {
    // Reads live widgets, so it must run on the GTK main thread; the worker reaches it through the
    // shell's `ask`.
    std::vector<std::string> out;
    window::WindowRecord* window = test::ShellProbe::windows(s).find_by_label(label);
    // An unknown label becomes a one-line result, so the comparison fails with a readable text and
    // no null record is followed.
    if (!window)
        return {"no window " + label};
    GList* children = gtk_container_get_children(GTK_CONTAINER(window->content_box));
    for (GList* l = children; l; l = l->next) {
        GtkWidget* child = GTK_WIDGET(l->data);
        out.emplace_back(G_OBJECT_TYPE_NAME(child));
        if (GTK_IS_MENU_BAR(child))
            describe(child, "  ", out);
    }
    g_list_free(children);
    return out;
}

class MenuCommandsInProcess : public test::InProcessShellTest {};

// The worker takes a snapshot of the bar after each step, and the snapshots are compared once the
// loop has ended. What is shown may change only at the rename; closing handles and dropping the
// page's table must leave the bar as it was.
TEST_F(MenuCommandsInProcess, AWindowMenuBarFollowsItsTreeAndOutlivesItsHandles) {
    const config::Context context = test::in_process_shell_context();
    auto* shell = new shell::Shell(context, "0123456789abcdefghij");  // outlives the loop
    shell->attach(nullptr, {});
    // Both command sets share these tables, which is what lets "close" of the resource set take a
    // handle that the menu set gave out.
    auto tables = std::make_shared<ResourceTables>();
    const bridge::CommandSet set = menu_command_set(*shell, tables, "BRELQ", "1.0.0");
    const bridge::CommandSet resources = resources_command_set(tables);

    // A 32x32 image of four bytes per pixel, 4096 values in all. The bar is expected to show it as
    // 16x16.
    const json icon = {
        {"rgba", json(std::vector<int>(32 * 32 * 4, 200))}, {"width", 32}, {"height", 32}};
    // In these texts "&" marks the mnemonic, "&&" is a literal "&", and "_" is an ordinary
    // character although GTK uses it as its own marker. The doubled braces matter: a list of pairs
    // that start with a string becomes a JSON object, a single pair on its own an array.
    const json items = json::array({{
        {"text", "&File"},
        {"items",
         {
             {{"text", "Save && Quit"}, {"id", "save"}},
             {{"item", "Separator"}},
             {{"text", "Wrap_lines"}, {"checked", true}},
             {{"text", "&Off"}, {"enabled", false}, {"accelerator", "CmdOrCtrl+Shift+K"}},
             {{"text", "Picture"}, {"icon", icon}},
             {{"item", "Copy"}},
         }},
    }});

    std::vector<std::string> shown, renamed, closed, item_closed, table_emptied;
    std::string stale;
    // Waits for the main thread's answer, so the snapshot shows the state after the preceding
    // command. A failure is returned as a line of text and turns up in the comparison.
    const auto seen = [&] {
        auto content = shell->ask<std::vector<std::string>>(
            [](shell::Shell& s) -> Expected<std::vector<std::string>> { return content_of(s); });
        return content ? *content : std::vector<std::string>{content.error()};
    };
    const auto work = [&] {
        // `new` answers an array: element 0 is the resource id that later commands take as "rid",
        // element 1 the menu id as a decimal string.
        const json menu =
            ok_value(invoke(set, "new", json{{"kind", "Menu"}, {"options", {{"items", items}}}}));
        ok_value(invoke(set, "set_as_window_menu", json{{"rid", menu[0]}}));
        shown = seen();

        // Listing the menu gives one entry per top-level item, led by its resource id, so
        // file[0][0] is the "File" submenu. "save" is then looked up in that submenu by the id
        // given in the options.
        const json file = ok_value(invoke(set, "items", json{{"rid", menu[0]}, {"kind", "Menu"}}));
        const json save = ok_value(
            invoke(set, "get", json{{"rid", file[0][0]}, {"kind", "Submenu"}, {"id", "save"}}));
        // The new text also brings a mnemonic where "Save && Quit" had none, so the rename has to
        // update both on the widget already shown.
        ok_value(invoke(set, "set_text",
                        json{{"rid", save[0]}, {"kind", "MenuItem"}, {"text", "&Save"}}));
        renamed = seen();

        // Closing takes the page's handle; the bar and its items stay.
        ok_value(invoke(resources, "close", json{{"rid", menu[0]}}));
        closed = seen();
        // The menu's handle was closed just above, so using it again must fail even though the bar
        // is still on screen.
        stale = invoke(set, "items", json{{"rid", menu[0]}, {"kind", "Menu"}}).outcome;
        ok_value(invoke(resources, "close", json{{"rid", save[0]}}));
        item_closed = seen();
        // As when the web view that made the menu closes.
        tables->remove_webview("main");
        table_emptied = seen();

        // The end of the last window ends the loop; without this the run below would not return.
        test::close_all_windows(*shell);
    };
    // The comparisons come after the run because they read what the worker recorded during it.
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);

    const std::vector<std::string> expected = {
        "GtkMenuBar",
        "  GtkMenuItem 'File' mnemonic f",
        "    GtkMenuItem 'Save & Quit' mnemonic none",
        "    GtkSeparatorMenuItem",
        "    GtkCheckMenuItem 'Wrap_lines' mnemonic none checked",
        "    GtkMenuItem 'Off' mnemonic o accel <Primary><Shift>k disabled",
        "    GtkMenuItem 'Picture' mnemonic none icon 16x16",
        "    GtkMenuItem 'Copy' mnemonic c",
        "WebKitWebView",
    };
    EXPECT_EQ(shown, expected);
    std::vector<std::string> after_rename = expected;
    // Index 2 is the "save" item: 0 is the bar and 1 the "File" item.
    after_rename[2] = "    GtkMenuItem 'Save' mnemonic s";
    EXPECT_EQ(renamed, after_rename);
    EXPECT_EQ(closed, after_rename);
    EXPECT_TRUE(stale.starts_with("error ")) << stale;
    EXPECT_EQ(item_closed, after_rename);
    EXPECT_EQ(table_emptied, after_rename);
}

// The application menu is the bar of every window without a window menu,
// those built later included, follows its tree, gives way to a window menu
// and is replaced everywhere by the next application menu.
TEST_F(MenuCommandsInProcess, TheApplicationMenuIsTheBarOfWindowsWithoutTheirOwn) {
    const config::Context context = test::in_process_shell_context();
    auto* shell = new shell::Shell(context, "0123456789abcdefghij");  // outlives the loop
    shell->attach(nullptr, {});
    auto tables = std::make_shared<ResourceTables>();
    const bridge::CommandSet set = menu_command_set(*shell, tables, "BRELQ", "1.0.0");

    // Builds a menu with a single submenu named `text` that holds one plain "Item", the shape that
    // `bar` below expects, and returns the whole answer of `new`.
    const auto menu_of = [&](const char* text) {
        return ok_value(invoke(
            set, "new",
            json{{"kind", "Menu"},
                 {"options", {{"items", {{{"text", text}, {"items", {{{"text", "Item"}}}}}}}}}}));
    };
    const auto seen = [&](const std::string& label) {
        auto content = shell->ask<std::vector<std::string>>(
            [label](shell::Shell& s) -> Expected<std::vector<std::string>> {
                return content_of(s, label);
            });
        return content ? *content : std::vector<std::string>{content.error()};
    };
    using Seen = std::vector<std::string>;
    Seen main_app, second_app, main_renamed, second_renamed, main_own, second_beside_own,
        main_after_replace, second_after_replace;
    json first_answer, replaced_answer, app_menu;
    std::string created;
    const auto work = [&] {
        app_menu = menu_of("&App");
        // No application menu was set before, so the answer is null. The later call answers with
        // the menu it replaces.
        first_answer = ok_value(invoke(set, "set_as_app_menu", json{{"rid", app_menu[0]}}));
        main_app = seen("main");

        // The window is created on the main thread once the application menu is already set, which
        // tests that a window built later gets the bar too. It copies the first window's
        // configuration under another label, since labels tell the windows apart.
        auto made = shell->ask<bool>([&context](shell::Shell& s) -> Expected<bool> {
            config::WindowConfig second = context.config().windows[0];
            second.label = "second";
            auto record = s.create_window(second);
            if (!record)
                return unexpected(record.error());
            return true;
        });
        created = made ? "made" : made.error();
        second_app = seen("second");

        const json top =
            ok_value(invoke(set, "items", json{{"rid", app_menu[0]}, {"kind", "Menu"}}));
        // One change to the shared tree has to reach the bars of both windows.
        ok_value(invoke(set, "set_text",
                        json{{"rid", top[0][0]}, {"kind", "Submenu"}, {"text", "&Application"}}));
        main_renamed = seen("main");
        second_renamed = seen("second");

        // Only "main" gets a menu of its own; "second" must go on showing the application menu
        // under its new name.
        ok_value(invoke(set, "set_as_window_menu", json{{"rid", menu_of("&Own")[0]}}));
        main_own = seen("main");
        second_beside_own = seen("second");

        // Replacing the application menu must change "second" and leave "main" with its window
        // menu.
        const json next = menu_of("&Next");
        replaced_answer = ok_value(invoke(set, "set_as_app_menu", json{{"rid", next[0]}}));
        main_after_replace = seen("main");
        second_after_replace = seen("second");

        test::close_all_windows(*shell);
    };
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);

    // The menus in this test put "&" before the first letter, so the expected mnemonic is that
    // letter in lower case: "App" gives "a".
    const auto bar = [](const std::string& text) {
        return Seen{
            "GtkMenuBar",
            "  GtkMenuItem '" + text + "' mnemonic " + std::string(1, char(std::tolower(text[0]))),
            "    GtkMenuItem 'Item' mnemonic none", "WebKitWebView"};
    };
    EXPECT_EQ(first_answer, json(nullptr));
    EXPECT_EQ(main_app, bar("App"));
    EXPECT_EQ(created, "made");
    EXPECT_EQ(second_app, bar("App"));
    EXPECT_EQ(main_renamed, bar("Application"));
    EXPECT_EQ(second_renamed, bar("Application"));
    EXPECT_EQ(main_own, bar("Own"));
    EXPECT_EQ(second_beside_own, bar("Application"));
    EXPECT_EQ(replaced_answer, app_menu);
    EXPECT_EQ(main_after_replace, bar("Own"));
    EXPECT_EQ(second_after_replace, bar("Next"));
}

// A build that fails half way (here on an item id no table holds) leaves
// the caller's table and the menu it was adding to as they were: nothing of
// it is numbered under an id the page never learns, and no item of it shows.
TEST_F(MenuCommandsInProcess, AFailedBuildLeavesTheTableAndTheMenuAsTheyWere) {
    const config::Context context = test::in_process_shell_context();
    auto* shell = new shell::Shell(context, "0123456789abcdefghij");  // outlives the loop
    shell->attach(nullptr, {});
    auto tables = std::make_shared<ResourceTables>();
    const bridge::CommandSet set = menu_command_set(*shell, tables, "BRELQ", "1.0.0");

    // A reference to an existing item is written as the pair of resource id and kind. This one
    // names an id that the table should not hold.
    const json bad = json::array({7, "MenuItem"});  // ids are random 32-bit numbers
    std::size_t before = 0, after_new = 0, after_append = 0;
    json items_before, items_after;
    std::string answer_new, answer_append;
    const auto work = [&] {
        const json menu = ok_value(invoke(
            set, "new", json{{"kind", "Menu"}, {"options", {{"items", {{{"text", "kept"}}}}}}}));
        const json kept = ok_value(invoke(set, "items", json{{"rid", menu[0]}, {"kind", "Menu"}}));
        // Counted after the listing, so a handle given out by the listing is already in the
        // number. The later counts are compared with this one.
        before = tables->webview("main")->size();

        // The bad reference stands last on purpose. By then a new item, a submenu with its own new
        // item and a reference to the kept item have come before it, so there is work at two
        // levels that must leave no trace.
        answer_new =
            invoke(
                set, "new",
                json{{"kind", "Menu"},
                     {"options",
                      {{"items",
                        {{{"text", "a"}},
                         {{"text", "sub"}, {"items", {{{"text", "b"}}, {kept[0][0], "MenuItem"}}}},
                         bad}}}}})
                .outcome;
        after_new = tables->webview("main")->size();

        // The same failure while adding to a menu that already exists. The kept item, already in
        // that menu, is named again before the bad reference and must still be there exactly once
        // afterwards.
        answer_append = invoke(set, "append",
                               json{{"rid", menu[0]},
                                    {"kind", "Menu"},
                                    {"items", {{{"text", "c"}}, {kept[0][0], "MenuItem"}, bad}}})
                            .outcome;
        // Counted before the next listing, so that this listing cannot influence the number.
        after_append = tables->webview("main")->size();
        items_after = ok_value(invoke(set, "items", json{{"rid", menu[0]}, {"kind", "Menu"}}));
        items_before = kept;

        test::close_all_windows(*shell);
    };
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);

    EXPECT_EQ(before, 2u);  // the menu and its one item
    EXPECT_TRUE(answer_new.starts_with("error ")) << answer_new;
    EXPECT_EQ(after_new, before);
    EXPECT_TRUE(answer_append.starts_with("error ")) << answer_append;
    EXPECT_EQ(after_append, before);
    // The menu still holds only its first item.
    EXPECT_EQ(items_after, items_before);
    EXPECT_EQ(items_after.size(), 1u) << items_after;
}

// A build answers the failure of its first bad item, in the order of the
// items and of each item's own values (an icon item's icon before its
// accelerator; `new` reads the accelerator before the icon), and every new
// item before the failure has drawn its menu id.
TEST_F(MenuCommandsInProcess, ABuildAnswersItsFirstFailureInItemOrder) {
    const config::Context context = test::in_process_shell_context();
    auto* shell = new shell::Shell(context, "0123456789abcdefghij");  // outlives the loop
    shell->attach(nullptr, {});
    auto tables = std::make_shared<ResourceTables>();
    const bridge::CommandSet set = menu_command_set(*shell, tables, "BRELQ", "1.0.0");

    // The accelerator has a valid modifier and an unknown key, so the item fails on its own values
    // and not on a missing resource.
    const json bad_key = {{"text", "k"}, {"accelerator", "Ctrl+Nope"}};
    const std::string key_failure =
        R"(error "Invalid accelerator format: \"Ctrl+Nope\": unknown key `Nope`")";
    const std::string path_failure = R"(error "expected RGBA image data, found a file path")";
    const std::string itself = R"(error "a menu cannot hold itself")";
    struct Case {
        std::string name;
        std::string command;
        // The "items" array for an `append` case, or the "options" object for a `new` case.
        json items_or_options;
        std::string answer;
        int ids_drawn;
    };
    std::vector<std::string> seen;
    const auto work = [&] {
        const json menu = ok_value(invoke(set, "new", json{{"kind", "Menu"}}));
        // A reference to the very menu that is being appended to, which the build must refuse.
        const json self = json::array({menu[0], "Menu"});
        // A new item draws its id before its values are checked, and a reference draws none. So
        // key_then_itself draws 1 and stops, itself_then_key draws 0, and plain_then_key draws 2:
        // one for the good item and one for the item with the bad key.
        const std::vector<Case> cases = {
            {"key_then_itself", "append", json::array({bad_key, self}), key_failure, 1},
            {"itself_then_key", "append", json::array({self, bad_key}), itself, 0},
            {"plain_then_key", "append", json::array({{{"text", "p"}}, bad_key}), key_failure, 2},
            {"icon_item_icon_first", "append",
             json::array({{{"text", "i"}, {"icon", "icon.png"}, {"accelerator", "Ctrl+Nope"}}}),
             path_failure, 1},
            {"new_icon_key_first", "new", json{{"icon", "icon.png"}, {"accelerator", "Ctrl+Nope"}},
             key_failure, 1},
        };
        for (const Case& c : cases) {
            // Menu ids come from a counter, so a throwaway item made before and after the case
            // shows how many were drawn between them. If the first gets 10 and the case draws 11
            // and 12, the second gets 13, and 13 - 10 - 1 = 2.
            const auto before = std::stoull(
                ok_value(invoke(set, "new", json{{"kind", "MenuItem"}}))[1].get<std::string>());
            const json args =
                c.command == "append"
                    ? json{{"rid", menu[0]}, {"kind", "Menu"}, {"items", c.items_or_options}}
                    : json{{"kind", "Icon"}, {"options", c.items_or_options}};
            const std::string answer = invoke(set, c.command, args).outcome;
            const auto after = std::stoull(
                ok_value(invoke(set, "new", json{{"kind", "MenuItem"}}))[1].get<std::string>());
            seen.push_back(c.name + ": " + answer + " ids " + std::to_string(after - before - 1));
        }
        test::close_all_windows(*shell);
    };
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);
    // Name, answer and id count are joined in one string per case, so a mismatch shows all three
    // together.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "key_then_itself: " + key_failure + " ids 1",
                        "itself_then_key: " + itself + " ids 0",
                        "plain_then_key: " + key_failure + " ids 2",
                        "icon_item_icon_first: " + path_failure + " ids 1",
                        "new_icon_key_first: " + key_failure + " ids 1",
                    }));
}

// The predefined items that end things: CloseWindow runs the window's close
// flow (the last window's end ends the loop), Quit ends the loop with the
// window still there. Either way the shell exits with status 0.
struct EndingCase {
    // The predefined item's name as the page would send it. It is also the suffix of the test's
    // name, so it must be unique and made of characters that GoogleTest allows there.
    const char* item;
    // Whether "main" has to be destroyed before the shell reports that it is exiting.
    bool window_closed;
};

// GoogleTest finds this through the argument's namespace, so it must stay next to EndingCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.item;
}

class PredefinedEndings : public test::InProcessShellTest,
                          public ::testing::WithParamInterface<EndingCase> {};

TEST_P(PredefinedEndings, ActivatingTheItemEndsAsItsNameSays) {
    const config::Context context = test::in_process_shell_context();
    auto* shell = new shell::Shell(context, "0123456789abcdefghij");  // outlives the loop
    bool closed = false;
    bool closed_at_exit = false;
    shell::ShellHooks hooks;
    hooks.window_destroyed = [&](const std::string& label, const std::vector<std::string>&) {
        // Once set, the flag stays set, whatever other windows are destroyed afterwards.
        closed = closed || label == "main";
    };
    // The flag is sampled at the moment of exit, so a window destroyed later, during teardown,
    // does not count as closed by the item.
    hooks.exiting = [&] { closed_at_exit = closed; };
    shell->attach(nullptr, std::move(hooks));
    auto tables = std::make_shared<ResourceTables>();
    const bridge::CommandSet set = menu_command_set(*shell, tables, "BRELQ", "1.0.0");

    // The tested item comes second, after "Minimize"; the activation below picks it by that
    // position.
    const json items = json::array(
        {{{"text", "Window"}, {"items", {{{"item", "Minimize"}}, {{"item", GetParam().item}}}}}});
    const auto work = [&] {
        const json menu =
            ok_value(invoke(set, "new", json{{"kind", "Menu"}, {"options", {{"items", items}}}}));
        ok_value(invoke(set, "set_as_window_menu", json{{"rid", menu[0]}}));
        // The second item of the bar's one submenu, activated as a click does.
        (void)shell->post([](shell::Shell& s) {
            window::WindowRecord* main = test::ShellProbe::windows(s).find_by_label("main");
            // The menu bar is the first child of the content box, above the web view, and its
            // first item carries the submenu.
            GList* children = gtk_container_get_children(GTK_CONTAINER(main->content_box));
            GList* top = gtk_container_get_children(GTK_CONTAINER(children->data));
            GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data));
            GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
            gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
            // The lists hold bare pointers, so freeing their links is fine even if the activation
            // has already destroyed the widgets.
            g_list_free(items);
            g_list_free(top);
            g_list_free(children);
        });
    };
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);
    // The exit status is 0 in both cases, so this flag is what tells closing the window from
    // quitting.
    EXPECT_EQ(closed_at_exit, GetParam().window_closed);
}

// The last argument names each case after its item instead of its index.
INSTANTIATE_TEST_SUITE_P(Items, PredefinedEndings,
                         ::testing::Values(EndingCase{"CloseWindow", true},
                                           EndingCase{"Quit", false}),
                         [](const auto& info) { return std::string(info.param.item); });

}  // namespace
}  // namespace brelq::commands
