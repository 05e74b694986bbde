// The "menu" command set. Every command finds its resources in the calling
// web view's table on the task runtime, then asks the main thread to do the
// rest on the menu trees of menu_host.h; a change rebuilds the menus shown.
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "bridge/channel.h"
#include "commands/command_sets.h"
#include "commands/image.h"
#include "commands/menu_arguments.h"
#include "commands/menu_host.h"
#include "commands/menu_values.h"
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "host/shell/shell.h"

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

constexpr const char* kUnexpectedKind = "unexpected menu item kind";
constexpr const char* kWindowNotFound = "window not found";
constexpr const char* kNotAChild = "This menu item is not a child of this `Menu` or `Submenu`";
constexpr const char* kHoldsItself = "a menu cannot hold itself";

// How the answers look, and what building items from payloads can fail with.
constexpr const char* kPair = "[rid, menu id] (u32, string)";
constexpr const char* kReference = "[rid, menu id, kind]";
constexpr const char* kNull = "null";

CommandResult failed(std::string message) {
    return bridge::command_error(std::move(message));
}

// --- building nodes, on the main thread ---

// Builds nodes as one step: what it makes is numbered in the caller's table,
// and its handlers are set, only at commit(); rollback() undoes the
// adoptions of a build that failed half way, so a failure leaves the table
// and every existing menu as they were.
struct Builder {
    std::shared_ptr<MenuHost> host;
    ResourceTable& table;
    bridge::ChannelRoute route;

    std::vector<NodePtr> made{};
    std::vector<std::pair<NodePtr, NodePtr>> adopted{};  // (parent, child), in order
    std::vector<std::pair<NodePtr, std::uint32_t>> handlers{};

    NodePtr make(MenuKind kind, const std::optional<std::string>& id) {
        auto node = std::make_shared<MenuNode>(kind, id ? *id : menu_ids().next(), host);
        made.push_back(node);
        return node;
    }

    void handler(const NodePtr& node, const std::optional<std::uint32_t>& callback) {
        if (callback)
            handlers.emplace_back(node, *callback);
    }

    void commit() {
        for (const NodePtr& node : made)
            node->rid = table.add(node);
        for (const auto& [node, callback] : handlers)
            host->set_handler(*node, bridge::Channel(callback, route));
        made.clear();
        adopted.clear();
        handlers.clear();
    }

    void rollback() {
        for (auto it = adopted.rbegin(); it != adopted.rend(); ++it) {
            const NodePtr& parent = it->first;
            const NodePtr& child = it->second;
            auto& children = parent->children;
            if (auto at = std::find(children.rbegin(), children.rend(), child);
                at != children.rend())
                children.erase(std::next(at).base());
            auto& parents = child->parents;
            if (auto at = std::find_if(parents.rbegin(), parents.rend(),
                                       [&](const auto& p) { return p.lock() == parent; });
                at != parents.rend())
                parents.erase(std::next(at).base());
        }
        made.clear();
        adopted.clear();
        handlers.clear();
    }

    Status<> set_accelerator(MenuNode& node, const std::optional<std::string>& text) {
        if (!text) {
            node.accelerator.reset();
            return ok();
        }
        auto parsed = menu::parse_accelerator(*text);
        if (!parsed)
            return unexpected(std::move(parsed).error());
        node.accelerator = std::move(*parsed);
        return ok();
    }

    Status<> set_icon(MenuNode& node, const std::optional<MenuIcon>& icon) {
        node.icon.reset();
        if (!icon)
            return ok();
        if (const auto* image = std::get_if<JsImage>(&*icon)) {
            auto resolved = image_from_js(*image, table);
            if (!resolved)
                return unexpected(std::move(resolved).error());
            node.icon = *resolved;
        }
        return ok();
    }

    Status<> set_about(MenuNode& node, std::optional<AboutMetadata> about) {
        node.about = std::move(about);
        if (node.about && node.about->icon) {
            auto logo = image_from_js(*node.about->icon, table);
            if (!logo)
                return unexpected(std::move(logo).error());
            node.about_logo = *logo;
        }
        return ok();
    }

    // Whether `node` is `target` or holds it at any depth.
    static bool reaches(const MenuNode& node, const MenuNode& target) {
        if (&node == &target)
            return true;
        return std::ranges::any_of(node.children,
                                   [&target](const NodePtr& c) { return reaches(*c, target); });
    }

    void adopt(const NodePtr& parent, const NodePtr& child, std::size_t position) {
        position = std::min(position, parent->children.size());
        parent->children.insert(parent->children.begin() + std::ptrdiff_t(position), child);
        child->parents.push_back(parent);
        adopted.emplace_back(parent, child);
    }

    Expected<NodePtr> from_payload(const MenuItemPayload& payload) {
        return std::visit([this](const auto& form) { return build(form); }, payload.form);
    }

    Expected<NodePtr> build(const ItemRef& ref) {
        auto node = table.get_as<MenuNode>(ref.rid);
        if (!node || (*node)->menu_kind() != ref.kind)
            return unexpected(invalid_resource_id(ref.rid));
        return *node;
    }
    Expected<NodePtr> build(const PredefinedPayload& p) {
        NodePtr node = make(MenuKind::Predefined, std::nullopt);
        node->predefined = p.item;
        node->text =
            p.text ? *p.text : std::string(predefined_item_default_text(p.item).value_or(""));
        if (auto about = set_about(*node, p.about); !about)
            return unexpected(std::move(about).error());
        return node;
    }
    Expected<NodePtr> build(const CheckPayload& p) {
        NodePtr node = make(MenuKind::Check, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        node->checked = p.checked;
        if (auto a = set_accelerator(*node, p.accelerator); !a)
            return unexpected(std::move(a).error());
        handler(node, p.handler);
        return node;
    }
    Expected<NodePtr> build(const SubmenuPayload& p) {
        NodePtr node = make(MenuKind::Submenu, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        if (auto i = set_icon(*node, p.icon); !i)
            return unexpected(std::move(i).error());
        if (auto added = add_all(node, p.items, 0); !added)
            return unexpected(std::move(added).error());
        return node;
    }
    Expected<NodePtr> build(const IconPayload& p) {
        NodePtr node = make(MenuKind::Icon, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        if (auto i = set_icon(*node, p.icon); !i)
            return unexpected(std::move(i).error());
        if (auto a = set_accelerator(*node, p.accelerator); !a)
            return unexpected(std::move(a).error());
        handler(node, p.handler);
        return node;
    }
    Expected<NodePtr> build(const PlainPayload& p) {
        NodePtr node = make(MenuKind::MenuItem, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        if (auto a = set_accelerator(*node, p.accelerator); !a)
            return unexpected(std::move(a).error());
        handler(node, p.handler);
        return node;
    }

    // Builds the payloads and puts them into `parent` from `position` on, in
    // their order.
    Status<> add_all(const NodePtr& parent, const std::vector<MenuItemPayload>& items,
                     std::size_t position) {
        for (const MenuItemPayload& payload : items) {
            auto child = from_payload(payload);
            if (!child)
                return unexpected(std::move(child).error());
            // A menu shown inside itself would never end.
            if (reaches(**child, *parent))
                return unexpected(std::string(kHoldsItself));
            adopt(parent, *child, position++);
        }
        return ok();
    }

    Expected<NodePtr> create(MenuKind kind, NewOptions o) {
        NodePtr node = make(kind, o.id);
        node->text = o.text.value_or("");
        node->enabled = o.enabled.value_or(true);
        node->checked = o.checked.value_or(false);
        if (kind == MenuKind::Predefined) {
            node->predefined = o.item.value_or(PredefinedItem::Separator);
            if (!o.text)
                node->text =
                    std::string(predefined_item_default_text(node->predefined).value_or(""));
            if (auto about = set_about(*node, std::move(o.about)); !about)
                return unexpected(std::move(about).error());
        }
        if (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon)
            if (auto a = set_accelerator(*node, o.accelerator); !a)
                return unexpected(std::move(a).error());
        if (kind == MenuKind::Icon || kind == MenuKind::Submenu)
            if (auto i = set_icon(*node, o.icon); !i)
                return unexpected(std::move(i).error());
        if (is_container(kind) && o.items)
            if (auto added = add_all(node, *o.items, 0); !added)
                return unexpected(std::move(added).error());
        return node;
    }
};

// --- the commands ---

struct Context {
    shell::Shell& shell;
    std::shared_ptr<ResourceTables> tables;
    std::shared_ptr<MenuHost> host;
};

// The node `rid` names in the caller's table as `kind`.
Expected<NodePtr> node_named(const Context& c, const CommandCall& call, ResourceId rid,
                             MenuKind kind) {
    auto node = c.tables->webview(call.webview_label)->get_as<MenuNode>(rid);
    if (!node || (*node)->menu_kind() != kind)
        return unexpected(invalid_resource_id(rid));
    return *node;
}

using Work = std::function<Expected<nlohmann::json>(MenuHost&, MenuNode&)>;

// Whether a command changes what menus show.
enum class Effect { reads, changes };

// Runs `work` on the main thread with the node; after a change, every view
// is rebuilt (a read leaves them alone, so an open menu stays open).
CommandResult on_node(const Context& c, const CommandCall& call, ResourceId rid, MenuKind kind,
                      bool accepted, Work work, Effect effect = Effect::changes) {
    if (!accepted)
        return failed(kUnexpectedKind);
    auto node = node_named(c, call, rid, kind);
    if (!node)
        return failed(std::move(node).error());
    auto answer = c.shell.ask<nlohmann::json>([host = c.host, node = *node, work = std::move(work),
                                               effect](shell::Shell&) -> Expected<nlohmann::json> {
        auto result = work(*host, *node);
        if (effect == Effect::changes)
            host->refresh();
        return result;
    });
    if (!answer)
        return failed(std::move(answer).error());
    return bridge::json_result(*answer);
}

bool one_of(MenuKind kind, std::initializer_list<MenuKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

window::WindowRecord* window_named(shell::Shell& s, const CommandCall& call,
                                   const std::optional<std::string>& label) {
    return s.windows().find_by_label(label && !label->empty() ? *label : call.window_label);
}

nlohmann::json pair_of(const MenuNode& node) {
    return nlohmann::json::array({node.rid, node.id()});
}

void add_creation(bridge::CommandSet& set, const Context& c, AboutMetadata app_about) {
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
                auto answer = c.shell.ask<nlohmann::json>(
                    [c, table, route = call.channels, kind, callback,
                     options = options.value_or(NewOptions{})](
                        shell::Shell&) mutable -> Expected<nlohmann::json> {
                        Builder builder{c.host, *table, route};
                        auto node = builder.create(kind, std::move(options));
                        if (!node) {
                            builder.rollback();
                            return unexpected(std::move(node).error());
                        }
                        builder.handler(*node, callback);
                        builder.commit();
                        return pair_of(**node);
                    });
                if (!answer)
                    return failed(std::move(answer).error());
                return bridge::json_result(*answer);
            })
        .answers(std::string(kPair) + " of the new menu or item, in the calling web view's table")
        .fails_with({"invalid args `handler` for command `new`: invalid channel string",
                     "invalid args `handler` for command `new`: invalid channel ID",
                     kInvalidResourceId, kHoldsItself, kInvalidAccelerator, kImageIsPath,
                     kImageIsBytes});

    set.add("create_default", Runs::on_task_runtime,
            [c, app_about](const CommandCall& call) -> CommandResult {
                auto table = c.tables->webview(call.webview_label);
                auto answer =
                    c.shell.ask<nlohmann::json>([c, table, app_about, route = call.channels](
                                                    shell::Shell&) -> Expected<nlohmann::json> {
                        Builder b{c.host, *table, route};
                        auto predefined = [](PredefinedItem item) {
                            return MenuItemPayload{PredefinedPayload{item, std::nullopt, {}}};
                        };
                        NewOptions o;
                        o.items = std::vector<MenuItemPayload>{
                            {SubmenuPayload{
                                std::nullopt,
                                "Edit",
                                std::nullopt,
                                {predefined(PredefinedItem::Undo), predefined(PredefinedItem::Redo),
                                 predefined(PredefinedItem::Separator),
                                 predefined(PredefinedItem::Cut), predefined(PredefinedItem::Copy),
                                 predefined(PredefinedItem::Paste),
                                 predefined(PredefinedItem::SelectAll)},
                                std::nullopt}},
                            {SubmenuPayload{std::string("__quarn_window_menu__"),
                                            "Window",
                                            std::nullopt,
                                            {predefined(PredefinedItem::Minimize),
                                             predefined(PredefinedItem::Maximize),
                                             predefined(PredefinedItem::CloseWindow)},
                                            std::nullopt}},
                            {SubmenuPayload{std::string("__quarn_help_menu__"),
                                            "Help",
                                            std::nullopt,
                                            {MenuItemPayload{PredefinedPayload{
                                                PredefinedItem::About, std::nullopt, app_about}}},
                                            std::nullopt}},
                        };
                        auto node = b.create(MenuKind::Menu, std::move(o));
                        if (!node) {
                            b.rollback();
                            return unexpected(std::move(node).error());
                        }
                        b.commit();
                        return pair_of(**node);
                    });
                if (!answer)
                    return failed(std::move(answer).error());
                return bridge::json_result(*answer);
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
    return on_node(c, call, rid, kind, is_container(kind),
                   [c, table, route = call.channels, at, items = std::move(items)](
                       MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                       Builder b{c.host, *table, route};
                       if (auto s = b.add_all(menu.shared_from_this(), items.items,
                                              at.value_or(menu.children.size()));
                           !s) {
                           b.rollback();
                           return unexpected(std::move(s).error());
                       }
                       b.commit();
                       return nlohmann::json(nullptr);
                   });
}

void add_children(bridge::CommandSet& set, const Context& c) {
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
    set.add("remove", Args<ResourceId, MenuKind, ItemRef>{"rid", "kind", "item"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                ItemRef item) -> CommandResult {
                if (!is_container(kind))
                    return failed(kUnexpectedKind);
                auto child = node_named(c, call, item.rid, item.kind);
                if (!child)
                    return failed(std::move(child).error());
                return on_node(
                    c, call, rid, kind, true,
                    [child = *child](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                        auto it = std::find(menu.children.begin(), menu.children.end(), child);
                        if (it == menu.children.end())
                            return unexpected(std::string(kNotAChild));
                        menu.children.erase(it);
                        std::erase_if(child->parents,
                                      [&menu](const auto& w) { return w.lock().get() == &menu; });
                        return nlohmann::json(nullptr);
                    });
            })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId, kNotAChild});
    set.add("remove_at", Args<ResourceId, MenuKind, std::uint32_t>{"rid", "kind", "position"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::uint32_t position) -> CommandResult {
                return on_node(c, call, rid, kind, is_container(kind),
                               [position](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                                   if (position >= menu.children.size())
                                       return nlohmann::json(nullptr);
                                   NodePtr child = menu.children[position];
                                   menu.children.erase(menu.children.begin() + position);
                                   std::erase_if(child->parents, [&menu](const auto& w) {
                                       return w.lock().get() == &menu;
                                   });
                                   return child->reference();
                               });
            })
        .answers(std::string(kReference) + " of the removed child, or null past the end")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("items", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(
                    c, call, rid, kind, is_container(kind),
                    [](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                        nlohmann::json all = nlohmann::json::array();
                        for (const NodePtr& child : menu.children)
                            all.push_back(child->reference());
                        return all;
                    },
                    Effect::reads);
            })
        .answers("an array of " + std::string(kReference) + ", one per child, in order")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("get", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "id"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::string id) -> CommandResult {
                return on_node(
                    c, call, rid, kind, is_container(kind),
                    [id](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                        for (const NodePtr& child : menu.children)
                            if (child->id() == id)
                                return child->reference();
                        return nlohmann::json(nullptr);
                    },
                    Effect::reads);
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
                return on_node(
                    c, call, rid, kind, is_container(kind),
                    [&c, call, window, at](MenuHost& host,
                                           MenuNode& menu) -> Expected<nlohmann::json> {
                        window::WindowRecord* r = window_named(c.shell, call, window);
                        if (!r)
                            return unexpected(std::string(kWindowNotFound));
                        host.popup(menu.shared_from_this(), *r, at);
                        return nlohmann::json(nullptr);
                    },
                    Effect::reads);
            })
        .answers("null; the menu pops up over the window, at `at` or at the pointer")
        .fails_with({kUnexpectedKind, kInvalidResourceId, kWindowNotFound});
    set.add("set_as_window_menu", Args<ResourceId, std::optional<std::string>>{"rid", "window"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid,
                std::optional<std::string> window) -> CommandResult {
                return on_node(
                    c, call, rid, MenuKind::Menu, true,
                    [&c, call, window](MenuHost& host, MenuNode& menu) -> Expected<nlohmann::json> {
                        window::WindowRecord* r = window_named(c.shell, call, window);
                        if (!r)
                            return unexpected(std::string(kWindowNotFound));
                        NodePtr previous = host.set_window_menu(menu.shared_from_this(), *r);
                        return previous ? pair_of(*previous) : nlohmann::json(nullptr);
                    },
                    Effect::reads);
            })
        .answers(std::string(kPair) + " of the window's previous menu, or null")
        .fails_with({kInvalidResourceId, kWindowNotFound});
    // GTK has no application-wide menu bar of its own: the application menu
    // is the menu bar of every window without a window menu.
    set.add("set_as_app_menu", Args<ResourceId>{"rid"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                return on_node(
                    c, call, rid, MenuKind::Menu, true,
                    [](MenuHost& host, MenuNode& menu) -> Expected<nlohmann::json> {
                        NodePtr previous = host.exchange_app_menu(menu.shared_from_this());
                        return previous ? pair_of(*previous) : nlohmann::json(nullptr);
                    },
                    Effect::reads);
            })
        .answers(std::string(kPair) + " of the application menu it replaces, or null")
        .fails_with({kInvalidResourceId});
    for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"})
        set.add(name, Args<ResourceId>{"rid"}, Runs::on_task_runtime,
                [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                    return on_node(
                        c, call, rid, MenuKind::Submenu, true,
                        [](MenuHost&, MenuNode&) -> Expected<nlohmann::json> {
                            return nlohmann::json(nullptr);
                        },
                        Effect::reads);
                })
            .answers("null; no effect on Linux")
            .fails_with({kInvalidResourceId});
}

void add_properties(bridge::CommandSet& set, const Context& c) {
    using enum MenuKind;
    set.add("text", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(
                    c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Predefined, Check, Icon}),
                    [](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                        return nlohmann::json(n.text);
                    },
                    Effect::reads);
            })
        .answers("the item's text (string)")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("set_text", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "text"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::string text) -> CommandResult {
                return on_node(c, call, rid, kind,
                               one_of(kind, {Submenu, MenuItem, Predefined, Check, Icon}),
                               [text](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   n.text = text;
                                   return nlohmann::json(nullptr);
                               });
            })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("is_enabled", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(
                    c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Check, Icon}),
                    [](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                        return nlohmann::json(n.enabled);
                    },
                    Effect::reads);
            })
        .answers("boolean")
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("set_enabled", Args<ResourceId, MenuKind, bool>{"rid", "kind", "enabled"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                bool enabled) -> CommandResult {
                return on_node(c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Check, Icon}),
                               [enabled](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   n.enabled = enabled;
                                   return nlohmann::json(nullptr);
                               });
            })
        .answers(kNull)
        .fails_with({kUnexpectedKind, kInvalidResourceId});
    set.add("set_accelerator",
            Args<ResourceId, MenuKind, std::optional<std::string>>{"rid", "kind", "accelerator"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::optional<std::string> accelerator) -> CommandResult {
                // The kind and the id are checked before the text is read.
                return on_node(c, call, rid, kind, one_of(kind, {MenuItem, Check, Icon}),
                               [accelerator](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   if (!accelerator) {
                                       n.accelerator.reset();
                                       return nlohmann::json(nullptr);
                                   }
                                   auto parsed = menu::parse_accelerator(*accelerator);
                                   if (!parsed)
                                       return unexpected(std::move(parsed).error());
                                   n.accelerator = std::move(*parsed);
                                   return nlohmann::json(nullptr);
                               });
            })
        .answers("null; the shortcut is set, or cleared by null")
        .fails_with({kUnexpectedKind, kInvalidResourceId, kInvalidAccelerator});
    set.add("is_checked", Args<ResourceId>{"rid"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                return on_node(
                    c, call, rid, Check, true,
                    [](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                        return nlohmann::json(n.checked);
                    },
                    Effect::reads);
            })
        .answers("boolean")
        .fails_with({kInvalidResourceId});
    set.add("set_checked", Args<ResourceId, bool>{"rid", "checked"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, bool checked) -> CommandResult {
                return on_node(c, call, rid, Check, true,
                               [checked](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   n.checked = checked;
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
                return on_node(c, call, rid, Icon, true,
                               [c, table, icon, route = call.channels](
                                   MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   Builder b{c.host, *table, route};
                                   if (auto s = b.set_icon(n, icon); !s)
                                       return unexpected(std::move(s).error());
                                   return nlohmann::json(nullptr);
                               });
            })
        .answers("null; the icon is set, or cleared by null")
        .fails_with({kInvalidResourceId, kImageIsPath, kImageIsBytes});
}

}  // namespace

bridge::CommandSet menu_command_set(shell::Shell& shell, std::shared_ptr<ResourceTables> tables,
                                    std::string app_name, std::string app_version) {
    bridge::CommandSet set{"menu", {}};
    Context c{shell, std::move(tables), MenuHost::create(shell)};
    AboutMetadata about;
    about.name = std::move(app_name);
    about.version = std::move(app_version);
    add_creation(set, c, std::move(about));
    add_children(set, c);
    add_placement(set, c);
    add_properties(set, c);
    return set;
}

}  // namespace brelq::commands
