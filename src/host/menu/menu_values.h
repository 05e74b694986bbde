// The values of menus that need no display: item kinds, the predefined
// items and their default texts, the About record, menu text with "&"
// mnemonics, key accelerators, the menu id counter and the pixels an item
// shows. Pure (no GTK), so it is unit-tested without a display; the GTK side
// of this directory turns them into widgets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace brelq::menu {

// What a menu or item is; pages name it by these words ("Menu", ...).
enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
// The names, in enum order (the order a reader lists them when one is
// unknown).
std::span<const std::string_view> menu_kind_names();
std::string_view menu_kind_name(MenuKind kind);
// Menus and submenus hold items; nothing else does.
bool is_container(MenuKind kind);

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
struct AboutRecord {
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
};

// A window as the window host numbers it.
using WindowId = std::uint32_t;

// RGBA pixels that an item shows (its icon, the About dialog's logo), 4
// bytes per pixel, rows top to bottom: a view of immutable bytes that
// `owner` keeps alive, so a node shares them with whoever made them.
struct IconPixels {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const void> owner;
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

}  // namespace brelq::menu
