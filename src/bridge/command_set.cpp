/*
 * Turns registered command bodies into handlers and reads the arguments those bodies need. A
 * declared handler first binds the arguments from the call's JSON body, answers at once if one
 * fails, and otherwise runs the bound body on the chosen thread and passes its result to the
 * completion. Argument reads go through a member lookup and a typed reader, while a thread-local
 * pointer gives readers the current call's repeated keys. The registry stores the command sets and
 * must be filled before calls are looked up.
 */
#include "bridge/command_set.h"

#include <utility>

#include "base/fault.h"
#include "base/json_integer.h"
#include "base/main_loop.h"
#include "base/task_runtime.h"
#include "bridge/script_template.h"

namespace brelq::bridge {

ResultBody json_result(const nlohmann::json& value) {
    return JsonText{json_text(value)};
}

Unexpected<nlohmann::json> command_error(std::string message) {
    return unexpected(nlohmann::json(std::move(message)));
}

CommandCompletion::CommandCompletion(InvokeResponder responder)
    : responder_(std::move(responder)) {}

void CommandCompletion::complete(CommandResult result) {
    if (!result) {
        responder_.respond(InvokeFailure{std::move(result).error()});
        return;
    }
    // Passes whichever alternative the result holds, JSON text or raw bytes, on to the responder
    // as its own type.
    std::visit([this](auto&& body) { responder_.respond(std::move(body)); }, std::move(*result));
}

CommandHandler immediate(std::function<CommandResult(const CommandCall&)> run) {
    return [run = std::move(run)](CommandCall call, CommandCompletion done) {
        done.complete(run(call));
    };
}

CommandDeclaration& CommandSet::add(std::string name, CommandHandler handler) {
    // The name is copied here because it is needed again as the key of the declaration. An
    // existing entry is left untouched by emplace, which then reports that nothing was added.
    const auto [it, added] = commands.emplace(name, std::move(handler));
    if (!added)
        fault("The command " + it->first + " of the set " + plugin + " is registered twice");
    return declarations[std::move(name)];
}

namespace detail {
void argument_keys_must_be_distinct_and_not_empty() {
    fault("Argument keys must be distinct and not empty");
}
}  // namespace detail

namespace {

// A call whose arguments have been read, waiting to run elsewhere. Tasks and
// main-thread jobs must be copyable while the completion is move-only, hence
// the shared ownership; the job runs once. If it never runs (the main loop
// stopped first), dropping the completion reports the lost answer.
struct PendingCall {
    CommandCall call;
    CommandCompletion done;
    BoundBody body;

    void run() { done.complete(body(call)); }
};

}  // namespace

CommandHandler declared_handler(Runs runs, ArgumentBinder bind) {
    return [runs, bind = std::move(bind)](CommandCall call, CommandCompletion done) {
        // Binding comes before the choice of thread, so the call is still whole here and a bad
        // argument never costs a task or a main-thread job.
        auto body = bind(call);
        if (!body) {
            done.fail(std::move(body).error());
            return;
        }
        if (runs == Runs::immediately) {
            done.complete((*body)(call));
            return;
        }
        // The call can be moved now because the bound body keeps the converted values itself. The
        // lambdas below copy only the pointer, so the call, completion and body live until the
        // last copy is gone.
        auto pending = std::make_shared<PendingCall>(
            PendingCall{std::move(call), std::move(done), std::move(*body)});
        if (runs == Runs::on_task_runtime)
            tasks::spawn([pending] { pending->run(); }, tasks::Lane::commands);
        else
            invoke_on_main_thread([pending] { pending->run(); });
    };
}

void CommandRegistry::add(CommandSet set) {
    // This check keeps plugin names unique, so the linear search in find_plugin has at most one
    // match.
    if (find_plugin(set.plugin))
        fault("The command set " + set.plugin + " is registered twice");
    plugins_.push_back(std::move(set));
}

void CommandRegistry::set_application_commands(CommandTable commands) {
    // Replaces the whole table; commands from an earlier call are dropped, not merged.
    application_ = std::move(commands);
}

const CommandSet* CommandRegistry::find_plugin(std::string_view plugin) const {
    for (const CommandSet& set : plugins_) {
        // The returned pointer refers to an element of the vector, so adding another set later may
        // invalidate it.
        if (set.plugin == plugin)
            return &set;
    }
    return nullptr;
}

const CommandHandler* CommandRegistry::find_application_command(std::string_view name) const {
    const auto it = application_.find(name);
    return it == application_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::plugin_names() const {
    std::vector<std::string> names;
    for (const CommandSet& set : plugins_)
        names.push_back(set.plugin);
    return names;
}

Expected<std::string> ArgumentReader<std::string>::read(const nlohmann::json& value) {
    if (!value.is_string())
        return unexpected(json_reader::invalid_type(value, "a string"));
    return value.get<std::string>();
}

Expected<bool> ArgumentReader<bool>::read(const nlohmann::json& value) {
    if (!value.is_boolean())
        return unexpected(json_reader::invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Expected<std::uint32_t> ArgumentReader<std::uint32_t>::read(const nlohmann::json& value) {
    return json_reader::read_u32(value);
}

Expected<std::int32_t> ArgumentReader<std::int32_t>::read(const nlohmann::json& value) {
    return read_json_integer<std::int32_t>(value, "i32");
}

Expected<double> ArgumentReader<double>::read(const nlohmann::json& value) {
    // Integers count as numbers too, so 3 is read as 3.0, while the string "3" is refused.
    if (!value.is_number())
        return unexpected(json_reader::invalid_type(value, "f64"));
    return value.get<double>();
}

namespace {
// The repeated keys of the call whose argument this thread reads now.
thread_local const json_reader::RepeatedKeys* keys_in_force = nullptr;
}  // namespace

std::span<const std::string> repeated_keys_of(const nlohmann::json& value) {
    if (!keys_in_force)
        return {};
    return keys_in_force->of(value);
}

namespace detail {
// Saves the pointer that was in force, so that a nested read gives the outer one its keys back
// when it ends. The keys are not copied and must outlive this object.
RepeatedKeysInForce::RepeatedKeysInForce(const json_reader::RepeatedKeys& keys)
    : previous_(std::exchange(keys_in_force, &keys)) {}
RepeatedKeysInForce::~RepeatedKeysInForce() {
    keys_in_force = previous_;
}
}  // namespace detail

// For example, "__CHANNEL__:7" loses its prefix and "7" parses to 7, while "__CHANNEL__:x" gets
// past the prefix test and fails as an invalid ID.
Expected<std::uint32_t> parse_channel_id(std::string_view text) {
    constexpr std::string_view kPrefix = "__CHANNEL__:";
    if (!text.starts_with(kPrefix))
        return unexpected(std::string("invalid channel string"));
    const auto id = parse_u32_decimal(text.substr(kPrefix.size()));
    if (!id)
        return unexpected(std::string("invalid channel ID"));
    return *id;
}

std::string CommandArgs::invalid_args(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + call_.command +
           "`: " + std::string(reason);
}

// Looks the key up without converting it. The pointer leads into the call's own body, so it is
// valid only while that call stays in place.
Expected<const nlohmann::json*> CommandArgs::member(std::string_view key, bool required) const {
    const auto* json = std::get_if<nlohmann::json>(&call_.body);
    if (!json) {
        if (!required)
            return static_cast<const nlohmann::json*>(nullptr);
        return unexpected(invalid_args(key, "command " + call_.command +
                                                " expected a value for key " + std::string(key) +
                                                " but the IPC call used a bytes payload"));
    }
    const nlohmann::json* value = nullptr;
    // A JSON body that is not an object, such as an array, has no members, so each key counts as
    // absent.
    if (json->is_object()) {
        const auto it = json->find(key);
        if (it != json->end())
            value = &*it;
    }
    if (!value && required)
        return unexpected(invalid_args(
            key, "command " + call_.command + " missing required key " + std::string(key)));
    // Only optional reads fold null into absent. A required read still gets the JSON null, which
    // is how nullable() tells a given null from a missing key.
    if (value && value->is_null() && !required)
        value = nullptr;
    return value;
}

Expected<Channel> CommandArgs::channel(std::string_view key) const {
    auto text = required<std::string>(key);
    // This error already names the key and command, so it passes through as it is; the bare text
    // from parse_channel_id below still has to be wrapped.
    if (!text)
        return unexpected(std::move(text).error());
    auto id = parse_channel_id(*text);
    if (!id)
        return unexpected(invalid_args(key, id.error()));
    // Opening the channel copies the call's route, so the channel does not depend on the call's
    // lifetime.
    return Channel(*id, call_.channels);
}

}  // namespace brelq::bridge
