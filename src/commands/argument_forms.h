// The shapes in which command arguments arrive, shared by the readers of
// the window and menu commands: enum names ("Name" or {"Name": content}),
// integers of a given width, and records given as objects or as arrays of
// their fields. Failure texts are those of the shell's other typed readers
// ("unknown variant `X`, expected `A` or `B`", "missing field `x`").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/json_integer.h"
#include "bridge/json_reader.h"

namespace brelq::bridge::argument_forms {

using nlohmann::json;

std::string missing_field(std::string_view name);

// The index of `name` in `names`, or the unknown-variant text.
Expected<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names);

// An integer of type Int, named `type` in the texts ("expected u32").
template <class Int>
Expected<Int> read_integer(const json& value, std::string_view type) {
    return read_json_integer<Int>(value, type);
}

// An externally tagged value: "Name" carries no content, {"Name": content}
// does. `content` points into the value read.
struct Tagged {
    std::string_view name;
    const json* content = nullptr;
};
Expected<Tagged> read_tagged(const json& value);

// The content of a variant that carries one value.
Expected<const json*> newtype_content(const Tagged& tagged);

// The index of a variant that carries nothing ("Name", or {"Name": null}).
Expected<std::size_t> read_unit_variant(const json& value, std::span<const std::string_view> names);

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
Status<> read_record(const json& value, std::string_view record, std::span<const Field> fields);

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

}  // namespace brelq::bridge::argument_forms
