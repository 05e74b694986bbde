// Argument readers for the values of the window commands, in the bridge's
// reader form: the error is the description that CommandArgs wraps into
// "invalid args `<key>` for command `<command>`: <description>".
//
// Pages build these values in the shapes, and expect the failure texts, of
// the shell's other typed readers: tagged values as "Name" or
// {"Name": content} ("unknown variant `X`, expected `A` or `B`", "invalid
// value: map, expected map with a single key"), records as objects, whose
// unknown members are ignored, or as arrays of their fields in order
// ("missing field `x`", "invalid length 1, expected struct LogicalPosition
// with 2 elements").
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/command_set.h"
#include "commands/window_values.h"
#include "config/window_config.h"

namespace brelq::commands {

// The count of set_badge_count (null, read as an absent optional, removes
// the badge).
struct BadgeCount {
    std::int64_t count = 0;
};

}  // namespace brelq::commands

namespace brelq::bridge {

// {"Logical": {"x": f64, "y": f64}} or {"Physical": {"x": i32, "y": i32}}.
template <>
struct ArgumentReader<commands::Position> {
    static constexpr std::string_view kForm =
        "{\"Logical\": {\"x\": f64, \"y\": f64}} or {\"Physical\": {\"x\": i32, \"y\": i32}}";
    static Expected<commands::Position> read(const nlohmann::json& value);
};

// {"Logical": {"width": f64, "height": f64}} or
// {"Physical": {"width": u32, "height": u32}}.
template <>
struct ArgumentReader<commands::Size> {
    static constexpr std::string_view kForm =
        "{\"Logical\": {\"width\": f64, \"height\": f64}} or {\"Physical\": {\"width\": u32, "
        "\"height\": u32}}";
    static Expected<commands::Size> read(const nlohmann::json& value);
};

// {"type": "Critical"} or {"type": "Informational"}; null, meaning no
// request, is read as an absent optional.
template <>
struct ArgumentReader<commands::UserAttentionType> {
    static constexpr std::string_view kForm = "{\"type\": \"Critical\" | \"Informational\"}";
    static Expected<commands::UserAttentionType> read(const nlohmann::json& value);
};

// {"status": "none" | "normal" | "indeterminate" | "paused" | "error",
//  "progress": u64}, both optional.
template <>
struct ArgumentReader<commands::ProgressBarState> {
    static constexpr std::string_view kForm =
        "{\"status\"?: \"none\" | \"normal\" | \"indeterminate\" | \"paused\" | \"error\", "
        "\"progress\"?: u64}";
    static Expected<commands::ProgressBarState> read(const nlohmann::json& value);
};

// "East", "North", "NorthEast", "NorthWest", "South", "SouthEast",
// "SouthWest" or "West".
template <>
struct ArgumentReader<commands::ResizeDirection> {
    static constexpr std::string_view kForm =
        "\"East\" | \"North\" | \"NorthEast\" | \"NorthWest\" | \"South\" | \"SouthEast\" | "
        "\"SouthWest\" | \"West\"";
    static Expected<commands::ResizeDirection> read(const nlohmann::json& value);
};

// A cursor name in any letter case ("ZoomIn" is "zoomin").
template <>
struct ArgumentReader<commands::CursorIcon> {
    static constexpr std::string_view kForm = "cursor name, any letter case (\"ZoomIn\")";
    static Expected<commands::CursorIcon> read(const nlohmann::json& value);
};

// {"minWidth", "minHeight", "maxWidth", "maxHeight"}, each optional: a number
// of logical pixels, as the window record gives its limits, or
// {"Logical": f64} / {"Physical": i32}.
template <>
struct ArgumentReader<commands::WindowSizeConstraints> {
    static constexpr std::string_view kForm =
        "{\"minWidth\"?, \"minHeight\"?, \"maxWidth\"?, \"maxHeight\"?}: logical pixels, "
        "{\"Logical\": f64} or {\"Physical\": i32}";
    static Expected<commands::WindowSizeConstraints> read(const nlohmann::json& value);
};

template <>
struct ArgumentReader<commands::BadgeCount> {
    static constexpr std::string_view kForm = "integer";
    static Expected<commands::BadgeCount> read(const nlohmann::json& value);
};

// The window record's own forms for its colour, effects, title bar style
// and the record itself, so that a page configures a window at run time
// with the same values as at creation.
template <>
struct ArgumentReader<config::Color> {
    static constexpr std::string_view kForm =
        "colour: \"#RGB\", \"#RGBA\", \"#RRGGBB\", \"#RRGGBBAA\", [r, g, b] or [r, g, b, a]";
    static Expected<config::Color> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<config::WindowEffects> {
    static constexpr std::string_view kForm =
        "{\"effects\"?: array of strings, \"state\"?: \"followsWindowActiveState\" | \"active\" | "
        "\"inactive\", \"radius\"?: f64, \"color\"?: colour}";
    static Expected<config::WindowEffects> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<config::TitleBarStyle> {
    static constexpr std::string_view kForm =
        "string: \"transparent\" or \"overlay\" (any case), anything else is visible";
    static Expected<config::TitleBarStyle> read(const nlohmann::json& value);
};
// The window record's reader; a key that the body gives twice (the same
// spelling, or a key and its alias) fails with "duplicate field `<key>`".
template <>
struct ArgumentReader<config::WindowConfig> {
    static constexpr std::array<std::string_view, 1> kReasons = {"duplicate field `{}`"};
    static constexpr std::string_view kForm = "window record (the window configuration object)";
    static Expected<config::WindowConfig> read(const nlohmann::json& value);
};

}  // namespace brelq::bridge
