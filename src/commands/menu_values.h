// The values of the menu commands that need no display: item kinds, the
// predefined items and their default texts, the About record, item
// payloads, menu text with "&" mnemonics, key accelerators and the menu id
// counter. Pure (no GTK), so it is unit-tested without a display; the
// readers of these values from command arguments are in menu_arguments.h,
// and the GTK side turns them into widgets.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.h"
#include "commands/image.h"
#include "commands/resource_table.h"

namespace brelq::commands {

// What a menu resource is; pages name it by these words ("Menu", ...).
enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
// The names, in enum order (the order a reader lists them when one is
// unknown).
std::span<const std::string_view> menu_kind_names();
std::string_view menu_kind_name(MenuKind kind);

// The items that the shell builds and acts on by itself.
enum class PredefinedItem {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Quit,
    About,
    Services,
    BringAllToFront,
};
// The names, in enum order.
std::span<const std::string_view> predefined_item_names();
std::string_view predefined_item_name(PredefinedItem item);
// The text shown when a page gives none, with its "&" mnemonic; nothing for
// the separator, which shows no text.
std::optional<std::string_view> predefined_item_default_text(PredefinedItem item);

// What the About item's dialog shows; every member may be left out.
struct AboutMetadata {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> short_version;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::string> comments;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> credits;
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

// A page's menu text in GTK's mnemonic form: "&x" makes x the mnemonic
// ("_x"), "&&" is a literal "&", and "_" is doubled so that GTK shows it. An
// "&" with nothing after it is shown as itself, and so is "&" before "_":
// an underscore cannot be a mnemonic, so "&_" gives a literal "_".
std::string gtk_mnemonic_text(std::string_view text);

// The modifier keys of an accelerator, as bits of Accelerator::modifiers.
enum AcceleratorModifier : std::uint8_t {
    kAcceleratorCtrl = 1U << 0,
    kAcceleratorShift = 1U << 1,
    kAcceleratorAlt = 1U << 2,
    kAcceleratorSuper = 1U << 3,
};

// A key shortcut: modifier bits and the key as a GDK key name that
// gdk_keyval_from_name() accepts ("s", "F4", "plus", "Page_Up").
struct Accelerator {
    std::uint8_t modifiers = 0;
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// Reads "Mod+Mod+Key": any number of modifiers, then exactly one key, joined
// by "+" (spaces around a part are ignored). Modifiers, in any letter case:
// Ctrl/Control, Shift, Alt/Option, Super/Meta/Cmd/Command, and
// CmdOrCtrl/CommandOrControl/CmdOrControl/CommandOrCtrl, which is Ctrl on
// Linux; a modifier named twice counts once. Keys, in any letter case: a
// letter, a digit, F1-F24, the punctuation characters -=,./;'[]\` and `,
// and names: Plus, Space, Tab, Enter/Return, Escape/Esc, Backspace,
// Delete/Del, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right,
// ArrowUp/ArrowDown/ArrowLeft/ArrowRight, CapsLock, NumLock, ScrollLock,
// PrintScreen, Minus, Equal, Comma, Period, Slash, Semicolon, Quote,
// BracketLeft, BracketRight, Backslash, Backquote, Num0-Num9, NumAdd,
// NumSub, NumMult, NumDiv, NumDec, VolumeUp, VolumeDown, VolumeMute,
// MediaPlayPause, MediaStop, MediaNextTrack, MediaPreviousTrack. "+" itself
// is written Plus. Failures read
// kInvalidAccelerator, the text and the reason in place of its "{}".
inline constexpr std::string_view kInvalidAccelerator = "Invalid accelerator format: \"{}\": {}";
Expected<Accelerator> parse_accelerator(std::string_view text);

// Menu ids for menus and items that a page leaves without one: the decimal
// text of a counter starting at 1. Thread-safe.
class MenuIdGenerator {
  public:
    std::string next();

  private:
    std::atomic<std::uint64_t> next_{1};
};
// The one generator of the process, shared by all menus and items.
MenuIdGenerator& menu_ids();

}  // namespace brelq::commands
