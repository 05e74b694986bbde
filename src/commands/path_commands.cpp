// The "path" command set.
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_sets.h"
#include "commands/path_arithmetic.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::command_error;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::json_result;
using bridge::Runs;

// A failure's text becomes the command's error unchanged; a value becomes a JSON string.
CommandResult from_text(Expected<std::string> result) {
    if (!result)
        return command_error(std::move(result).error());
    return json_result(*result);
}

// The view borrows the string inside `text`, so it is valid only while that argument lives. The
// handlers below use it within the call that owns the argument.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

// Registers the path commands, each a thin handler over a function that does the work. The two
// records are taken by value and moved into the one handler that needs them, so the set does not
// depend on the caller's copies.
bridge::CommandSet path_command_set(AppImageRecord appimage, AppIdentity app) {
    bridge::CommandSet set{"path", {}};

    set.add("resolve_directory",
            Args<DirectoryKind, std::optional<std::string>>{"directory", "path"}, Runs::immediately,
            [appimage = std::move(appimage), app = std::move(app)](
                const CommandCall&, DirectoryKind directory,
                const std::optional<std::string>& path) -> CommandResult {
                // The environment is gathered anew on each call, so a changed HOME is seen by the
                // next one; the AppImage record is the copy held by the handler.
                return from_text(resolve_directory(directory, view_of(path),
                                                   PathEnvironment::current(appimage), app));
            })
        .answers("the directory (string), with `path` appended when given")
        .fails_with({kUnknownPath});

    // The only failure comes from reading the working directory; the declared text has "{}" where
    // the actual error carries the system's reason.
    set.add("resolve", Args<PathList>{"paths"}, Runs::immediately,
            [](const CommandCall&, const PathList& paths) -> CommandResult {
                return from_text(resolve(paths.paths));
            })
        .answers("the absolute, normalised path (string)")
        .fails_with({kNoCurrentDir});

    // normalize has no failure result, so its text is answered directly and no failure is
    // declared.
    set.add("normalize", Args<std::string>{"path"}, Runs::immediately,
            [](const CommandCall&, const std::string& path) -> CommandResult {
                return json_result(normalize(path));
            })
        .answers("the normalised path (string)");

    // Unlike `resolve`, an absolute element does not start over: ["/a", "/b"] joins to "/a/b" but
    // resolves to "/b".
    set.add("join", Args<PathList>{"paths"}, Runs::immediately,
            [](const CommandCall&, const PathList& paths) -> CommandResult {
                return json_result(join(paths.paths));
            })
        .answers("the joined, normalised path (string)");

    // "/a" answers "/" and "a" answers an empty string; "/" fails.
    set.add("dirname", Args<std::string>{"path"}, Runs::immediately,
            [](const CommandCall&, const std::string& path) -> CommandResult {
                return from_text(dirname(path));
            })
        .answers("the parent path (string)")
        .fails_with({kNoParent});

    set.add("extname", Args<std::string>{"path"}, Runs::immediately,
            [](const CommandCall&, const std::string& path) -> CommandResult {
                return from_text(extname(path));
            })
        .answers("the extension without the dot (string)")
        .fails_with({kNoExtension});

    // Without `ext` the file name is answered whole.
    set.add("basename", Args<std::string, std::optional<std::string>>{"path", "ext"},
            Runs::immediately,
            [](const CommandCall&, const std::string& path, const std::optional<std::string>& ext)
                -> CommandResult { return from_text(basename(path, view_of(ext))); })
        .answers("the last name (string), without `ext` when it ends with it")
        .fails_with({kNoBasename});

    set.add("is_absolute", Args<std::string>{"path"}, Runs::immediately,
            [](const CommandCall&, const std::string& path) -> CommandResult {
                return json_result(is_absolute(path));
            })
        .answers("whether the path begins with \"/\" (boolean)");

    return set;
}

}  // namespace brelq::commands
