#include "host/webview/data_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_tree.h"

namespace brelq::webview {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace brelq::webview
