// The standard directories of the `path` command set: the directory kinds a
// page names by number, the XDG base-directory and user-directory rules, the
// resource directory, and `resolve_directory`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "commands/path_environment.h"

namespace brelq::commands {

enum class DirectoryKind : std::uint16_t {
    audio = 1,
    cache = 2,
    config = 3,
    data = 4,
    local_data = 5,
    document = 6,
    download = 7,
    picture = 8,
    public_share = 9,
    video = 10,
    resource = 11,
    temp = 12,
    app_config = 13,
    app_data = 14,
    app_local_data = 15,
    app_cache = 16,
    app_log = 17,
    desktop = 18,
    executable = 19,
    font = 20,
    home = 21,
    runtime = 22,
    template_ = 23,
};

// What resolve_directory answers for a directory that cannot be determined.
inline constexpr std::string_view kUnknownPath = "unknown path";

// 1 to 23, or "invalid value: N, expected one of: 1, 2, ..., 22, or 23".
Expected<DirectoryKind> directory_kind_from_number(std::uint16_t value);

// The application facts the directory rules use.
struct AppIdentity {
    std::string product_name;  // names the resource directory ("BRELQ")
    std::string identifier;    // appended for the application directories
};

// The file that marks a development build tree: a directory under "target"
// holding it is its own resource directory.
inline constexpr std::string_view kDevelopmentLockFile = ".brelq-build.lock";

// HOME when set and not empty, else the password-database home.
std::optional<std::string> home_dir(const PathEnvironment& environment);
// XDG_CONFIG_HOME when absolute, else home + ".config".
std::optional<std::string> config_home(const PathEnvironment& environment);
// XDG_DATA_HOME when absolute, else home + ".local/share".
std::optional<std::string> data_home(const PathEnvironment& environment);
// XDG_CACHE_HOME when absolute, else home + ".cache".
std::optional<std::string> cache_home(const PathEnvironment& environment);

// User directory NAME ("DOWNLOAD", "MUSIC", ...) from "user-dirs.dirs" in
// the configuration home; absent when the file is missing or has no usable
// line for the name.
std::optional<std::string> user_dir(const PathEnvironment& environment, std::string_view name);

// The directory of the running executable when it is a development build
// tree; else the canonical "../lib/<product>" next to it when that exists;
// else "<APPDIR>/usr/lib/<product>" when running from an AppImage; else
// "/usr/lib/<product>". Absent when the executable's path is unknown.
std::optional<std::string> resource_dir(const PathEnvironment& environment,
                                        std::string_view product_name);

// The base directory of `kind`, when it can be determined.
std::optional<std::string> base_directory(DirectoryKind kind, const PathEnvironment& environment,
                                          const AppIdentity& app);

// The `resolve_directory` command: the base directory with `path` appended
// (an absolute path replaces it); for the resource directory each component
// of `path` is rewritten first (root "_root_", parent "_up_", current
// dropped) so that the result stays inside it. "unknown path" when the base
// directory cannot be determined.
Expected<std::string> resolve_directory(DirectoryKind kind, std::optional<std::string_view> path,
                                        const PathEnvironment& environment, const AppIdentity& app);

}  // namespace brelq::commands
