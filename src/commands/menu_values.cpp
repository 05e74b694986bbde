/*
 * Keeps one fixed table of native icon names and offers it in two ways: as a view of the whole
 * list and as a membership test. Both read the same array, so a name that appears in the list is
 * also accepted by the test, and a change to the table reaches both at once. Nothing is built or
 * modified at run time, so calls need no set-up or particular order.
 */
#include "commands/menu_values.h"

#include <algorithm>
#include <array>

namespace brelq::commands {
namespace {

// The size is written out and must follow the list. One name too many fails to compile, but one
// too few would leave an empty view at the end, and the empty string would then count as a valid
// name. The order is not strictly alphabetical: "RefreshFreestanding" stands before "Refresh", and
// "StopProgressFreestanding" before "StopProgress". A binary search would therefore need the table
// sorted first.
constexpr std::array<std::string_view, 56> kNativeIconNames = {"Add",
                                                               "Advanced",
                                                               "Bluetooth",
                                                               "Bookmarks",
                                                               "Caution",
                                                               "ColorPanel",
                                                               "ColumnView",
                                                               "Computer",
                                                               "EnterFullScreen",
                                                               "Everyone",
                                                               "ExitFullScreen",
                                                               "FlowView",
                                                               "Folder",
                                                               "FolderBurnable",
                                                               "FolderSmart",
                                                               "FollowLinkFreestanding",
                                                               "FontPanel",
                                                               "GoLeft",
                                                               "GoRight",
                                                               "Home",
                                                               "IChatTheater",
                                                               "IconView",
                                                               "Info",
                                                               "InvalidDataFreestanding",
                                                               "LeftFacingTriangle",
                                                               "ListView",
                                                               "LockLocked",
                                                               "LockUnlocked",
                                                               "MenuMixedState",
                                                               "MenuOnState",
                                                               "MobileMe",
                                                               "MultipleDocuments",
                                                               "Network",
                                                               "Path",
                                                               "PreferencesGeneral",
                                                               "QuickLook",
                                                               "RefreshFreestanding",
                                                               "Refresh",
                                                               "Remove",
                                                               "RevealFreestanding",
                                                               "RightFacingTriangle",
                                                               "Share",
                                                               "Slideshow",
                                                               "SmartBadge",
                                                               "StatusAvailable",
                                                               "StatusNone",
                                                               "StatusPartiallyAvailable",
                                                               "StatusUnavailable",
                                                               "StopProgressFreestanding",
                                                               "StopProgress",
                                                               "TrashEmpty",
                                                               "TrashFull",
                                                               "User",
                                                               "UserAccounts",
                                                               "UserGroup",
                                                               "UserGuest"};

}  // namespace

// Gives the names in table order without copying them. The array and the literals it points to
// have static storage, so callers may keep the span and its elements for the life of the program.
std::span<const std::string_view> native_icon_names() {
    return kNativeIconNames;
}

// Matches the whole name and its case: "Folder" is accepted, while "folder", "Fold" and the empty
// string are not. The argument is only read during the call, so a view of a temporary string will
// do.
bool is_native_icon_name(std::string_view name) {
    // A linear scan that stops at the first match; an unknown name is compared with all 56 entries
    // before find returns end.
    return std::find(kNativeIconNames.begin(), kNativeIconNames.end(), name) !=
           kNativeIconNames.end();
}

}  // namespace brelq::commands
