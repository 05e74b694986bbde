/*
 * Pins how JSON values sent by a page are read into the argument types of the window commands, and
 * the exact error text for each refused form. Every row pairs a reader made by as<T>() with a JSON
 * text and an expected outcome. The reader turns an accepted value into one line through the
 * matching summary() overload, so values of unrelated types are compared as plain strings. All
 * tables feed the same parameterised test, and a last test checks the message once the key and
 * command have been added to it.
 */
#include "commands/window_arguments.h"

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "argument_cases.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::ArgumentCase;
using testing::case_name;
using testing::Err;
using testing::Ok;
using testing::Outcome;

// One line per value read, so that a table states what each form gives.
std::string summary(const Position& position) {
    std::ostringstream out;
    // get_if gives null when the variant holds the other alternative, so the else branch can call
    // std::get for the physical one without it throwing. The unit is printed because equal numbers
    // in different units are different values.
    if (const auto* logical = std::get_if<LogicalPosition>(&position))
        out << "logical " << logical->x << " " << logical->y;
    else
        out << "physical " << std::get<PhysicalPosition>(position).x << " "
            << std::get<PhysicalPosition>(position).y;
    return out.str();
}
std::string summary(const Size& size) {
    std::ostringstream out;
    // Stream output drops needless decimals, so a logical 800 by 600 reads "800x600" although its
    // members are floating point.
    if (const auto* logical = std::get_if<LogicalSize>(&size))
        out << "logical " << logical->width << "x" << logical->height;
    else
        out << "physical " << std::get<PhysicalSize>(size).width << "x"
            << std::get<PhysicalSize>(size).height;
    return out.str();
}
std::string summary(UserAttentionType type) {
    return type == UserAttentionType::critical ? "critical" : "informational";
}
std::string summary(const ProgressBarState& state) {
    // An absent member prints as "-", which keeps it distinct from a progress of 0 or a status of
    // "none".
    std::string text = "status ";
    // The enum value is the index into the name table, so the enumerators and the names must stay
    // in the same order.
    text += state.status ? std::string(progress_bar_status_names()[static_cast<int>(*state.status)])
                         : "-";
    text += " progress ";
    text += state.progress ? std::to_string(*state.progress) : "-";
    return text;
}
std::string summary(ResizeDirection direction) {
    // Relies on the same agreement between enumerator order and name order as the progress bar
    // status.
    return std::string(resize_direction_names()[static_cast<int>(direction)]);
}
std::string summary(const CursorIcon& icon) {
    // The CSS name differs from the name a page sends, so the rows show which table entry was
    // matched: "HAND" gives "pointer".
    return std::string(icon.css_name);
}
std::string summary(const std::optional<PixelUnit>& limit) {
    if (!limit)
        return "-";
    std::ostringstream out;
    // get_if wants a pointer to the variant, hence the address of the optional's content; the
    // empty case has already returned.
    if (const auto* logical = std::get_if<LogicalPixels>(&*limit))
        out << "logical " << logical->value;
    else
        out << "physical " << std::get<PhysicalPixels>(*limit).value;
    return out.str();
}
std::string summary(const WindowSizeConstraints& limits) {
    // Width comes before height in each pair. A minimum width of 900 alone gives "min logical 900,
    // -; max -, -".
    return "min " + summary(limits.min_width) + ", " + summary(limits.min_height) + "; max " +
           summary(limits.max_width) + ", " + summary(limits.max_height);
}
std::string summary(const BadgeCount& badge) {
    return std::to_string(badge.count);
}
std::string summary(const config::Color& color) {
    // to_string writes each channel as a decimal number, so the hex pair 80 for alpha shows as
    // 128.
    return "rgba " + std::to_string(color.r) + " " + std::to_string(color.g) + " " +
           std::to_string(color.b) + " " + std::to_string(color.a);
}
std::string summary(const config::WindowEffects& effects) {
    // Only the number of effects and the radius are shown; the state and the colour do not appear,
    // so a row cannot tell from this text how they were read.
    std::string text = std::to_string(effects.effects.size()) + " effects";
    if (effects.radius)
        text += ", radius " + std::to_string(static_cast<int>(*effects.radius));
    return text;
}
std::string summary(config::TitleBarStyle style) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // newly added style. The "?" after the switch covers a value outside the enumerators.
    switch (style) {
        case config::TitleBarStyle::Visible:
            return "visible";
        case config::TitleBarStyle::Transparent:
            return "transparent";
        case config::TitleBarStyle::Overlay:
            return "overlay";
    }
    return "?";
}
std::string summary(const config::WindowConfig& config) {
    // The cast drops the fraction, so a width of 640 prints as "640" and not with the six decimals
    // of to_string.
    return config.label + " " + config.title + " " + std::to_string(static_cast<int>(config.width));
}

// Reads a value as a command argument of type T.
template <class T>
testing::Reader as() {
    // The lambda picks the overload by T, since the bare name summary is ambiguous as a function
    // argument. A new overload must be declared above this template: argument-dependent lookup
    // does not reach into the unnamed namespace, so one added below would not be found.
    return testing::reader_of<T>([](const T& value) { return summary(value); });
}

// All tables share this fixture. The first argument of each instantiation prefixes its test names,
// so a label such as "logical" may appear in several tables but only once within one.
class commands_window_arguments : public ::testing::TestWithParam<testing::ArgumentCase> {};

TEST_P(commands_window_arguments, Reads) {
    testing::expect_case(GetParam());
}

// Given both for an object with no key and for one with two, because a value with a unit must name
// exactly one.
const std::string kSingleKey = "invalid value: map, expected map with a single key";
// Given when a unit is named as a bare string, without the content it needs.
const std::string kUnitVariant = "invalid type: unit variant, expected newtype variant";

// A position is one object key naming the unit, with x and y beneath it by name or as an array in
// that order. Physical coordinates are 32-bit integers: 1.5 fails as a wrong type, while
// 2147483648, one above the largest, fails as a wrong value. The two array rows show that too few
// and too many elements are worded differently.
INSTANTIATE_TEST_SUITE_P(
    Position, commands_window_arguments,
    ::testing::Values(
        ArgumentCase{"logical", as<Position>(), R"({"Logical": {"x": 1.5, "y": -2}})",
                     Ok("logical 1.5 -2")},
        ArgumentCase{"physical", as<Position>(), R"({"Physical": {"x": -3, "y": 4}})",
                     Ok("physical -3 4")},
        ArgumentCase{"other_members_ignored", as<Position>(),
                     R"({"Logical": {"x": 1, "y": 2, "z": 3}})", Ok("logical 1 2")},
        ArgumentCase{"fields_in_an_array", as<Position>(), R"({"Physical": [5, 6]})",
                     Ok("physical 5 6")},
        ArgumentCase{"array_too_short", as<Position>(), R"({"Logical": [1]})",
                     Err("invalid length 1, expected struct LogicalPosition with 2 elements")},
        ArgumentCase{"array_too_long", as<Position>(), R"({"Logical": [1, 2, 3]})",
                     Err("invalid length 3, expected fewer elements in array")},
        ArgumentCase{"missing_y", as<Position>(), R"({"Physical": {"x": 1}})",
                     Err("missing field `y`")},
        ArgumentCase{"physical_float", as<Position>(), R"({"Physical": {"x": 1.5, "y": 0}})",
                     Err("invalid type: floating point `1.5`, expected i32")},
        ArgumentCase{"physical_beyond_i32", as<Position>(),
                     R"({"Physical": {"x": 0, "y": 2147483648}})",
                     Err("invalid value: integer `2147483648`, expected i32")},
        ArgumentCase{"logical_string", as<Position>(), R"({"Logical": {"x": "1", "y": 0}})",
                     Err(R"(invalid type: string "1", expected f64)")},
        ArgumentCase{"content_not_a_record", as<Position>(), R"({"Logical": 5})",
                     Err("invalid type: integer `5`, expected struct LogicalPosition")},
        ArgumentCase{"unknown_unit", as<Position>(), R"({"Screen": {"x": 1, "y": 2}})",
                     Err("unknown variant `Screen`, expected `Logical` or `Physical`")},
        ArgumentCase{"unit_without_content", as<Position>(), R"("Physical")", Err(kUnitVariant)},
        ArgumentCase{"unknown_name_alone", as<Position>(), R"("Screen")",
                     Err("unknown variant `Screen`, expected `Logical` or `Physical`")},
        ArgumentCase{"no_unit", as<Position>(), "{}", Err(kSingleKey)},
        ArgumentCase{"two_units", as<Position>(),
                     R"({"Logical": {"x": 1, "y": 2}, "Physical": {"x": 1, "y": 2}})",
                     Err(kSingleKey)},
        ArgumentCase{"number", as<Position>(), "5",
                     Err("invalid type: integer `5`, expected string or map")}),
    case_name);

// Same outer form as a position, but physical sides are unsigned: -1 is refused although a
// position accepts negative numbers, and 4294967296 is one above the largest 32-bit value. Unit
// names are matched with their case, so "logical" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Size, commands_window_arguments,
    ::testing::Values(
        ArgumentCase{"logical", as<Size>(), R"({"Logical": {"width": 800, "height": 600}})",
                     Ok("logical 800x600")},
        ArgumentCase{"physical", as<Size>(), R"({"Physical": {"width": 1600, "height": 1200}})",
                     Ok("physical 1600x1200")},
        ArgumentCase{"physical_negative", as<Size>(), R"({"Physical": {"width": -1, "height": 1}})",
                     Err("invalid value: integer `-1`, expected u32")},
        ArgumentCase{"physical_beyond_u32", as<Size>(),
                     R"({"Physical": {"width": 1, "height": 4294967296}})",
                     Err("invalid value: integer `4294967296`, expected u32")},
        ArgumentCase{"missing_width", as<Size>(), R"({"Logical": {"height": 600}})",
                     Err("missing field `width`")},
        // Members are read in key order, so "height" fails before "width".
        ArgumentCase{"first_bad_member_by_key", as<Size>(),
                     R"({"Logical": {"width": "8", "height": "6"}})",
                     Err(R"(invalid type: string "6", expected f64)")},
        ArgumentCase{"content_null", as<Size>(), R"({"Physical": null})",
                     Err("invalid type: null, expected struct PhysicalSize")},
        ArgumentCase{"lower_case_unit", as<Size>(), R"({"logical": {"width": 1, "height": 1}})",
                     Err("unknown variant `logical`, expected `Logical` or `Physical`")},
        ArgumentCase{"boolean", as<Size>(), "true",
                     Err("invalid type: boolean `true`, expected string or map")}),
    case_name);

// The kind sits inside the object under "type", so the bare string "Critical" is refused here,
// while a resize direction is accepted in that form. The tag may also be an index, 0 for Critical
// and 1 for Informational, which makes 2 the first one out of range. An array carries the tag as
// its first element.
INSTANTIATE_TEST_SUITE_P(
    UserAttention, commands_window_arguments,
    ::testing::Values(
        ArgumentCase{"critical", as<UserAttentionType>(), R"({"type": "Critical"})",
                     Ok("critical")},
        ArgumentCase{"informational", as<UserAttentionType>(),
                     R"({"type": "Informational", "other": 1})", Ok("informational")},
        ArgumentCase{"tag_by_index", as<UserAttentionType>(), R"({"type": 1})",
                     Ok("informational")},
        ArgumentCase{"tag_first_in_array", as<UserAttentionType>(), R"(["Critical"])",
                     Ok("critical")},
        ArgumentCase{"missing_tag", as<UserAttentionType>(), "{}", Err("missing field `type`")},
        ArgumentCase{"unknown_tag", as<UserAttentionType>(), R"({"type": "critical"})",
                     Err("unknown variant `critical`, expected `Critical` or `Informational`")},
        ArgumentCase{"index_out_of_range", as<UserAttentionType>(), R"({"type": 2})",
                     Err("invalid value: integer `2`, expected variant index 0 <= i < 2")},
        ArgumentCase{"tag_not_a_name", as<UserAttentionType>(), R"({"type": true})",
                     Err("invalid type: boolean `true`, expected variant identifier")},
        ArgumentCase{"bare_name", as<UserAttentionType>(), R"("Critical")",
                     Err(R"(invalid type: string "Critical", expected internally tagged enum )"
                         R"(UserAttentionType)")}),
    case_name);

// Both members are optional, and null counts as absent. The reader sets no upper limit of 100: a
// progress of 150 is taken as it stands, and only negative or fractional numbers fail. A status
// may be a string or a single-key object with null content, but not an index, unlike the attention
// tag.
INSTANTIATE_TEST_SUITE_P(
    ProgressBar, commands_window_arguments,
    ::testing::Values(
        ArgumentCase{"empty", as<ProgressBarState>(), "{}", Ok("status - progress -")},
        ArgumentCase{"both", as<ProgressBarState>(), R"({"status": "normal", "progress": 150})",
                     Ok("status normal progress 150")},
        ArgumentCase{"nulls_are_absent", as<ProgressBarState>(),
                     R"({"status": null, "progress": null})", Ok("status - progress -")},
        ArgumentCase{"every_status", as<ProgressBarState>(), R"({"status": "indeterminate"})",
                     Ok("status indeterminate progress -")},
        ArgumentCase{"status_as_map", as<ProgressBarState>(), R"({"status": {"paused": null}})",
                     Ok("status paused progress -")},
        ArgumentCase{"unknown_status", as<ProgressBarState>(), R"({"status": "Normal"})",
                     Err("unknown variant `Normal`, expected one of `none`, `normal`, "
                         "`indeterminate`, `paused`, `error`")},
        ArgumentCase{"status_number", as<ProgressBarState>(), R"({"status": 1})",
                     Err("invalid type: integer `1`, expected string or map")},
        ArgumentCase{"negative_progress", as<ProgressBarState>(), R"({"progress": -1})",
                     Err("invalid value: integer `-1`, expected u64")},
        ArgumentCase{"fractional_progress", as<ProgressBarState>(), R"({"progress": 50.5})",
                     Err("invalid type: floating point `50.5`, expected u64")},
        ArgumentCase{"not_a_record", as<ProgressBarState>(), R"("normal")",
                     Err(R"(invalid type: string "normal", expected struct ProgressBarState)")}),
    case_name);

// The tail of the unknown-variant message, in the order the reader lists the names.
const std::string kDirections =
    "expected one of `East`, `North`, `NorthEast`, `NorthWest`, `South`, `SouthEast`, "
    "`SouthWest`, `West`";

// A direction has no content, so the object form is accepted only with null: {"West": null} reads
// as West, while {"West": 1} fails because a unit was expected.
INSTANTIATE_TEST_SUITE_P(
    ResizeDirection, commands_window_arguments,
    ::testing::Values(
        ArgumentCase{"north_east", as<ResizeDirection>(), R"("NorthEast")", Ok("NorthEast")},
        ArgumentCase{"as_map", as<ResizeDirection>(), R"({"West": null})", Ok("West")},
        ArgumentCase{"lower_case", as<ResizeDirection>(), R"("northeast")",
                     Err("unknown variant `northeast`, " + kDirections)},
        ArgumentCase{"map_with_content", as<ResizeDirection>(), R"({"West": 1})",
                     Err("invalid type: integer `1`, expected unit")},
        ArgumentCase{"number", as<ResizeDirection>(), "3",
                     Err("invalid type: integer `3`, expected string or map")}),
    case_name);

// Builds the expected list from the cursor table itself, so adding a cursor does not break the row
// that uses it.
std::string every_cursor_name() {
    std::string text = "expected one of ";
    // The opening text ends in a space and each added name ends in a backquote, so only the first
    // name goes in without a comma: "expected one of `a`, `b`".
    for (const CursorIcon& icon : cursor_icons())
        text += (text.back() == ' ' ? "`" : ", `") + std::string(icon.name) + "`";
    return text;
}

// Names match whatever their case, so "ZoomIn" and "zoomin" give the same cursor. The CSS name is
// not an alternative spelling: "Pointer" is refused although "HAND" produces the CSS cursor
// pointer.
INSTANTIATE_TEST_SUITE_P(
    CursorIcon, commands_window_arguments,
    ::testing::Values(ArgumentCase{"camel_case", as<CursorIcon>(), R"("ZoomIn")", Ok("zoom-in")},
                      ArgumentCase{"lower_case", as<CursorIcon>(), R"("zoomin")", Ok("zoom-in")},
                      ArgumentCase{"not_allowed", as<CursorIcon>(), R"("notAllowed")",
                                   Ok("not-allowed")},
                      ArgumentCase{"upper_case", as<CursorIcon>(), R"("HAND")", Ok("pointer")},
                      ArgumentCase{"css_name", as<CursorIcon>(), R"("Pointer")",
                                   Err("unknown variant `Pointer`, " + every_cursor_name())},
                      ArgumentCase{"number", as<CursorIcon>(), "1",
                                   Err("invalid type: integer `1`, expected a string")}),
    case_name);

// Each limit is optional and null means none. A bare number counts as logical pixels, so 900
// equals {"Logical": 900}, while a physical limit must be named and be a whole number. Only the
// camel-case keys count; other spellings are skipped without an error, which leaves that limit
// unset.
INSTANTIATE_TEST_SUITE_P(
    SizeConstraints, commands_window_arguments,
    ::testing::Values(
        ArgumentCase{"none", as<WindowSizeConstraints>(), "{}", Ok("min -, -; max -, -")},
        ArgumentCase{"every_form", as<WindowSizeConstraints>(),
                     R"({"minWidth": 900, "minHeight": {"Physical": 600},
                         "maxWidth": {"Logical": 1920.5}, "maxHeight": null})",
                     Ok("min logical 900, physical 600; max logical 1920.5, -")},
        ArgumentCase{"other_spellings_ignored", as<WindowSizeConstraints>(),
                     R"({"min_width": 1, "min-height": 2})", Ok("min -, -; max -, -")},
        ArgumentCase{"physical_float", as<WindowSizeConstraints>(),
                     R"({"maxWidth": {"Physical": 1.5}})",
                     Err("invalid type: floating point `1.5`, expected i32")},
        ArgumentCase{"logical_string", as<WindowSizeConstraints>(),
                     R"({"minWidth": {"Logical": "x"}})",
                     Err(R"(invalid type: string "x", expected f64)")},
        ArgumentCase{"unit_without_value", as<WindowSizeConstraints>(),
                     R"({"minWidth": "Logical"})", Err(kUnitVariant)},
        ArgumentCase{"boolean_limit", as<WindowSizeConstraints>(), R"({"minHeight": false})",
                     Err("invalid type: boolean `false`, expected string or map")},
        ArgumentCase{"not_a_record", as<WindowSizeConstraints>(), "900",
                     Err("invalid type: integer `900`, expected struct WindowSizeConstraints")}),
    case_name);

// The count is a signed 64-bit integer, so -2 is read as it stands. 9223372036854775808 is one
// above the largest such value and fails on its range, whereas 1.5 fails on its type.
INSTANTIATE_TEST_SUITE_P(
    BadgeCount, commands_window_arguments,
    ::testing::Values(ArgumentCase{"count", as<BadgeCount>(), "3", Ok("3")},
                      ArgumentCase{"negative", as<BadgeCount>(), "-2", Ok("-2")},
                      ArgumentCase{
                          "beyond_i64", as<BadgeCount>(), "9223372036854775808",
                          Err("invalid value: integer `9223372036854775808`, expected i64")},
                      ArgumentCase{"fraction", as<BadgeCount>(), "1.5",
                                   Err("invalid type: floating point `1.5`, expected i64")}),
    case_name);

// The window record's own readers: these rows pin that the commands take
// the same forms.
INSTANTIATE_TEST_SUITE_P(
    WindowRecordValues, commands_window_arguments,
    ::testing::Values(
        ArgumentCase{"colour_hex", as<config::Color>(), R"("#ff000080")", Ok("rgba 255 0 0 128")},
        ArgumentCase{"colour_array", as<config::Color>(), "[1, 2, 3]", Ok("rgba 1 2 3 255")},
        ArgumentCase{"colour_name", as<config::Color>(), R"("red")",
                     Err(R"(invalid value: string "red", expected a colour as "#RGB", )"
                         R"("#RGBA", "#RRGGBB" or "#RRGGBBAA")")},
        ArgumentCase{"effects", as<config::WindowEffects>(),
                     R"({"effects": ["mica", "blur"], "state": "active", "radius": 4})",
                     Ok("2 effects, radius 4")},
        ArgumentCase{"effects_unknown_member", as<config::WindowEffects>(), R"({"blur": 1})",
                     Err("unknown field `blur`, expected one of `effects`, `state`, `radius`, "
                         "`color`")},
        ArgumentCase{"title_bar_any_case", as<config::TitleBarStyle>(), R"("Overlay")",
                     Ok("overlay")},
        ArgumentCase{"title_bar_unknown_is_visible", as<config::TitleBarStyle>(), R"("hidden")",
                     Ok("visible")},
        ArgumentCase{"title_bar_number", as<config::TitleBarStyle>(), "1",
                     Err("invalid type: integer `1`, expected a string")},
        ArgumentCase{"window_record", as<config::WindowConfig>(),
                     R"({"label": "second", "title": "Two", "width": 640})", Ok("second Two 640")},
        ArgumentCase{"window_record_bad_width", as<config::WindowConfig>(), R"({"width": "wide"})",
                     Err(R"(invalid type: string "wide", expected f64)")}),
    case_name);

// What a page finally reads: the reader's text inside the binder's.
TEST(commands_window_arguments_in_a_call, FailureNamesTheKeyAndTheCommand) {
    // The call is filled in by hand, with only the command name and the body, because binding an
    // argument needs no window or command set.
    bridge::CommandCall call;
    call.command = "set_size";
    call.body = json::parse(R"({"value": {"Device": {"width": 1, "height": 1}}})");
    const bridge::CommandArgs args(call);
    const auto size = args.required<Size>("value");
    // Fatal on purpose: error() may be read only when the result holds no value.
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(),
              "invalid args `value` for command `set_size`: unknown variant `Device`, expected "
              "`Logical` or `Physical`");

    // The same call is reused for a null argument, and a new CommandArgs is made from it after the
    // change.
    call.command = "request_user_attention";
    call.body = json::parse(R"({"value": null})");
    const auto attention = bridge::CommandArgs(call).optional<UserAttentionType>("value");
    // Two layers are checked: the outer result says that reading succeeded, and the inner optional
    // is empty because null stands for no value. Testing only the outer one would not show whether
    // null had been turned into some attention type.
    ASSERT_TRUE(attention);
    EXPECT_FALSE(*attention);
}

}  // namespace
}  // namespace brelq::commands
