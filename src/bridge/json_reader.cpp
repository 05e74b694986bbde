#include "bridge/json_reader.h"

#include <algorithm>
#include <limits>

namespace brelq::bridge::json_reader {
namespace {

bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_whitespace(std::string_view text, std::size_t at) {
    while (at < text.size() && is_whitespace(text[at]))
        ++at;
    return at;
}

// `at` is on the opening quote of a string of valid JSON; returns the offset
// after its closing quote.
std::size_t skip_string(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

// `at` is on the first byte of a value of valid JSON; returns the offset
// after its last byte.
std::size_t skip_value(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return at;
    if (text[at] == '"')
        return skip_string(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                at = skip_string(text, at);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return at + 1;
            ++at;
        }
        return at;
    }
    while (at < text.size() && !is_whitespace(text[at]) && text[at] != ',' && text[at] != '}' &&
           text[at] != ']')
        ++at;
    return at;
}

// nlohmann's parse error reads "[json.exception.parse_error.101] parse error
// at line 1, column 2: syntax error while parsing value - ..."; the part after
// the position is what the page is told.
std::string parse_error_text(const json::parse_error& error) {
    const std::string_view what = error.what();
    const std::size_t column = what.find("column ");
    const std::size_t colon = column == what.npos ? what.npos : what.find(": ", column);
    if (colon == what.npos)
        return std::string(what);
    return std::string(what.substr(colon + 2));
}

}  // namespace

TextPosition position_after(std::string_view text, std::size_t consumed) {
    consumed = std::min(consumed, text.size());
    const std::string_view read = text.substr(0, consumed);
    TextPosition position;
    position.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t last_newline = read.rfind('\n');
    position.column = last_newline == read.npos ? consumed : consumed - last_newline - 1;
    return position;
}

std::string at_position(std::string_view message, TextPosition position) {
    return std::string(message) + " at line " + std::to_string(position.line) + " column " +
           std::to_string(position.column);
}

Expected<json> parse(std::string_view text) {
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error& error) {
        // `byte` counts the bytes read, the offending one included.
        return unexpected(at_position(parse_error_text(error), position_after(text, error.byte)));
    } catch (const std::exception& error) {
        // Only allocation failure is left; say so rather than unwinding further.
        return unexpected(at_position(error.what(), position_after(text, text.size())));
    }
}

bool is_valid(std::string_view text) {
    return json::accept(text.begin(), text.end());
}

Status<> check(std::string_view text) {
    if (is_valid(text))
        return ok();
    auto parsed = parse(text);
    if (!parsed)
        return unexpected(std::move(parsed).error());
    return ok();  // not reached: the two share one parser
}

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::string:
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array:
        case json::value_t::binary:
            return "sequence";
        case json::value_t::object:
        case json::value_t::discarded:
            break;
    }
    return "map";
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

Expected<std::uint32_t> read_u32(const json& value) {
    constexpr std::string_view kExpected = "u32";
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return unexpected(invalid_value(value, kExpected));
        return static_cast<std::uint32_t>(n);
    }
    if (value.is_number_integer()) {
        // Parsed text stores only negative numbers as signed; values built in
        // code may hold small non-negative ones too.
        const auto n = value.get<std::int64_t>();
        if (n < 0 || n > std::numeric_limits<std::uint32_t>::max())
            return unexpected(invalid_value(value, kExpected));
        return static_cast<std::uint32_t>(n);
    }
    return unexpected(invalid_type(value, kExpected));
}

std::optional<ObjectLayout> object_layout(std::string_view text) {
    if (!is_valid(text))
        return std::nullopt;
    std::size_t at = skip_whitespace(text, 0);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    ObjectLayout layout;
    at = skip_whitespace(text, at + 1);
    while (at < text.size() && text[at] != '}') {
        const std::size_t key_end = skip_string(text, at);
        // The key as the parser reads it, escapes resolved.
        std::string key = json::parse(text.substr(at, key_end - at)).get<std::string>();
        at = skip_whitespace(text, key_end) + 1;  // past ':'
        at = skip_whitespace(text, at);
        const std::size_t value_end = skip_value(text, at);
        layout.value_ends.insert_or_assign(std::move(key), value_end);
        at = skip_whitespace(text, value_end);
        if (at < text.size() && text[at] == ',')
            at = skip_whitespace(text, at + 1);
    }
    layout.end = std::min(at + 1, text.size());
    return layout;
}

}  // namespace brelq::bridge::json_reader
