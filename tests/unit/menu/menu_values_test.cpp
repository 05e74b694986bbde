/*
 * Pins the fixed vocabulary and text conversions that menus rely on: kind and predefined item
 * names, mnemonic markers, accelerator strings and menu ids. The conversions run as tables of
 * cases, where a row holds an input with its expected output and its label becomes part of the
 * test's name. Single tests cover what a table can't show, such as exact failure texts, the number
 * of predefined items and id generation. The id tests draw from their own generators, except one
 * that uses the generator shared by the process and so compares only relative values.
 */
#include "host/menu/menu_values.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::menu {
namespace {

TEST(menu_values, KindNamesAreThePagesWordsInEnumOrder) {
    const std::vector<std::string_view> names(menu_kind_names().begin(), menu_kind_names().end());
    EXPECT_EQ(names, (std::vector<std::string_view>{"Menu", "MenuItem", "Predefined", "Submenu",
                                                    "Check", "Icon"}));
    // Looks names up by enum value, so a list in the right order still fails if the enum's order
    // differs from it: Submenu must land on the fourth name and Icon on the sixth.
    EXPECT_EQ(menu_kind_name(MenuKind::Submenu), "Submenu");
    EXPECT_EQ(menu_kind_name(MenuKind::Icon), "Icon");
}

struct PredefinedCase {
    PredefinedItem item;
    const char* name;
    const char* default_text;  // null: no text
};
// GoogleTest finds this overload through the argument's namespace and prints the name in failures
// instead of the struct's raw bytes.
void PrintTo(const PredefinedCase& c, std::ostream* os) {
    *os << c.name;
}

class menu_predefined : public ::testing::TestWithParam<PredefinedCase> {};

TEST_P(menu_predefined, NameAndDefaultText) {
    const auto& c = GetParam();
    EXPECT_EQ(predefined_item_name(c.item), c.name);
    const auto text = predefined_item_default_text(c.item);
    // A string_view can't be built from a null pointer, so the row without text is compared with
    // nullopt on its own branch. An empty string in place of nullopt would fail.
    if (c.default_text)
        EXPECT_EQ(text, std::optional<std::string_view>(c.default_text));
    else
        EXPECT_EQ(text, std::nullopt);
}

// The ampersand in a text stands before the mnemonic letter, so "Cu&t" marks the t. The item name
// doubles as the test name, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    All, menu_predefined,
    ::testing::Values(
        PredefinedCase{PredefinedItem::Separator, "Separator", nullptr},
        PredefinedCase{PredefinedItem::Copy, "Copy", "&Copy"},
        PredefinedCase{PredefinedItem::Cut, "Cut", "Cu&t"},
        PredefinedCase{PredefinedItem::Paste, "Paste", "&Paste"},
        PredefinedCase{PredefinedItem::SelectAll, "SelectAll", "Select &All"},
        PredefinedCase{PredefinedItem::Undo, "Undo", "Undo"},
        PredefinedCase{PredefinedItem::Redo, "Redo", "Redo"},
        PredefinedCase{PredefinedItem::Minimize, "Minimize", "&Minimize"},
        PredefinedCase{PredefinedItem::Maximize, "Maximize", "Ma&ximize"},
        PredefinedCase{PredefinedItem::Fullscreen, "Fullscreen", "Toggle Full Screen"},
        PredefinedCase{PredefinedItem::Hide, "Hide", "&Hide"},
        PredefinedCase{PredefinedItem::HideOthers, "HideOthers", "Hide Others"},
        PredefinedCase{PredefinedItem::ShowAll, "ShowAll", "Show All"},
        PredefinedCase{PredefinedItem::CloseWindow, "CloseWindow", "C&lose Window"},
        PredefinedCase{PredefinedItem::Quit, "Quit", "&Quit"},
        PredefinedCase{PredefinedItem::About, "About", "&About"},
        PredefinedCase{PredefinedItem::Services, "Services", "Services"},
        PredefinedCase{PredefinedItem::BringAllToFront, "BringAllToFront", "Bring All to Front"}),
    [](const auto& info) { return std::string(info.param.name); });

// The number is written by hand and equals the rows above. A new item makes this fail, as a
// reminder to add its row and raise the number together.
TEST(menu_values, EveryPredefinedItemHasACase) {
    EXPECT_EQ(predefined_item_names().size(), 18U);
}

struct MnemonicCase {
    const char* label;
    const char* text;
    const char* gtk;
};
void PrintTo(const MnemonicCase& c, std::ostream* os) {
    *os << c.label;
}

class menu_mnemonic : public ::testing::TestWithParam<MnemonicCase> {};

TEST_P(menu_mnemonic, Translates) {
    EXPECT_EQ(gtk_mnemonic_text(GetParam().text), GetParam().gtk);
}

// An ampersand before a character becomes an underscore, a doubled one becomes a plain ampersand,
// and a literal underscore is doubled because GTK reads a single one as a marker. So "&&&x" gives
// "&" and then "_x", and "__&Go_" gives four underscores, the marker, "Go" and two more. In "&_x"
// the ampersand leaves no marker, only the doubled underscore. An ampersand at the end stays as it
// is, and a multibyte letter keeps its bytes together behind the marker.
INSTANTIATE_TEST_SUITE_P(
    All, menu_mnemonic,
    ::testing::Values(MnemonicCase{"plain", "Open", "Open"}, MnemonicCase{"empty", "", ""},
                      MnemonicCase{"leading", "&File", "_File"},
                      MnemonicCase{"inner", "Cu&t", "Cu_t"},
                      MnemonicCase{"escaped_ampersand", "Save && Quit", "Save & Quit"},
                      MnemonicCase{"escaped_then_mnemonic", "&&&x", "&_x"},
                      MnemonicCase{"underscore", "a_b", "a__b"},
                      MnemonicCase{"underscores_and_mnemonic", "__&Go_", "_____Go__"},
                      MnemonicCase{"trailing_ampersand", "Tom &", "Tom &"},
                      MnemonicCase{"lone_ampersand", "&", "&"},
                      MnemonicCase{"ampersand_before_underscore", "&_x", "__x"},
                      MnemonicCase{"multibyte_mnemonic", "&\xc3\xa9t\xc3\xa9",
                                   "_\xc3\xa9t\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.label); });

// For a row that must fail, the modifiers are not looked at, so the zero there means nothing.
struct AcceleratorCase {
    const char* label;
    const char* text;
    std::uint8_t modifiers;
    const char* key;  // null: fails
};
void PrintTo(const AcceleratorCase& c, std::ostream* os) {
    *os << c.label << " \"" << c.text << "\"";
}

class menu_accelerator : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(menu_accelerator, Parses) {
    const auto& c = GetParam();
    const auto parsed = parse_accelerator(c.text);
    if (c.key) {
        ASSERT_TRUE(parsed) << parsed.error();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*parsed, (Accelerator{c.modifiers, c.key}));
    } else {
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("Invalid accelerator format")) << parsed.error();
        // The input must be quoted exactly as given, without trimming or case changes: the blank
        // row expects its two spaces between the quotes.
        EXPECT_NE(parsed.error().find(std::string("\"") + c.text + "\""), std::string::npos)
            << parsed.error();
    }
}

// These must stay constexpr. Combining two of them gives an int, and the braces of a case accept
// that for an 8-bit field only when it is a constant that fits.
constexpr std::uint8_t kCtrl = kAcceleratorCtrl;
constexpr std::uint8_t kShift = kAcceleratorShift;
constexpr std::uint8_t kAlt = kAcceleratorAlt;
constexpr std::uint8_t kSuper = kAcceleratorSuper;

// Words match in any case, spaces around parts are dropped, and a repeated modifier counts once.
// Cmd, Command and Meta set Super, while the spellings with "Or" set Ctrl, so
// "Command+Option+Meta+Cmd+X" is Super and Alt with "x". Letters come out in lower case and other
// keys under their X key names, such as "Page_Up" for PageUp.
INSTANTIATE_TEST_SUITE_P(
    Valid, menu_accelerator,
    ::testing::Values(
        AcceleratorCase{"primary_shift_letter", "CmdOrCtrl+Shift+S", kCtrl | kShift, "s"},
        AcceleratorCase{"alt_function_key", "Alt+F4", kAlt, "F4"},
        AcceleratorCase{"plus_by_name", "Ctrl+Plus", kCtrl, "plus"},
        AcceleratorCase{"key_alone", "F11", 0, "F11"},
        AcceleratorCase{"highest_function_key", "F24", 0, "F24"},
        AcceleratorCase{"any_case", "cONTROL+sHiFt+A", kCtrl | kShift, "a"},
        AcceleratorCase{"spaces_around_parts", " Ctrl + Q ", kCtrl, "q"},
        AcceleratorCase{"digit", "Ctrl+0", kCtrl, "0"},
        AcceleratorCase{"all_modifiers", "Super+Alt+Shift+Control+Z",
                        kCtrl | kShift | kAlt | kSuper, "z"},
        AcceleratorCase{"mac_words", "Command+Option+Meta+Cmd+X", kSuper | kAlt, "x"},
        AcceleratorCase{"primary_spellings", "CommandOrControl+CmdOrControl+CommandOrCtrl+Return",
                        kCtrl, "Return"},
        AcceleratorCase{"modifier_twice", "Ctrl+Ctrl+W", kCtrl, "w"},
        AcceleratorCase{"enter", "Enter", 0, "Return"},
        AcceleratorCase{"escape", "Esc", 0, "Escape"},
        AcceleratorCase{"space", "Shift+Space", kShift, "space"},
        AcceleratorCase{"arrow", "Alt+ArrowUp", kAlt, "Up"},
        AcceleratorCase{"page_up", "Ctrl+PageUp", kCtrl, "Page_Up"},
        AcceleratorCase{"delete", "Shift+Del", kShift, "Delete"},
        AcceleratorCase{"backspace", "Alt+Backspace", kAlt, "BackSpace"},
        AcceleratorCase{"punctuation", "Ctrl+,", kCtrl, "comma"},
        AcceleratorCase{"minus_character", "Ctrl+-", kCtrl, "minus"},
        AcceleratorCase{"backquote", "Ctrl+`", kCtrl, "grave"},
        AcceleratorCase{"bracket_name", "Ctrl+BracketLeft", kCtrl, "bracketleft"},
        AcceleratorCase{"keypad", "Num5", 0, "KP_5"},
        AcceleratorCase{"media", "MediaPlayPause", 0, "XF86AudioPlay"}),
    [](const auto& info) { return std::string(info.param.label); });

// The text is split at plus signs, so "Ctrl++" ends in an empty part, and the plus key has to be
// spelled "Plus". Modifiers come first and exactly one key comes last. F0 and F25 lie just outside
// the function keys, F24 being the highest accepted above.
INSTANTIATE_TEST_SUITE_P(
    Invalid, menu_accelerator,
    ::testing::Values(AcceleratorCase{"empty", "", 0, nullptr},
                      AcceleratorCase{"blank", "  ", 0, nullptr},
                      AcceleratorCase{"trailing_plus", "Ctrl+", 0, nullptr},
                      AcceleratorCase{"leading_plus", "+S", 0, nullptr},
                      AcceleratorCase{"plus_character", "Ctrl++", 0, nullptr},
                      AcceleratorCase{"empty_middle", "Ctrl++S", 0, nullptr},
                      AcceleratorCase{"modifiers_only", "Ctrl+Shift", 0, nullptr},
                      AcceleratorCase{"two_keys", "Ctrl+A+B", 0, nullptr},
                      AcceleratorCase{"modifier_after_key", "S+Ctrl", 0, nullptr},
                      AcceleratorCase{"unknown_key", "Ctrl+Foo", 0, nullptr},
                      AcceleratorCase{"unknown_modifier", "Hyper+S", 0, nullptr},
                      AcceleratorCase{"function_key_zero", "F0", 0, nullptr},
                      AcceleratorCase{"function_key_too_high", "F25", 0, nullptr},
                      AcceleratorCase{"non_ascii_key", "Ctrl+\xc3\xa9", 0, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(menu_values, AcceleratorFailureSaysWhy) {
    EXPECT_EQ(parse_accelerator("Ctrl+Foo").error(),
              "Invalid accelerator format: \"Ctrl+Foo\": unknown key `Foo`");
    EXPECT_EQ(parse_accelerator("Ctrl+Shift").error(),
              "Invalid accelerator format: \"Ctrl+Shift\": no key");
    EXPECT_EQ(parse_accelerator("Ctrl+A+B").error(),
              "Invalid accelerator format: \"Ctrl+A+B\": more than one key");
}

TEST(menu_values, MenuIdsCountFromOne) {
    MenuIdGenerator ids;
    EXPECT_EQ(ids.next(), "1");
    EXPECT_EQ(ids.next(), "2");
    EXPECT_EQ(ids.next(), "3");
}

// Other tests in the same process may already have drawn from this generator, so the first id is
// only known to be at least 1. The second draw must follow it directly, which holds as long as no
// other thread draws in between.
TEST(menu_values, TheProcessGeneratorGoesUpByOne) {
    const auto first = std::stoull(menu_ids().next());
    EXPECT_GE(first, 1U);
    EXPECT_EQ(menu_ids().next(), std::to_string(first + 1));
}

TEST(menu_values, MenuIdsFromManyThreadsAreDistinctAndDense) {
    MenuIdGenerator ids;
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    // Sized before the threads start, so the references they hold stay valid. A thread appends
    // only to its own vector, which needs no lock.
    std::vector<std::vector<std::string>> drawn(kThreads);
    std::vector<std::thread> threads;
    // The reference to the thread's vector is bound while the thread is being created, so the loop
    // may change its counter without affecting a running thread.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, &mine = drawn[t]] {
            for (int i = 0; i < kEach; ++i)
                mine.push_back(ids.next());
        });
    // The vectors may be read only after the joins, when no thread writes to them any more.
    for (auto& thread : threads)
        thread.join();
    // Ids are compared as numbers because as strings "999" would sort after "4000" and the largest
    // would be wrong.
    std::set<unsigned long long> all;
    for (const auto& mine : drawn)
        for (const auto& id : mine)
            all.insert(std::stoull(id));
    // 4000 distinct ids with 1 as the smallest and 4000 as the largest leave no room for a gap or
    // a duplicate. This check has to stop the test on failure, since the lines below dereference
    // the set's ends.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1U);
    EXPECT_EQ(*all.rbegin(), static_cast<unsigned long long>(kThreads * kEach));
}

}  // namespace
}  // namespace brelq::menu
