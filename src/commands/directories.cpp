/*
 * Works out the path of a standard directory from the given environment, the user-dirs file and,
 * for the resource directory, the file system. resolve_directory asks base_directory, which picks
 * the rule for the kind; most rules end in home_dir when no variable settles the matter. A step
 * that finds nothing returns an empty optional, which travels up unchanged and becomes an error
 * text only in resolve_directory.
 */
#include "commands/directories.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "commands/path_arithmetic.h"
#include "commands/user_dirs.h"

namespace brelq::commands {
namespace {

// These bounds must match the first and last DirectoryKind values. The cast in
// directory_kind_from_number also relies on the numbers between them having no gaps.
constexpr std::uint16_t kFirstKind = 1;
constexpr std::uint16_t kLastKind = 23;

// A variable counts only when it holds an absolute path.
std::optional<std::string> absolute_variable(const PathEnvironment& environment,
                                             std::string_view name) {
    // A relative or empty value counts as unset, so XDG_CONFIG_HOME=conf leads to the fallback
    // under the home directory.
    const auto value = environment.variable(name);
    if (!value || !value->starts_with('/'))
        return std::nullopt;
    return std::string(*value);
}

std::optional<std::string> xdg_home(const PathEnvironment& environment, std::string_view variable,
                                    std::string_view under_home) {
    // The variable names the directory itself, so `under_home` is added only to the fallback:
    // XDG_DATA_HOME=/d gives /d, while HOME=/home/u alone gives /home/u/.local/share.
    if (auto value = absolute_variable(environment, variable))
        return value;
    auto home = home_dir(environment);
    if (!home)
        return std::nullopt;
    push_path(*home, under_home);
    return home;
}

// Passes an absent base through untouched, so that calls can be nested without a test between
// them.
std::optional<std::string> appended(std::optional<std::string> base, std::string_view piece) {
    if (base)
        push_path(*base, piece);
    return base;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // An empty file gives an empty string, which differs from the nullopt of a file that cannot be
    // opened.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool is_development_tree(const std::filesystem::path& executable_dir) {
    const auto parent = executable_dir.parent_path();
    // Accepts both depths of build output: target/debug, whose parent is "target", and
    // target/x/debug, whose grandparent is.
    const bool under_target =
        parent.filename() == "target" || parent.parent_path().filename() == "target";
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined counts as no development tree.
    std::error_code error;
    return under_target && std::filesystem::exists(executable_dir / kDevelopmentLockFile, error);
}

}  // namespace

Expected<DirectoryKind> directory_kind_from_number(std::uint16_t value) {
    if (value >= kFirstKind && value <= kLastKind)
        return static_cast<DirectoryKind>(value);
    std::string message = "invalid value: " + std::to_string(value) + ", expected one of: ";
    // Each separator is written before its number, so the first kind has none and the last gets ",
    // or ".
    for (std::uint16_t kind = kFirstKind; kind <= kLastKind; ++kind) {
        if (kind == kLastKind)
            message += ", or ";
        else if (kind != kFirstKind)
            message += ", ";
        message += std::to_string(kind);
    }
    return unexpected(std::move(message));
}

std::optional<std::string> home_dir(const PathEnvironment& environment) {
    const auto home = environment.variable("HOME");
    // Unlike the XDG variables, HOME is tested only for being non-empty, not for being absolute.
    if (home && !home->empty())
        return std::string(*home);
    return environment.password_home;
}

std::optional<std::string> config_home(const PathEnvironment& environment) {
    return xdg_home(environment, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> data_home(const PathEnvironment& environment) {
    return xdg_home(environment, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> cache_home(const PathEnvironment& environment) {
    return xdg_home(environment, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::string> user_dir(const PathEnvironment& environment, std::string_view name) {
    // The file is read anew on each call, so an edit to it shows in the next answer.
    auto file = appended(config_home(environment), "user-dirs.dirs");
    if (!file)
        return std::nullopt;
    const auto text = read_file(*file);
    if (!text)
        return std::nullopt;
    // The home directory may still be absent here, when an absolute XDG_CONFIG_HOME alone located
    // the file; it is passed on as an optional.
    return find_user_dir(*text, name, home_dir(environment));
}

std::optional<std::string> resource_dir(const PathEnvironment& environment,
                                        std::string_view product_name) {
    // Tested before all other rules, so without an executable path even the fixed /usr/lib answer
    // is not given.
    if (!environment.executable)
        return std::nullopt;
    const std::filesystem::path executable_dir =
        std::filesystem::path(*environment.executable).parent_path();
    // Comes before the installed layout, so a development build uses its own directory even if a
    // ../lib/<product> exists beside it.
    if (is_development_tree(executable_dir))
        return executable_dir.string();

    const std::string lib_name = "lib/" + std::string(product_name);
    std::error_code error;
    // For /opt/x/bin/app and product P this is /opt/x/bin/../lib/P, which canonical() turns into
    // /opt/x/lib/P, following symbolic links as well.
    const auto installed = executable_dir / ".." / lib_name;
    if (std::filesystem::exists(installed, error)) {
        // canonical() can fail even after exists() succeeded, for instance if the directory
        // vanishes in between; the rules below then apply.
        auto canonical = std::filesystem::canonical(installed, error);
        if (!error)
            return canonical.string();
    }
    // Both values must be present, though only appdir goes into the path. Neither this result nor
    // the last one is checked for existence.
    if (environment.appimage.appimage && environment.appimage.appdir)
        return *environment.appimage.appdir + "/usr/" + lib_name;
    return "/usr/" + lib_name;
}

std::optional<std::string> base_directory(DirectoryKind kind, const PathEnvironment& environment,
                                          const AppIdentity& app) {
    switch (kind) {
        case DirectoryKind::audio:
            return user_dir(environment, "MUSIC");
        case DirectoryKind::cache:
            return cache_home(environment);
        case DirectoryKind::config:
            return config_home(environment);
        case DirectoryKind::data:
        // Both kinds share one directory here, as do app_data and app_local_data below.
        case DirectoryKind::local_data:
            return data_home(environment);
        case DirectoryKind::document:
            return user_dir(environment, "DOCUMENTS");
        case DirectoryKind::download:
            return user_dir(environment, "DOWNLOAD");
        case DirectoryKind::picture:
            return user_dir(environment, "PICTURES");
        case DirectoryKind::public_share:
            return user_dir(environment, "PUBLICSHARE");
        case DirectoryKind::video:
            return user_dir(environment, "VIDEOS");
        case DirectoryKind::resource:
            return resource_dir(environment, app.product_name);
        case DirectoryKind::temp:
            // TMPDIR is taken as it stands, without the absolute-path test of the XDG variables.
            if (auto tmpdir = environment.variable("TMPDIR"))
                return std::string(*tmpdir);
            return "/tmp";
        case DirectoryKind::app_config:
            return appended(config_home(environment), app.identifier);
        case DirectoryKind::app_data:
        case DirectoryKind::app_local_data:
            return appended(data_home(environment), app.identifier);
        case DirectoryKind::app_cache:
            return appended(cache_home(environment), app.identifier);
        case DirectoryKind::app_log:
            // With HOME=/home/u, no XDG_DATA_HOME and identifier "id", this gives
            // /home/u/.local/share/id/logs.
            return appended(appended(data_home(environment), app.identifier), "logs");
        case DirectoryKind::desktop:
            return user_dir(environment, "DESKTOP");
        case DirectoryKind::executable:
            if (auto bin = absolute_variable(environment, "XDG_BIN_HOME"))
                return bin;
            return appended(home_dir(environment), ".local/bin");
        case DirectoryKind::font:
            return appended(data_home(environment), "fonts");
        case DirectoryKind::home:
            return home_dir(environment);
        case DirectoryKind::runtime:
            // Has no fallback: an unset or relative variable leaves the directory unknown.
            return absolute_variable(environment, "XDG_RUNTIME_DIR");
        case DirectoryKind::template_:
            return user_dir(environment, "TEMPLATES");
    }
    // Every enumerator returns above, so this is reached only by a value cast from outside the
    // enumeration.
    return std::nullopt;
}

Expected<std::string> resolve_directory(DirectoryKind kind, std::optional<std::string_view> path,
                                        const PathEnvironment& environment,
                                        const AppIdentity& app) {
    auto base = base_directory(kind, environment, app);
    if (!base)
        return unexpected(std::string(kUnknownPath));
    if (!path)
        return std::move(*base);
    // Other kinds take the path as given, so an absolute one replaces the base.
    if (kind != DirectoryKind::resource) {
        push_path(*base, *path);
        return std::move(*base);
    }
    // Inside the resource directory, and only there.
    for (const PathComponent& component : path_components(*path)) {
        // Examples: "../a/./b" becomes <base>/_up_/a/b, and "/etc" becomes <base>/_root_/etc.
        switch (component.kind) {
            case ComponentKind::root:
                // Pushing "/" itself would replace the base, so a plain name stands in for it.
                push_path(*base, "_root_");
                break;
            case ComponentKind::parent:
                push_path(*base, "_up_");
                break;
            case ComponentKind::current:
                break;
            case ComponentKind::name:
                push_path(*base, component.text);
                break;
        }
    }
    return std::move(*base);
}

}  // namespace brelq::commands
