// The registration interface of command sets, the handler contract, and the
// argument readers that every handler shares.
//
// A command set is a plugin name and a table from command name to handler.
// A handler receives a CommandCall and a CommandCompletion and completes
// exactly once, now or later, on any thread; it never throws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

struct CommandSet {
    std::string plugin;
    CommandTable commands;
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
// description ("invalid type: string \"x\", expected u32").
template <class T>
struct ArgumentReader;
template <>
struct ArgumentReader<nlohmann::json> {
    static Expected<nlohmann::json> read(const nlohmann::json& value) { return value; }
};
template <>
struct ArgumentReader<std::string> {
    static Expected<std::string> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<bool> {
    static Expected<bool> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<std::uint32_t> {
    static Expected<std::uint32_t> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<std::int32_t> {
    static Expected<std::int32_t> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<double> {
    static Expected<double> read(const nlohmann::json& value);
};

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
        return wrap(key, ArgumentReader<T>::read(**value));
    }

    // Absent or null gives nothing; so does a raw body.
    template <class T>
    Expected<std::optional<T>> optional(std::string_view key) const {
        auto value = member(key, false);
        if (!value)
            return unexpected(std::move(value).error());
        if (!*value)
            return std::optional<T>();
        auto read = wrap(key, ArgumentReader<T>::read(**value));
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
    Expected<T> wrap(std::string_view key, Expected<T> read) const {
        if (!read)
            return unexpected(invalid_args(key, read.error()));
        return read;
    }

    const CommandCall& call_;
};

}  // namespace brelq::bridge
