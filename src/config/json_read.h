// Typed reads from JSON values with the error texts the window record's
// reader reports ("invalid type: string \"x\", expected f64"). Internal to the
// config layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/json_errors.h"

namespace brelq::config::json_read {

using nlohmann::json;

// The failure texts are those of every JSON reader of the shell.
using json_errors::describe;
using json_errors::expected_names;
using json_errors::invalid_type;
using json_errors::invalid_value;
using json_errors::unknown_field;
using json_errors::unknown_variant;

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
