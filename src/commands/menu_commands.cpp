// The "menu" command set. Every command finds its resources in the calling
// web view's table on the task runtime, then asks the main thread to do the
// rest through the menu host (host/menu); its typed answers become the
// page's JSON here.
#include <algorithm>
#include <functional>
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
    std::vector<MenuItemPayload> items;
};

}  // namespace
}  // namespace brelq::commands

namespace brelq::bridge {
template <>
struct ArgumentReader<commands::PayloadList> {
    static constexpr std::span<const std::string_view> kReasons =
        ArgumentReader<commands::MenuItemPayload>::kReasons;
    static constexpr std::string_view kForm =
        "array of item payloads: [rid, kind], {\"item\", \"text\"?}, or a check, submenu, icon or "
        "plain item object";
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
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::Runs;
using menu::kHoldsItself;
using menu::kNotAChild;
using menu::kWindowNotFound;
using menu::MenuHost;
using menu::NodePtr;

constexpr const char* kUnexpectedKind = "unexpected menu item kind";

// How the answers look.
constexpr const char* kPair = "[rid, menu id] (u32, string)";
constexpr const char* kReference = "[rid, menu id, kind]";
constexpr const char* kNull = "null";

CommandResult failed(std::string message) {
    return bridge::command_error(std::move(message));
}

struct Context {
    shell::HostLane lane;
    std::shared_ptr<ResourceTables> tables;
    std::shared_ptr<MenuHost> host;
};

// The node `rid` names in the caller's table as `kind`.
Expected<NodePtr> node_named(const Context& c, const CommandCall& call, ResourceId rid,
                             MenuKind kind) {
    return node_in(*c.tables->webview(call.webview_label), rid, kind);
}

// Runs `task` on the main thread and answers its JSON.
CommandResult on_main_thread(const Context& c,
                             std::function<Expected<nlohmann::json>(MenuHost&)> task) {
    auto answer = c.lane.ask<nlohmann::json>(
        [host = c.host, task = std::move(task)](shell::Desktop&) { return task(*host); });
    if (!answer)
        return failed(std::move(answer).error());
    return bridge::json_result(*answer);
}

using Work = std::function<Expected<nlohmann::json>(MenuHost&, const NodePtr&)>;

// Runs `work` on the main thread with the node `rid` names, when the command
// accepts `kind`.
CommandResult on_node(const Context& c, const CommandCall& call, ResourceId rid, MenuKind kind,
                      bool accepted, Work work) {
    if (!accepted)
        return failed(kUnexpectedKind);
    auto node = node_named(c, call, rid, kind);
    if (!node)
        return failed(std::move(node).error());
    return on_main_thread(
        c, [node = *node, work = std::move(work)](MenuHost& host) { return work(host, node); });
}

// The status of a host request as an answer: null, or its failure.
Expected<nlohmann::json> null_unless(Status<> status) {
    if (!status)
        return unexpected(std::move(status).error());
    return nlohmann::json(nullptr);
}

bool one_of(MenuKind kind, std::initializer_list<MenuKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The window a command names, the caller's own when it names none.
std::string window_label(const CommandCall& call, const std::optional<std::string>& label) {
    return label && !label->empty() ? *label : call.window_label;
}

void add_creation(bridge::CommandSet& set, const Context& c, menu::AboutRecord app_about) {
    set.add("new",
            Args<MenuKind, std::optional<NewOptions>, std::optional<std::string>>{"kind", "options",
                                                                                  "handler"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, MenuKind kind, std::optional<NewOptions> options,
                const std::optional<std::string>& handler) -> CommandResult {
                std::optional<std::uint32_t> callback;
                if (handler) {
                    auto id = bridge::parse_channel_id(*handler);
                    if (!id)
                        return failed("invalid args `handler` for command `new`: " + id.error());
                    callback = *id;
                }
                auto table = c.tables->webview(call.webview_label);
                return on_main_thread(c,
                                      [table, route = call.channels, kind, callback,
                                       options = options.value_or(NewOptions{})](
                                          MenuHost& host) -> Expected<nlohmann::json> {
                                          menu::NewItem item = new_item(kind, options, *table);
                                          item.handler = callback;
                                          auto made =
                                              host.create(item, registration_in(table, route));
                                          if (!made)
                                              return unexpected(std::move(made).error());
                                          return pair_json(*made);
                                      });
            })
        .answers(std::string(kPair) + " of the new menu or item, in the calling web view's table")
        .fails_with({"invalid args `handler` for command `new`: invalid channel string",
                     "invalid args `handler` for command `new`: invalid channel ID",
                     kInvalidResourceId, kHoldsItself, kInvalidAccelerator, kImageIsPath,
                     kImageIsBytes});

    set.add("create_default", Runs::on_task_runtime,
            [c, app_about](const CommandCall& call) -> CommandResult {
                auto table = c.tables->webview(call.webview_label);
                return on_main_thread(c,
                                      [table, app_about, route = call.channels](
                                          MenuHost& host) -> Expected<nlohmann::json> {
                                          auto made = host.create(menu::default_menu(app_about),
                                                                  registration_in(table, route));
                                          if (!made)
                                              return unexpected(std::move(made).error());
                                          return pair_json(*made);
                                      });
            })
        .answers(std::string(kPair) +
                 " of a new menu: Edit, Window (\"__quarn_window_menu__\") and Help "
                 "(\"__quarn_help_menu__\") submenus");
}

// Builds `items` into the menu `rid` names, from `at` on (its end without
// one): append, prepend and insert.
CommandResult add_items(const Context& c, const CommandCall& call, ResourceId rid, MenuKind kind,
                        PayloadList items, std::optional<std::size_t> at) {
    auto table = c.tables->webview(call.webview_label);
    return on_node(
        c, call, rid, kind, is_container(kind),
        [table, route = call.channels, at, items = std::move(items)](
            MenuHost& host, const NodePtr& menu) -> Expected<nlohmann::json> {
            std::vector<menu::ItemSpec> specs;
            for (const MenuItemPayload& payload : items.items)
                specs.push_back(item_spec(payload, *table));
            return null_unless(host.insert_items(menu, specs, at, registration_in(table, route)));
        });
}

// Adding children: append, prepend and insert.
void add_insertions(bridge::CommandSet& set, const Context& c) {
    const auto declare = [](bridge::CommandDeclaration& added) {
        added.answers(kNull).fails_with({kUnexpectedKind, kInvalidResourceId, kHoldsItself,
                                         kInvalidAccelerator, kImageIsPath, kImageIsBytes});
    };
    struct End {
        const char* name;
        std::optional<std::size_t> at;
    };
    for (const End end : {End{"append", std::nullopt}, End{"prepend", 0}})
        declare(set.add(end.name, Args<ResourceId, MenuKind, PayloadList>{"rid", "kind", "items"},
                        Runs::on_task_runtime,
                        [c, at = end.at](const CommandCall& call, ResourceId rid, MenuKind kind,
                                         PayloadList items) -> CommandResult {
                            return add_items(c, call, rid, kind, std::move(items), at);
                        }));
    declare(set.add(
        "insert",
        Args<ResourceId, MenuKind, PayloadList, std::uint32_t>{"rid", "kind", "items", "position"},
        Runs::on_task_runtime,
        [c](const CommandCall& call, ResourceId rid, MenuKind kind, PayloadList items,
            std::uint32_t position) -> CommandResult {
            return add_items(c, call, rid, kind, std::move(items), position);
        }));
}

// What a menu holds: removing, listing and finding children.
void add_children(bridge::CommandSet& set, const Context& c) {
    set.add("remove", Args<ResourceId, MenuKind, ItemRef>{"rid", "kind", "item"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                ItemRef item) -> CommandResult {
                if (!is_container(kind))
                    return failed(kUnexpectedKind);
                auto child = node_named(c, call, item.rid, item.kind);
                if (!child)
                    return failed(std::move(child).error());
                return on_node(c, call, rid, kind, true,
                               [child = *child](MenuHost& host, const NodePtr& menu) {
                                   return null_unless(host.remove(*menu, child));
                               });
            })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId, kNotAChild});
    set.add("remove_at", Args<ResourceId, MenuKind, std::uint32_t>{"rid", "kind", "position"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::uint32_t position) -> CommandResult {
                return on_node(
                    c, call, rid, kind, is_container(kind),
                    [position](MenuHost& host, const NodePtr& menu) -> Expected<nlohmann::json> {
                        return reference_json(host.remove_at(*menu, position));
                    });
            })
        .answers(std::string(kReference) + " of the removed child, or null past the end")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("items", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(c, call, rid, kind, is_container(kind),
                               [](MenuHost& host, const NodePtr& menu) -> Expected<nlohmann::json> {
                                   nlohmann::json all = nlohmann::json::array();
                                   for (const menu::ItemInfo& child : host.items(*menu))
                                       all.push_back(reference_json(child));
                                   return all;
                               });
            })
        .answers("an array of " + std::string(kReference) + ", one per child, in order")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("get", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "id"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::string id) -> CommandResult {
                return on_node(
                    c, call, rid, kind, is_container(kind),
                    [id](MenuHost& host, const NodePtr& menu) -> Expected<nlohmann::json> {
                        return reference_json(host.find_child(*menu, id));
                    });
            })
        .answers(std::string(kReference) + " of the child with that id, or null")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
}

void add_placement(bridge::CommandSet& set, const Context& c) {
    set.add("popup",
            Args<ResourceId, MenuKind, std::optional<std::string>, std::optional<Position>>{
                "rid", "kind", "window", "at"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::optional<std::string> window, std::optional<Position> at) -> CommandResult {
                std::optional<menu::PopupAt> where;
                if (at)
                    where = popup_at(*at);
                return on_node(c, call, rid, kind, is_container(kind),
                               [label = window_label(call, window), where](MenuHost& host,
                                                                           const NodePtr& menu) {
                                   return null_unless(host.popup(menu, label, where));
                               });
            })
        .answers("null; the menu pops up over the window, at `at` or at the pointer")
        .fails_with({kUnexpectedKind, kInvalidResourceId, kWindowNotFound});
    set.add("set_as_window_menu", Args<ResourceId, std::optional<std::string>>{"rid", "window"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid,
                std::optional<std::string> window) -> CommandResult {
                return on_node(
                    c, call, rid, MenuKind::Menu, true,
                    [label = window_label(call, window)](
                        MenuHost& host, const NodePtr& menu) -> Expected<nlohmann::json> {
                        auto previous = host.set_window_menu(menu, label);
                        if (!previous)
                            return unexpected(std::move(previous).error());
                        return pair_json(*previous);
                    });
            })
        .answers(std::string(kPair) + " of the window's previous menu, or null")
        .fails_with({kInvalidResourceId, kWindowNotFound});
    // GTK has no application-wide menu bar of its own: the application menu
    // is the menu bar of every window without a window menu.
    set.add("set_as_app_menu", Args<ResourceId>{"rid"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                return on_node(c, call, rid, MenuKind::Menu, true,
                               [](MenuHost& host, const NodePtr& menu) -> Expected<nlohmann::json> {
                                   return pair_json(host.exchange_app_menu(menu));
                               });
            })
        .answers(std::string(kPair) + " of the application menu it replaces, or null")
        .fails_with({kInvalidResourceId});
    for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"})
        set.add(name, Args<ResourceId>{"rid"}, Runs::on_task_runtime,
                [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                    return on_node(c, call, rid, MenuKind::Submenu, true,
                                   [](MenuHost&, const NodePtr&) -> Expected<nlohmann::json> {
                                       return nlohmann::json(nullptr);
                                   });
                })
            .answers("null; no effect on Linux")
            .fails_with({kInvalidResourceId});
}

// The text and state of every item.
void add_item_texts(bridge::CommandSet& set, const Context& c) {
    using enum MenuKind;
    set.add("text", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(c, call, rid, kind,
                               one_of(kind, {Submenu, MenuItem, Predefined, Check, Icon}),
                               [](MenuHost& host, const NodePtr& n) -> Expected<nlohmann::json> {
                                   return nlohmann::json(host.text(*n));
                               });
            })
        .answers("the item's text (string)")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("set_text", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "text"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::string text) -> CommandResult {
                return on_node(
                    c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Predefined, Check, Icon}),
                    [text](MenuHost& host, const NodePtr& n) -> Expected<nlohmann::json> {
                        host.set_text(*n, text);
                        return nlohmann::json(nullptr);
                    });
            })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("is_enabled", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Check, Icon}),
                               [](MenuHost& host, const NodePtr& n) -> Expected<nlohmann::json> {
                                   return nlohmann::json(host.is_enabled(*n));
                               });
            })
        .answers("boolean")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("set_enabled", Args<ResourceId, MenuKind, bool>{"rid", "kind", "enabled"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                bool enabled) -> CommandResult {
                return on_node(
                    c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Check, Icon}),
                    [enabled](MenuHost& host, const NodePtr& n) -> Expected<nlohmann::json> {
                        host.set_enabled(*n, enabled);
                        return nlohmann::json(nullptr);
                    });
            })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId});
}

// The properties of some kinds only.
void add_item_properties(bridge::CommandSet& set, const Context& c) {
    using enum MenuKind;
    set.add("set_accelerator",
            Args<ResourceId, MenuKind, std::optional<std::string>>{"rid", "kind", "accelerator"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::optional<std::string> accelerator) -> CommandResult {
                // The kind and the id are checked before the text is read.
                return on_node(c, call, rid, kind, one_of(kind, {MenuItem, Check, Icon}),
                               [accelerator](MenuHost& host, const NodePtr& n) {
                                   return null_unless(host.set_accelerator(*n, accelerator));
                               });
            })
        .answers("null; the shortcut is set, or cleared by null")
        .fails_with({kUnexpectedKind, kInvalidResourceId, kInvalidAccelerator});
    set.add("is_checked", Args<ResourceId>{"rid"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                return on_node(c, call, rid, Check, true,
                               [](MenuHost& host, const NodePtr& n) -> Expected<nlohmann::json> {
                                   return nlohmann::json(host.is_checked(*n));
                               });
            })
        .answers("boolean")
        .fails_with({kInvalidResourceId});
    set.add("set_checked", Args<ResourceId, bool>{"rid", "checked"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, bool checked) -> CommandResult {
                return on_node(
                    c, call, rid, Check, true,
                    [checked](MenuHost& host, const NodePtr& n) -> Expected<nlohmann::json> {
                        host.set_checked(*n, checked);
                        return nlohmann::json(nullptr);
                    });
            })
        .answers(kNull)
        .fails_with({kInvalidResourceId});
    set.add("set_icon", Args<ResourceId, std::optional<MenuIcon>>{"rid", "icon"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid,
                std::optional<MenuIcon> icon) -> CommandResult {
                auto table = c.tables->webview(call.webview_label);
                return on_node(
                    c, call, rid, Icon, true,
                    [table, icon](MenuHost& host, const NodePtr& n) -> Expected<nlohmann::json> {
                        // An icon that cannot be read clears the one shown.
                        auto pixels = icon_pixels(icon, *table);
                        host.set_icon(*n, pixels ? *pixels : std::nullopt);
                        if (!pixels)
                            return unexpected(std::move(pixels).error());
                        return nlohmann::json(nullptr);
                    });
            })
        .answers("null; the icon is set, or cleared by null")
        .fails_with({kInvalidResourceId, kImageIsPath, kImageIsBytes});
}

}  // namespace

bridge::CommandSet menu_command_set(shell::HostLane host, std::shared_ptr<ResourceTables> tables,
                                    std::string app_name, std::string app_version) {
    bridge::CommandSet set{"menu", {}};
    Context c{host, std::move(tables), host.make_menu_host()};
    menu::AboutRecord about;
    about.name = std::move(app_name);
    about.version = std::move(app_version);
    add_creation(set, c, std::move(about));
    add_insertions(set, c);
    add_children(set, c);
    add_placement(set, c);
    add_item_texts(set, c);
    add_item_properties(set, c);
    return set;
}

}  // namespace brelq::commands
