// The values of the menu commands' arguments: the item payloads, the
// options of `new`, the About record with its image, item references and
// native icon names. Pure (no GTK), so their readers (menu_arguments.h) are
// unit-tested without a display. The menu values themselves (kinds,
// predefined items, accelerators, ...) are the host's; they are named here
// as the commands use them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/image.h"
#include "commands/resource_table.h"
#include "host/menu/menu_values.h"

namespace brelq::commands {

using menu::Accelerator;
using menu::kInvalidAccelerator;
using menu::menu_ids;
using menu::menu_kind_name;
using menu::menu_kind_names;
using menu::MenuKind;
using menu::predefined_item_default_text;
using menu::predefined_item_name;
using menu::predefined_item_names;
using menu::PredefinedItem;

// What the About item's dialog shows, with the logo as a page names an
// image; every member may be left out.
struct AboutMetadata : menu::AboutRecord {
    std::optional<JsImage> icon;
};

// An icon that the platform draws by name. None of these names has an image
// on Linux: an item given one shows no icon.
struct NativeIcon {
    std::string name;
    bool operator==(const NativeIcon&) const = default;
};
// The native icon names, as pages write them (macOS's system image names).
std::span<const std::string_view> native_icon_names();
bool is_native_icon_name(std::string_view name);

// The icon of an icon item or submenu: a native name or an image argument.
using MenuIcon = std::variant<NativeIcon, JsImage>;

// An existing menu or item as pages name it: [resource id, kind].
struct ItemRef {
    ResourceId rid = 0;
    MenuKind kind = MenuKind::MenuItem;
    bool operator==(const ItemRef&) const = default;
};

// The forms of an item to add to a menu (see MenuItemPayload). `handler` is
// the id of the channel on which the item's activations are sent, as the
// bridge's channel argument gives it.
struct PredefinedPayload {
    PredefinedItem item = PredefinedItem::Separator;
    std::optional<std::string> text;
    std::optional<AboutMetadata> about;  // About only
};
struct CheckPayload {
    std::optional<std::uint32_t> handler;
    std::optional<std::string> id;
    std::string text;
    std::optional<bool> enabled;
    bool checked = false;
    std::optional<std::string> accelerator;
};
struct MenuItemPayload;
struct SubmenuPayload {
    std::optional<std::string> id;
    std::string text;
    std::optional<bool> enabled;
    std::vector<MenuItemPayload> items;
    std::optional<MenuIcon> icon;
};
struct IconPayload {
    std::optional<std::uint32_t> handler;
    std::optional<std::string> id;
    std::string text;
    std::optional<bool> enabled;
    MenuIcon icon;
    std::optional<std::string> accelerator;
};
struct PlainPayload {
    std::optional<std::uint32_t> handler;
    std::optional<std::string> id;
    std::string text;
    std::optional<bool> enabled;
    std::optional<std::string> accelerator;
};

// One element of `items`: an existing item to move in, or a new item to
// build. The alternatives are in the order the reader tries them.
struct MenuItemPayload {
    std::variant<ItemRef, PredefinedPayload, CheckPayload, SubmenuPayload, IconPayload,
                 PlainPayload>
        form;
};

// The `options` of `new`; which members apply depends on the kind created.
struct NewOptions {
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<std::string> accelerator;
    std::optional<PredefinedItem> item;
    std::optional<AboutMetadata> about;  // given with an About `item`
    std::optional<MenuIcon> icon;
    std::optional<std::vector<MenuItemPayload>> items;
};

}  // namespace brelq::commands
