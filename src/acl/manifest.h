// Permission manifests: one per built-in command set, naming what may be
// granted. Each command C of a set has two permissions in its manifest,
// "allow-C" and "deny-C" with "_" written "-"; the default sets pick from them.
// The manifest "core" has no permissions, only a default set made of the
// other manifests' default sets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brelq::acl {

enum class Platform { Linux, MacOS, Windows, Android, IOS };

struct Permission {
    std::optional<std::uint64_t> version;
    // Local to its manifest: "allow-set-title".
    std::string identifier;
    std::optional<std::string> description;
    // Command names as the set knows them: "set_title".
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<nlohmann::json>> scope_allowed;
    std::optional<std::vector<nlohmann::json>> scope_denied;
    // Nothing: every platform.
    std::optional<std::vector<Platform>> platforms;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // Identifiers local to the manifest ("allow-title") or qualified by a
    // manifest name ("core:window:default").
    std::vector<std::string> permissions;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// Keyed by manifest name ("core", "core:window", ...), ordered by key.
using ManifestMap = std::map<std::string, Manifest, std::less<>>;

// The command names of a built-in set, in the order the manifest data lists them.
struct ManifestCommands {
    std::string_view manifest;  // "core:window"
    std::vector<std::string_view> commands;
};

// The data the manifests are generated from (static, alive until exit).
const std::vector<ManifestCommands>& manifest_commands();

// "allow-" or "deny-" followed by the command with "_" written "-".
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

// The ten manifests of this shell, built on first use (thread-safe), immutable
// and alive until exit.
const ManifestMap& builtin_manifests();

// Lookups in builtin_manifests(); nothing when absent. The pointers stay valid
// until exit.
const Manifest* find_manifest(std::string_view manifest);
const Permission* find_permission(std::string_view manifest, std::string_view identifier);
const PermissionSet* find_default_set(std::string_view manifest);

// The command set a manifest belongs to: "window" for "core:window". Command
// keys are "plugin:" set "|" command.
std::string_view command_set_of(std::string_view manifest);

}  // namespace brelq::acl
