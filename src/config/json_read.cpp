/*
 * Checks the JSON type before converting, so that a mismatch comes back as an error value instead
 * of an nlohmann exception. Integer reads hand the type and range checks to read_json_integer.
 */
#include "config/json_read.h"

#include "base/json_integer.h"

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
    // is_number also accepts integers, so 800 reads as 800.0.
    return value.get<double>();
}

Expected<std::string> read_string(const json& value) {
    if (!value.is_string()) {
        return unexpected(invalid_type(value, "a string"));
    }
    return value.get<std::string>();
}

Expected<int32_t> read_i32(const json& value) {
    return read_json_integer<int32_t>(value, "i32");
}

Expected<uint8_t> read_u8(const json& value) {
    return read_json_integer<uint8_t>(value, "u8");
}

}  // namespace brelq::config::json_read
