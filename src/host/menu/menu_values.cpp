/*
 * Holds the name tables of the menu enums and turns the text a page writes into the forms GTK
 * expects. Accelerator text is split at "+", and each part is trimmed, lower-cased and looked up
 * first as a modifier and then as a key, so the lookup tables must stay in lower case. Menu text
 * is rewritten in one pass from "&" mnemonics to "_" ones. The enum tables are indexed by enum
 * value without a bounds check, so their order must follow the enums in the header. The only
 * mutable state shared between calls is the atomic menu id counter.
 */
#include "host/menu/menu_values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace brelq::menu {
namespace {

// Indexed by MenuKind: Submenu has value 3 and finds the fourth name. A new kind needs its name at
// the same place; an array made larger without one would hold an empty name.
constexpr std::array<std::string_view, 6> kMenuKindNames = {"Menu",    "MenuItem", "Predefined",
                                                            "Submenu", "Check",    "Icon"};

// In the order of PredefinedItem, as is the text table below: Quit has value 14 and finds "Quit"
// here and "&Quit" there.
constexpr std::array<std::string_view, 18> kPredefinedItemNames = {
    "Separator", "Copy",        "Cut",      "Paste",      "SelectAll", "Undo",
    "Redo",      "Minimize",    "Maximize", "Fullscreen", "Hide",      "HideOthers",
    "ShowAll",   "CloseWindow", "Quit",     "About",      "Services",  "BringAllToFront"};

// In enum order; empty for the separator.
constexpr std::array<std::string_view, 18> kPredefinedItemTexts = {"",
                                                                   "&Copy",
                                                                   "Cu&t",
                                                                   "&Paste",
                                                                   "Select &All",
                                                                   "Undo",
                                                                   "Redo",
                                                                   "&Minimize",
                                                                   "Ma&ximize",
                                                                   "Toggle Full Screen",
                                                                   "&Hide",
                                                                   "Hide Others",
                                                                   "Show All",
                                                                   "C&lose Window",
                                                                   "&Quit",
                                                                   "&About",
                                                                   "Services",
                                                                   "Bring All to Front"};

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters, because std::tolower is undefined for negative values,
    // which bytes of non-ASCII text can have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Returns a view into `text`, so it is valid only as long as those characters are. Text of only
// spaces and tabs gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// The modifier bit of a lower-case token, or 0.
std::uint8_t modifier_named(std::string_view token) {
    // Every bit listed is nonzero, which lets 0 mean "not a modifier". Names must be lower case to
    // match.
    static constexpr std::pair<std::string_view, std::uint8_t> kModifiers[] = {
        {"ctrl", kAcceleratorCtrl},
        {"control", kAcceleratorCtrl},
        {"shift", kAcceleratorShift},
        {"alt", kAcceleratorAlt},
        {"option", kAcceleratorAlt},
        {"super", kAcceleratorSuper},
        {"meta", kAcceleratorSuper},
        {"cmd", kAcceleratorSuper},
        {"command", kAcceleratorSuper},
        // The primary modifier of each platform; Ctrl here.
        {"cmdorctrl", kAcceleratorCtrl},
        {"commandorcontrol", kAcceleratorCtrl},
        {"cmdorcontrol", kAcceleratorCtrl},
        {"commandorctrl", kAcceleratorCtrl},
    };
    for (const auto& [name, bit] : kModifiers)
        if (name == token)
            return bit;
    return 0;
}

// Lower-case key names and punctuation and their GDK key names.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"plus", "plus"},
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"},
    {"printscreen", "Print"},
    {"minus", "minus"},
    {"-", "minus"},
    {"equal", "equal"},
    {"=", "equal"},
    {"comma", "comma"},
    {",", "comma"},
    {"period", "period"},
    {".", "period"},
    {"slash", "slash"},
    {"/", "slash"},
    {"semicolon", "semicolon"},
    {";", "semicolon"},
    {"quote", "apostrophe"},
    {"'", "apostrophe"},
    {"bracketleft", "bracketleft"},
    {"[", "bracketleft"},
    {"bracketright", "bracketright"},
    {"]", "bracketright"},
    {"backslash", "backslash"},
    {"\\", "backslash"},
    {"backquote", "grave"},
    {"`", "grave"},
    {"num0", "KP_0"},
    {"num1", "KP_1"},
    {"num2", "KP_2"},
    {"num3", "KP_3"},
    {"num4", "KP_4"},
    {"num5", "KP_5"},
    {"num6", "KP_6"},
    {"num7", "KP_7"},
    {"num8", "KP_8"},
    {"num9", "KP_9"},
    {"numadd", "KP_Add"},
    {"numsub", "KP_Subtract"},
    {"nummult", "KP_Multiply"},
    {"numdiv", "KP_Divide"},
    {"numdec", "KP_Decimal"},
    {"volumeup", "XF86AudioRaiseVolume"},
    {"volumedown", "XF86AudioLowerVolume"},
    {"volumemute", "XF86AudioMute"},
    {"mediaplaypause", "XF86AudioPlay"},
    {"mediastop", "XF86AudioStop"},
    {"medianexttrack", "XF86AudioNext"},
    {"mediaprevioustrack", "XF86AudioPrev"},
    {"pgup", "Page_Up"},
    {"pgdn", "Page_Down"},
};

// The GDK name of a lower-case key token, or nothing.
std::optional<std::string> key_named(std::string_view token) {
    // A lone letter or digit is its own GDK name, in lower case: "S" arrives as "s" and stays so.
    // A lone "f" ends here too and is not taken for a function key.
    if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0])))
        return std::string(token);
    // At most two digits pass, so std::stoi cannot overflow. "f4" gives "F4" and "f25" gives
    // nothing; "f01" fails the leading zero test and then finds no match in the table.
    if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f' &&
        std::all_of(token.begin() + 1, token.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; }) &&
        token[1] != '0') {
        const int number = std::stoi(std::string(token.substr(1)));
        if (number >= 1 && number <= 24)
            return "F" + std::to_string(number);
        return std::nullopt;
    }
    for (const auto& [name, gdk_name] : kNamedKeys)
        if (name == token)
            return std::string(gdk_name);
    return std::nullopt;
}

}  // namespace

std::span<const std::string_view> menu_kind_names() {
    return kMenuKindNames;
}

std::string_view menu_kind_name(MenuKind kind) {
    return kMenuKindNames[static_cast<std::size_t>(kind)];
}

std::span<const std::string_view> predefined_item_names() {
    return kPredefinedItemNames;
}

std::string_view predefined_item_name(PredefinedItem item) {
    return kPredefinedItemNames[static_cast<std::size_t>(item)];
}

bool is_container(MenuKind kind) {
    return kind == MenuKind::Menu || kind == MenuKind::Submenu;
}

std::optional<std::string_view> predefined_item_default_text(PredefinedItem item) {
    // The separator's table entry is an empty string; returning nothing instead lets callers tell
    // "no text" from a text.
    if (item == PredefinedItem::Separator)
        return std::nullopt;
    return kPredefinedItemTexts[static_cast<std::size_t>(item)];
}

std::string gtk_mnemonic_text(std::string_view text) {
    std::string out;
    // Room for two doubled underscores; with more, the string simply grows.
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += "__";
        } else if (c != '&') {
            out += c;
        } else if (i + 1 == text.size()) {
            out += '&';
        } else if (text[i + 1] == '&') {
            // Both ampersands are consumed at once; otherwise the second would be read as the
            // start of a mnemonic. "A&&B" gives "A&B".
            out += '&';
            ++i;
        } else if (text[i + 1] != '_') {
            // Only the marker is written; the next round copies the letter itself, so "Cu&t"
            // becomes "Cu_t".
            out += '_';
        }
        // "&_": the underscore that follows is doubled as any other.
    }
    return out;
}

Expected<Accelerator> parse_accelerator(std::string_view text) {
    const auto fail = [text](std::string_view reason) -> Unexpected<std::string> {
        // Built by hand in the shape of kInvalidAccelerator, so a change to that wording has to be
        // made here too.
        return unexpected("Invalid accelerator format: \"" + std::string(text) +
                          "\": " + std::string(reason));
    };
    // Checked first so that blank text is reported as "empty" and not as an empty part.
    if (trimmed(text).empty())
        return fail("empty");
    Accelerator accelerator;
    bool have_key = false;
    std::size_t start = 0;
    // The comparison includes the end so that a trailing "+" still yields a last, empty part. For
    // "Ctrl+", start becomes 5, equal to the size, and the next round reports the empty part.
    // After the real last part start is size + 1, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find('+', start);
        if (end == std::string_view::npos)
            end = text.size();
        // The part keeps the page's own spelling for the error message; only the token used for
        // lookups is lower-cased.
        const std::string_view part = trimmed(text.substr(start, end - start));
        const std::string token = lower(part);
        start = end + 1;
        if (token.empty())
            return fail("empty part (write \"+\" as Plus)");
        if (const auto bit = modifier_named(token)) {
            // "S+Ctrl" fails here: once a key has been read, no modifier may follow.
            if (have_key)
                return fail("the key must come after the modifiers");
            accelerator.modifiers |= bit;
            continue;
        }
        auto key = key_named(token);
        if (!key)
            return fail("unknown key `" + std::string(part) + "`");
        // Checked after the lookup, so "A+foo" is reported as an unknown key and "A+B" as more
        // than one key.
        if (have_key)
            return fail("more than one key");
        accelerator.key = std::move(*key);
        have_key = true;
    }
    // Reached with modifiers alone, such as "Ctrl+Shift".
    if (!have_key)
        return fail("no key");
    return accelerator;
}

std::string MenuIdGenerator::next() {
    // fetch_add returns the value before the increment, so the first id is "1". Relaxed order is
    // enough, as callers need distinct numbers and no ordering of other memory.
    return std::to_string(next_.fetch_add(1, std::memory_order_relaxed));
}

MenuIdGenerator& menu_ids() {
    // A function-local static is initialized once even if several threads make the first call
    // together.
    static MenuIdGenerator generator;
    return generator;
}

}  // namespace brelq::menu
