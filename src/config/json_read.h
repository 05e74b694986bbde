// Typed reads from JSON values with the error texts the window record's
// reader reports ("invalid type: string \"x\", expected f64"). Internal to the
// config layer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.h"

namespace brelq::config::json_read {

using nlohmann::json;

// "null", "boolean `true`", "integer `-3`", "floating point `1.5`",
// "string \"x\"", "sequence" or "map".
std::string describe(const json& value);

// "invalid type: <description of value>, expected <expected>".
std::string invalid_type(const json& value, std::string_view expected);

// "invalid value: <description of value>, expected <expected>".
std::string invalid_value(const json& value, std::string_view expected);

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`", or
// "there are no fields" for an empty list.
std::string expected_names(std::span<const std::string_view> names);

// "unknown field `key`, " followed by expected_names(names).
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);

// "unknown variant `value`, " followed by expected_names(names).
std::string unknown_variant(std::string_view value, std::span<const std::string_view> names);

Expected<bool> read_bool(const json& value);
Expected<double> read_f64(const json& value);  // any JSON number
Expected<std::string> read_string(const json& value);
Expected<int32_t> read_i32(const json& value);  // integers only, range-checked
Expected<uint8_t> read_u8(const json& value);   // integers only, range-checked

template <class>
struct ExpectedValue;
template <class T, class E>
struct ExpectedValue<Expected<T, E>> {
    using type = T;
};

// The T of a reader `Expected<T> read(const json&)`.
template <auto read>
using ReadType = typename ExpectedValue<decltype(read(std::declval<const json&>()))>::type;

// JSON null gives nothing; anything else goes through `read`.
template <auto read>
Expected<std::optional<ReadType<read>>> read_optional(const json& value) {
    using T = ReadType<read>;
    if (value.is_null()) {
        return std::optional<T>{};
    }
    auto inner = read(value);
    if (!inner) {
        return unexpected(std::move(inner).error());
    }
    return std::optional<T>(std::move(*inner));
}

// Stores the outcome of a read into `out`, or passes its error on.
template <class T, class E>
Status<> store(Expected<T, E> result, T& out) {
    if (!result) {
        return unexpected(std::move(result).error());
    }
    out = std::move(*result);
    return ok();
}

}  // namespace brelq::config::json_read
