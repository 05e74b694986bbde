/*
 * Checks how Authority decides whether a command may run, and with which entries. Small helpers
 * build the entries and request origins, and tables of labelled cases feed them to two
 * parameterized tests: one goes through resolve_access() with both tables, the other calls
 * context_matches() alone. A last plain test looks entries up directly in the allowed and denied
 * tables. Each test builds its own Authority or calls a free function, so the cases share no state
 * and may run in any order.
 */
#include "acl/authority.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::acl {
namespace {

// Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. The streamed
// error() is evaluated only when the check fails, so a parsed pattern never has its error read.
UrlPattern pattern(std::string_view text) {
    auto parsed = UrlPattern::parse(text);
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return std::move(parsed).value();
}

// Leaving out `webviews` gives an entry that can be reached through its window patterns alone.
// Pass an empty window list together with web view patterns for the opposite case.
ResolvedEntry local_entry(std::vector<std::string> windows,
                          std::vector<std::string> webviews = {}) {
    return {ExecutionContext::local(), std::move(windows), std::move(webviews), std::nullopt};
}

// Same shape as local_entry(), but the entry applies only to remote requests whose URL fits `url`.
// The text goes through pattern(), so a mistyped pattern shows up as a test failure of its own.
ResolvedEntry remote_entry(std::string_view url, std::vector<std::string> windows,
                           std::vector<std::string> webviews = {}) {
    return {ExecutionContext::remote(pattern(url)), std::move(windows), std::move(webviews),
            std::nullopt};
}

RequestOrigin local() {
    return {RequestOrigin::Kind::Local, ""};
}
// The URL is what remote entries are matched against, so it is a full one with scheme, host, any
// port and path; each of these parts can decide a case.
RequestOrigin remote(std::string url) {
    return {RequestOrigin::Kind::Remote, std::move(url)};
}

// One row: the two tables, the request made against them, and the outcome. Rows are aggregates
// filled by position, so a new field in the middle shifts the values of every row below.
struct AccessCase {
    const char* label;
    CommandTable allowed;
    CommandTable denied;
    // A view, as are the two labels below, so it must point at text that outlives the test run.
    // The rows use string literals and the namespace-scope kTitle; a temporary std::string would
    // leave it dangling.
    std::string_view command;
    RequestOrigin origin;
    std::string_view window;
    std::string_view webview;
    // Nothing: no access. Otherwise the window patterns of each entry that
    // goes with the request, in table order.
    std::optional<std::vector<std::vector<std::string>>> granted;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of AccessCase. Failures then name the row by its label instead of dumping the bytes of the
// struct.
void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_access : public ::testing::TestWithParam<AccessCase> {};

// Builds an Authority from the row's two tables, with the other two members of ResolvedTables left
// empty, and asks for access once. A refusal and a grant are told apart first, then the granted
// entries are compared.
TEST_P(acl_access, ResolveAccess) {
    const AccessCase& c = GetParam();
    const Authority authority(ResolvedTables{c.allowed, c.denied, {}, {}});
    const auto entries = authority.resolve_access(c.command, c.origin, c.window, c.webview);
    // Has to be ASSERT: after this line both optionals are set or both are empty, which is what
    // makes reading *c.granted below valid.
    ASSERT_EQ(entries.has_value(), c.granted.has_value());
    if (!entries) {
        return;
    }
    // Entries are recognised by their window patterns only, so rows that expect several entries
    // need different patterns in each. The vectors are compared in order: keeps_matching_entries
    // has four entries, of which the first and the fourth fit, and expects {"main"} before {"m*"}.
    std::vector<std::vector<std::string>> windows;
    for (const ResolvedEntry& entry : *entries) {
        windows.push_back(entry.windows);
    }
    EXPECT_EQ(windows, *c.granted);
}

using Granted = std::vector<std::vector<std::string>>;
// Serves as table key and as requested command alike. The row command_key_is_exact asks for the
// same text with one trailing space and expects no access, even though its entry has the window
// pattern "*".
const std::string kTitle = "plugin:window|title";

// Each label becomes part of a test name, such as
// Cases/acl_access.ResolveAccess/window_glob_matches, so labels must be unique and hold only
// letters, digits and underscores. Mind the difference between std::nullopt, which is a refusal,
// and Granted{{}}, which is one granted entry with no window patterns: webview_pattern_alone gets
// the latter because "preview-?" fits "preview-1". In denied_ignores_labels the denied entry names
// a window and a web view that the request doesn't have, yet it still refuses, as a denied entry
// counts by its context alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, acl_access,
    ::testing::Values(
        // Empty tables refuse everything.
        AccessCase{"empty_tables_local", {}, {}, kTitle, local(), "main", "main", std::nullopt},
        AccessCase{"empty_tables_remote",
                   {},
                   {},
                   kTitle,
                   remote("https://brelq.app/app/"),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{
            "empty_tables_app_command", {}, {}, "greet", local(), "main", "main", std::nullopt},
        // Execution contexts.
        AccessCase{"local_entry_local_request",
                   {{kTitle, {local_entry({"main"})}}},
                   {},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   Granted{{"main"}}},
        AccessCase{"local_entry_remote_request",
                   {{kTitle, {local_entry({"main"})}}},
                   {},
                   kTitle,
                   remote("http://127.0.0.1:4000/"),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"remote_entry_matching_url",
                   {{kTitle, {remote_entry("https://brelq.app/*", {"main"})}}},
                   {},
                   kTitle,
                   remote("https://brelq.app/app/"),
                   "main",
                   "main",
                   Granted{{"main"}}},
        AccessCase{"remote_entry_other_url",
                   {{kTitle, {remote_entry("https://brelq.app/*", {"main"})}}},
                   {},
                   kTitle,
                   remote("https://evil.example/app/"),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"remote_entry_other_port",
                   {{kTitle, {remote_entry("https://brelq.app/*", {"main"})}}},
                   {},
                   kTitle,
                   remote("https://brelq.app:8443/app/"),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"remote_entry_local_request",
                   {{kTitle, {remote_entry("https://brelq.app/*", {"main"})}}},
                   {},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"remote_any_port_entry",
                   {{kTitle, {remote_entry("http://127.0.0.1:*/*", {"main"})}}},
                   {},
                   kTitle,
                   remote("http://127.0.0.1:51234/page"),
                   "main",
                   "main",
                   Granted{{"main"}}},
        AccessCase{"remote_subdomain_entry",
                   {{kTitle, {remote_entry("https://*.brelq.app/app/*", {"main"})}}},
                   {},
                   kTitle,
                   remote("https://eu.brelq.app/app/x"),
                   "main",
                   "main",
                   Granted{{"main"}}},
        AccessCase{"remote_subdomain_entry_bare_domain",
                   {{kTitle, {remote_entry("https://*.brelq.app/app/*", {"main"})}}},
                   {},
                   kTitle,
                   remote("https://brelq.app/app/x"),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"other_command",
                   {{kTitle, {local_entry({"*"})}}},
                   {},
                   "plugin:window|set_title",
                   local(),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"command_key_is_exact",
                   {{kTitle, {local_entry({"*"})}}},
                   {},
                   "plugin:window|title ",
                   local(),
                   "main",
                   "main",
                   std::nullopt},
        // The denied table comes first, and only its contexts count.
        AccessCase{"denied_local_refuses_local",
                   {{kTitle, {local_entry({"*"})}}},
                   {{kTitle, {local_entry({"*"})}}},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"denied_remote_does_not_refuse_local",
                   {{kTitle, {local_entry({"*"})}}},
                   {{kTitle, {remote_entry("https://brelq.app/*", {"*"})}}},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   Granted{{"*"}}},
        AccessCase{"denied_remote_refuses_matching_remote",
                   {{kTitle, {remote_entry("https://*/*", {"*"})}}},
                   {{kTitle, {remote_entry("https://brelq.app/*", {"*"})}}},
                   kTitle,
                   remote("https://brelq.app/app/"),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"denied_remote_other_url_not_refused",
                   {{kTitle, {remote_entry("https://*/*", {"*"})}}},
                   {{kTitle, {remote_entry("https://brelq.app/*", {"*"})}}},
                   kTitle,
                   remote("https://docs.example/"),
                   "main",
                   "main",
                   Granted{{"*"}}},
        AccessCase{"denied_ignores_labels",
                   {{kTitle, {local_entry({"*"})}}},
                   {{kTitle, {local_entry({"nobody"}, {"nothing"})}}},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   std::nullopt},
        AccessCase{"denied_other_command",
                   {{kTitle, {local_entry({"*"})}}},
                   {{"plugin:window|theme", {local_entry({"*"})}}},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   Granted{{"*"}}},
        // Window label globs.
        AccessCase{"window_glob_matches",
                   {{kTitle, {local_entry({"main*"})}}},
                   {},
                   kTitle,
                   local(),
                   "main-2",
                   "main-2",
                   Granted{{"main*"}}},
        AccessCase{"window_glob_no_match",
                   {{kTitle, {local_entry({"main*"})}}},
                   {},
                   kTitle,
                   local(),
                   "settings",
                   "settings",
                   std::nullopt},
        AccessCase{"window_glob_second_pattern",
                   {{kTitle, {local_entry({"main", "doc-[0-9]"})}}},
                   {},
                   kTitle,
                   local(),
                   "doc-4",
                   "doc-4",
                   Granted{{"main", "doc-[0-9]"}}},
        AccessCase{"window_glob_whole_label",
                   {{kTitle, {local_entry({"main"})}}},
                   {},
                   kTitle,
                   local(),
                   "main-2",
                   "main",
                   std::nullopt},
        AccessCase{"no_label_patterns",
                   {{kTitle, {local_entry({})}}},
                   {},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   std::nullopt},
        // Web view patterns, tried before the window patterns; either suffices.
        AccessCase{"webview_pattern_alone",
                   {{kTitle, {local_entry({}, {"preview-?"})}}},
                   {},
                   kTitle,
                   local(),
                   "other",
                   "preview-1",
                   Granted{{}}},
        AccessCase{"webview_pattern_no_match_window_matches",
                   {{kTitle, {local_entry({"main"}, {"preview-?"})}}},
                   {},
                   kTitle,
                   local(),
                   "main",
                   "sidebar",
                   Granted{{"main"}}},
        AccessCase{"webview_pattern_matches_window_does_not",
                   {{kTitle, {local_entry({"main"}, {"preview-?"})}}},
                   {},
                   kTitle,
                   local(),
                   "other",
                   "preview-1",
                   Granted{{"main"}}},
        AccessCase{"neither_pattern_matches",
                   {{kTitle, {local_entry({"main"}, {"preview-?"})}}},
                   {},
                   kTitle,
                   local(),
                   "other",
                   "sidebar",
                   std::nullopt},
        AccessCase{"window_pattern_not_tried_on_webview_label",
                   {{kTitle, {local_entry({"main"})}}},
                   {},
                   kTitle,
                   local(),
                   "other",
                   "main",
                   std::nullopt},
        // Only the matching entries go with the request.
        AccessCase{"keeps_matching_entries",
                   {{kTitle,
                     {local_entry({"main"}), local_entry({"settings"}),
                      remote_entry("http://127.0.0.1:*/*", {"*"}), local_entry({"m*"})}}},
                   {},
                   kTitle,
                   local(),
                   "main",
                   "main",
                   Granted{{"main"}, {"m*"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// One row for context_matches(): an entry's context, a request's origin and the expected answer.
// Commands, labels and tables play no part here.
struct ContextCase {
    const char* label;
    ExecutionContext context;
    RequestOrigin origin;
    bool matches;
};

// The counterpart of the overload for AccessCase, needed because GoogleTest picks the printer by
// parameter type.
void PrintTo(const ContextCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_context_matches : public ::testing::TestWithParam<ContextCase> {};

// Tests the context rule by itself. When a row fails here as well as in acl_access, the cause lies
// in matching contexts or URLs and not in the tables or the label globs.
TEST_P(acl_context_matches, BothLocalOrRemoteWithMatchingUrl) {
    EXPECT_EQ(context_matches(GetParam().context, GetParam().origin), GetParam().matches);
}

// The first four rows cover each pairing of local and remote. remote_other differs from its
// pattern in the scheme, http against https, which is enough to fail. remote_without_pattern
// builds the context by hand, since ExecutionContext::remote() is given a pattern in the other
// rows, and pins down that a remote context without one matches nothing rather than everything.
INSTANTIATE_TEST_SUITE_P(
    Cases, acl_context_matches,
    ::testing::Values(
        ContextCase{"local_local", ExecutionContext::local(), local(), true},
        ContextCase{"local_remote", ExecutionContext::local(), remote("https://brelq.app/"), false},
        ContextCase{"remote_local", ExecutionContext::remote(pattern("https://brelq.app/*")),
                    local(), false},
        ContextCase{"remote_matching", ExecutionContext::remote(pattern("https://brelq.app/*")),
                    remote("https://brelq.app/app/"), true},
        ContextCase{"remote_other", ExecutionContext::remote(pattern("https://brelq.app/*")),
                    remote("http://brelq.app/app/"), false},
        ContextCase{"remote_without_pattern",
                    {ExecutionContext::Kind::Remote, std::nullopt},
                    remote("https://brelq.app/"),
                    false}),
    [](const auto& info) { return std::string(info.param.label); });

// Puts a different command in each table, so that a lookup that read the wrong table, or merged
// the two, would find an entry where none is expected.
TEST(acl_authority, TableLookups) {
    const Authority authority(ResolvedTables{{{kTitle, {local_entry({"main"})}}},
                                             {{"plugin:event|emit", {local_entry({"*"})}}},
                                             {},
                                             {}});
    // ASSERT guards the -> on the next line, which needs a value to be there.
    ASSERT_TRUE(authority.allowed_entries(kTitle).has_value());
    EXPECT_EQ(authority.allowed_entries(kTitle)->size(), 1u);
    EXPECT_FALSE(authority.allowed_entries("plugin:event|emit").has_value());
    // The mirror image of the checks above: the denied command is found here, and the allowed one
    // must be missing.
    ASSERT_TRUE(authority.denied_entries("plugin:event|emit").has_value());
    EXPECT_FALSE(authority.denied_entries(kTitle).has_value());
    // With the last two members of ResolvedTables empty, the authority must report that there is
    // no app manifest, even though both command tables have entries.
    EXPECT_FALSE(authority.has_app_manifest());
}

}  // namespace
}  // namespace brelq::acl
