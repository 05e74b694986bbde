#include "acl/manifest.h"

#include <numeric>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::acl {
namespace {

std::vector<std::string> keys_of(const ManifestMap& manifests) {
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : manifests) {
        keys.push_back(key);
    }
    return keys;
}

TEST(acl_manifests, TenManifestsOrderedByKey) {
    EXPECT_EQ(keys_of(builtin_manifests()),
              (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                        "core:path", "core:resources", "core:tray", "core:webview",
                                        "core:window"}));
}

TEST(acl_manifests, ThreeHundredTwentySixPermissionsInAll) {
    const ManifestMap& manifests = builtin_manifests();
    const std::size_t total = std::accumulate(
        manifests.begin(), manifests.end(), std::size_t{0},
        [](std::size_t sum, const auto& entry) { return sum + entry.second.permissions.size(); });
    EXPECT_EQ(total, 326u);
}

TEST(acl_manifests, CoreHasOnlyItsDefaultSet) {
    const Manifest* core = find_manifest("core");
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->permissions.empty());
    EXPECT_TRUE(core->permission_sets.empty());
    EXPECT_FALSE(core->global_scope_schema.has_value());
    EXPECT_TRUE(core->default_set.has_value());
}

struct CountCase {
    const char* label;
    std::string_view manifest;
    std::size_t commands;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_manifest_counts : public ::testing::TestWithParam<CountCase> {};

TEST_P(acl_manifest_counts, TwoPermissionsPerCommand) {
    const Manifest* manifest = find_manifest(GetParam().manifest);
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->permissions.size(), 2 * GetParam().commands);
    EXPECT_TRUE(manifest->permission_sets.empty());
    EXPECT_FALSE(manifest->global_scope_schema.has_value());
}

// Every command of the set has its allow and deny permission, each naming
// that one command and nothing else.
TEST_P(acl_manifest_counts, NamingRule) {
    for (const ManifestCommands& set : manifest_commands()) {
        if (set.manifest != GetParam().manifest) {
            continue;
        }
        EXPECT_EQ(set.commands.size(), GetParam().commands);
        for (std::string_view command : set.commands) {
            const Permission* allow = find_permission(set.manifest, allow_permission_name(command));
            const Permission* deny = find_permission(set.manifest, deny_permission_name(command));
            ASSERT_NE(allow, nullptr) << command;
            ASSERT_NE(deny, nullptr) << command;
            EXPECT_EQ(allow->commands_allowed, std::vector<std::string>{std::string(command)});
            EXPECT_TRUE(allow->commands_denied.empty());
            EXPECT_EQ(deny->commands_denied, std::vector<std::string>{std::string(command)});
            EXPECT_TRUE(deny->commands_allowed.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_manifest_counts,
    ::testing::Values(CountCase{"app", "core:app", 15}, CountCase{"event", "core:event", 4},
                      CountCase{"image", "core:image", 5}, CountCase{"menu", "core:menu", 22},
                      CountCase{"path", "core:path", 8},
                      CountCase{"resources", "core:resources", 1},
                      CountCase{"tray", "core:tray", 12}, CountCase{"webview", "core:webview", 18},
                      CountCase{"window", "core:window", 78}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(acl_manifests, PermissionRecordsCarryNoOptionalFields) {
    for (const auto& [name, manifest] : builtin_manifests()) {
        for (const auto& [identifier, permission] : manifest.permissions) {
            EXPECT_EQ(permission.identifier, identifier);
            EXPECT_FALSE(permission.version.has_value()) << name << " " << identifier;
            EXPECT_FALSE(permission.description.has_value()) << name << " " << identifier;
            EXPECT_FALSE(permission.scope_allowed.has_value()) << name << " " << identifier;
            EXPECT_FALSE(permission.scope_denied.has_value()) << name << " " << identifier;
            EXPECT_FALSE(permission.platforms.has_value()) << name << " " << identifier;
        }
    }
}

struct LookupCase {
    const char* label;
    std::string_view manifest;
    std::string_view identifier;
    std::vector<std::string> allowed;  // empty with `denied` empty: no such permission
    std::vector<std::string> denied;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_permission_lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(acl_permission_lookup, ByManifestAndIdentifier) {
    const LookupCase& c = GetParam();
    const Permission* permission = find_permission(c.manifest, c.identifier);
    if (c.allowed.empty() && c.denied.empty()) {
        EXPECT_EQ(permission, nullptr);
        return;
    }
    ASSERT_NE(permission, nullptr);
    EXPECT_EQ(permission->identifier, c.identifier);
    EXPECT_EQ(permission->commands_allowed, c.allowed);
    EXPECT_EQ(permission->commands_denied, c.denied);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_permission_lookup,
    ::testing::Values(
        LookupCase{"tray_allow_set_title", "core:tray", "allow-set-title", {"set_title"}, {}},
        LookupCase{"tray_deny_set_icon_with_as_template",
                   "core:tray",
                   "deny-set-icon-with-as-template",
                   {},
                   {"set_icon_with_as_template"}},
        LookupCase{"window_allow_set_title", "core:window", "allow-set-title", {"set_title"}, {}},
        LookupCase{"window_deny_start_dragging",
                   "core:window",
                   "deny-start-dragging",
                   {},
                   {"start_dragging"}},
        LookupCase{
            "app_allow_quarn_version", "core:app", "allow-quarn-version", {"quarn_version"}, {}},
        LookupCase{"resources_allow_close", "core:resources", "allow-close", {"close"}, {}},
        LookupCase{"snake_case_identifier_absent", "core:window", "allow-set_title", {}, {}},
        LookupCase{"unknown_manifest", "core:clipboard", "allow-read", {}, {}},
        LookupCase{"manifest_without_prefix", "window", "allow-title", {}, {}},
        LookupCase{"core_has_none", "core", "allow-title", {}, {}},
        LookupCase{"default_set_is_not_a_permission", "core:window", "default", {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct DefaultSetCase {
    const char* label;
    std::string_view manifest;
    std::vector<std::string> permissions;
};

void PrintTo(const DefaultSetCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_default_sets : public ::testing::TestWithParam<DefaultSetCase> {};

TEST_P(acl_default_sets, InStoredOrder) {
    const PermissionSet* set = find_default_set(GetParam().manifest);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->identifier, "default");
    EXPECT_EQ(set->description, "");
    EXPECT_EQ(set->permissions, GetParam().permissions);
}

// Unqualified names resolve in the set's own manifest, and only to "allow-"
// permissions.
TEST_P(acl_default_sets, NamesExistingAllowPermissions) {
    const PermissionSet* set = find_default_set(GetParam().manifest);
    ASSERT_NE(set, nullptr);
    for (const std::string& name : set->permissions) {
        if (GetParam().manifest == "core") {
            const std::string manifest = name.substr(0, name.rfind(':'));
            EXPECT_EQ(name.substr(name.rfind(':') + 1), "default");
            EXPECT_NE(find_default_set(manifest), nullptr) << name;
        } else {
            EXPECT_TRUE(name.starts_with("allow-")) << name;
            EXPECT_NE(find_permission(GetParam().manifest, name), nullptr) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_default_sets,
    ::testing::Values(
        DefaultSetCase{"core",
                       "core",
                       {"core:path:default", "core:event:default", "core:window:default",
                        "core:webview:default", "core:app:default", "core:image:default",
                        "core:resources:default", "core:menu:default", "core:tray:default"}},
        DefaultSetCase{"app",
                       "core:app",
                       {"allow-version", "allow-name", "allow-quarn-version", "allow-identifier",
                        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                        "allow-supports-multiple-windows"}},
        DefaultSetCase{"event",
                       "core:event",
                       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        DefaultSetCase{
            "image",
            "core:image",
            {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        DefaultSetCase{"menu",
                       "core:menu",
                       {"allow-new",
                        "allow-append",
                        "allow-prepend",
                        "allow-insert",
                        "allow-remove",
                        "allow-remove-at",
                        "allow-items",
                        "allow-get",
                        "allow-popup",
                        "allow-create-default",
                        "allow-set-as-app-menu",
                        "allow-set-as-window-menu",
                        "allow-text",
                        "allow-set-text",
                        "allow-is-enabled",
                        "allow-set-enabled",
                        "allow-set-accelerator",
                        "allow-set-as-windows-menu-for-nsapp",
                        "allow-set-as-help-menu-for-nsapp",
                        "allow-is-checked",
                        "allow-set-checked",
                        "allow-set-icon"}},
        DefaultSetCase{"path",
                       "core:path",
                       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
        DefaultSetCase{"resources", "core:resources", {"allow-close"}},
        DefaultSetCase{
            "tray",
            "core:tray",
            {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
             "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
             "allow-set-temp-dir-path", "allow-set-icon-as-template",
             "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
        DefaultSetCase{"webview",
                       "core:webview",
                       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                        "allow-internal-toggle-devtools"}},
        DefaultSetCase{"window",
                       "core:window",
                       {"allow-get-all-windows",    "allow-scale-factor",
                        "allow-inner-position",     "allow-outer-position",
                        "allow-inner-size",         "allow-outer-size",
                        "allow-is-fullscreen",      "allow-is-minimized",
                        "allow-is-maximized",       "allow-is-focused",
                        "allow-is-decorated",       "allow-is-resizable",
                        "allow-is-maximizable",     "allow-is-minimizable",
                        "allow-is-closable",        "allow-is-visible",
                        "allow-is-enabled",         "allow-title",
                        "allow-current-monitor",    "allow-primary-monitor",
                        "allow-monitor-from-point", "allow-available-monitors",
                        "allow-cursor-position",    "allow-theme",
                        "allow-is-always-on-top",   "allow-activity-name",
                        "allow-scene-identifier",   "allow-internal-toggle-maximize"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(acl_manifests, NoDefaultSetForUnknownManifest) {
    EXPECT_EQ(find_default_set("core:clipboard"), nullptr);
    EXPECT_EQ(find_manifest("core:clipboard"), nullptr);
}

struct NameCase {
    const char* label;
    std::string_view command;
    std::string_view allow;
    std::string_view deny;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_permission_names : public ::testing::TestWithParam<NameCase> {};

TEST_P(acl_permission_names, UnderscoresBecomeHyphens) {
    EXPECT_EQ(allow_permission_name(GetParam().command), GetParam().allow);
    EXPECT_EQ(deny_permission_name(GetParam().command), GetParam().deny);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_permission_names,
    ::testing::Values(NameCase{"one_word", "close", "allow-close", "deny-close"},
                      NameCase{"two_words", "set_title", "allow-set-title", "deny-set-title"},
                      NameCase{"many_words", "set_as_help_menu_for_nsapp",
                               "allow-set-as-help-menu-for-nsapp",
                               "deny-set-as-help-menu-for-nsapp"}),
    [](const auto& info) { return std::string(info.param.label); });

struct CommandSetCase {
    const char* label;
    std::string_view manifest;
    std::string_view set;
};

void PrintTo(const CommandSetCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_command_set_of : public ::testing::TestWithParam<CommandSetCase> {};

TEST_P(acl_command_set_of, DropsTheCorePrefix) {
    EXPECT_EQ(command_set_of(GetParam().manifest), GetParam().set);
}

INSTANTIATE_TEST_SUITE_P(Cases, acl_command_set_of,
                         ::testing::Values(CommandSetCase{"window", "core:window", "window"},
                                           CommandSetCase{"tray", "core:tray", "tray"},
                                           CommandSetCase{"other", "notes", "notes"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::acl
