/*
 * Turns the JSON arguments of window commands into typed values, or into an error text for the
 * page. The readers describe their fields or variant names and let the shared argument_forms
 * helpers walk the JSON; a failure is handed up the chain unchanged. Tagged units all go through
 * `read_by_unit`, for pairs such as positions as well as for single pixel values. Colour, effects,
 * title bar style and the window record are left to the window configuration's own readers, the
 * last after a check for repeated keys.
 */
#include "commands/window_arguments.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_errors.h"
#include "bridge/json_reader.h"
#include "commands/argument_forms.h"
#include "config/window_config_values.h"

namespace brelq::bridge {
namespace {

using argument_forms::Field;
using argument_forms::into;
using argument_forms::into_optional;
using argument_forms::missing_field;
using argument_forms::newtype_content;
using argument_forms::read_integer;
using argument_forms::read_record;
using argument_forms::read_tagged;
using argument_forms::read_unit_variant;
using argument_forms::variant_index;
using json_errors::unknown_variant;
using json_reader::invalid_type;
using json_reader::invalid_value;
using nlohmann::json;

Expected<double> read_f64(const json& value) {
    if (!value.is_number())
        return unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

// A two-member record of one number type: LogicalPosition, PhysicalSize...
template <class Record, class Number>
Expected<Record> read_two(const json& value, std::string_view record,
                          std::array<std::string_view, 2> names,
                          std::function<Expected<Number>(const json&)> read) {
    Number first{};
    Number second{};
    // The fields write into `first` and `second` while `read_record` runs, so the record is built
    // only after it succeeds. The order of `names` must match the member order of `Record`, and is
    // the order of an array's elements too: with "x" and "y", both {"x": 1, "y": 2} and [1, 2]
    // give first 1 and second 2.
    const std::array<Field, 2> fields = {
        Field{names[0], into(first, read)},
        Field{names[1], into(second, read)},
    };
    if (auto status = read_record(value, record, fields); !status)
        return unexpected(std::move(status).error());
    return Record{first, second};
}

// The order carries meaning: `read_by_unit` takes index 0 as logical and the other as physical.
constexpr std::array<std::string_view, 2> kUnitNames = {"Logical", "Physical"};

Expected<std::int32_t> read_i32(const json& value) {
    return read_integer<std::int32_t>(value, "i32");
}

Expected<std::uint32_t> read_u32(const json& value) {
    return read_integer<std::uint32_t>(value, "u32");
}

// {"Logical": content} or {"Physical": content}: the unit picks the reader of
// the content.
template <class Result>
Expected<Result> read_by_unit(const json& value,
                              const std::function<Expected<Result>(const json&)>& read_logical,
                              const std::function<Expected<Result>(const json&)>& read_physical) {
    // The name is checked before the content is read, so an unknown unit is reported even when its
    // content is malformed too.
    auto tagged = read_tagged(value);
    if (!tagged)
        return unexpected(std::move(tagged).error());
    auto index = variant_index(tagged->name, kUnitNames);
    if (!index)
        return unexpected(std::move(index).error());
    auto content = newtype_content(*tagged);
    if (!content)
        return unexpected(std::move(content).error());
    return *index == 0 ? read_logical(**content) : read_physical(**content);
}

// A read whose value becomes `Result` through `Wrap`.
template <class Result, class Wrap, class Read>
std::function<Expected<Result>(const json&)> read_as(Read read) {
    // `read` is captured by value because the returned function outlives this call. Going through
    // `Wrap` keeps the unit: a bare number would not tell `Result` which kind of pixels it holds.
    return [read](const json& content) -> Expected<Result> {
        auto value = read(content);
        if (!value)
            return unexpected(std::move(value).error());
        return Result(Wrap{*value});
    };
}

// A bare 800 and {"Logical": 800} give the same value, LogicalPixels of 800.0; {"Physical": 800}
// gives PhysicalPixels, read as a 32-bit integer.
Expected<commands::PixelUnit> read_pixel_unit(const json& value) {
    // The window record gives its limits as plain logical numbers.
    if (value.is_number())
        return commands::PixelUnit(commands::LogicalPixels{value.get<double>()});
    return read_by_unit<commands::PixelUnit>(
        value, read_as<commands::PixelUnit, commands::LogicalPixels>(read_f64),
        read_as<commands::PixelUnit, commands::PhysicalPixels>(read_i32));
}

Expected<commands::ProgressBarStatus> read_progress_bar_status(const json& value) {
    auto index = read_unit_variant(value, commands::progress_bar_status_names());
    if (!index)
        return unexpected(std::move(index).error());
    // The cast needs `progress_bar_status_names()` to list the names in the order of the enum's
    // values, starting at 0, so the two must change together.
    return static_cast<commands::ProgressBarStatus>(*index);
}

// The tag of an internally tagged enum: a variant name or its index.
Expected<std::size_t> read_variant_identifier(const json& tag,
                                              std::span<const std::string_view> names) {
    if (tag.is_string())
        return variant_index(tag.get_ref<const std::string&>(), names);
    // A parsed negative or fractional number is not unsigned and falls through to the type error
    // below. With two names, 0 and 1 are taken and 2 fails with "variant index 0 <= i < 2".
    if (tag.is_number_unsigned()) {
        const auto index = tag.get<std::uint64_t>();
        if (index >= names.size())
            return unexpected(
                invalid_value(tag, "variant index 0 <= i < " + std::to_string(names.size())));
        return static_cast<std::size_t>(index);
    }
    return unexpected(invalid_type(tag, "variant identifier"));
}

}  // namespace

namespace {

// {"Logical": {...}} or {"Physical": {...}}: the two records share their
// field names and differ in the number type.
template <class Variant, class Logical, class Physical, class PhysicalNumber>
Expected<Variant> read_unit_tagged(
    const json& value, std::array<std::string_view, 2> names, std::string_view logical_name,
    std::string_view physical_name,
    std::function<Expected<PhysicalNumber>(const json&)> read_physical) {
    // The lambdas hold the parameters by reference, which works because `read_by_unit` calls the
    // chosen one before it returns. The other never runs, so the content is judged by one number
    // type.
    return read_by_unit<Variant>(
        value,
        [&](const json& content) -> Expected<Variant> {
            auto logical = read_two<Logical, double>(content, logical_name, names, read_f64);
            if (!logical)
                return unexpected(std::move(logical).error());
            return Variant(*logical);
        },
        [&](const json& content) -> Expected<Variant> {
            auto physical =
                read_two<Physical, PhysicalNumber>(content, physical_name, names, read_physical);
            if (!physical)
                return unexpected(std::move(physical).error());
            return Variant(*physical);
        });
}

}  // namespace

// Physical coordinates are signed, unlike physical sizes: {"Physical": {"x": -10, "y": 20}} is a
// position, but a width of -10 does not fit a size's u32.
Expected<commands::Position> ArgumentReader<commands::Position>::read(const json& value) {
    return read_unit_tagged<commands::Position, commands::LogicalPosition,
                            commands::PhysicalPosition, std::int32_t>(
        value, {"x", "y"}, "LogicalPosition", "PhysicalPosition", read_i32);
}

Expected<commands::Size> ArgumentReader<commands::Size>::read(const json& value) {
    return read_unit_tagged<commands::Size, commands::LogicalSize, commands::PhysicalSize,
                            std::uint32_t>(value, {"width", "height"}, "LogicalSize",
                                           "PhysicalSize", read_u32);
}

Expected<commands::UserAttentionType> ArgumentReader<commands::UserAttentionType>::read(
    const json& value) {
    static constexpr std::array<std::string_view, 2> kNames = {"Critical", "Informational"};
    // Points into `value`, with no copy. It stays null for an object without "type" and for an
    // empty array, and both then fail as a missing field `type`.
    const json* tag = nullptr;
    if (value.is_object()) {
        const auto found = value.find("type");
        if (found != value.end())
            tag = &*found;
    } else if (value.is_array()) {
        // The tag may come first in a sequence; the rest is ignored.
        if (!value.empty())
            tag = &value[0];
    } else {
        return unexpected(invalid_type(value, "internally tagged enum UserAttentionType"));
    }
    if (!tag)
        return unexpected(missing_field("type"));
    auto index = read_variant_identifier(*tag, kNames);
    if (!index)
        return unexpected(std::move(index).error());
    return *index == 0 ? commands::UserAttentionType::critical
                       : commands::UserAttentionType::informational;
}

Expected<commands::ProgressBarState> ArgumentReader<commands::ProgressBarState>::read(
    const json& value) {
    commands::ProgressBarState state;
    // The last `true` lets a field be left out, so {} succeeds and leaves `state` as it was
    // constructed. The two fields are read independently: no combination is refused, and
    // `progress` has no limit here beyond 64 bits.
    const std::array<Field, 2> fields = {
        Field{"status",
              into_optional<commands::ProgressBarStatus>(state.status, read_progress_bar_status),
              true},
        Field{"progress",
              into_optional<std::uint64_t>(
                  state.progress,
                  [](const json& v) { return read_integer<std::uint64_t>(v, "u64"); }),
              true},
    };
    if (auto status = read_record(value, "ProgressBarState", fields); !status)
        return unexpected(std::move(status).error());
    return state;
}

Expected<commands::ResizeDirection> ArgumentReader<commands::ResizeDirection>::read(
    const json& value) {
    auto index = read_unit_variant(value, commands::resize_direction_names());
    if (!index)
        return unexpected(std::move(index).error());
    // As with the progress bar status, the index is cast straight to the enum, so
    // `resize_direction_names()` must keep the enum's order.
    return static_cast<commands::ResizeDirection>(*index);
}

Expected<commands::CursorIcon> ArgumentReader<commands::CursorIcon>::read(const json& value) {
    if (!value.is_string())
        return unexpected(invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    if (auto icon = commands::cursor_icon_named(text))
        return *icon;
    std::vector<std::string_view> names;
    for (const commands::CursorIcon& icon : commands::cursor_icons())
        names.push_back(icon.name);
    return unexpected(unknown_variant(text, names));
}

Expected<commands::WindowSizeConstraints> ArgumentReader<commands::WindowSizeConstraints>::read(
    const json& value) {
    commands::WindowSizeConstraints limits;
    // Each limit picks its unit by itself, so minWidth may be 400 while maxWidth is {"Physical":
    // 1600}. A minimum above its maximum is not noticed here.
    const std::array<Field, 4> fields = {
        Field{"minWidth", into_optional<commands::PixelUnit>(limits.min_width, read_pixel_unit),
              true},
        Field{"minHeight", into_optional<commands::PixelUnit>(limits.min_height, read_pixel_unit),
              true},
        Field{"maxWidth", into_optional<commands::PixelUnit>(limits.max_width, read_pixel_unit),
              true},
        Field{"maxHeight", into_optional<commands::PixelUnit>(limits.max_height, read_pixel_unit),
              true},
    };
    if (auto status = read_record(value, "WindowSizeConstraints", fields); !status)
        return unexpected(std::move(status).error());
    return limits;
}

Expected<commands::BadgeCount> ArgumentReader<commands::BadgeCount>::read(const json& value) {
    // Signed, so zero and negative counts are read as well; what they mean is left to the command.
    auto count = read_integer<std::int64_t>(value, "i64");
    if (!count)
        return unexpected(std::move(count).error());
    return commands::BadgeCount{*count};
}

// A failure text comes from the configuration's reader as it is, so changing that reader also
// changes what pages are told.
Expected<config::Color> ArgumentReader<config::Color>::read(const json& value) {
    return config::window_values::read_color(value);
}

Expected<config::WindowEffects> ArgumentReader<config::WindowEffects>::read(const json& value) {
    return config::window_values::read_window_effects(value);
}

Expected<config::TitleBarStyle> ArgumentReader<config::TitleBarStyle>::read(const json& value) {
    return config::window_values::read_title_bar_style(value);
}

Expected<config::WindowConfig> ArgumentReader<config::WindowConfig>::read(const json& value) {
    // The record's reader sees a key given with its alias, but not one given
    // twice: the parsed value keeps only the last.
    for (const std::string& repeated : repeated_keys_of(value)) {
        // `repeated` may be a key's main name or an alias; the error gives the main name in both
        // cases. A repeated key that is neither is passed over here and left to the record's
        // reader.
        for (const config::WindowConfigKey& key : config::window_config_keys()) {
            if (key.name == repeated ||
                std::find(key.aliases.begin(), key.aliases.end(), repeated) != key.aliases.end())
                return unexpected("duplicate field `" + std::string(key.name) + "`");
        }
    }
    return config::window_config_from_json(value);
}

}  // namespace brelq::bridge
