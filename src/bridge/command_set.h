// The registration interface of command sets, the handler contract, the
// argument readers that every handler shares, and typed command
// declarations built on them.
//
// A command set is a plugin name and a table from command name to handler.
// A handler receives a CommandCall and a CommandCompletion and completes
// exactly once, now or later, on any thread; it never throws.
//
// Most commands are declared rather than written as handlers: one add() call
// names the command, its argument keys and types, and where its body runs;
// the arguments are read in the listed order before the body sees them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/resolved.h"
#include "base/expected.h"
#include "bridge/channel.h"
#include "bridge/invoke.h"
#include "bridge/json_reader.h"

namespace brelq::bridge {

// The plugin sets of the shell in the order in which they are registered;
// the channel set comes last.
inline constexpr std::array<std::string_view, 9> kCommandSetOrder = {
    "path", "event", "window", "webview", "app", "resources", "image", "menu", "__QUARN_CHANNEL__"};

// What a handler receives.
struct CommandCall {
    std::string webview_label;  // the web view that issued the request
    std::string window_label;   // the window that holds it
    // The command name: after "|" for plugin commands, in full otherwise.
    std::string command;
    InvokeBody body;
    RequestHeaders headers;  // lower-case names
    // The permission entries that granted the request; empty when no
    // permission test applied or the command is exempt.
    std::vector<acl::ResolvedEntry> access;
    // Where channels opened from this call's arguments deliver.
    ChannelRoute channels;
    // The member names that objects of a JSON body gave more than once. It
    // knows the objects of this call's `body` (moved, not copied: a copy of
    // the call has objects of its own, which it does not know).
    json_reader::RepeatedKeys repeated_keys{};
};

// A command's outcome: success (JSON text or raw bytes) or an error value.
using CommandResult = Expected<ResultBody, nlohmann::json>;

// A success value as JSON text.
ResultBody json_result(const nlohmann::json& value);
// A failure whose value is the JSON string `message`.
Unexpected<nlohmann::json> command_error(std::string message);

// The one completion of one command. Move-only; any thread, once (misuse
// aborts, see InvokeResponder). Dropping it without completing is a bug
// that InvokeResponder reports.
class CommandCompletion {
  public:
    explicit CommandCompletion(InvokeResponder responder);

    void complete(CommandResult result);
    void succeed(const nlohmann::json& value) { complete(json_result(value)); }
    void fail(std::string message) { complete(command_error(std::move(message))); }

  private:
    InvokeResponder responder_;
};

using CommandHandler = std::function<void(CommandCall call, CommandCompletion done)>;
// A handler that completes before it returns.
CommandHandler immediate(std::function<CommandResult(const CommandCall&)> run);

using CommandTable = std::map<std::string, CommandHandler, std::less<>>;

// Where a declared command's body runs. Arguments are always read on the
// dispatching thread first, so a conversion failure is answered at once.
enum class Runs {
    immediately,  // on the dispatching thread, answered before the handler returns
    // On a worker of the task runtime's command lane, where a body may wait
    // for the main thread without taking a worker from asset requests.
    on_task_runtime,
    on_main_thread,  // on the GTK main thread (inline when dispatched there)
};

template <class... T>
class Args;

// How a declared argument must be given.
enum class Presence {
    required,  // the key must be there, with a value of the argument's form
    optional,  // absent or null gives nothing
    nullable,  // the key must be there; null gives nothing
};

// One declared argument as a page sees it.
struct ArgumentDeclaration {
    std::string_view key;
    std::string_view form;  // the reader's kForm: "string", "u32", "Position"...
    Presence presence = Presence::required;
    // The reader's own fixed failure texts ({} for what varies), besides its
    // descriptions of a value of the wrong type.
    std::span<const std::string_view> reasons = {};
};

// What a command tells about itself besides its handler: its arguments, what
// it answers and the texts its body fails with (the gate's and the argument
// readers' own texts are not repeated here). The dispatch never reads it;
// the bridge reference (tools/bridge_reference) is generated from it.
struct CommandDeclaration {
    // False for a handler written by hand, whose arguments are not declared.
    bool arguments_declared = false;
    std::vector<ArgumentDeclaration> arguments;
    Runs runs = Runs::immediately;
    std::string answer;
    std::vector<std::string> errors;

    CommandDeclaration& answers(std::string text) {
        answer = std::move(text);
        return *this;
    }
    // For a handler written by hand: what it reads, and where it runs.
    CommandDeclaration& takes(ArgumentDeclaration argument, Runs where) {
        arguments_declared = true;
        arguments.push_back(argument);
        runs = where;
        return *this;
    }
    CommandDeclaration& fails_with(std::initializer_list<std::string_view> texts) {
        for (std::string_view text : texts)
            errors.emplace_back(text);
        return *this;
    }
};

struct CommandSet {
    std::string plugin;
    CommandTable commands;
    // By command name; one per entry of `commands`.
    std::map<std::string, CommandDeclaration, std::less<>> declarations = {};

    // Registers a handler written by hand. A second command of the same name
    // is a programming error and aborts.
    CommandDeclaration& add(std::string name, CommandHandler handler);

    // Declares a command whose arguments are the members `args` names, read
    // as the types it lists (see Args). `body` is called as
    //   CommandResult body(const CommandCall&, T... values)
    // once per call whose arguments all converted, where `runs` says.
    template <class... T, class Body>
    CommandDeclaration& add(std::string name, Args<T...> args, Runs runs, Body body);
    // The same for a command without arguments: body(const CommandCall&).
    template <class Body>
    CommandDeclaration& add(std::string name, Runs runs, Body body);
};

// The command sets of one application, filled at start-up and read-only
// afterwards (reads from any thread are then safe).
class CommandRegistry {
  public:
    // Adds a plugin set; a second set of the same name is a programming
    // error and aborts.
    void add(CommandSet set);
    // The application's own commands (names without "plugin:"). This shell
    // has none.
    void set_application_commands(CommandTable commands);

    const CommandSet* find_plugin(std::string_view plugin) const;
    const CommandHandler* find_application_command(std::string_view name) const;
    // Plugin names in registration order.
    std::vector<std::string> plugin_names() const;

  private:
    std::vector<CommandSet> plugins_;
    CommandTable application_;
};

// Typed reads of one argument value; the error is the JSON reader's
// description ("invalid type: string \"x\", expected u32"). Each reader
// names the form it reads in kForm, for the bridge reference.
template <class T>
struct ArgumentReader;
template <>
struct ArgumentReader<nlohmann::json> {
    static constexpr std::string_view kForm = "any JSON value";
    static Expected<nlohmann::json> read(const nlohmann::json& value) { return value; }
};
template <>
struct ArgumentReader<std::string> {
    static constexpr std::string_view kForm = "string";
    static Expected<std::string> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<bool> {
    static constexpr std::string_view kForm = "boolean";
    static Expected<bool> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<std::uint32_t> {
    static constexpr std::string_view kForm = "u32";
    static Expected<std::uint32_t> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<std::int32_t> {
    static constexpr std::string_view kForm = "i32";
    static Expected<std::int32_t> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<double> {
    static constexpr std::string_view kForm = "number";
    static Expected<double> read(const nlohmann::json& value);
};

// The member names that the object `value` repeats in the body of the call
// whose arguments are being read on this thread (by CommandArgs); empty for
// other values and outside such a read. For the readers of the records that
// refuse a repeated field ("duplicate field `<name>`"): the parsed value has
// kept only the last of the repeats.
std::span<const std::string> repeated_keys_of(const nlohmann::json& value);

namespace detail {
// Makes a call's repeated keys those of repeated_keys_of() while one
// argument is read on this thread.
class RepeatedKeysInForce {
  public:
    explicit RepeatedKeysInForce(const json_reader::RepeatedKeys& keys);
    ~RepeatedKeysInForce();
    RepeatedKeysInForce(const RepeatedKeysInForce&) = delete;
    RepeatedKeysInForce& operator=(const RepeatedKeysInForce&) = delete;

  private:
    const json_reader::RepeatedKeys* previous_;
};
}  // namespace detail

// The id in a channel argument "__CHANNEL__:<decimal>" (optional "+"):
// "invalid channel string" without the prefix, "invalid channel ID" when
// the number is not an unsigned 32-bit decimal.
Expected<std::uint32_t> parse_channel_id(std::string_view text);

// Reads the arguments of one call: the members of its JSON object body.
// Every failure comes out as "invalid args `<key>` for command `<command>`:
// <reason>", the reason being
//   "command <command> expected a value for key <key> but the IPC call used
//    a bytes payload"   (a raw body where a required argument is needed),
//   "command <command> missing required key <key>"   (member absent),
//   or the reader's description.
class CommandArgs {
  public:
    explicit CommandArgs(const CommandCall& call) : call_(call) {}

    template <class T>
    Expected<T> required(std::string_view key) const {
        auto value = member(key, true);
        if (!value)
            return unexpected(std::move(value).error());
        return read_value<T>(key, **value);
    }

    // Absent or null gives nothing; so does a raw body.
    template <class T>
    Expected<std::optional<T>> optional(std::string_view key) const {
        auto value = member(key, false);
        if (!value)
            return unexpected(std::move(value).error());
        if (!*value)
            return std::optional<T>();
        auto read = read_value<T>(key, **value);
        if (!read)
            return unexpected(std::move(read).error());
        return std::optional<T>(std::move(*read));
    }

    // The key must be given, as for required(); a null value gives nothing.
    template <class T>
    Expected<std::optional<T>> nullable(std::string_view key) const {
        auto value = member(key, true);
        if (!value)
            return unexpected(std::move(value).error());
        if ((*value)->is_null())
            return std::optional<T>();
        auto read = read_value<T>(key, **value);
        if (!read)
            return unexpected(std::move(read).error());
        return std::optional<T>(std::move(*read));
    }

    // A channel argument, delivering to the calling web view.
    Expected<Channel> channel(std::string_view key) const;

    std::string invalid_args(std::string_view key, std::string_view reason) const;

  private:
    // The member's value; for an optional argument null when absent, null or
    // the body is raw.
    Expected<const nlohmann::json*> member(std::string_view key, bool required) const;

    template <class T>
    Expected<T> read_value(std::string_view key, const nlohmann::json& value) const {
        const detail::RepeatedKeysInForce in_force(call_.repeated_keys);
        return wrap(key, ArgumentReader<T>::read(value));
    }

    template <class T>
    Expected<T> wrap(std::string_view key, Expected<T> read) const {
        if (!read)
            return unexpected(invalid_args(key, read.error()));
        return read;
    }

    const CommandCall& call_;
};

// An argument that must be given but may be null ("value": null clears a
// setting; a call without "value" is refused as missing the key). A body
// taking std::optional<T> accepts it.
template <class T>
struct Nullable : std::optional<T> {
    Nullable(std::optional<T> value) : std::optional<T>(std::move(value)) {}
};

// The fixed failure texts a reader names in kReasons; none when it names none.
template <class T>
constexpr std::span<const std::string_view> reader_reasons() {
    if constexpr (requires { ArgumentReader<T>::kReasons; })
        return ArgumentReader<T>::kReasons;
    else
        return {};
}

// How a declared argument of type T is read: a plain T is required
// (ArgumentReader<T>); std::optional<T> is CommandArgs::optional (absent, null
// or a raw body give nothing); Nullable<T> is CommandArgs::nullable; a
// Channel is CommandArgs::channel.
template <class T>
struct DeclaredArgument {
    static constexpr Presence kPresence = Presence::required;
    static constexpr std::string_view kForm = ArgumentReader<T>::kForm;
    static constexpr std::span<const std::string_view> reasons() { return reader_reasons<T>(); }
    static Expected<T> read(const CommandArgs& args, std::string_view key) {
        return args.required<T>(key);
    }
};
template <class T>
struct DeclaredArgument<std::optional<T>> {
    static constexpr Presence kPresence = Presence::optional;
    static constexpr std::string_view kForm = ArgumentReader<T>::kForm;
    static constexpr std::span<const std::string_view> reasons() { return reader_reasons<T>(); }
    static Expected<std::optional<T>> read(const CommandArgs& args, std::string_view key) {
        return args.optional<T>(key);
    }
};
template <class T>
struct DeclaredArgument<Nullable<T>> {
    static constexpr Presence kPresence = Presence::nullable;
    static constexpr std::string_view kForm = ArgumentReader<T>::kForm;
    static constexpr std::span<const std::string_view> reasons() { return reader_reasons<T>(); }
    static Expected<Nullable<T>> read(const CommandArgs& args, std::string_view key) {
        auto value = args.nullable<T>(key);
        if (!value)
            return unexpected(std::move(value).error());
        return Nullable<T>(std::move(*value));
    }
};
template <>
struct DeclaredArgument<Channel> {
    static constexpr Presence kPresence = Presence::required;
    static constexpr std::string_view kForm = "channel";
    static constexpr std::array<std::string_view, 2> kReasons = {"invalid channel string",
                                                                 "invalid channel ID"};
    static constexpr std::span<const std::string_view> reasons() { return kReasons; }
    static Expected<Channel> read(const CommandArgs& args, std::string_view key) {
        return args.channel(key);
    }
};

namespace detail {
// Not constexpr on purpose: reaching it while Args is built at compile time
// makes the declaration ill-formed, which is the point.
void argument_keys_must_be_distinct_and_not_empty();
}  // namespace detail

// The argument keys of a declared command, one per listed type, in the order
// they are read (the first failing key is the one reported):
//   Args<std::string, std::optional<std::string>>{"path", "ext"}
// The keys are checked while compiling: as many as there are types, none
// empty, no two alike.
template <class... T>
class Args {
  public:
    template <class... Key>
    consteval Args(const Key&... keys) : keys_{std::string_view(keys)...} {
        static_assert(sizeof...(Key) == sizeof...(T), "one argument key per argument type");
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i].empty())
                detail::argument_keys_must_be_distinct_and_not_empty();
            for (std::size_t j = 0; j < i; ++j)
                if (keys_[i] == keys_[j])
                    detail::argument_keys_must_be_distinct_and_not_empty();
        }
    }

    const std::array<std::string_view, sizeof...(T)>& keys() const { return keys_; }

  private:
    std::array<std::string_view, sizeof...(T)> keys_;
};

// A declared command's body with its arguments read; runs once.
using BoundBody = std::function<CommandResult(const CommandCall&)>;
// Reads one call's arguments: the body bound to their values, or the
// failure text of the first argument that did not convert.
using ArgumentBinder = std::function<Expected<BoundBody>(const CommandCall&)>;

// The handler of a declared command: binds, answers a failure at once, and
// otherwise runs the bound body where `runs` says and completes with its
// result.
CommandHandler declared_handler(Runs runs, ArgumentBinder bind);

namespace detail {

template <class... T, class Body, std::size_t... I>
Expected<BoundBody> bind_arguments(const CommandCall& call,
                                   const std::array<std::string_view, sizeof...(T)>& keys,
                                   const std::shared_ptr<const Body>& body,
                                   std::index_sequence<I...>) {
    const CommandArgs reader(call);
    // Shared so that a bound body stays copyable when it holds a move-only
    // value (a Channel); it is still called once.
    auto values = std::make_shared<std::tuple<std::optional<T>...>>();
    std::string failure;
    [[maybe_unused]] const auto read = [&](auto index) {
        constexpr std::size_t i = decltype(index)::value;
        using Value = std::tuple_element_t<i, std::tuple<T...>>;
        auto value = DeclaredArgument<Value>::read(reader, keys[i]);
        if (!value) {
            failure = std::move(value).error();
            return false;
        }
        std::get<i>(*values).emplace(std::move(*value));
        return true;
    };
    // && stops at the first failure, keeping the declared order.
    if (!(read(std::integral_constant<std::size_t, I>{}) && ...))
        return unexpected(std::move(failure));
    return BoundBody([body, values](const CommandCall& call) -> CommandResult {
        return (*body)(call, std::move(*std::get<I>(*values))...);
    });
}

}  // namespace detail

template <class... T, class Body>
CommandDeclaration& CommandSet::add(std::string name, Args<T...> args, Runs runs, Body body) {
    static_assert(std::is_invocable_r_v<CommandResult, const Body&, const CommandCall&, T...>,
                  "a command body is called as CommandResult(const CommandCall&, T...)");
    auto shared = std::make_shared<const Body>(std::move(body));
    CommandDeclaration& declared =
        add(std::move(name),
            declared_handler(runs, [keys = args.keys(), shared](const CommandCall& call) {
                return detail::bind_arguments<T...>(call, keys, shared,
                                                    std::index_sequence_for<T...>{});
            }));
    declared.arguments_declared = true;
    declared.runs = runs;
    [[maybe_unused]] std::size_t i = 0;
    ((declared.arguments.push_back(ArgumentDeclaration{args.keys()[i++], DeclaredArgument<T>::kForm,
                                                       DeclaredArgument<T>::kPresence,
                                                       DeclaredArgument<T>::reasons()})),
     ...);
    return declared;
}

template <class Body>
CommandDeclaration& CommandSet::add(std::string name, Runs runs, Body body) {
    return add(std::move(name), Args<>{}, runs, std::move(body));
}

}  // namespace brelq::bridge
