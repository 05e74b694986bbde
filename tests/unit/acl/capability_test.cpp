/*
 * Follows capability JSON through parsing and resolution to the command tables, and checks the
 * error text where either step must fail. The parsing tests read the parsed fields directly, while
 * the resolution tests go through resolve_text and inspect the resulting tables. Cases that differ
 * only in data feed parameterized suites. Tests share no mutable state; manifests are the built-in
 * ones or a map made afresh by manifests_with_sets.
 */
#include "acl/capability.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::acl {
namespace {

using nlohmann::json;

// Keeps the table's own iteration order. Callers compare the result with sorted lists, so those
// comparisons count on the table iterating in key order.
std::vector<std::string> keys_of(const CommandTable& table) {
    std::vector<std::string> keys;
    for (const auto& [key, entries] : table) {
        keys.push_back(key);
    }
    return keys;
}

// Parses and resolves a capability list given as JSON text.
Expected<ResolvedTables> resolve_text(std::string_view text,
                                      const ManifestMap& manifests = builtin_manifests()) {
    // Both steps report errors through the same return type, so a test can tell them apart only by
    // the message.
    auto capabilities = parse_capabilities(text);
    if (!capabilities) {
        return unexpected(capabilities.error());
    }
    return resolve_capabilities(*capabilities, manifests);
}

// ---- Reading capabilities -------------------------------------------------

TEST(acl_capability_parse, FullCapability) {
    // parse_capability takes one object that is already parsed, whereas parse_capabilities takes
    // the text of a whole array.
    const auto capability = parse_capability(json::parse(R"({
        "identifier": "docs",
        "description": "document pages",
        "local": false,
        "remote": {"urls": ["https://*.brelq.app/app/*", "http://127.0.0.1:*/*"]},
        "windows": ["main", "doc-*"],
        "webviews": ["preview"],
        "permissions": ["core:window:default", "core:event:deny-emit"]
    })"));
    ASSERT_TRUE(capability.has_value()) << capability.error();
    EXPECT_EQ(capability->identifier, "docs");
    EXPECT_FALSE(capability->local);
    // Fatal, because the next two lines index the vector.
    ASSERT_EQ(capability->remote_urls.size(), 2u);
    EXPECT_EQ(capability->remote_urls[0].text(), "https://*.brelq.app/app/*");
    EXPECT_EQ(capability->remote_urls[1].text(), "http://127.0.0.1:*/*");
    EXPECT_EQ(capability->windows, (std::vector<std::string>{"main", "doc-*"}));
    EXPECT_EQ(capability->webviews, std::vector<std::string>{"preview"});
    EXPECT_EQ(capability->permissions,
              (std::vector<std::string>{"core:window:default", "core:event:deny-emit"}));
}

// Leaving out "local" means true, and leaving out "remote" or "webviews" gives an empty list. An
// empty "permissions" array is accepted: the member must be present, not filled.
TEST(acl_capability_parse, DefaultsToLocalOnly) {
    const auto capability = parse_capability(
        json::parse(R"({"identifier": "x", "windows": ["*"], "permissions": []})"));
    ASSERT_TRUE(capability.has_value()) << capability.error();
    EXPECT_TRUE(capability->local);
    EXPECT_TRUE(capability->remote_urls.empty());
    EXPECT_TRUE(capability->webviews.empty());
}

// The views point at string literals, which live as long as the program; a view of a temporary
// string would dangle before the test runs.
struct ParseErrorCase {
    const char* label;
    std::string_view text;
    std::string_view message;  // a part of the error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. It makes a failing case print its label instead of raw bytes.
void PrintTo(const ParseErrorCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_capability_parse_errors : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(acl_capability_parse_errors, SaysWhatIsWrong) {
    const auto capabilities = parse_capabilities(GetParam().text);
    ASSERT_FALSE(capabilities.has_value());
    EXPECT_NE(capabilities.error().find(GetParam().message), std::string::npos)
        << capabilities.error();
}

// From "missing_identifier" on, each text has a single defect, so the expected message does not
// depend on the order of the checks. Keep to that when adding cases. The lambda makes the label
// part of the test name, so labels must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, acl_capability_parse_errors,
    ::testing::Values(
        ParseErrorCase{"not_json", "[{", "not valid JSON"},
        ParseErrorCase{"not_array", R"({"identifier": "x"})", "must be a JSON array"},
        ParseErrorCase{"not_object", R"(["x"])", "must be a JSON object"},
        ParseErrorCase{"missing_identifier", R"([{"windows": [], "permissions": []}])",
                       "non-empty string \"identifier\""},
        ParseErrorCase{"empty_identifier",
                       R"([{"identifier": "", "windows": [], "permissions": []}])",
                       "non-empty string \"identifier\""},
        ParseErrorCase{"unknown_member",
                       R"([{"identifier": "x", "windows": [], "permissions": [], "urls": []}])",
                       "capability \"x\": unknown member \"urls\""},
        ParseErrorCase{"local_not_boolean",
                       R"([{"identifier": "x", "local": "yes", "windows": [], "permissions": []}])",
                       "\"local\" must be true or false"},
        ParseErrorCase{"remote_without_urls",
                       R"([{"identifier": "x", "remote": {}, "windows": [], "permissions": []}])",
                       "\"remote\" must be an object with \"urls\""},
        ParseErrorCase{
            "remote_unknown_member",
            R"([{"identifier": "x", "remote": {"urls": [], "ports": []}, "windows": [], "permissions": []}])",
            "unknown member \"ports\" in \"remote\""},
        ParseErrorCase{
            "remote_bad_pattern",
            R"([{"identifier": "x", "remote": {"urls": ["brelq.app"]}, "windows": [], "permissions": []}])",
            "invalid URL pattern \"brelq.app\""},
        ParseErrorCase{"missing_windows", R"([{"identifier": "x", "permissions": []}])",
                       "capability \"x\": missing \"windows\""},
        ParseErrorCase{"windows_not_strings",
                       R"([{"identifier": "x", "windows": [1], "permissions": []}])",
                       "\"windows\" must be an array of strings"},
        ParseErrorCase{"bad_window_glob",
                       R"([{"identifier": "x", "windows": ["main-[0-9"], "permissions": []}])",
                       "\"main-[0-9\""},
        ParseErrorCase{
            "bad_webview_glob",
            R"([{"identifier": "x", "windows": [], "webviews": ["["], "permissions": []}])",
            "\"webviews\": unterminated bracket set"},
        ParseErrorCase{"missing_permissions", R"([{"identifier": "x", "windows": []}])",
                       "capability \"x\": missing \"permissions\""},
        ParseErrorCase{
            "permissions_not_strings",
            R"([{"identifier": "x", "windows": [], "permissions": [{"identifier": "a"}]}])",
            "\"permissions\" must be an array of strings"},
        ParseErrorCase{
            "duplicate_identifier",
            R"([{"identifier": "x", "windows": [], "permissions": []}, {"identifier": "x", "windows": [], "permissions": []}])",
            "capability \"x\" is defined twice"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Resolution ----------------------------------------------------------

TEST(acl_resolution, EmptyListResolvesToEmptyTables) {
    const auto tables = resolve_text("[]");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    EXPECT_TRUE(tables->allowed_commands.empty());
    EXPECT_TRUE(tables->denied_commands.empty());
    EXPECT_TRUE(tables->command_scopes.empty());
    EXPECT_TRUE(tables->global_scopes.empty());
}

// The set reference expands to its permissions, and each command lands under a key such as
// "plugin:event|emit", where the "core:" of the manifest name is gone.
TEST(acl_resolution, ManifestDefaultSetGrantsItsCommands) {
    const auto tables = resolve_text(
        R"([{"identifier": "w", "windows": ["main"], "permissions": ["core:event:default"]}])");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    EXPECT_EQ(keys_of(tables->allowed_commands),
              (std::vector<std::string>{"plugin:event|emit", "plugin:event|emit_to",
                                        "plugin:event|listen", "plugin:event|unlisten"}));
    EXPECT_TRUE(tables->denied_commands.empty());
    EXPECT_TRUE(tables->command_scopes.empty());
    EXPECT_TRUE(tables->global_scopes.empty());
}

TEST(acl_resolution, EntryCarriesContextLabelsAndNoScope) {
    // "local" is left out and so counts as true. With two URL patterns that makes 1 + 2 = 3
    // contexts, and the one command gets an entry for each.
    const auto tables = resolve_text(R"([{
        "identifier": "w",
        "remote": {"urls": ["https://brelq.app/*", "http://localhost:*/*"]},
        "windows": ["main"],
        "webviews": ["doc-*"],
        "permissions": ["core:window:allow-title"]
    }])");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    ASSERT_EQ(keys_of(tables->allowed_commands), std::vector<std::string>{"plugin:window|title"});
    const std::vector<ResolvedEntry>& entries = tables->allowed_commands.at("plugin:window|title");
    // One local entry, then one per URL pattern, in order.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].context.kind, ExecutionContext::Kind::Local);
    EXPECT_FALSE(entries[0].context.url.has_value());
    EXPECT_EQ(entries[1].context.kind, ExecutionContext::Kind::Remote);
    ASSERT_TRUE(entries[1].context.url.has_value());
    EXPECT_EQ(entries[1].context.url->text(), "https://brelq.app/*");
    EXPECT_EQ(entries[2].context.kind, ExecutionContext::Kind::Remote);
    ASSERT_TRUE(entries[2].context.url.has_value());
    EXPECT_EQ(entries[2].context.url->text(), "http://localhost:*/*");
    // The entries differ only in context: each repeats the labels of the capability, and a
    // permission without a scope leaves the field unset rather than empty.
    for (const ResolvedEntry& entry : entries) {
        EXPECT_EQ(entry.windows, std::vector<std::string>{"main"});
        EXPECT_EQ(entry.webviews, std::vector<std::string>{"doc-*"});
        EXPECT_FALSE(entry.scope.has_value());
    }
}

TEST(acl_resolution, RemoteOnlyCapabilityHasNoLocalEntry) {
    const auto tables = resolve_text(R"([{
        "identifier": "w", "local": false,
        "remote": {"urls": ["https://brelq.app/*"]},
        "windows": ["*"], "permissions": ["core:window:allow-title"]
    }])");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    const std::vector<ResolvedEntry>& entries = tables->allowed_commands.at("plugin:window|title");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].context.kind, ExecutionContext::Kind::Remote);
}

// "local" is false and there is no "remote", so there are no contexts to make entries for.
// Resolving still succeeds, and the tables hold no keys at all, not keys with empty lists.
TEST(acl_resolution, NoContextGrantsNothing) {
    const auto tables = resolve_text(R"([{
        "identifier": "w", "local": false, "windows": ["*"], "permissions": ["core:default"]
    }])");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    EXPECT_TRUE(tables->allowed_commands.empty());
    EXPECT_TRUE(tables->denied_commands.empty());
}

// The default set and "deny-emit" name the same command, so its key appears in both tables. One
// local context gives the single denied entry.
TEST(acl_resolution, DenyPermissionFillsDeniedTable) {
    const auto tables = resolve_text(R"([{
        "identifier": "w", "windows": ["*"],
        "permissions": ["core:event:default", "core:event:deny-emit"]
    }])");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    EXPECT_EQ(keys_of(tables->denied_commands), std::vector<std::string>{"plugin:event|emit"});
    EXPECT_EQ(tables->denied_commands.at("plugin:event|emit").size(), 1u);
    // The allowed entry stays; the gate looks at the denied table first.
    EXPECT_TRUE(tables->allowed_commands.contains("plugin:event|emit"));
}

// Capability "a" reaches the title command three times: through the window default set, by name,
// and through "core:default". These collapse into one entry, since context and labels are the
// same. Capability "b" adds its own, which makes 2, in the order of the capabilities.
TEST(acl_resolution, RepeatedPermissionGivesOneEntryPerCapability) {
    const auto tables = resolve_text(R"([
        {"identifier": "a", "windows": ["main"],
         "permissions": ["core:window:default", "core:window:allow-title", "core:default"]},
        {"identifier": "b", "windows": ["other"], "permissions": ["core:window:allow-title"]}
    ])");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    const std::vector<ResolvedEntry>& entries = tables->allowed_commands.at("plugin:window|title");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
    EXPECT_EQ(entries[1].windows, std::vector<std::string>{"other"});
}

TEST(acl_resolution, CoreDefaultExpandsToEveryDefaultSet) {
    const auto tables = resolve_text(
        R"([{"identifier": "all", "windows": ["*"], "permissions": ["core:default"]}])");
    ASSERT_TRUE(tables.has_value()) << tables.error();

    // Exactly the commands of the nine default sets, under their set names.
    std::vector<std::string> expected;
    // Rebuilds the expected keys from the manifest data: the core set refers to other default
    // sets, and each is followed down to its commands.
    for (const std::string& set : find_default_set("core")->permissions) {
        // Cuts at the last colon because the manifest name contains one itself:
        // "core:window:default" gives "core:window".
        const std::string manifest = set.substr(0, set.rfind(':'));
        // The lookups are dereferenced at once, so this walk counts on the inner default sets
        // listing plain permissions of their own manifest, not further sets.
        for (const std::string& permission : find_default_set(manifest)->permissions) {
            for (const std::string& command :
                 find_permission(manifest, permission)->commands_allowed) {
                expected.push_back("plugin:" + std::string(command_set_of(manifest)) + "|" +
                                   command);
            }
        }
    }
    // The keys were gathered set by set, so they need sorting. Repeats stay in, so two default
    // permissions allowing the same command would break the comparison.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys_of(tables->allowed_commands), expected);
    // The list above comes from the same data as the table and would follow a change in it. This
    // fixed sum of 92 does not, so changing the size of a default set means updating its number
    // here.
    EXPECT_EQ(tables->allowed_commands.size(), 8u + 4u + 5u + 22u + 8u + 1u + 12u + 4u + 28u);
    EXPECT_TRUE(tables->denied_commands.empty());
}

struct GrantCase {
    const char* label;
    std::string_view key;
    bool granted;
};

void PrintTo(const GrantCase& c, std::ostream* os) {
    *os << c.label;
}

// What "core:default" grants and, as important, what it does not.
class acl_core_default : public ::testing::TestWithParam<GrantCase> {};

TEST_P(acl_core_default, Grants) {
    const auto tables = resolve_text(
        R"([{"identifier": "all", "windows": ["*"], "permissions": ["core:default"]}])");
    ASSERT_TRUE(tables.has_value()) << tables.error();
    // The key is a string_view, which does not convert to std::string implicitly, so the table's
    // lookup has to accept it directly.
    EXPECT_EQ(tables->allowed_commands.contains(GetParam().key), GetParam().granted);
}

// A case with false also holds for a key that names no command, so refused keys must be spelled
// exactly as the table would spell them. "manifest_name_is_not_the_key" uses this on purpose: the
// title command is granted, but under "window", not "core:window".
INSTANTIATE_TEST_SUITE_P(
    Cases, acl_core_default,
    ::testing::Values(GrantCase{"window_title", "plugin:window|title", true},
                      GrantCase{"window_internal_toggle_maximize",
                                "plugin:window|internal_toggle_maximize", true},
                      GrantCase{"webview_internal_toggle_devtools",
                                "plugin:webview|internal_toggle_devtools", true},
                      GrantCase{"app_version", "plugin:app|version", true},
                      GrantCase{"app_quarn_version", "plugin:app|quarn_version", true},
                      GrantCase{"tray_set_title", "plugin:tray|set_title", true},
                      GrantCase{"resources_close", "plugin:resources|close", true},
                      GrantCase{"path_resolve_directory", "plugin:path|resolve_directory", true},
                      GrantCase{"window_set_title", "plugin:window|set_title", false},
                      GrantCase{"window_close", "plugin:window|close", false},
                      GrantCase{"window_create", "plugin:window|create", false},
                      GrantCase{"window_start_dragging", "plugin:window|start_dragging", false},
                      GrantCase{"window_minimize", "plugin:window|minimize", false},
                      GrantCase{"webview_create", "plugin:webview|create_webview", false},
                      GrantCase{"webview_close", "plugin:webview|webview_close", false},
                      GrantCase{"app_hide", "plugin:app|app_hide", false},
                      GrantCase{"manifest_name_is_not_the_key", "plugin:core:window|title", false},
                      GrantCase{"channel_fetch", "plugin:__QUARN_CHANNEL__|fetch", false}),
    [](const auto& info) { return std::string(info.param.label); });

struct ReferenceErrorCase {
    const char* label;
    std::string_view reference;
    std::string_view message;  // a part of the error
};

void PrintTo(const ReferenceErrorCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_resolution_errors : public ::testing::TestWithParam<ReferenceErrorCase> {};

TEST_P(acl_resolution_errors, NameWhatIsUnknown) {
    // The reference is pasted in unescaped, so a case must not contain quotes or backslashes. The
    // valid permission before it shows that one unknown name fails the whole list instead of
    // giving a partial result.
    const std::string text =
        R"([{"identifier": "cap", "windows": ["*"], "permissions": ["core:window:allow-title", ")" +
        std::string(GetParam().reference) + R"("]}])";
    const auto tables = resolve_text(text);
    ASSERT_FALSE(tables.has_value());
    EXPECT_NE(tables.error().find("capability \"cap\": "), std::string::npos) << tables.error();
    EXPECT_NE(tables.error().find(GetParam().message), std::string::npos) << tables.error();
}

// A reference splits at its last colon. "core:windo:allow-title" is manifest "core:windo" and item
// "allow-title", while "core:window" is manifest "core" and item "window", so it does not stand
// for the window default set. Without a colon there is no manifest to search, and "default" is no
// exception.
INSTANTIATE_TEST_SUITE_P(
    Cases, acl_resolution_errors,
    ::testing::Values(
        ReferenceErrorCase{
            "unknown_manifest", "core:windo:allow-title",
            "unknown permission manifest \"core:windo\" in \"core:windo:allow-title\""},
        ReferenceErrorCase{"unknown_manifest_default", "core:clipboard:default",
                           "unknown permission manifest \"core:clipboard\""},
        ReferenceErrorCase{"unknown_permission", "core:window:allow-fly",
                           "unknown permission \"allow-fly\" in manifest \"core:window\""},
        ReferenceErrorCase{"snake_case_permission", "core:window:allow-set_title",
                           "unknown permission \"allow-set_title\" in manifest \"core:window\""},
        ReferenceErrorCase{"set_name_without_item", "core:window",
                           "unknown permission \"window\" in manifest \"core\""},
        ReferenceErrorCase{"core_has_no_permissions", "core:allow-title",
                           "unknown permission \"allow-title\" in manifest \"core\""},
        ReferenceErrorCase{"unqualified", "allow-title",
                           "permission \"allow-title\" names no manifest"},
        ReferenceErrorCase{"unqualified_default", "default",
                           "permission \"default\" names no manifest"}),
    [](const auto& info) { return std::string(info.param.label); });

// Manifests of a test's own, for sets the built-in data does not have.
ManifestMap manifests_with_sets() {
    ManifestMap manifests;
    Manifest& notes = manifests["notes"];
    // "read" becomes the permission "allow-read" with that one command; the sets below rely on
    // these generated names.
    for (const char* command : {"read", "write"}) {
        Permission allow;
        allow.identifier = allow_permission_name(command);
        allow.commands_allowed = {command};
        notes.permissions.emplace(allow.identifier, allow);
    }
    notes.permission_sets.emplace("reader", PermissionSet{"reader", "", {"allow-read"}});
    // These two sets form a loop. One link uses the short name and the other the qualified
    // "notes:loop-a", so loop detection has to see both spellings as the same set.
    notes.permission_sets.emplace("loop-a", PermissionSet{"loop-a", "", {"loop-b"}});
    notes.permission_sets.emplace("loop-b", PermissionSet{"loop-b", "", {"notes:loop-a"}});
    // "allow-delete" is not defined above. The broken set and the loop do no harm to tests that
    // use "notes:default", because a set is expanded only when something refers to it.
    notes.permission_sets.emplace("missing", PermissionSet{"missing", "", {"allow-delete"}});
    notes.default_set = PermissionSet{"default", "", {"reader", "allow-write"}};
    return manifests;
}

TEST(acl_resolution_sets, NamedAndNestedSets) {
    // The manifest map is a temporary that ends with this statement, so the tables read below must
    // not point into it. "default" leads through "reader" and "allow-read" to "read", and through
    // "allow-write" to "write".
    const auto tables =
        resolve_text(R"([{"identifier": "n", "windows": ["*"], "permissions": ["notes:default"]}])",
                     manifests_with_sets());
    ASSERT_TRUE(tables.has_value()) << tables.error();
    // A manifest outside "core:" is its own command set.
    EXPECT_EQ(keys_of(tables->allowed_commands),
              (std::vector<std::string>{"plugin:notes|read", "plugin:notes|write"}));
}

// Expansion runs loop-a, loop-b, loop-a and must end there with an error instead of recursing
// without end.
TEST(acl_resolution_sets, SetIncludingItselfFails) {
    const auto tables =
        resolve_text(R"([{"identifier": "n", "windows": ["*"], "permissions": ["notes:loop-a"]}])",
                     manifests_with_sets());
    ASSERT_FALSE(tables.has_value());
    EXPECT_NE(tables.error().find("permission set \"notes:loop-a\" includes itself"),
              std::string::npos)
        << tables.error();
}

// The capability's own reference is good; the unknown name sits inside the set and is reported
// with that set's manifest.
TEST(acl_resolution_sets, SetNamingUnknownPermissionFails) {
    const auto tables =
        resolve_text(R"([{"identifier": "n", "windows": ["*"], "permissions": ["notes:missing"]}])",
                     manifests_with_sets());
    ASSERT_FALSE(tables.has_value());
    EXPECT_NE(tables.error().find("unknown permission \"allow-delete\" in manifest \"notes\""),
              std::string::npos)
        << tables.error();
}

TEST(acl_resolution_sets, ManifestWithoutDefaultSet) {
    ManifestMap manifests = manifests_with_sets();
    // The map is this test's own copy, so the change reaches no other test. The manifest still
    // exists, so the error differs from the one for an unknown manifest.
    manifests["notes"].default_set.reset();
    const auto tables = resolve_text(
        R"([{"identifier": "n", "windows": ["*"], "permissions": ["notes:default"]}])", manifests);
    ASSERT_FALSE(tables.has_value());
    EXPECT_NE(tables.error().find("permission manifest \"notes\" has no default set"),
              std::string::npos)
        << tables.error();
}

}  // namespace
}  // namespace brelq::acl
