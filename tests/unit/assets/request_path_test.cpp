/*
 * Table-driven checks of how a request URI becomes the name of an asset, how that name becomes a
 * list of lookup keys, and how bytes become valid UTF-8. Each of the three tables pairs an input
 * with its exact expected output, and one parameterised test per table calls the function and
 * compares. The tests share no state and run each function on its own, so a wrong name from the
 * first step cannot hide or cause a failure in the second.
 */
#include "assets/request_path.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "assets/text.h"

namespace brelq::assets {
namespace {

struct NameCase {
    const char* label;
    std::string_view uri;
    std::string_view name;
};

// GoogleTest finds this overload through the argument's namespace and uses it in its messages;
// without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_requested_name : public ::testing::TestWithParam<NameCase> {};

TEST_P(assets_requested_name, FromRequestUri) {
    EXPECT_EQ(requested_name(GetParam().uri), GetParam().name);
}

// Scheme and host must match exactly, or the result falls back to index.html. The path ends at the
// first ? or #, so a#b?c gives a. One slash goes from each end: docs// gives docs/ and //x gives
// /x. A lone / means index.html, while // loses both slashes and stays empty. A percent sign
// without two hex digits after it is kept. The invalid UTF-8 expectation is split into two
// literals because b is a hex digit and would be read as part of the \xBD escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, assets_requested_name,
    ::testing::Values(
        NameCase{"bare_origin", "quarn://localhost", "index.html"},
        NameCase{"root", "quarn://localhost/", "index.html"},
        NameCase{"index", "quarn://localhost/index.html", "index.html"},
        NameCase{"query_and_fragment", "quarn://localhost/index.html?x=1#top", "index.html"},
        NameCase{"fragment_before_query", "quarn://localhost/a#b?c", "a"},
        NameCase{"query_on_root", "quarn://localhost/?page=2", "index.html"},
        NameCase{"nested_path", "quarn://localhost/settings/profile", "settings/profile"},
        NameCase{"svg", "quarn://localhost/logo.svg", "logo.svg"},
        NameCase{"encoded_dot", "quarn://localhost/index%2Ehtml", "index.html"},
        NameCase{"encoded_lower_hex", "quarn://localhost/a%2fb", "a/b"},
        NameCase{"percent_not_hex", "quarn://localhost/100%zz", "100%zz"},
        NameCase{"percent_at_end", "quarn://localhost/50%", "50%"},
        NameCase{"percent_one_digit_left", "quarn://localhost/x%4", "x%4"},
        NameCase{"encoded_utf8", "quarn://localhost/caf%C3%A9", "caf\xC3\xA9"},
        NameCase{"encoded_invalid_utf8", "quarn://localhost/a%FFb",
                 "a\xEF\xBF\xBD"
                 "b"},
        NameCase{"other_host", "quarn://example/x", "index.html"},
        NameCase{"other_scheme", "https://localhost/x", "index.html"},
        NameCase{"host_case_matters", "quarn://LOCALHOST/x", "index.html"},
        NameCase{"one_trailing_slash_only", "quarn://localhost/docs//", "docs/"},
        NameCase{"directory", "quarn://localhost/docs/", "docs"},
        NameCase{"double_leading_slash", "quarn://localhost//x", "/x"},
        NameCase{"slash_slash_root", "quarn://localhost//", ""}),
    [](const auto& info) { return std::string(info.param.label); });

struct CandidateCase {
    const char* label;
    std::string_view name;
    // The whole vector is compared, so the order of the keys and any repeats are part of the
    // expectation.
    std::vector<std::string> keys;
};

void PrintTo(const CandidateCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_candidate_keys : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(assets_candidate_keys, InOrder) {
    EXPECT_EQ(candidate_keys(GetParam().name), GetParam().keys);
}

// The expectations fit a suffix added to the name first and a leading slash added only where one
// is lacking: an empty name with /index.html gives /index.html, not //index.html, and /x stays /x.
// The fallback /index.html always comes last, even when an earlier key already equals it.
INSTANTIATE_TEST_SUITE_P(
    Cases, assets_candidate_keys,
    ::testing::Values(
        CandidateCase{"index",
                      "index.html",
                      {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
        CandidateCase{"directory_with_trailing_slash",
                      "docs/",
                      {"/docs/", "/docs/.html", "/docs//index.html", "/index.html"}},
        CandidateCase{"nested",
                      "settings/profile",
                      {"/settings/profile", "/settings/profile.html",
                       "/settings/profile/index.html", "/index.html"}},
        CandidateCase{"already_rooted", "/x", {"/x", "/x.html", "/x/index.html", "/index.html"}},
        CandidateCase{"empty", "", {"/", "/.html", "/index.html", "/index.html"}}),
    [](const auto& info) { return std::string(info.param.label); });

struct LossyCase {
    const char* label;
    std::string_view bytes;
    std::string_view text;
};

void PrintTo(const LossyCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_utf8_lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(assets_utf8_lossy, ReplacesEachMaximalInvalidSequence) {
    EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
}

// U+FFFD is EF BF BD in UTF-8. A cut-off but so far valid prefix becomes one replacement: E2 80
// before z gives one. Bytes that can never start or continue a valid sequence are replaced singly:
// C0 AF gives two, the surrogate ED A0 80 three and F4 90 80 80, which lies above U+10FFFF, four.
INSTANTIATE_TEST_SUITE_P(
    Cases, assets_utf8_lossy,
    ::testing::Values(LossyCase{"ascii", "Loading", "Loading"},
                      LossyCase{"ellipsis", "BRELQ\xE2\x80\xA6", "BRELQ\xE2\x80\xA6"},
                      LossyCase{"four_byte", "\xF0\x9F\x8C\x8B", "\xF0\x9F\x8C\x8B"},
                      LossyCase{"lone_continuation", "a\x80z", "a\xEF\xBF\xBDz"},
                      LossyCase{"truncated_three_byte", "\xE2\x80z", "\xEF\xBF\xBDz"},
                      LossyCase{"truncated_at_end", "a\xE2\x80", "a\xEF\xBF\xBD"},
                      LossyCase{"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      LossyCase{"surrogate", "\xED\xA0\x80",
                                "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      LossyCase{"above_unicode", "\xF4\x90\x80\x80",
                                "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      LossyCase{"invalid_lead", "\xFF", "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::assets
