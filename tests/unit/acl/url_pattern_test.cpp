#include "acl/url_pattern.h"

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace brelq::acl {
namespace {

struct MatchCase {
    const char* label;
    std::string_view pattern;
    std::string_view url;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_url_pattern : public ::testing::TestWithParam<MatchCase> {};

TEST_P(acl_url_pattern, Matches) {
    const auto pattern = UrlPattern::parse(GetParam().pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->matches(GetParam().url), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_url_pattern,
    ::testing::Values(
        // Any port on the loopback address.
        MatchCase{"any_port", "http://127.0.0.1:*/*", "http://127.0.0.1:4000/x", true},
        MatchCase{"any_port_default_port", "http://127.0.0.1:*/*", "http://127.0.0.1/x", true},
        MatchCase{"any_port_origin_without_path", "http://127.0.0.1:*/*", "http://127.0.0.1:4000",
                  true},
        MatchCase{"any_port_other_host", "http://127.0.0.1:*/*", "http://127.0.0.2:4000/", false},
        MatchCase{"any_port_other_scheme", "http://127.0.0.1:*/*", "https://127.0.0.1:4000/",
                  false},
        MatchCase{"any_port_query_ignored", "http://127.0.0.1:*/*", "http://127.0.0.1:4000/x?y=1#z",
                  true},
        MatchCase{"any_port_userinfo_ignored", "http://127.0.0.1:*/*",
                  "http://user:pw@127.0.0.1:4000/", true},
        MatchCase{"userinfo_cannot_fake_host", "http://127.0.0.1:*/*",
                  "http://127.0.0.1:4000@evil.example/", false},
        MatchCase{"host_prefix_cannot_fake_host", "http://127.0.0.1:*/*",
                  "http://127.0.0.1.evil.example/", false},
        MatchCase{"bad_port_in_url", "http://127.0.0.1:*/*", "http://127.0.0.1:99999/", false},
        // Subdomains and a path prefix.
        MatchCase{"subdomain", "https://*.brelq.app/app/*", "https://eu.brelq.app/app/home", true},
        MatchCase{"nested_subdomain", "https://*.brelq.app/app/*", "https://a.b.brelq.app/app/",
                  true},
        MatchCase{"subdomain_needs_one", "https://*.brelq.app/app/*", "https://brelq.app/app/",
                  false},
        MatchCase{"subdomain_suffix_only", "https://*.brelq.app/app/*",
                  "https://eu.brelq.app.evil.example/app/", false},
        MatchCase{"subdomain_other_path", "https://*.brelq.app/app/*",
                  "https://eu.brelq.app/admin/", false},
        MatchCase{"subdomain_path_without_slash", "https://*.brelq.app/app/*",
                  "https://eu.brelq.app/app", false},
        MatchCase{"subdomain_host_case", "https://*.brelq.app/app/*", "https://EU.Brelq.App/app/x",
                  true},
        MatchCase{"scheme_case", "https://brelq.app/*", "HTTPS://brelq.app/", true},
        // No port in the pattern: the default port only.
        MatchCase{"default_port_implicit", "https://brelq.app/*", "https://brelq.app/app/", true},
        MatchCase{"default_port_written", "https://brelq.app/*", "https://brelq.app:443/app/",
                  true},
        MatchCase{"other_port", "https://brelq.app/*", "https://brelq.app:8443/app/", false},
        MatchCase{"http_default_port_is_not_https", "https://brelq.app/*", "https://brelq.app:80/",
                  false},
        MatchCase{"no_default_port_scheme", "quarn://localhost/*", "quarn://localhost/x", true},
        MatchCase{"no_default_port_scheme_with_port", "quarn://localhost/*",
                  "quarn://localhost:1/x", false},
        // Explicit ports.
        MatchCase{"explicit_port", "http://localhost:8080/*", "http://localhost:8080/", true},
        MatchCase{"explicit_port_other", "http://localhost:8080/*", "http://localhost:8081/",
                  false},
        MatchCase{"explicit_default_port_implicit_in_url", "http://localhost:80/*",
                  "http://localhost/", true},
        // Paths.
        MatchCase{"exact_path", "https://brelq.app/app/", "https://brelq.app/app/", true},
        MatchCase{"exact_path_longer_url", "https://brelq.app/app/", "https://brelq.app/app/x",
                  false},
        MatchCase{"path_wildcard_middle", "https://brelq.app/*/edit", "https://brelq.app/doc/edit",
                  true},
        MatchCase{"no_path_any_path", "https://brelq.app", "https://brelq.app/deep/page", true},
        MatchCase{"empty_url_path_is_root", "https://brelq.app/", "https://brelq.app", true},
        // Wildcard scheme.
        MatchCase{"any_scheme", "*://brelq.app/*", "wss://brelq.app/socket", true},
        // IPv6 literals.
        MatchCase{"ipv6", "http://[::1]:*/*", "http://[::1]:3000/", true},
        MatchCase{"ipv6_other", "http://[::1]:*/*", "http://[::2]:3000/", false},
        // Not URLs the patterns can name.
        MatchCase{"opaque_url", "*://*/*", "about:blank", false},
        MatchCase{"relative_url", "*://*/*", "/app/", false},
        MatchCase{"empty_url", "*://*/*", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

struct ParseErrorCase {
    const char* label;
    std::string_view pattern;
};

void PrintTo(const ParseErrorCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_url_pattern_errors : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(acl_url_pattern_errors, NamesThePattern) {
    const auto pattern = UrlPattern::parse(GetParam().pattern);
    ASSERT_FALSE(pattern.has_value());
    EXPECT_NE(pattern.error().find("\"" + std::string(GetParam().pattern) + "\""),
              std::string::npos)
        << pattern.error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, acl_url_pattern_errors,
    ::testing::Values(ParseErrorCase{"no_scheme_separator", "brelq.app/*"},
                      ParseErrorCase{"empty_scheme", "://brelq.app/*"},
                      ParseErrorCase{"bad_scheme_char", "ht_tp://brelq.app/*"},
                      ParseErrorCase{"empty_host", "https:///*"},
                      ParseErrorCase{"port_not_number", "http://localhost:abc/*"},
                      ParseErrorCase{"port_too_large", "http://localhost:70000/*"},
                      ParseErrorCase{"empty_port", "http://localhost:/*"},
                      ParseErrorCase{"userinfo", "http://me@localhost/*"},
                      ParseErrorCase{"query", "https://brelq.app/*?x"},
                      ParseErrorCase{"fragment", "https://brelq.app/#top"},
                      ParseErrorCase{"unclosed_ipv6", "http://[::1/*"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(acl_url_pattern_text, KeepsThePatternAsWritten) {
    const auto pattern = UrlPattern::parse("HTTPS://Brelq.app/App/*");
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->text(), "HTTPS://Brelq.app/App/*");
    // Paths are case-sensitive; scheme and host are not.
    EXPECT_TRUE(pattern->matches("https://brelq.app/App/x"));
    EXPECT_FALSE(pattern->matches("https://brelq.app/app/x"));
}

}  // namespace
}  // namespace brelq::acl
