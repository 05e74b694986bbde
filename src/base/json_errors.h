// The failure texts of every reader that takes JSON from outside the shell:
// the window record's reader, the page-message reader and the command
// argument readers. A page (or the author of a window record) sees these
// texts, so a value is described the same way whichever reader refused it:
// "invalid type: string \"x\", expected f64".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brelq::json_errors {

// "null", "boolean `true`", "integer `-3`", "floating point `1.5`",
// "string \"x\"" (the string as JSON; bytes that are not UTF-8 become
// U+FFFD), "sequence", "map", "byte array" (binary values, which only code
// builds), or "unexpected value" (a discarded value).
std::string describe(const nlohmann::json& value);

// "invalid type: <describe(value)>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// "invalid value: <describe(value)>, expected <expected>".
std::string invalid_value(const nlohmann::json& value, std::string_view expected);

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`", or
// "there are no fields" for an empty list.
std::string expected_names(std::span<const std::string_view> names);

// "unknown field `key`, " followed by expected_names(names).
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);

// "unknown variant `value`, " followed by expected_names(names).
std::string unknown_variant(std::string_view value, std::span<const std::string_view> names);

}  // namespace brelq::json_errors
