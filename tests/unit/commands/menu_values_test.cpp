/*
 * Checks that native icon names are matched with regard to case, and that each name in the list is
 * accepted by the lookup.
 */
#include "commands/menu_values.h"

#include <gtest/gtest.h>

namespace brelq::commands {
namespace {

TEST(commands_menu_values, NativeIconNamesAreKnownExactly) {
    EXPECT_TRUE(is_native_icon_name("Add"));
    EXPECT_TRUE(is_native_icon_name("UserGuest"));
    EXPECT_FALSE(is_native_icon_name("add"));
    EXPECT_FALSE(is_native_icon_name("icon.png"));
    for (const auto name : native_icon_names())
        EXPECT_TRUE(is_native_icon_name(name)) << name;
}

}  // namespace
}  // namespace brelq::commands
