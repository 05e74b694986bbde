/*
 * Generates the permission manifests from the static command and default-set data, and answers
 * lookups in them. Commands are turned into permissions first, then the default sets are checked
 * against those and attached. The lookups share one map, built on first use, and return pointers
 * into it. Inconsistent default-set data ends in a fault.
 */
#include "acl/manifest.h"

#include <algorithm>

#include "acl/manifest_data.h"
#include "base/fault.h"
#include "base/no_destructor.h"

namespace brelq::acl {
namespace {

std::string kebab(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

Permission allow_permission(std::string_view command) {
    Permission permission;
    permission.identifier = allow_permission_name(command);
    // The command keeps its underscores while the identifier does not: "set_title" is stored as
    // such under "allow-set-title".
    permission.commands_allowed.emplace_back(command);
    return permission;
}

Permission deny_permission(std::string_view command) {
    Permission permission;
    permission.identifier = deny_permission_name(command);
    permission.commands_denied.emplace_back(command);
    return permission;
}

ManifestMap build_manifests() {
    ManifestMap manifests;
    // "core" has no commands of its own, only the default set added below.
    manifests.try_emplace("core");
    for (const ManifestCommands& set : manifest_commands()) {
        Manifest& manifest = manifests[std::string(set.manifest)];
        for (std::string_view command : set.commands) {
            Permission allow = allow_permission(command);
            Permission deny = deny_permission(command);
            // The keys are copied out first because the moves below take the identifiers with
            // them. emplace keeps an existing entry, so of two commands that differ only in "_"
            // and "-" the first would stay.
            const std::string allow_id = allow.identifier;
            const std::string deny_id = deny.identifier;
            manifest.permissions.emplace(allow_id, std::move(allow));
            manifest.permissions.emplace(deny_id, std::move(deny));
        }
    }
    // Must follow the loop above, since the name check needs the permissions to be in place.
    for (const DefaultSetData& data : default_set_data()) {
        const auto it = manifests.find(data.manifest);
        if (it == manifests.end()) {
            // `it` is dereferenced further down, so this relies on fault() not returning.
            fault("permission data: a default set for the unknown manifest " +
                  std::string(data.manifest));
        }
        PermissionSet set{"default", "", {}};
        // The stored order is kept. A qualified name such as "core:window:default" is copied
        // without a check that it exists.
        for (std::string_view name : data.permissions) {
            // Unqualified names must exist in the set's own manifest.
            if (name.find(':') == std::string_view::npos &&
                !it->second.permissions.contains(name)) {
                fault("permission data: the default set of " + std::string(data.manifest) +
                      " names the unknown permission " + std::string(name));
            }
            set.permissions.emplace_back(name);
        }
        // A second default set for the same manifest would replace the first.
        it->second.default_set = std::move(set);
    }
    return manifests;
}

}  // namespace

std::string allow_permission_name(std::string_view command) {
    return "allow-" + kebab(command);
}

std::string deny_permission_name(std::string_view command) {
    return "deny-" + kebab(command);
}

const ManifestMap& builtin_manifests() {
    static const NoDestructor<ManifestMap> manifests(build_manifests());
    return *manifests;
}

const Manifest* find_manifest(std::string_view manifest) {
    const ManifestMap& manifests = builtin_manifests();
    // The map's std::less<> comparator lets a string_view be looked up without building a string.
    const auto it = manifests.find(manifest);
    return it == manifests.end() ? nullptr : &it->second;
}

const Permission* find_permission(std::string_view manifest, std::string_view identifier) {
    // An unknown manifest and an unknown identifier both give null; a caller cannot tell them
    // apart.
    const Manifest* found = find_manifest(manifest);
    if (!found) {
        return nullptr;
    }
    const auto it = found->permissions.find(identifier);
    return it == found->permissions.end() ? nullptr : &it->second;
}

const PermissionSet* find_default_set(std::string_view manifest) {
    const Manifest* found = find_manifest(manifest);
    return found && found->default_set ? &*found->default_set : nullptr;
}

std::string_view command_set_of(std::string_view manifest) {
    constexpr std::string_view prefix = "core:";
    // "core:window" gives "window", but plain "core" has no colon and stays "core". The result
    // views the caller's text, which must outlive it.
    if (manifest.starts_with(prefix)) {
        manifest.remove_prefix(prefix.size());
    }
    return manifest;
}

}  // namespace brelq::acl
