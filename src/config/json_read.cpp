#include "config/json_read.h"

#include <limits>

namespace brelq::config::json_read {

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::string:
            return "string " + value.dump();
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
            return "byte array";
        case json::value_t::discarded:
            break;
    }
    return "unexpected value";
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string expected_names(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    switch (names.size()) {
        case 0:
            return "there are no fields";
        case 1:
            return "expected " + quoted(names[0]);
        case 2:
            return "expected " + quoted(names[0]) + " or " + quoted(names[1]);
        default:
            break;
    }
    std::string text = "expected one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += quoted(names[i]);
    }
    return text;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
    return "unknown field `" + std::string(key) + "`, " + expected_names(names);
}

std::string unknown_variant(std::string_view value, std::span<const std::string_view> names) {
    return "unknown variant `" + std::string(value) + "`, " + expected_names(names);
}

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
