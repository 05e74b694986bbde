/*
 * Checks which line of a user-dirs.dirs text find_user_dir picks for a name, and how it turns the
 * quoted value into a path. The table looks up one name per row in a shared fixture file, with the
 * home directory fixed at /home/u. The tests after it either leave out the home directory or pass
 * a short text inline, where the exact bytes matter.
 */
#include "commands/user_dirs.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace brelq::commands {
namespace {

// A user-dirs.dirs with awkward lines; each case below says which line wins.
std::string fixture_text() {
    // Binary mode keeps the file's bytes as they are, line endings included.
    std::ifstream file(std::string(COMMANDS_FIXTURE_DIR) + "/user-dirs.dirs", std::ios::binary);
    // Not fatal: with the file missing the text is empty, and this failure still marks rows that
    // expect no directory.
    EXPECT_TRUE(file) << "fixture missing";
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct UserDirCase {
    const char* label;
    const char* name;
    // Empty when no usable line exists for the name.
    std::optional<std::string> expected;
};
void PrintTo(const UserDirCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_user_dirs_fixture : public ::testing::TestWithParam<UserDirCase> {};

TEST_P(commands_user_dirs_fixture, WithHome) {
    EXPECT_EQ(find_user_dir(fixture_text(), GetParam().name, std::string("/home/u")),
              GetParam().expected);
}

// Each label states the rule its row pins and also becomes the test's name, so labels must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_user_dirs_fixture,
    ::testing::Values(
        UserDirCase{"commented_line_skipped_next_wins", "DESKTOP", "/home/u/Desktop"},
        UserDirCase{"blanks_around_key_and_value", "DOWNLOAD", "/home/u/My Downloads"},
        UserDirCase{"home_alone_disables_later_lines_too", "TEMPLATES", std::nullopt},
        UserDirCase{"home_alone_after_a_usable_line_changes_nothing", "KEPT", "/srv/kept"},
        UserDirCase{"unquoted_and_single_quoted_ignored", "PUBLICSHARE", std::nullopt},
        UserDirCase{"relative_value_ignored_escapes_applied", "DOCUMENTS",
                    "/home/u/Docs\"uments\\x"},
        UserDirCase{"escaped_dollar_is_literal", "MUSIC", "/media/$HOME/music"},
        UserDirCase{"absolute_rest_after_home_replaces_it", "PICTURES", "/abs/pictures"},
        UserDirCase{"unbalanced_quotes_ignored_equals_in_value", "VIDEOS", "/home/u/Videos=2"},
        UserDirCase{"escaped_closing_quote_drops_lone_backslash", "TRAILING", "/ends/with"},
        UserDirCase{"empty_value_ignored", "EMPTY", "/"},
        UserDirCase{"lines_without_equals_ignored", "NOEQUALS", std::nullopt},
        UserDirCase{"space_inside_value_kept", "SPACED", "/a b/c"},
        UserDirCase{"undefined_name", "NOSUCH", std::nullopt},
        UserDirCase{"lower_case_name_does_not_match", "music", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CommandsUserDirs, WithoutHomeOnlyAbsoluteValuesAreUsable) {
    const std::string text = fixture_text();
    // The line that wins with a home directory starts with $HOME, so without one it has nothing to
    // expand to.
    EXPECT_EQ(find_user_dir(text, "DESKTOP", std::nullopt), std::nullopt);
    EXPECT_EQ(find_user_dir(text, "KEPT", std::nullopt), "/srv/kept");
    EXPECT_EQ(find_user_dir(text, "TEMPLATES", std::nullopt), std::nullopt);
    // The dollar sign is escaped in the file, so $HOME here is plain text and needs no home
    // directory.
    EXPECT_EQ(find_user_dir(text, "MUSIC", std::nullopt), "/media/$HOME/music");
}

// The carriage return stands between the closing quote and the newline, so the first line is
// rejected and the second one is used.
TEST(CommandsUserDirs, CarriageReturnAfterTheQuoteSpoilsTheLine) {
    EXPECT_EQ(find_user_dir("XDG_CR_DIR=\"/carriage\"\r\nXDG_CR_DIR=\"/second\"\n", "CR", "/h"),
              "/second");
}

// The end of the text closes a line just as a newline does.
TEST(CommandsUserDirs, LastLineWithoutNewline) {
    EXPECT_EQ(find_user_dir("XDG_DOWNLOAD_DIR=\"$HOME/Dl\"", "DOWNLOAD", "/h"), "/h/Dl");
}

TEST(CommandsUserDirs, EmptyText) {
    EXPECT_EQ(find_user_dir("", "DOWNLOAD", "/h"), std::nullopt);
}

// The home directory's own slash must not be doubled: "/h/" and "/Music" join to "/h/Music".
TEST(CommandsUserDirs, HomeWithTrailingSlash) {
    EXPECT_EQ(find_user_dir("XDG_MUSIC_DIR=\"$HOME/Music\"\n", "MUSIC", "/h/"), "/h/Music");
}

}  // namespace
}  // namespace brelq::commands
