/*
 * Collects the process state that the directory rules depend on into one PathEnvironment. The
 * values are copied, so later changes to the process do not reach an environment already built.
 * What is unset or cannot be read becomes an absent value, not an error.
 */
#include "commands/path_environment.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace brelq::commands {
namespace {

std::optional<std::string> getenv_text(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing gives an empty string, distinct from an unset one; `current` tests
    // HOME for both.
    if (!value)
        return std::nullopt;
    return std::string(value);
}

}  // namespace

AppImageRecord AppImageRecord::capture() {
    return {getenv_text("APPIMAGE"), getenv_text("APPDIR")};
}

std::optional<std::string_view> PathEnvironment::variable(std::string_view name) const {
    const auto found = variables.find(name);
    if (found == variables.end())
        return std::nullopt;
    // The view points into `variables` and must not outlive this environment.
    return std::string_view(found->second);
}

PathEnvironment PathEnvironment::current(AppImageRecord appimage) {
    PathEnvironment environment;
    for (std::string_view name : kPathVariables) {
        if (auto value = getenv_text(std::string(name).c_str()))
            environment.variables.emplace(name, std::move(*value));
    }
    const auto home = environment.variable("HOME");
    if (!home || home->empty())
        environment.password_home = password_database_home();
    environment.executable = running_executable();
    environment.appimage = std::move(appimage);
    return environment;
}

std::optional<std::string> password_database_home() {
    const long reported = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(reported > 0 ? static_cast<std::size_t>(reported) : 512);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry can be reported as success with a null `found`, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    // `pw_dir` points into `buffer`, so it is copied before the buffer goes.
    return std::string(found->pw_dir);
}

std::optional<std::string> running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path.string();
}

}  // namespace brelq::commands
