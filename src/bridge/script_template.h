// Script templates: page scripts are written with markers that are replaced
// by values when the script text is built.
//
//   __TEMPLATE_<name>__  becomes JSON.parse('<the value's JSON text>'), with a
//                        backslash before every backslash and apostrophe, so
//                        any JSON value reaches the page intact;
//   __RAW_<name>__       becomes the given text unchanged (other scripts,
//                        functions, literals already written as source).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace brelq::bridge {

// One marker and the text that replaces it.
struct TemplateField {
    std::string marker;
    std::string replacement;

    // `__TEMPLATE_<name>__`, replaced by json_parse_expression(value).
    static TemplateField json(std::string_view name, const nlohmann::json& value);
    // `__RAW_<name>__`, replaced by `text` as it is.
    static TemplateField raw(std::string_view name, std::string text);
};

// `text` with a backslash put before every backslash and every apostrophe:
// the body of a single-quoted JavaScript string literal holding `text`.
// JSON text needs nothing more (it has no raw line breaks, and U+2028 and
// U+2029 are allowed in string literals).
std::string escape_for_single_quotes(std::string_view text);

// The JSON text of `value` as nlohmann writes it compactly; text that is not
// valid UTF-8 is replaced by U+FFFD rather than failing (base/json_text.h).
using brelq::json_text;

// "JSON.parse('" + escape_for_single_quotes(json_text) + "')": the page
// reads the value of the JSON text, which must be valid JSON.
std::string json_parse_expression_from_text(std::string_view json_text);
// The same for the JSON text of `value`.
std::string json_parse_expression(const nlohmann::json& value);

// `text` with every occurrence of every field's marker replaced. The fields
// are applied in their order, but text that a replacement brings in is never
// searched again, so a value that happens to look like a marker stays as it is.
std::string render_template(std::string_view text, std::span<const TemplateField> fields);

}  // namespace brelq::bridge
