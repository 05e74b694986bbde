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

#include "bridge/json_reader.h"
#include "config/window_config_values.h"

namespace brelq::bridge {
namespace {

using json_reader::invalid_type;
using json_reader::invalid_value;
using nlohmann::json;

// "expected `A`", "expected `A` or `B`", "expected one of `A`, `B`, `C`".
std::string expected_names(std::span<const std::string_view> names) {
    const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1)
        return "expected " + quoted(names[0]);
    if (names.size() == 2)
        return "expected " + quoted(names[0]) + " or " + quoted(names[1]);
    std::string text = "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : ", ") + quoted(names[i]);
    return text;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return "unknown variant `" + std::string(name) + "`, " + expected_names(names);
}

std::string missing_field(std::string_view name) {
    return "missing field `" + std::string(name) + "`";
}

// The index of `name` in `names`, or the unknown-variant text.
Expected<std::size_t> variant_index(std::string_view name,
                                    std::span<const std::string_view> names) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return unexpected(unknown_variant(name, names));
    return static_cast<std::size_t>(found - names.begin());
}

Expected<double> read_f64(const json& value) {
    if (!value.is_number())
        return unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

// An integer of type Int, named `type` in the texts.
template <class Int>
Expected<Int> read_integer(const json& value, std::string_view type) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return unexpected(invalid_value(value, type));
        return static_cast<Int>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<Int>::max())
                return unexpected(invalid_value(value, type));
        } else {
            if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max())
                return unexpected(invalid_value(value, type));
        }
        return static_cast<Int>(n);
    }
    return unexpected(invalid_type(value, type));
}

// An externally tagged value: "Name" carries no content, {"Name": content}
// does.
struct Tagged {
    std::string_view name;
    const json* content = nullptr;
};

Expected<Tagged> read_tagged(const json& value) {
    if (value.is_string())
        return Tagged{value.get_ref<const std::string&>(), nullptr};
    if (value.is_object()) {
        if (value.size() != 1)
            return unexpected(invalid_value(value, "map with a single key"));
        return Tagged{value.begin().key(), &value.begin().value()};
    }
    return unexpected(invalid_type(value, "string or map"));
}

// The content of a variant that carries one value.
Expected<const json*> newtype_content(const Tagged& tagged) {
    if (!tagged.content)
        return unexpected(std::string("invalid type: unit variant, expected newtype variant"));
    return tagged.content;
}

// The index of a variant that carries nothing ("Name", or {"Name": null}).
Expected<std::size_t> read_unit_variant(const json& value,
                                        std::span<const std::string_view> names) {
    auto tagged = read_tagged(value);
    if (!tagged)
        return unexpected(std::move(tagged).error());
    auto index = variant_index(tagged->name, names);
    if (!index)
        return index;
    if (tagged->content && !tagged->content->is_null())
        return unexpected(invalid_type(*tagged->content, "unit"));
    return index;
}

// One member of a record: its name, how its value is stored, and whether it
// may be left out of the object form (an optional member).
struct Field {
    std::string_view name;
    std::function<Status<>(const json&)> read;
    bool optional = false;
};

// A record named `record`, as an object (members read in key order, unknown
// ones ignored, missing ones reported in field order) or as an array of its
// fields in order.
Status<> read_record(const json& value, std::string_view record, std::span<const Field> fields) {
    if (value.is_object()) {
        std::vector<bool> seen(fields.size());
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != key)
                    continue;
                seen[i] = true;
                if (auto status = fields[i].read(member); !status)
                    return status;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && !fields[i].optional)
                return unexpected(missing_field(fields[i].name));
        return ok();
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= value.size())
                return unexpected("invalid length " + std::to_string(i) + ", expected struct " +
                                  std::string(record) + " with " + std::to_string(fields.size()) +
                                  (fields.size() == 1 ? " element" : " elements"));
            if (auto status = fields[i].read(value[i]); !status)
                return status;
        }
        if (value.size() > fields.size())
            return unexpected("invalid length " + std::to_string(value.size()) +
                              ", expected fewer elements in array");
        return ok();
    }
    return unexpected(invalid_type(value, "struct " + std::string(record)));
}

// A reader's outcome stored in `out`.
template <class T>
std::function<Status<>(const json&)> into(T& out, std::function<Expected<T>(const json&)> read) {
    return [&out, read = std::move(read)](const json& value) -> Status<> {
        auto result = read(value);
        if (!result)
            return unexpected(std::move(result).error());
        out = std::move(*result);
        return ok();
    };
}

// Null gives nothing; anything else goes through `read`.
template <class T>
std::function<Status<>(const json&)> into_optional(std::optional<T>& out,
                                                   std::function<Expected<T>(const json&)> read) {
    return [&out, read = std::move(read)](const json& value) -> Status<> {
        if (value.is_null()) {
            out.reset();
            return ok();
        }
        auto result = read(value);
        if (!result)
            return unexpected(std::move(result).error());
        out = std::move(*result);
        return ok();
    };
}

// A two-member record of one number type: LogicalPosition, PhysicalSize...
template <class Record, class Number>
Expected<Record> read_two(const json& value, std::string_view record,
                          std::array<std::string_view, 2> names,
                          std::function<Expected<Number>(const json&)> read) {
    Number first{};
    Number second{};
    const std::array<Field, 2> fields = {
        Field{names[0], into(first, read)},
        Field{names[1], into(second, read)},
    };
    if (auto status = read_record(value, record, fields); !status)
        return unexpected(std::move(status).error());
    return Record{first, second};
}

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
    return [read](const json& content) -> Expected<Result> {
        auto value = read(content);
        if (!value)
            return unexpected(std::move(value).error());
        return Result(Wrap{*value});
    };
}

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
    return static_cast<commands::ProgressBarStatus>(*index);
}

// The tag of an internally tagged enum: a variant name or its index.
Expected<std::size_t> read_variant_identifier(const json& tag,
                                              std::span<const std::string_view> names) {
    if (tag.is_string())
        return variant_index(tag.get_ref<const std::string&>(), names);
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
    auto count = read_integer<std::int64_t>(value, "i64");
    if (!count)
        return unexpected(std::move(count).error());
    return commands::BadgeCount{*count};
}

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
    return config::window_config_from_json(value);
}

}  // namespace brelq::bridge
