/*
 * Checks that nonce tokens in a page are replaced and that the same nonces, together with asset
 * hashes, end up in the policy. The first tests call `apply_content_security_policy` directly,
 * with a counting generator where exact text is compared and the default one where nonces need
 * only differ. The last tests go through `respond`, where the table supplies the hashes and the
 * asset's type decides whether a policy is applied.
 */
#include "assets/csp.h"

#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/asset_response.h"
#include "config/security.h"
#include "test_table.h"

namespace brelq::assets {
namespace {

using config::ContentSecurityPolicy;
using config::CspModificationGuard;
using testing::as_text;
using testing::TestTable;

// Hands out 11, 12, 13, ... so that expected texts can name the nonces.
struct CountingNonce {
    // The post-increment hands out 11 first. The count is state, so each test needs its own
    // object.
    uint64_t next = 11;
    uint64_t operator()() { return next++; }
};

// Kinds are interleaved so that the expected policy shows both steps: hashes are sorted into
// script-src and style-src, and script1 stays ahead of script2.
const std::vector<CspHash> kHashes = {
    {CspHash::Kind::Script, "'sha256-script1'"},
    {CspHash::Kind::Style, "'sha256-style1'"},
    {CspHash::Kind::Script, "'sha256-script2'"},
};

// The style tag stands between the two script tags, which makes it visible whether nonces are
// drawn in page order or by kind.
constexpr std::string_view kPage =
    "<script nonce=\"__QUARN_SCRIPT_NONCE__\"></script>"
    "<style nonce=\"__QUARN_STYLE_NONCE__\"></style>"
    "<script nonce=\"__QUARN_SCRIPT_NONCE__\"></script>";

// `html` and `header` are the two halves of the result for one input page, `kPage`. `guard` names
// the directives that must be left alone.
struct PolicyCase {
    const char* label;
    std::string_view policy;
    CspModificationGuard guard;
    std::vector<CspHash> hashes;
    std::string_view html;
    std::string_view header;
};

void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_content_security_policy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(assets_content_security_policy, FillsPageAndPolicy) {
    const PolicyCase& c = GetParam();
    CountingNonce nonce;
    // `std::ref` lets the callee advance this counter instead of a copy of it. `kPage` is copied
    // into a string because the function returns a rewritten page.
    const ProtectedPage page =
        apply_content_security_policy(std::string(kPage), ContentSecurityPolicy::parse(c.policy),
                                      c.guard, c.hashes, std::ref(nonce));
    EXPECT_EQ(page.html, c.html);
    EXPECT_EQ(page.policy, c.header);
}

// Script tokens are filled before style tokens, so the scripts get 11 and 12 and the style in
// between gets 13.
constexpr std::string_view kFilledPage =
    "<script nonce=\"11\"></script><style nonce=\"13\"></style><script nonce=\"12\"></script>";

// Within a directive the existing sources come first, then nonces, then hashes. A missing
// directive is appended with just its nonces and does not inherit the sources of default-src.
// Protecting a directive also leaves its tokens in the page: with script-src protected no script
// nonce is drawn, so the style nonce is 11 instead of 13. Protecting img-src changes nothing for
// scripts or styles.
INSTANTIATE_TEST_SUITE_P(
    Cases, assets_content_security_policy,
    ::testing::Values(
        PolicyCase{"nonces_and_hashes_added",
                   "default-src 'self'; script-src 'self'; style-src 'self'",
                   {},
                   kHashes,
                   kFilledPage,
                   "default-src 'self'; script-src 'self' 'nonce-11' 'nonce-12' 'sha256-script1' "
                   "'sha256-script2'; style-src 'self' 'nonce-13' 'sha256-style1'"},
        PolicyCase{"missing_directives_added_at_end",
                   "default-src 'self'",
                   {},
                   {},
                   kFilledPage,
                   "default-src 'self'; script-src 'nonce-11' 'nonce-12'; style-src 'nonce-13'"},
        PolicyCase{"all_directives_protected",
                   "default-src 'self'; script-src 'self'",
                   {true},
                   kHashes,
                   kPage,
                   "default-src 'self'; script-src 'self'"},
        PolicyCase{"script_src_protected",
                   "script-src 'self'; style-src 'self'",
                   {std::vector<std::string>{"script-src"}},
                   kHashes,
                   "<script nonce=\"__QUARN_SCRIPT_NONCE__\"></script><style nonce=\"11\"></style>"
                   "<script nonce=\"__QUARN_SCRIPT_NONCE__\"></script>",
                   "script-src 'self'; style-src 'self' 'nonce-11' 'sha256-style1'"},
        PolicyCase{"other_directive_protected",
                   "script-src 'self'",
                   {std::vector<std::string>{"img-src"}},
                   {},
                   kFilledPage,
                   "script-src 'self' 'nonce-11' 'nonce-12'; style-src 'nonce-13'"}),
    [](const auto& info) { return std::string(info.param.label); });

// The text is still normalised by parsing and writing it back: repeated spaces collapse and
// separators become a semicolon and one space. No empty script-src or style-src is added.
TEST(assets_content_security_policy_page, WithoutTokensOrHashesThePolicyIsUnchanged) {
    const ProtectedPage page = apply_content_security_policy(
        "<p>hi</p>", ContentSecurityPolicy::parse("default-src  'self' ;img-src https: data:"), {},
        {});
    EXPECT_EQ(page.html, "<p>hi</p>");
    EXPECT_EQ(page.policy, "default-src 'self'; img-src https: data:");
}

TEST(assets_content_security_policy_page, RandomNoncesDifferPerOccurrence) {
    const ProtectedPage page = apply_content_security_policy(
        std::string(kPage), ContentSecurityPolicy::parse("script-src 'self'"), {}, {});
    std::smatch match;
    const std::regex script_src("script-src 'self' 'nonce-([0-9]+)' 'nonce-([0-9]+)'");
    // Asserted, because the captures read below are empty when the search fails.
    ASSERT_TRUE(std::regex_search(page.policy, match, script_src)) << page.policy;
    EXPECT_NE(match[1].str(), match[2].str());
    EXPECT_NE(page.html.find("nonce=\"" + match[1].str() + "\""), std::string::npos);
    EXPECT_NE(page.html.find("nonce=\"" + match[2].str() + "\""), std::string::npos);
    EXPECT_EQ(page.html.find("__QUARN_"), std::string::npos);
}

// The whole path through `respond`: only HTML assets get a policy, and the
// table's hashes for that page are used.
TEST(assets_content_security_policy_response, HtmlAssetsGetThePolicyHeader) {
    TestTable files;
    files.add("/index.html", "<!DOCTYPE html><script nonce=\"__QUARN_SCRIPT_NONCE__\"></script>")
        .add("/app.js", "const token = '__QUARN_SCRIPT_NONCE__';");
    // The style hash applies to every page and the script hash to /index.html alone. The entry for
    // /other.html is there to show that it does not leak into this response.
    const AssetTable table =
        files.table({{CspHash::Kind::Style, "'sha256-global'"}},
                    {{"/index.html", {{CspHash::Kind::Script, "'sha256-page'"}}},
                     {"/other.html", {{CspHash::Kind::Script, "'sha256-x'"}}}});
    AssetOptions options;
    options.content_security_policy = ContentSecurityPolicy::parse("default-src 'self'");

    const AssetResponse page = respond(table, "quarn://localhost/", "quarn://localhost", options);
    ASSERT_EQ(page.status, 200);
    // The size is asserted before index 2 is read, since indexing past the end of a vector is
    // undefined.
    ASSERT_EQ(page.headers.size(), 3u);
    EXPECT_EQ(page.headers[2].first, "Content-Security-Policy");
    const std::regex expected(
        "default-src 'self'; script-src 'nonce-([0-9]+)' 'sha256-page'; style-src 'sha256-global'");
    std::smatch match;
    // The whole value must match, so an extra source such as 'sha256-x' would fail the test.
    ASSERT_TRUE(std::regex_match(page.headers[2].second, match, expected))
        << page.headers[2].second;
    // The nonce captured from the header must be the one in the body, because a browser runs the
    // inline script only when the two agree.
    EXPECT_EQ(as_text(page.body),
              "<!DOCTYPE html><script nonce=\"" + match[1].str() + "\"></script>");

    // The script contains the token text on purpose: it has to come back untouched and without a
    // policy header, since it is not HTML.
    const AssetResponse script =
        respond(table, "quarn://localhost/app.js", "quarn://localhost", options);
    EXPECT_EQ(script.headers.size(), 2u);
    EXPECT_EQ(as_text(script.body), "const token = '__QUARN_SCRIPT_NONCE__';");
}

// A lone 0xE9 followed by "<" is not valid UTF-8, so it becomes U+FFFD, written as EF BF BD. No
// policy is set, so the conversion does not depend on one.
TEST(assets_content_security_policy_response, HtmlIsReadAsLossyUtf8) {
    TestTable files;
    files.add("/index.html", "<p>caf\xE9</p>");
    const AssetResponse response =
        respond(files.table(), "quarn://localhost/", "null", AssetOptions{});
    EXPECT_EQ(as_text(response.body), "<p>caf\xEF\xBF\xBD</p>");
}

}  // namespace
}  // namespace brelq::assets
