/*
 * Checks functions that take paths apart and put them together as text, with one table for each
 * function. A row holds a label, the input and the expected result, and the label both names the
 * test and stands for the row in messages. Results that can fail go through outcome_of, so a value
 * and an error message are compared in the same way. The tests of resolve are the ones that depend
 * on the process, whose working directory they read; one fixture replaces that directory and puts
 * it back.
 */
#include "commands/path_arithmetic.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "outcome.h"

namespace brelq::commands {
namespace {

using testing::Err;
using testing::Ok;
using testing::Outcome;
using testing::outcome_of;

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    // Becomes the last part of the test's name. GoogleTest accepts only letters, digits and
    // underscores there and wants no name twice in one table, which is why a label says dot_dot
    // and not "..".
    return info.param.label;
}

// ---------------------------------------------------------------------------
// normalize

struct NormalizeCase {
    const char* label;
    std::string path;
    std::string expected;
};
// Without this overload GoogleTest would print the bytes of the row, pointers included. It has to
// stay in the namespace of the row type, where argument-dependent lookup finds it; the same goes
// for the other row types below.
void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(commands_normalize, Result) {
    EXPECT_EQ(normalize(GetParam().path), GetParam().expected);
}

// A ".." drops the name before it, a "." inside is left out, and an input that ends in a slash or
// backslash gets a slash at its end. That is how "/" becomes "//", the root plus the ending, and
// how "./" and "../" shrink to "/". No slash is put after text that already ends in a backslash,
// so "a\/b" gives "a\b". The byte FF is not valid UTF-8 and becomes U+FFFD, written EF BF BD.
INSTANTIATE_TEST_SUITE_P(Cases, commands_normalize,
                         ::testing::Values(
                             // The examples every implementation must reproduce.
                             NormalizeCase{"root_gets_a_second_slash", "/", "//"},
                             NormalizeCase{"dot_slash", "./", "/"},
                             NormalizeCase{"repeated_and_trailing_slash", "a//b/", "a/b/"},
                             NormalizeCase{"empty", "", ""}, NormalizeCase{"dot", ".", "."},
                             NormalizeCase{"name_then_parent", "a/..", ""},
                             // More of the same rules.
                             NormalizeCase{"dot_dot", "..", ".."},
                             NormalizeCase{"dot_dot_slash", "../", "/"},
                             NormalizeCase{"leading_parent_has_nothing_to_drop", "../a", "a"},
                             NormalizeCase{"parent_above_root", "/../a", "/a"},
                             NormalizeCase{"current_directory_inside", "a/./b", "a/b"},
                             NormalizeCase{"leading_current_directory", "./a", "a"},
                             NormalizeCase{"absolute", "/a/b/../c", "/a/c"},
                             NormalizeCase{"absolute_with_trailing_slash", "/a/", "/a/"},
                             NormalizeCase{"backslash_is_not_a_separator", "a\\b/c", "a\\b/c"},
                             NormalizeCase{"trailing_backslash_adds_a_slash", "a\\", "a\\/"},
                             NormalizeCase{"no_slash_after_a_backslash", "a\\/b", "a\\b"},
                             NormalizeCase{"invalid_utf8_replaced", "a/\xFF", "a/\xEF\xBF\xBD"}),
                         case_name<NormalizeCase>);

// ---------------------------------------------------------------------------
// join

struct JoinCase {
    const char* label;
    std::vector<std::string> paths;
    std::string expected;
};
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_join : public ::testing::TestWithParam<JoinCase> {};

TEST_P(commands_join, Result) {
    EXPECT_EQ(join(GetParam().paths), GetParam().expected);
}

// The pieces form one path before ".." is applied, so a parent in one piece cancels a name in the
// one before: "/a" and "../b" give "/b". Where normalize gives an empty text for "a/..", join
// gives ".". Empty pieces add no slash: "" and "a" give the relative "a", not "/a".
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_join,
    ::testing::Values(JoinCase{"absolute_piece_does_not_restart", {"a", "/b"}, "a/b"},
                      JoinCase{"no_pieces", {}, "."}, JoinCase{"one_empty_piece", {""}, "."},
                      JoinCase{"parent_after_absolute", {"/a", "../b"}, "/b"},
                      JoinCase{"three_names", {"a", "b", "c"}, "a/b/c"},
                      JoinCase{"piece_with_trailing_slash", {"a/", "b"}, "a/b"},
                      JoinCase{"parent_cancels_everything", {"a", ".."}, "."},
                      JoinCase{"empty_first_piece", {"", "a"}, "a"},
                      JoinCase{"empty_middle_piece", {"a", "", "b"}, "a/b"},
                      JoinCase{"piece_ending_in_backslash", {"a\\", "b"}, "a\\b"},
                      JoinCase{"current_directories", {".", "a", "."}, "a"},
                      JoinCase{"invalid_utf8_replaced", {"\xC3", "b"}, "\xEF\xBF\xBD/b"}),
    case_name<JoinCase>);

// ---------------------------------------------------------------------------
// resolve

struct ResolveCase {
    const char* label;
    std::vector<std::string> paths;
    std::string expected;
};
void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_resolve_from : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(commands_resolve_from, FromWorkingDirectory) {
    // The working directory is an argument here, so the expected texts do not depend on where the
    // tests are run.
    EXPECT_EQ(resolve_from("/work/dir", GetParam().paths), GetParam().expected);
}

// The pieces are applied from left to right, and an absolute one discards what came before, unlike
// in join: "/x", "y", "../z" goes from /x to /x/y to /x/z. A parent of the root is the root again.
// The result has no trailing slash, and a slash does follow a backslash here, so "a\" and "b" give
// "a\/b".
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_resolve_from,
    ::testing::Values(ResolveCase{"no_pieces_is_the_working_directory", {}, "/work/dir"},
                      ResolveCase{"absolute_piece_replaces", {"/x", "y", "../z"}, "/x/z"},
                      ResolveCase{"relative_pieces", {"a", "b"}, "/work/dir/a/b"},
                      ResolveCase{"parent", {".."}, "/work"},
                      ResolveCase{"parents_stop_at_root", {"/..", ".."}, "/"},
                      ResolveCase{"empty_piece", {""}, "/work/dir"},
                      ResolveCase{"current_directory", {"."}, "/work/dir"},
                      ResolveCase{"trailing_slash_dropped", {"a/"}, "/work/dir/a"},
                      ResolveCase{
                          "backslash_is_part_of_the_name", {"a\\", "b"}, "/work/dir/a\\/b"}),
    case_name<ResolveCase>);

TEST(CommandsResolve, NoPiecesGivesTheProcessWorkingDirectory) {
    const auto resolved = resolve({});
    // Stops the test on failure, because the dereference below needs a value.
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, std::filesystem::current_path().string());
}

TEST(CommandsResolve, ReadsTheWorkingDirectoryAtEachCall) {
    const std::vector<std::string> pieces{"x"};
    const auto resolved = resolve(pieces);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, (std::filesystem::current_path() / "x").string());
}

// The working directory is removed under the process: getcwd then fails.
class CommandsResolveInRemovedDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come first: once the directory is removed, current_path throws instead of giving
        // the path to return to.
        previous_ = std::filesystem::current_path();
        // A writable array, because mkdtemp replaces the six X characters in place; chdir and
        // rmdir then use the name it chose.
        char pattern[] = "/tmp/brelq-resolve-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        ASSERT_EQ(::chdir(pattern), 0);
        // Linux allows the removal of an empty directory that is a process's working directory.
        // The process stays in it, and getcwd then fails with ENOENT, the error 2 in the expected
        // message.
        ASSERT_EQ(::rmdir(pattern), 0);
    }
    // Later tests in the same process need a working directory that exists. GoogleTest also calls
    // this after a fatal assertion in SetUp, so a setup that stopped halfway is undone as well.
    void TearDown() override { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

TEST_F(CommandsResolveInRemovedDirectory, FailsWithTheSystemsReason) {
    const auto resolved = resolve({});
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(),
              "failed to read current dir: No such file or directory (os error 2)");
}

// ---------------------------------------------------------------------------
// dirname, extname, basename

struct OutcomeCase {
    const char* label;
    std::string path;
    // Either the value or the error message, so that one row type serves both dirname and extname.
    Outcome expected;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_dirname : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(commands_dirname, Result) {
    EXPECT_EQ(outcome_of(dirname(GetParam().path)), GetParam().expected);
}

const char* const kNoParent = "path does not have a parent";

// The parent is the text before the last component, and what is kept is not rewritten: "/./a/b"
// gives "/./a". Slashes at the end or doubled before the last name do not count. A single name has
// an empty parent, which is a success, while the root and the empty path have none and fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_dirname,
    ::testing::Values(
        OutcomeCase{"single_name", "a", Ok("")}, OutcomeCase{"root", "/", Err(kNoParent)},
        OutcomeCase{"empty", "", Err(kNoParent)}, OutcomeCase{"name_under_root", "/a", Ok("/")},
        OutcomeCase{"two_names", "a/b", Ok("a")}, OutcomeCase{"trailing_slash", "a/b/", Ok("a")},
        OutcomeCase{"double_slash", "a//b", Ok("a")},
        OutcomeCase{"after_current_directory", "./a", Ok(".")},
        OutcomeCase{"current_directory_inside", "/a/./b", Ok("/a")},
        OutcomeCase{"text_before_is_kept", "/./a/b", Ok("/./a")}, OutcomeCase{"dot", ".", Ok("")},
        OutcomeCase{"dot_dot", "..", Ok("")},
        OutcomeCase{"of_a_parent_component", "a/..", Ok("a")}),
    case_name<OutcomeCase>);

class commands_extname : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(commands_extname, Result) {
    EXPECT_EQ(outcome_of(extname(GetParam().path)), GetParam().expected);
}

const char* const kNoExtension = "path does not have an extension";

// The extension follows the last dot of the last name and is given without the dot. A dot that
// begins the name does not count, so ".bashrc" has none, but in "..x" the second dot does. A dot
// at the end gives an empty extension, not an error. Invalid UTF-8 is an error here, where
// normalize, join and basename replace it.
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_extname,
    ::testing::Values(OutcomeCase{"last_of_two", "archive.tar.gz", Ok("gz")},
                      OutcomeCase{"trailing_dot_is_empty", "name.", Ok("")},
                      OutcomeCase{"leading_dot_only", ".bashrc", Err(kNoExtension)},
                      OutcomeCase{"no_dot", "a/b", Err(kNoExtension)},
                      OutcomeCase{"root", "/", Err(kNoExtension)},
                      OutcomeCase{"empty", "", Err(kNoExtension)},
                      OutcomeCase{"parent_component", "a.b/..", Err(kNoExtension)},
                      OutcomeCase{"dot_in_a_directory_only", "a.b/c", Err(kNoExtension)},
                      OutcomeCase{"trailing_slash", "a/b.txt/", Ok("txt")},
                      OutcomeCase{"two_leading_dots", "..x", Ok("x")},
                      OutcomeCase{"hidden_file_with_extension", ".config.json", Ok("json")},
                      OutcomeCase{"invalid_utf8", "a.\xFF", Err(kNoExtension)}),
    case_name<OutcomeCase>);

struct BasenameCase {
    const char* label;
    std::string path;
    std::optional<std::string> ext;
    Outcome expected;
};
void PrintTo(const BasenameCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_basename : public ::testing::TestWithParam<BasenameCase> {};

TEST_P(commands_basename, Result) {
    const auto& c = GetParam();
    // The view refers to the row's own string, which outlives the call. A row without an ext
    // passes nullopt, which is different from passing an empty text.
    const std::optional<std::string_view> ext =
        c.ext ? std::optional<std::string_view>(*c.ext) : std::nullopt;
    EXPECT_EQ(outcome_of(basename(c.path, ext)), c.expected);
}

const char* const kNoBasename = "path does not have a basename";

// The ext is matched against the end of the name with its dot and removed once: "a.txt.txt"
// without ".txt" is "a.txt". It may take the whole name and leave an empty one. Paths that end in
// no name, such as "/", "." and "a/..", fail even though dirname gives a parent for the last two.
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_basename,
    ::testing::Values(BasenameCase{"matching_ext_removed", "/a/b.txt", ".txt", Ok("b")},
                      BasenameCase{"other_ext_kept", "/a/b.txt", "x", Ok("b.txt")},
                      BasenameCase{"root", "/", std::nullopt, Err(kNoBasename)},
                      BasenameCase{"without_ext", "/a/b.txt", std::nullopt, Ok("b.txt")},
                      BasenameCase{"ext_removed_once", "a.txt.txt", ".txt", Ok("a.txt")},
                      BasenameCase{"ext_is_the_whole_name", "b.txt", "b.txt", Ok("")},
                      BasenameCase{"trailing_slash", "dir/", std::nullopt, Ok("dir")},
                      BasenameCase{"parent_component", "a/..", std::nullopt, Err(kNoBasename)},
                      BasenameCase{"dot", ".", std::nullopt, Err(kNoBasename)},
                      BasenameCase{"empty", "", ".txt", Err(kNoBasename)},
                      BasenameCase{"invalid_utf8_replaced", "a/\xFF", std::nullopt,
                                   Ok("\xEF\xBF\xBD")}),
    case_name<BasenameCase>);

// ---------------------------------------------------------------------------
// is_absolute

struct AbsoluteCase {
    const char* label;
    std::string path;
    bool expected;
};
void PrintTo(const AbsoluteCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_is_absolute : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(commands_is_absolute, Result) {
    EXPECT_EQ(is_absolute(GetParam().path), GetParam().expected);
}

// A slash at the start decides. The backslash is an ordinary character in these paths, so "\a" is
// relative.
INSTANTIATE_TEST_SUITE_P(Cases, commands_is_absolute,
                         ::testing::Values(AbsoluteCase{"root", "/", true},
                                           AbsoluteCase{"absolute", "/a/b", true},
                                           AbsoluteCase{"double_slash", "//a", true},
                                           AbsoluteCase{"relative", "a/b", false},
                                           AbsoluteCase{"current_directory", "./a", false},
                                           AbsoluteCase{"empty", "", false},
                                           AbsoluteCase{"backslash", "\\a", false}),
                         case_name<AbsoluteCase>);

// ---------------------------------------------------------------------------
// Components

TEST(CommandsPathComponents, KeepOnlyALeadingCurrentDirectory) {
    // One input covers several rules: the leading "." is kept, the second is dropped, ".." stays
    // as a component instead of cancelling "a", and the doubled slash at the end adds nothing.
    // Four components remain.
    const auto components = path_components("./a/./../b//");
    // Collected into whole lists, so that an extra or missing component fails the comparison as
    // well as a wrong one.
    std::vector<ComponentKind> kinds;
    std::vector<std::string_view> texts;
    for (const auto& c : components) {
        kinds.push_back(c.kind);
        texts.push_back(c.text);
    }
    EXPECT_EQ(kinds, (std::vector<ComponentKind>{ComponentKind::current, ComponentKind::name,
                                                 ComponentKind::parent, ComponentKind::name}));
    EXPECT_EQ(texts, (std::vector<std::string_view>{".", "a", "..", "b"}));
}

TEST(CommandsPathComponents, HiddenNameIsNotACurrentDirectory) {
    const auto components = path_components(".hidden");
    // Ends the test here if the count is wrong, before the indexing below could reach past the
    // end.
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].kind, ComponentKind::name);
    EXPECT_EQ(components[0].text, ".hidden");
}

}  // namespace
}  // namespace brelq::commands
