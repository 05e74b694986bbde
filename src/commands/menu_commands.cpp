// The "menu" command set. Every command is declared through MenuCommands
// (commands/menu_targets.h): its resources are found in the calling web
// view's table on the task runtime, and the rest is done on the main thread
// through the menu host (host/menu); its typed answers become the page's
// JSON here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/channel.h"
#include "commands/command_sets.h"
#include "commands/image.h"
#include "commands/menu_arguments.h"
#include "commands/menu_items.h"
#include "commands/menu_targets.h"
#include "commands/menu_values.h"
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "host/menu/menu_build.h"
#include "host/menu/menu_host.h"
#include "host/shell/host_lane.h"

namespace brelq::commands {
namespace {

// The `items` argument: an array of item payloads.
struct PayloadList {
    // A type of its own, so the argument has its own reader below, with its own description of the
    // accepted form.
    std::vector<MenuItemPayload> items;
};

}  // namespace
}  // namespace brelq::commands

namespace brelq::bridge {
// A specialization has to be declared in a namespace enclosing the template, hence the switch to
// brelq::bridge, and before its first use, hence its place above the Args lists that name
// PayloadList.
template <>
struct ArgumentReader<commands::PayloadList> {
    // A list can fail for the same reasons as a single payload, because an element's error is
    // handed on unchanged.
    static constexpr std::span<const std::string_view> kReasons =
        ArgumentReader<commands::MenuItemPayload>::kReasons;
    static constexpr std::string_view kForm =
        "array of item payloads: [rid, kind], {\"item\", \"text\"?}, or a check, submenu, icon or "
        "plain item object";
    // Reads the elements in order and gives up at the first bad one, so a command never receives
    // part of a list. An empty array is valid and gives an empty list.
    static Expected<commands::PayloadList> read(const nlohmann::json& value) {
        if (!value.is_array())
            return unexpected(std::string("invalid type: ") + value.type_name() +
                              ", expected a sequence");
        commands::PayloadList list;
        for (const nlohmann::json& element : value) {
            auto payload = ArgumentReader<commands::MenuItemPayload>::read(element);
            if (!payload)
                return unexpected(std::move(payload).error());
            list.items.push_back(std::move(*payload));
        }
        return list;
    }
};
}  // namespace brelq::bridge

namespace brelq::commands {
namespace {

using bridge::Args;
using enum MenuKind;
using menu::kHoldsItself;
using menu::kNotAChild;
using menu::kWindowNotFound;
using menu::MenuHost;
using menu::NodePtr;
using Json = nlohmann::json;

// How the answers look.
constexpr const char* kPair = "[rid, menu id] (u32, string)";
constexpr const char* kReference = "[rid, menu id, kind]";
constexpr const char* kNull = "null";

// The kinds that hold items, and those that show a text or can be enabled.
constexpr KindTest kContainers = menu::is_container;
// Menu is in neither list. Predefined is only in this one: its text can be read and set, but
// `is_enabled` and `set_enabled` do not take it.
constexpr KindTest kTexts = kind_in<Submenu, MenuItem, Predefined, Check, Icon>;
constexpr KindTest kEnablable = kind_in<Submenu, MenuItem, Check, Icon>;

// Both commands create through the host with a registration made from the caller's table and
// route, and both answer with the pair that the creation returns.
void add_creation(MenuCommands& menus, menu::AboutRecord app_about) {
    menus
        .plain("new",
               Args<MenuKind, std::optional<NewOptions>, MenuHandler>{"kind", "options", "handler"},
               [](MenuHost& host, const MenuCaller& caller, MenuKind kind,
                  const std::optional<NewOptions>& options,
                  std::optional<std::uint32_t> handler) -> Expected<Json> {
                   // Missing options are treated as an empty record, so both leave every property
                   // at its default. The caller's table is passed along for the resource ids that
                   // the options may name.
                   menu::NewItem item =
                       new_item(kind, options.value_or(NewOptions{}), *caller.table);
                   // The handler is an argument beside the options, not a member of them, so it is
                   // filled in separately. Without one the field stays empty.
                   item.handler = handler;
                   auto made = host.create(item, registration_in(caller.table, caller.route));
                   if (!made)
                       return unexpected(std::move(made).error());
                   return pair_json(*made);
               })
        .answers(std::string(kPair) + " of the new menu or item, in the calling web view's table")
        .fails_with({"invalid args `handler` for command `new`: invalid channel string",
                     "invalid args `handler` for command `new`: invalid channel ID",
                     kInvalidResourceId, kHoldsItself, kInvalidAccelerator, kImageIsPath,
                     kImageIsBytes});

    // The record is captured by value, because the parameter is gone by the time the command runs.
    // Each call builds another menu from the same record.
    menus
        .plain("create_default", Args<>{},
               [app_about](MenuHost& host, const MenuCaller& caller) -> Expected<Json> {
                   auto made = host.create(menu::default_menu(app_about),
                                           registration_in(caller.table, caller.route));
                   if (!made)
                       return unexpected(std::move(made).error());
                   return pair_json(*made);
               })
        .answers(std::string(kPair) +
                 " of a new menu: Edit, Window (\"__quarn_window_menu__\") and Help "
                 "(\"__quarn_help_menu__\") submenus");
}

// Builds `items` into `menu`, from `at` on (its end without one): append,
// prepend and insert.
Status<> add_items(MenuHost& host, const NodePtr& menu, const MenuCaller& caller,
                   const PayloadList& items, std::optional<std::size_t> at) {
    // All payloads are turned into specs before the host is called, so the menu is changed through
    // one call for the whole list, and the items keep their order.
    std::vector<menu::ItemSpec> specs;
    for (const MenuItemPayload& payload : items.items)
        specs.push_back(item_spec(payload, *caller.table));
    return host.insert_items(menu, specs, at, registration_in(caller.table, caller.route));
}

// Adding children: append, prepend and insert.
void add_insertions(MenuCommands& menus) {
    // The three insertion commands differ only in where they insert, so they share one answer and
    // one list of failures.
    const auto declare = [](bridge::CommandDeclaration& added) {
        added.answers(kNull).fails_with({kUnexpectedKind, kInvalidResourceId, kHoldsItself,
                                         kInvalidAccelerator, kImageIsPath, kImageIsBytes});
    };
    // No position means the end of the menu, which is not the same as 0: `append` leaves `at`
    // empty, while `prepend` inserts before the first child.
    struct End {
        const char* name;
        std::optional<std::size_t> at;
    };
    // `end` lives only during the loop, but the handler runs long after it, so the position is
    // copied into the lambda.
    for (const End end : {End{"append", std::nullopt}, End{"prepend", 0}})
        declare(menus.node(
            end.name, Args<ResourceId, MenuKind, PayloadList>{"rid", "kind", "items"}, kContainers,
            [at = end.at](MenuHost& host, const NodePtr& menu, const MenuCaller& caller,
                          const PayloadList& items) {
                return add_items(host, menu, caller, items, at);
            }));
    // The position becomes the optional index of add_items, so it is always set here, and `insert`
    // at 0 does the same as `prepend`.
    declare(menus.node(
        "insert",
        Args<ResourceId, MenuKind, PayloadList, std::uint32_t>{"rid", "kind", "items", "position"},
        kContainers,
        [](MenuHost& host, const NodePtr& menu, const MenuCaller& caller, const PayloadList& items,
           std::uint32_t position) { return add_items(host, menu, caller, items, position); }));
}

// What a menu holds: removing, listing and finding children.
void add_children(MenuCommands& menus) {
    // The child is looked up before the menu.
    menus
        .node("remove", Args<ResourceId, MenuKind, ItemRef>{"rid", "kind", "item"}, kContainers,
              [](MenuHost& host, const NodePtr& menu, const NodePtr& child) {
                  // By now the [rid, kind] pair of `item` has been resolved to a node. The host's
                  // status is returned as it is, which is how kNotAChild reaches the page.
                  return host.remove(*menu, child);
              })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId, kNotAChild});
    menus
        .node("remove_at", Args<ResourceId, MenuKind, std::uint32_t>{"rid", "kind", "position"},
              kContainers,
              [](MenuHost& host, const NodePtr& menu, std::uint32_t position) {
                  // A position past the end is an answer, not a failure: removing at 5 from a menu
                  // of three children gives null. `remove`, in contrast, fails when its child is
                  // not in the menu.
                  return reference_json(host.remove_at(*menu, position));
              })
        .answers(std::string(kReference) + " of the removed child, or null past the end")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    menus
        .node("items", Args<ResourceId, MenuKind>{"rid", "kind"}, kContainers,
              [](MenuHost& host, const NodePtr& menu) {
                  // Started as an array on purpose: a default Json is null, and a menu without
                  // children would then answer null instead of [].
                  Json all = Json::array();
                  for (const menu::ItemInfo& child : host.items(*menu))
                      all.push_back(reference_json(child));
                  return all;
              })
        .answers("an array of " + std::string(kReference) + ", one per child, in order")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    menus
        .node("get", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "id"}, kContainers,
              [](MenuHost& host, const NodePtr& menu, const std::string& id) {
                  // An id that no child has gives null, like a position past the end in
                  // `remove_at`, so the page tests the answer rather than catching an error.
                  return reference_json(host.find_child(*menu, id));
              })
        .answers(std::string(kReference) + " of the child with that id, or null")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
}

// Declares the commands that put a menu on screen or in a menu bar. `popup` takes any container
// and therefore a kind; the others fix the kind and take only the id.
void add_placement(MenuCommands& menus) {
    menus
        .node("popup",
              Args<ResourceId, MenuKind, std::optional<std::string>, std::optional<Position>>{
                  "rid", "kind", "window", "at"},
              kContainers,
              [](MenuHost& host, const NodePtr& menu, const MenuCaller& caller,
                 const std::optional<std::string>& window, const std::optional<Position>& at) {
                  // Stays empty when the page gives no `at`; the host then uses the pointer's
                  // position.
                  std::optional<menu::PopupAt> where;
                  if (at)
                      where = popup_at(*at);
                  return host.popup(menu, caller.window(window), where);
              })
        .answers("null; the menu pops up over the window, at `at` or at the pointer")
        .fails_with({kUnexpectedKind, kInvalidResourceId, kWindowNotFound});
    // The kind is fixed to Menu and is not an argument, so kUnexpectedKind is not among the
    // failures: the only thing the page can get wrong about the menu is its id.
    menus
        .fixed_node("set_as_window_menu", Menu,
                    Args<ResourceId, std::optional<std::string>>{"rid", "window"},
                    [](MenuHost& host, const NodePtr& menu, const MenuCaller& caller,
                       const std::optional<std::string>& window) -> Expected<Json> {
                        auto previous = host.set_window_menu(menu, caller.window(window));
                        // Tells a failed exchange, which is an error, from a window that had no
                        // menu before, which succeeds and is answered with null.
                        if (!previous)
                            return unexpected(std::move(previous).error());
                        return pair_json(*previous);
                    })
        .answers(std::string(kPair) + " of the window's previous menu, or null")
        .fails_with({kInvalidResourceId, kWindowNotFound});
    // GTK has no application-wide menu bar of its own: the application menu
    // is the menu bar of every window without a window menu.
    menus
        .fixed_node("set_as_app_menu", Menu, Args<ResourceId>{"rid"},
                    [](MenuHost& host, const NodePtr& menu) {
                        // The new menu goes in and the old one comes out in a single call, so the
                        // answer is the menu that was really replaced. Unlike the window's menu,
                        // there is no window to look up and no error to test.
                        return pair_json(host.exchange_app_menu(menu));
                    })
        .answers(std::string(kPair) + " of the application menu it replaces, or null")
        .fails_with({kInvalidResourceId});
    // The handler is empty, but the id is still looked up as a Submenu first, so a wrong id fails
    // here as in the other commands instead of being quietly accepted.
    for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"})
        menus.fixed_node(name, Submenu, Args<ResourceId>{"rid"}, [](MenuHost&, const NodePtr&) {})
            .answers("null; no effect on Linux")
            .fails_with({kInvalidResourceId});
}

// The text and state of every item.
void add_item_texts(MenuCommands& menus) {
    menus
        .node("text", Args<ResourceId, MenuKind>{"rid", "kind"}, kTexts,
              [](MenuHost& host, const NodePtr& n) { return host.text(*n); })
        .answers("the item's text (string)")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    // The handler returns nothing, and a command whose handler returns nothing is answered with
    // null. The same holds for `set_enabled` and `set_checked`.
    menus
        .node("set_text", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "text"}, kTexts,
              [](MenuHost& host, const NodePtr& n, const std::string& text) {
                  host.set_text(*n, text);
              })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    menus
        .node("is_enabled", Args<ResourceId, MenuKind>{"rid", "kind"}, kEnablable,
              [](MenuHost& host, const NodePtr& n) { return host.is_enabled(*n); })
        .answers("boolean")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    // Uses the same kind test as `is_enabled`, so a kind whose state can be read can also have it
    // changed. Keep the two in step.
    menus
        .node("set_enabled", Args<ResourceId, MenuKind, bool>{"rid", "kind", "enabled"}, kEnablable,
              [](MenuHost& host, const NodePtr& n, bool enabled) { host.set_enabled(*n, enabled); })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId});
}

// The properties of some kinds only.
void add_item_properties(MenuCommands& menus) {
    // The kind and the id are checked before the text is read.
    menus
        .node("set_accelerator",
              Args<ResourceId, MenuKind, std::optional<std::string>>{"rid", "kind", "accelerator"},
              kind_in<MenuItem, Check, Icon>,
              [](MenuHost& host, const NodePtr& n, const std::optional<std::string>& accelerator) {
                  // The status is returned rather than dropped, because only the host finds out
                  // whether the text is a valid accelerator. Null arrives as an empty optional and
                  // clears the shortcut.
                  return host.set_accelerator(*n, accelerator);
              })
        .answers("null; the shortcut is set, or cleared by null")
        .fails_with({kUnexpectedKind, kInvalidResourceId, kInvalidAccelerator});
    // Only check items have this state, so the kind is fixed and the page sends the id alone.
    menus
        .fixed_node("is_checked", Check, Args<ResourceId>{"rid"},
                    [](MenuHost& host, const NodePtr& n) { return host.is_checked(*n); })
        .answers("boolean")
        .fails_with({kInvalidResourceId});
    menus
        .fixed_node(
            "set_checked", Check, Args<ResourceId, bool>{"rid", "checked"},
            [](MenuHost& host, const NodePtr& n, bool checked) { host.set_checked(*n, checked); })
        .answers(kNull)
        .fails_with({kInvalidResourceId});
    menus
        .fixed_node("set_icon", Icon, Args<ResourceId, std::optional<MenuIcon>>{"rid", "icon"},
                    [](MenuHost& host, const NodePtr& n, const MenuCaller& caller,
                       const std::optional<MenuIcon>& icon) -> Status<> {
                        // An icon that cannot be read clears the one shown.
                        auto pixels = icon_pixels(icon, *caller.table);
                        // `pixels` is an optional inside an Expected, which gives three cases:
                        // pixels are shown, a null icon is an empty optional and clears, and an
                        // error is turned into an empty optional and clears too.
                        host.set_icon(*n, pixels ? *pixels : std::nullopt);
                        // Has to come after set_icon. The page sees the command fail, yet the item
                        // has already lost its old icon; returning earlier would leave that icon
                        // in place.
                        if (!pixels)
                            return unexpected(std::move(pixels).error());
                        return ok();
                    })
        .answers("null; the icon is set, or cleared by null")
        .fails_with({kInvalidResourceId, kImageIsPath, kImageIsBytes});
}

}  // namespace

// Builds the set in one pass: `menus` carries the host lane, the tables and the menu host, and
// each add_ function declares its group of commands through it. `menus` goes away on return, while
// the declared commands stay in `set`.
bridge::CommandSet menu_command_set(shell::HostLane host, std::shared_ptr<ResourceTables> tables,
                                    std::string app_name, std::string app_version) {
    bridge::CommandSet set{"menu", {}};
    MenuCommands menus(set, host, std::move(tables), host.make_menu_host());
    // Only the name and the version are filled in; the other fields keep their defaults. The
    // record serves `create_default` alone, so it is moved into add_creation and not used
    // afterwards.
    menu::AboutRecord about;
    about.name = std::move(app_name);
    about.version = std::move(app_version);
    add_creation(menus, std::move(about));
    add_insertions(menus);
    add_children(menus);
    add_placement(menus);
    add_item_texts(menus);
    add_item_properties(menus);
    return set;
}

}  // namespace brelq::commands
