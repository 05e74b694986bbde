// Command declarations of the menu set. A command names its menu or item by
// the `rid` argument (a resource id in the calling web view's table) and,
// for most, the `kind` it expects there; some take no node at all.
//
//   node        reads `rid` and `kind`; a kind the command does not accept is
//               refused ("unexpected menu item kind") before anything else.
//   fixed_node  reads `rid` only; the node must be of the given kind.
//   plain       no node: the work runs with the menu host alone.
//
// On the task runtime, the arguments that name something are resolved first
// (MenuArgument: an item reference becomes its node, a handler its channel
// id), then `rid` in the caller's table ("The resource id {} is invalid."
// when it names no node of that kind). The work then runs on the main thread
// with the menu host and the node, optionally the caller (MenuCaller), and
// the arguments; the call waits for its answer:
//   work(menu::MenuHost&, const menu::NodePtr&, [const MenuCaller&,] args...)
// gives Expected<json>, Status<> or void (answered null), or a value that
// converts to JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/channel.h"
#include "bridge/command_set.h"
#include "commands/menu_arguments.h"
#include "commands/menu_items.h"
#include "commands/resource_table.h"
#include "host/menu/menu_host.h"
#include "host/menu/menu_values.h"
#include "host/shell/host_lane.h"

namespace brelq::commands {

inline constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";

// The `handler` argument of `new`: the text of a channel, read as a string.
struct MenuHandler {
    std::optional<std::string> text;
};

}  // namespace brelq::commands

namespace brelq::bridge {
// Read as an optional string; its channel id is taken when it is resolved.
template <>
struct DeclaredArgument<commands::MenuHandler> {
    static constexpr Presence kPresence = Presence::optional;
    static constexpr std::string_view kForm = ArgumentReader<std::string>::kForm;
    static constexpr std::span<const std::string_view> reasons() { return {}; }
    static Expected<commands::MenuHandler> read(const CommandArgs& args, std::string_view key) {
        auto text = args.optional<std::string>(key);
        if (!text)
            return unexpected(std::move(text).error());
        return commands::MenuHandler{std::move(*text)};
    }
};
}  // namespace brelq::bridge

namespace brelq::commands {

// Where a menu command's arguments are resolved: the call and the tables.
struct MenuResolving {
    const bridge::CommandCall& call;
    ResourceTables& tables;
};

// How an argument reaches the work: as read, unless it names something
// that is looked up on the task runtime first.
template <class T>
struct MenuArgument {
    using Type = T;
    static Expected<T> resolve(const MenuResolving&, T value) { return value; }
};
// An item reference: its node in the caller's table.
template <>
struct MenuArgument<ItemRef> {
    using Type = menu::NodePtr;
    static Expected<menu::NodePtr> resolve(const MenuResolving& in, const ItemRef& item) {
        return node_in(*in.tables.webview(in.call.webview_label), item.rid, item.kind);
    }
};
// A handler: its channel id, when one is given.
template <>
struct MenuArgument<MenuHandler> {
    using Type = std::optional<std::uint32_t>;
    static Expected<Type> resolve(const MenuResolving& in, const MenuHandler& handler) {
        if (!handler.text)
            return Type();
        auto id = bridge::parse_channel_id(*handler.text);
        if (!id)
            return unexpected(bridge::CommandArgs(in.call).invalid_args("handler", id.error()));
        return Type(*id);
    }
};

// The calling web view as a menu command's work sees it.
struct MenuCaller {
    std::shared_ptr<ResourceTable> table;  // its resources
    bridge::ChannelRoute route;            // where its handlers' channels deliver
    std::string window_label;              // the window that holds it

    // The window `label` names, the caller's own when it names none.
    std::string window(const std::optional<std::string>& label) const {
        return label && !label->empty() ? *label : window_label;
    }
};

// Which kinds a `node` command accepts.
using KindTest = bool (*)(MenuKind);
template <MenuKind... K>
bool kind_in(MenuKind kind) {
    return ((kind == K) || ...);
}

// Declares the commands of the menu set over `lane`, whose shell must
// outlive the set, and `host` (the declarer itself need not).
class MenuCommands {
  public:
    MenuCommands(bridge::CommandSet& set, shell::HostLane lane,
                 std::shared_ptr<ResourceTables> tables, std::shared_ptr<menu::MenuHost> host)
        : set_(set), context_{lane, std::move(tables), std::move(host)} {}

    // A command on the node `rid` names as `kind`, for the kinds `accepts`.
    template <class... T, class Work>
    bridge::CommandDeclaration& node(std::string name,
                                     bridge::Args<ResourceId, MenuKind, T...> args,
                                     KindTest accepts, Work work) {
        return set_.add(
            std::move(name), args, bridge::Runs::on_task_runtime,
            [c = context_, accepts, work](const bridge::CommandCall& call, ResourceId rid,
                                          MenuKind kind, T... values) -> bridge::CommandResult {
                if (!accepts(kind))
                    return failed(std::string(kUnexpectedKind));
                return c.on_node(call, rid, kind, work, std::move(values)...);
            });
    }

    // A command on the node `rid` names as `kind`, the only kind it takes.
    template <class... T, class Work>
    bridge::CommandDeclaration& fixed_node(std::string name, MenuKind kind,
                                           bridge::Args<ResourceId, T...> args, Work work) {
        return set_.add(std::move(name), args, bridge::Runs::on_task_runtime,
                        [c = context_, kind, work](const bridge::CommandCall& call, ResourceId rid,
                                                   T... values) -> bridge::CommandResult {
                            return c.on_node(call, rid, kind, work, std::move(values)...);
                        });
    }

    // A command on no node: `work(menu::MenuHost&, const MenuCaller&, args...)`.
    template <class... T, class Work>
    bridge::CommandDeclaration& plain(std::string name, bridge::Args<T...> args, Work work) {
        return set_.add(std::move(name), args, bridge::Runs::on_task_runtime,
                        [c = context_, work](const bridge::CommandCall& call,
                                             T... values) -> bridge::CommandResult {
                            return c.on_host(call, work, std::move(values)...);
                        });
    }

  private:
    using Json = nlohmann::json;

    static bridge::CommandResult failed(std::string text) {
        return bridge::command_error(std::move(text));
    }

    // A work's result as the answer's JSON.
    template <class R>
    static Expected<Json> as_json(R result) {
        if constexpr (std::is_same_v<R, Expected<Json>>)
            return result;
        else if constexpr (std::is_same_v<R, Status<>>) {
            if (!result)
                return unexpected(std::move(result).error());
            return Json(nullptr);
        } else
            return Json(std::move(result));
    }
    template <class Call>
    static Expected<Json> answer_of(Call call) {
        if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
            call();
            return Json(nullptr);
        } else
            return as_json(call());
    }

    // The arguments resolved in order; the first failure stops them.
    template <class... T>
    static Expected<std::tuple<typename MenuArgument<T>::Type...>> resolve(const MenuResolving& in,
                                                                           T... values) {
        std::optional<std::string> failure;
        [[maybe_unused]] const auto one = [&]<class V>(V value) -> typename MenuArgument<V>::Type {
            if (!failure) {
                auto resolved = MenuArgument<V>::resolve(in, std::move(value));
                if (resolved)
                    return std::move(*resolved);
                failure = std::move(resolved).error();
            }
            return {};
        };
        // Braced initialisers are evaluated in order.
        std::tuple<typename MenuArgument<T>::Type...> all{one(std::move(values))...};
        if (failure)
            return unexpected(std::move(*failure));
        return all;
    }

    struct Context {
        shell::HostLane lane;
        std::shared_ptr<ResourceTables> tables;
        std::shared_ptr<menu::MenuHost> host;

        MenuCaller caller(const bridge::CommandCall& call) const {
            return MenuCaller{tables->webview(call.webview_label), call.channels,
                              call.window_label};
        }

        // Runs `task(MenuHost&)` on the main thread and answers its JSON.
        template <class Task>
        bridge::CommandResult ask_host(Task task) const {
            auto answer = lane.ask<Json>(
                [host = host, task = std::move(task)](shell::Desktop&) { return task(*host); });
            if (!answer)
                return failed(std::move(answer).error());
            return bridge::json_result(*answer);
        }

        template <class Work, class... T>
        bridge::CommandResult on_node(const bridge::CommandCall& call, ResourceId rid,
                                      MenuKind kind, const Work& work, T... values) const {
            auto args = resolve(MenuResolving{call, *tables}, std::move(values)...);
            if (!args)
                return failed(std::move(args).error());
            MenuCaller from = caller(call);
            auto node = node_in(*from.table, rid, kind);
            if (!node)
                return failed(std::move(node).error());
            return ask_host([work, node = std::move(*node), from = std::move(from),
                             args = std::move(*args)](menu::MenuHost& host) {
                return std::apply(
                    [&](const auto&... a) {
                        return answer_of([&] {
                            if constexpr (std::is_invocable_v<const Work&, menu::MenuHost&,
                                                              const menu::NodePtr&,
                                                              const MenuCaller&, decltype(a)...>)
                                return work(host, node, from, a...);
                            else
                                return work(host, node, a...);
                        });
                    },
                    args);
            });
        }

        template <class Work, class... T>
        bridge::CommandResult on_host(const bridge::CommandCall& call, const Work& work,
                                      T... values) const {
            auto args = resolve(MenuResolving{call, *tables}, std::move(values)...);
            if (!args)
                return failed(std::move(args).error());
            return ask_host(
                [work, from = caller(call), args = std::move(*args)](menu::MenuHost& host) {
                    return std::apply(
                        [&](const auto&... a) {
                            return answer_of([&] { return work(host, from, a...); });
                        },
                        args);
                });
        }
    };

    bridge::CommandSet& set_;
    Context context_;
};

}  // namespace brelq::commands
