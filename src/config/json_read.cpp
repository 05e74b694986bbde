#include "config/json_read.h"

#include <limits>

namespace brelq::config::json_read {

Expected<bool> read_bool(const json& value) {
    if (!value.is_boolean()) {
        return unexpected(invalid_type(value, "a boolean"));
    }
    return value.get<bool>();
}

Expected<double> read_f64(const json& value) {
    if (!value.is_number()) {
        return unexpected(invalid_type(value, "f64"));
    }
    return value.get<double>();
}

Expected<std::string> read_string(const json& value) {
    if (!value.is_string()) {
        return unexpected(invalid_type(value, "a string"));
    }
    return value.get<std::string>();
}

namespace {

// Integers only (a float such as 1.0 is a type error, as for any integer
// field); the range check reports the value.
template <class Int>
Expected<Int> read_integer(const json& value, std::string_view name) {
    if (value.is_number_unsigned()) {
        auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
            return unexpected(invalid_value(value, name));
        }
        return static_cast<Int>(n);
    }
    if (value.is_number_integer()) {
        auto n = value.get<int64_t>();
        if (n < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
            n > static_cast<int64_t>(std::numeric_limits<Int>::max())) {
            return unexpected(invalid_value(value, name));
        }
        return static_cast<Int>(n);
    }
    return unexpected(invalid_type(value, name));
}

}  // namespace

Expected<int32_t> read_i32(const json& value) {
    return read_integer<int32_t>(value, "i32");
}

Expected<uint8_t> read_u8(const json& value) {
    return read_integer<uint8_t>(value, "u8");
}

}  // namespace brelq::config::json_read
