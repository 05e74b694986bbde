/*
 * Checks, mostly on real temporary directories, what the shell does with its web data directory.
 * `check_data_room` reports whether the directory can take data and with which errno, and
 * `data_room_warning` turns that result into the line for the user. `make_web_data_private`
 * narrows the modes of the directory and its cookie file and must leave everything else as it was.
 * Tests that touch the disk work in a `TempDir` of their own, so they share no state and can run
 * in any order.
 */
#include "host/webview/data_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "support/temp_tree.h"

namespace brelq::webview {
namespace {

namespace fs = std::filesystem;

// The directory must be empty again afterwards, so nothing the check may write can stay behind. A
// writable result gives an empty warning, not a reassuring one.
TEST(DataRoom, AWritableDirectoryHasRoomAndKeepsNoProbe) {
    auto dir = test::TempDir::create();
    ASSERT_TRUE(dir) << dir.error();
    const DataRoomCheck check = check_data_room(dir->path().string(), 200 * 1024);
    EXPECT_EQ(check.room, DataRoom::writable);
    EXPECT_EQ(check.error, 0);
    EXPECT_TRUE(fs::is_empty(dir->path()));
    EXPECT_EQ(data_room_warning(dir->path().string(), check), "");
}

TEST(DataRoom, AMissingDirectoryIsNotWritable) {
    auto dir = test::TempDir::create();
    ASSERT_TRUE(dir) << dir.error();
    const DataRoomCheck check = check_data_room(dir->path("missing"), 1);
    EXPECT_EQ(check.room, DataRoom::not_writable);
    EXPECT_EQ(check.error, ENOENT);
}

// The results are made by hand, so no full or read-only disk is needed. The words in parentheses
// are the C library's messages for the errno, so a translated or differently worded message would
// fail here. ENOSPC and EDQUOT share one consequence but keep their own reason.
TEST(DataRoom, WarningsNameTheDirectoryTheErrorAndTheConsequence) {
    const struct {
        DataRoomCheck check;
        const char* line;
    } cases[] = {
        {{DataRoom::not_writable, EROFS},
         "brelq-desktop: the web data directory /d/app is not writable (Read-only file "
         "system): sign-ins and site data of this run will not be kept\n"},
        {{DataRoom::not_writable, EACCES},
         "brelq-desktop: the web data directory /d/app is not writable (Permission denied): "
         "sign-ins and site data of this run will not be kept\n"},
        {{DataRoom::full, ENOSPC},
         "brelq-desktop: no space left for web data in /d/app (No space left on device): "
         "cookies stay in memory for this run and the cookie file is left as it is; free some "
         "space and start again to use it\n"},
        {{DataRoom::full, EDQUOT},
         "brelq-desktop: no space left for web data in /d/app (Disk quota exceeded): cookies "
         "stay in memory for this run and the cookie file is left as it is; free some space "
         "and start again to use it\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data_room_warning("/d/app", c.check), c.line) << c.check.error;
}

// `lstat` reports on a link itself, not on its target. The mask drops the file type bits and keeps
// the permission and set-id bits, so the result compares directly with a value such as 0700. After
// a failed `lstat` the test is marked failed and the result is 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file is there and readable.
std::string contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char* kCookies =
    "# HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tsigned-in\n";

struct PrivacyCase {
    const char* name;
    mode_t directory_before;
    std::optional<mode_t> cookies_before;  // no cookie file when absent
    mode_t directory_after;
    std::optional<mode_t> cookies_after;
};

// The last case shows that the mode is set outright: clearing only the group and other bits of
// 0444 would give 0400, but 0600 is expected.
const PrivacyCase kPrivacyCases[] = {
    {"open to everyone", 0755, 0644, 0700, 0600},
    {"open to the group", 0770, 0660, 0700, 0600},
    {"already private", 0700, 0600, 0700, 0600},
    {"no cookie file yet: none is made", 0755, std::nullopt, 0700, std::nullopt},
    {"a cookie file the user may only read stays readable", 0700, 0444, 0700, 0600},
};

TEST(WebDataPrivacy, TheDirectoryAndTheCookieFileBecomeTheUsersOwn) {
    for (const PrivacyCase& c : kPrivacyCases) {
        SCOPED_TRACE(c.name);
        auto dir = test::TempDir::create();
        ASSERT_TRUE(dir) << dir.error();
        const fs::path data = dir->path() / "app.brelq.desktop";
        fs::create_directory(data);
        dir->write("app.brelq.desktop/storage/data.db", "stored");
        const fs::path other = data / "storage" / "data.db";
        // `chmod` is used after creation because the umask may remove bits from the mode of a new
        // file, and it does not affect `chmod`.
        chmod(other.c_str(), 0644);
        if (c.cookies_before) {
            dir->write("app.brelq.desktop/cookies", kCookies);
            chmod((data / "cookies").c_str(), *c.cookies_before);
        }
        chmod(data.c_str(), c.directory_before);

        make_web_data_private(data.string());

        // gtest prints a mismatch in decimal, so 0700 appears as 448 and 0600 as 384.
        EXPECT_EQ(mode_of(data), c.directory_after);
        if (c.cookies_after) {
            EXPECT_EQ(mode_of(data / "cookies"), *c.cookies_after);
            EXPECT_EQ(contents_of(data / "cookies"), kCookies);
        } else {
            EXPECT_FALSE(fs::exists(data / "cookies"));
        }
        // Only those two: WebKit's own files keep their modes and contents.
        EXPECT_EQ(mode_of(other), 0644);
        EXPECT_EQ(contents_of(other), "stored");
    }
}

// A plain `chmod` on the link would follow it and change a file outside the data directory. The
// directory itself is still narrowed to 0700.
TEST(WebDataPrivacy, ACookieFileThatIsALinkIsLeftAlone) {
    auto dir = test::TempDir::create();
    ASSERT_TRUE(dir) << dir.error();
    const fs::path data = dir->path() / "data";
    fs::create_directory(data);
    dir->write("elsewhere", kCookies);
    const fs::path elsewhere = dir->path() / "elsewhere";
    chmod(elsewhere.c_str(), 0644);
    fs::create_symlink(elsewhere, data / "cookies");

    make_web_data_private(data.string());

    EXPECT_EQ(mode_of(data), 0700);
    EXPECT_TRUE(fs::is_symlink(data / "cookies"));
    // `elsewhere` is a regular file, so this sees its real mode: 0600 here would mean that the
    // link was followed.
    EXPECT_EQ(mode_of(elsewhere), 0644);
    EXPECT_EQ(contents_of(elsewhere), kCookies);
}

// The call returns no result to test, so the directory's absence afterwards is the evidence.
TEST(WebDataPrivacy, AMissingDirectoryIsNotMade) {
    auto dir = test::TempDir::create();
    ASSERT_TRUE(dir) << dir.error();
    make_web_data_private(dir->path("missing"));
    EXPECT_FALSE(fs::exists(dir->path() / "missing"));
}

}  // namespace
}  // namespace brelq::webview
