// The one range-checked read of an integer from a JSON value, used by every
// reader of the shell (window records, page messages, command arguments,
// images). A float such as 1.0 is not an integer; a value parsed from text
// stores only negative numbers as signed, but a value built in code may hold
// a non-negative one as signed too, and both forms are accepted.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/json_errors.h"

namespace brelq {

template <class Int>
concept JsonInteger = std::integral<Int> && !std::same_as<std::remove_cv_t<Int>, bool>;

enum class JsonIntegerFault {
    not_an_integer,  // not a JSON integer at all (a float, a string, ...)
    out_of_range,    // an integer that does not fit Int
};

// `value` as an Int, or why it is not one.
template <JsonInteger Int>
Expected<Int, JsonIntegerFault> json_integer(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (!std::in_range<Int>(n))
            return unexpected(JsonIntegerFault::out_of_range);
        return static_cast<Int>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (!std::in_range<Int>(n))
            return unexpected(JsonIntegerFault::out_of_range);
        return static_cast<Int>(n);
    }
    return unexpected(JsonIntegerFault::not_an_integer);
}

// `value` as an Int, or the readers' failure text naming `expected` (such as
// "i32"): "invalid type: ..." for a value that is no integer, "invalid value:
// ..." for one out of range.
template <JsonInteger Int>
Expected<Int> read_json_integer(const nlohmann::json& value, std::string_view expected) {
    auto n = json_integer<Int>(value);
    if (n)
        return *n;
    if (n.error() == JsonIntegerFault::out_of_range)
        return unexpected(json_errors::invalid_value(value, expected));
    return unexpected(json_errors::invalid_type(value, expected));
}

}  // namespace brelq
