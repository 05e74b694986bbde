/*
 * Turns a refused JSON value, or a name that matches nothing in a list, into one line of failure
 * text. The invalid_* builders put describe()'s account of the value before the expected type; the
 * unknown_* builders put the offending name before the list made by expected_names(). The texts
 * depend on the arguments alone, with no shared state and no order of calls.
 */
#include "base/json_errors.h"

namespace brelq::json_errors {

using nlohmann::json;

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
            // Strings built in code may hold any bytes; a description must
            // not fail on them.
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
            return "byte array";
        case json::value_t::discarded:
            // Leaves the switch for the fallback text below, so a discarded value still gets a
            // description.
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
    // The view is copied into a string first, because a string literal and a string_view cannot be
    // joined with +.
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    switch (names.size()) {
        // Without names there is nothing to put after "expected", so unknown_field() ends as
        // "unknown field `x`, there are no fields".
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
        // The separator goes before each name except the first, which leaves no trailing comma.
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

}  // namespace brelq::json_errors
