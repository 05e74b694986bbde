// What the standard-directory rules read from the process, gathered into one
// value so that the rules themselves are functions of their inputs (tests
// hand them a made-up environment).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brelq::commands {

// The AppImage locations, captured once at start-up; changing the variables
// later has no effect.
struct AppImageRecord {
    std::optional<std::string> appimage;  // APPIMAGE, when set
    std::optional<std::string> appdir;    // APPDIR: the AppImage's mount directory

    static AppImageRecord capture();
};

struct PathEnvironment {
    // The variables the rules read (HOME, TMPDIR and the XDG ones), when set;
    // any other name reads as unset.
    std::map<std::string, std::string, std::less<>> variables;
    // The home directory of the current user's password-database entry.
    std::optional<std::string> password_home;
    // The path of the running executable.
    std::optional<std::string> executable;
    AppImageRecord appimage;

    std::optional<std::string_view> variable(std::string_view name) const;

    // The process's state at this moment, with the record captured at
    // start-up. The password database is read only when HOME is unset or
    // empty, since the rules use it only then.
    static PathEnvironment current(AppImageRecord appimage);
};

// The variables PathEnvironment::current reads.
inline constexpr std::string_view kPathVariables[] = {
    "HOME",           "TMPDIR",          "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_BIN_HOME"};

// The password-database home of the current user: getpwuid_r with a buffer
// of sysconf(_SC_GETPW_R_SIZE_MAX) bytes, 512 when that reports no limit.
std::optional<std::string> password_database_home();

// The running executable from /proc/self/exe.
std::optional<std::string> running_executable();

}  // namespace brelq::commands
