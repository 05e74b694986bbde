/*
 * Pins down the glob syntax used for labels, with one table of cases for glob_matches and one for
 * check_glob. The two functions treat an unterminated bracket set differently: matching takes the
 * bracket as a literal character, while the check refuses the pattern. Each suite runs one short
 * body over its cases, and no state is shared.
 */
#include "acl/glob.h"

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace brelq::acl {
namespace {

struct GlobCase {
    const char* label;
    std::string_view pattern;
    std::string_view text;
    bool matches;
};

void PrintTo(const GlobCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_glob : public ::testing::TestWithParam<GlobCase> {};

// Pattern comes first, then text. Both are string_views, so swapped arguments would still compile.
TEST_P(acl_glob, MatchesWholeLabel) {
    EXPECT_EQ(glob_matches(GetParam().pattern, GetParam().text), GetParam().matches);
}

// The pattern must cover the whole text, so "main" does not match "main-2". In
// "star_middle_backtracks" the star first takes nothing and "bc" matches early, leaving "bc" over;
// the match succeeds only once the star has grown to "bc". A "]" right after "[" is a member, so
// "[]]" is a set holding "]". A hyphen before the closing bracket is a member too, not a range.
INSTANTIATE_TEST_SUITE_P(
    Cases, acl_glob,
    ::testing::Values(GlobCase{"literal", "main", "main", true},
                      GlobCase{"literal_prefix_only", "main", "main-2", false},
                      GlobCase{"literal_longer_than_label", "main-2", "main", false},
                      GlobCase{"case_matters", "main", "Main", false},
                      GlobCase{"star_everything", "*", "settings", true},
                      GlobCase{"star_empty_label", "*", "", true},
                      GlobCase{"empty_pattern_empty_label", "", "", true},
                      GlobCase{"empty_pattern", "", "main", false},
                      GlobCase{"star_suffix", "main*", "main-2", true},
                      GlobCase{"star_suffix_empty_rest", "main*", "main", true},
                      GlobCase{"star_prefix", "*-preview", "doc-preview", true},
                      GlobCase{"star_middle", "a*z", "abcz", true},
                      GlobCase{"star_middle_backtracks", "a*bc", "abcbc", true},
                      GlobCase{"star_middle_no_end", "a*z", "abc", false},
                      GlobCase{"two_stars", "*-*", "main-2", true},
                      GlobCase{"question_one_char", "main-?", "main-2", true},
                      GlobCase{"question_not_zero", "main-?", "main-", false},
                      GlobCase{"question_not_two", "main-?", "main-12", false},
                      GlobCase{"set_member", "[abc]x", "bx", true},
                      GlobCase{"set_non_member", "[abc]x", "dx", false},
                      GlobCase{"range_in", "w[0-9]", "w7", true},
                      GlobCase{"range_out", "w[0-9]", "wa", false},
                      GlobCase{"range_and_member", "[a-cx]", "x", true},
                      GlobCase{"negated_set_in", "[!x]y", "ay", true},
                      GlobCase{"negated_set_out", "[!x]y", "xy", false},
                      GlobCase{"negated_range", "[!0-9]", "5", false},
                      GlobCase{"bracket_first_is_member", "[]]", "]", true},
                      GlobCase{"set_holds_star_literally", "[*]", "*", true},
                      GlobCase{"set_star_not_wildcard", "[*]", "a", false},
                      GlobCase{"set_one_char_only", "[ab]", "ab", false},
                      GlobCase{"hyphen_at_end_is_member", "[a-]", "-", true},
                      GlobCase{"unterminated_bracket_literal", "[ab", "[ab", true},
                      GlobCase{"star_then_set", "*[0-9]", "window12", true},
                      GlobCase{"star_then_set_fails", "*[0-9]", "window", false}),
    [](const auto& info) { return std::string(info.param.label); });

struct CheckCase {
    const char* label;
    std::string_view pattern;
    bool valid;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.label;
}

class acl_glob_check : public ::testing::TestWithParam<CheckCase> {};

// Compares validity first, so a wrongly accepted pattern fails here and the error is read only
// when there is one.
TEST_P(acl_glob_check, RefusesUnterminatedSets) {
    const auto checked = check_glob(GetParam().pattern);
    EXPECT_EQ(checked.has_value(), GetParam().valid);
    if (!checked) {
        // The message must quote the pattern, so that a user can find it among several.
        EXPECT_NE(checked.error().find(GetParam().pattern), std::string::npos) << checked.error();
    }
}

// "[]" is refused because its "]" counts as the first member, which leaves the set open; "[]]" has
// a second one to close it. Wildcards need no closing and pass.
INSTANTIATE_TEST_SUITE_P(Cases, acl_glob_check,
                         ::testing::Values(CheckCase{"plain", "main", true},
                                           CheckCase{"wildcards", "*-?", true},
                                           CheckCase{"set", "[a-z]*", true},
                                           CheckCase{"bracket_member", "[]]", true},
                                           CheckCase{"unterminated", "main-[0-9", false},
                                           CheckCase{"lone_open", "[", false},
                                           CheckCase{"only_close_member", "[]", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::acl
