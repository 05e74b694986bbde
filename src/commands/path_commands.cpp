// The "path" command set.
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_sets.h"
#include "commands/path_arithmetic.h"

namespace brelq::commands {
namespace {

using bridge::command_error;
using bridge::CommandArgs;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::json_result;

CommandResult from_text(Expected<std::string> result) {
    if (!result)
        return command_error(std::move(result).error());
    return json_result(*result);
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

bridge::CommandSet path_command_set(AppImageRecord appimage, AppIdentity app) {
    bridge::CommandTable commands;

    commands.emplace("resolve_directory",
                     bridge::immediate([appimage = std::move(appimage), app = std::move(app)](
                                           const CommandCall& call) -> CommandResult {
                         const CommandArgs args(call);
                         auto directory = args.required<DirectoryKind>("directory");
                         if (!directory)
                             return command_error(std::move(directory).error());
                         auto path = args.optional<std::string>("path");
                         if (!path)
                             return command_error(std::move(path).error());
                         return from_text(resolve_directory(
                             *directory, view_of(*path), PathEnvironment::current(appimage), app));
                     }));

    commands.emplace("resolve", bridge::immediate([](const CommandCall& call) -> CommandResult {
                         auto paths = CommandArgs(call).required<PathList>("paths");
                         if (!paths)
                             return command_error(std::move(paths).error());
                         return from_text(resolve(paths->paths));
                     }));

    commands.emplace("normalize", bridge::immediate([](const CommandCall& call) -> CommandResult {
                         auto path = CommandArgs(call).required<std::string>("path");
                         if (!path)
                             return command_error(std::move(path).error());
                         return json_result(normalize(*path));
                     }));

    commands.emplace("join", bridge::immediate([](const CommandCall& call) -> CommandResult {
                         auto paths = CommandArgs(call).required<PathList>("paths");
                         if (!paths)
                             return command_error(std::move(paths).error());
                         return json_result(join(paths->paths));
                     }));

    commands.emplace("dirname", bridge::immediate([](const CommandCall& call) -> CommandResult {
                         auto path = CommandArgs(call).required<std::string>("path");
                         if (!path)
                             return command_error(std::move(path).error());
                         return from_text(dirname(*path));
                     }));

    commands.emplace("extname", bridge::immediate([](const CommandCall& call) -> CommandResult {
                         auto path = CommandArgs(call).required<std::string>("path");
                         if (!path)
                             return command_error(std::move(path).error());
                         return from_text(extname(*path));
                     }));

    commands.emplace("basename", bridge::immediate([](const CommandCall& call) -> CommandResult {
                         const CommandArgs args(call);
                         auto path = args.required<std::string>("path");
                         if (!path)
                             return command_error(std::move(path).error());
                         auto ext = args.optional<std::string>("ext");
                         if (!ext)
                             return command_error(std::move(ext).error());
                         return from_text(basename(*path, view_of(*ext)));
                     }));

    commands.emplace("is_absolute", bridge::immediate([](const CommandCall& call) -> CommandResult {
                         auto path = CommandArgs(call).required<std::string>("path");
                         if (!path)
                             return command_error(std::move(path).error());
                         return json_result(is_absolute(*path));
                     }));

    return {"path", std::move(commands)};
}

}  // namespace brelq::commands
