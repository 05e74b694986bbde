// Command declarations that name a target: a window or a web view, given by
// the `label` argument (absent, null or empty: the caller's own). The target
// is resolved on the main thread, where it lives.
//
//   getter  the label is resolved and the body reads the target there; the
//           worker waits for the typed answer and writes it as JSON.
//   setter  the label is resolved there first, so that a page hears of a
//           wrong one ("window not found", "webview not found"); the change
//           is then posted without waiting, runs on the target if it still
//           exists, and the call answers null.
//
// A lost way to the main thread is answered in the target's words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/expected.h"
#include "bridge/command_set.h"
#include "host/shell/host_lane.h"
#include "host/webview/webview_control.h"
#include "host/window/window_control.h"

namespace brelq::commands {

// The `label` argument of a targeted command.
using Label = std::optional<std::string>;

inline constexpr std::string_view kWindowNotFound = "window not found";
inline constexpr std::string_view kWebviewNotFound = "webview not found";
inline constexpr std::string_view kChangeAnswer =
    "null; the change is made on the main thread, not waited for";

// A window: the caller's is the one that holds the calling web view. A
// posted change finds it again by id.
struct WindowTarget {
    using Handle = window::WindowControl;
    using Key = window::WindowId;
    static constexpr std::string_view kNotFound = kWindowNotFound;

    static std::string label(const bridge::CommandCall& call, const Label& label) {
        return label && !label->empty() ? *label : call.window_label;
    }
    static std::optional<Handle> find(shell::Desktop& desktop, const std::string& label) {
        return desktop.window(label);
    }
    static Key key(const Handle& handle, const std::string&) { return handle.id(); }
    static std::optional<Handle> find(shell::Desktop& desktop, Key id) {
        return desktop.window(id);
    }
    static std::string failure(std::string text) { return text; }
};

// A web view: the caller's is the calling one. A posted change finds it
// again by label.
struct WebviewTarget {
    using Handle = webview::WebviewControl;
    using Key = std::string;
    static constexpr std::string_view kNotFound = kWebviewNotFound;

    static std::string label(const bridge::CommandCall& call, const Label& label) {
        return label && !label->empty() ? *label : call.webview_label;
    }
    static std::optional<Handle> find(shell::Desktop& desktop, const std::string& label) {
        return desktop.webview(label);
    }
    static Key key(const Handle&, const std::string& label) { return label; }
    // The shell's channel texts as the web view set words them.
    static std::string failure(std::string text) {
        if (text == shell::kLoopClosed)
            return "failed to send message to the webview";
        if (text == shell::kReplyLost)
            return "failed to receive message from webview";
        return text;
    }
};

// The value a main-thread read answers with: R itself, or X of Expected<X>.
template <class R>
struct AnswerOf {
    using type = R;
};
template <class X>
struct AnswerOf<Expected<X>> {
    using type = X;
};

// Declares the targeted commands of one set, over `host`, whose shell must
// outlive the set (the declarer itself need not).
template <class Target>
class TargetedCommands {
  public:
    using Handle = typename Target::Handle;

    TargetedCommands(bridge::CommandSet& set, shell::HostLane host) : set_(set), host_(host) {}

    // Declares a getter: `read(shell::Desktop&, Handle&, T...)` gives the
    // typed answer (or Expected of it) on the main thread; `write(answer)`
    // turns it into JSON text on the task runtime, after the main thread is
    // done with it.
    template <class... T, class Read, class Write>
    bridge::CommandDeclaration& getter(std::string name, bridge::Args<Label, T...> args,
                                       std::string answer, Read read, Write write) {
        return set_
            .add(std::move(name), args, bridge::Runs::on_task_runtime,
                 [host = host_, read, write](const bridge::CommandCall& call, Label label,
                                             T... values) -> bridge::CommandResult {
                     auto value = read_target(
                         host, call, label,
                         [read, ... values = std::move(values)](shell::Desktop& s, Handle& target) {
                             return read(s, target, values...);
                         });
                     if (!value)
                         return failed(std::move(value).error());
                     return bridge::ResultBody(bridge::JsonText{write(*value)});
                 })
            .answers(std::move(answer))
            .fails_with({Target::kNotFound});
    }

    // Declares a setter: `apply(shell::Desktop&, Handle&, const T&...)` runs
    // on the main thread.
    template <class... T, class Apply>
    bridge::CommandDeclaration& setter(std::string name, bridge::Args<Label, T...> args,
                                       Apply apply) {
        return set_
            .add(std::move(name), args, bridge::Runs::on_task_runtime,
                 [host = host_, apply](const bridge::CommandCall& call, Label label, T... values) {
                     return change_target(
                         host, call, label,
                         [apply, ... values = std::move(values)](
                             shell::Desktop& s, Handle& target) { apply(s, target, values...); });
                 })
            .answers(std::string(kChangeAnswer))
            .fails_with({Target::kNotFound});
    }

    // Declares a command of the set that runs on the task runtime like the
    // others but is written out: `body(const shell::HostLane&, const CommandCall&,
    // T...)` gives its result, with read_target, change_target or on its own.
    template <class... T, class Body>
    bridge::CommandDeclaration& declare(std::string name, bridge::Args<T...> args, Body body) {
        return set_.add(std::move(name), args, bridge::Runs::on_task_runtime,
                        [host = host_, body](const bridge::CommandCall& call, T... values) {
                            return body(host, call, std::move(values)...);
                        });
    }

    // Finds the target on the main thread and reads it there with
    // `read(shell::Desktop&, Handle&)`, which gives a value or Expected of
    // one; the value, or kNotFound or the read's own failure (the caller
    // words it with failed()).
    template <class Read>
    static auto read_target(const shell::HostLane& host, const bridge::CommandCall& call,
                            const Label& label, Read read) {
        using Value =
            typename AnswerOf<std::invoke_result_t<Read&, shell::Desktop&, Handle&>>::type;
        return host.ask<Value>([target = Target::label(call, label),
                                read = std::move(read)](shell::Desktop& s) -> Expected<Value> {
            std::optional<Handle> found = Target::find(s, target);
            if (!found)
                return unexpected(std::string(Target::kNotFound));
            return read(s, *found);
        });
    }

    // The body of a setter, for a command that does more before it.
    template <class Change>
    static bridge::CommandResult change_target(const shell::HostLane& host,
                                               const bridge::CommandCall& call, const Label& label,
                                               Change change) {
        using Key = typename Target::Key;
        auto key = host.ask<Key>(
            [target = Target::label(call, label)](shell::Desktop& s) -> Expected<Key> {
                std::optional<Handle> found = Target::find(s, target);
                if (!found)
                    return unexpected(std::string(Target::kNotFound));
                return Target::key(*found, target);
            });
        if (!key)
            return failed(std::move(key).error());
        Status<> sent =
            host.post([key = std::move(*key), change = std::move(change)](shell::Desktop& s) {
                if (std::optional<Handle> found = Target::find(s, key))
                    change(s, *found);
            });
        if (!sent)
            return failed(std::move(sent).error());
        return bridge::json_result(nullptr);
    }

    // A failure in the target's words.
    static bridge::CommandResult failed(std::string text) {
        return bridge::command_error(Target::failure(std::move(text)));
    }

  private:
    bridge::CommandSet& set_;
    shell::HostLane host_;
};

}  // namespace brelq::commands
