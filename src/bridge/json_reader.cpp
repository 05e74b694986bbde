#include "bridge/json_reader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/json_integer.h"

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

// Builds the value of a text as nlohmann's own parser does (the same
// exceptions leave it), but refuses to open a level deeper than kMaxNesting.
class ValueBuilder {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    ValueBuilder(json& root, RepeatedKeys* repeated) : root_(root), repeated_(repeated) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(number_integer_t value) { return put(value); }
    bool number_unsigned(number_unsigned_t value) { return put(value); }
    bool number_float(number_float_t value, const string_t&) { return put(value); }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(binary_t& value) { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool key(string_t& name) {
        // The last of duplicate members wins, as in nlohmann's values.
        auto& object = open_.back()->get_ref<json::object_t&>();
        if (repeated_) {
            if (const auto it = object.find(name); it != object.end())
                repeated_->add(object, name, it->second);
        }
        member_ = &object[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

  private:
    // Where the next value goes: the root, the end of the open array, or the
    // member whose key was just read.
    json* place(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_.back()->is_array())
            return &open_.back()->get_ref<json::array_t&>().emplace_back(std::move(value));
        *member_ = std::move(value);
        return member_;
    }

    bool put(json&& value) {
        place(std::move(value));
        return true;
    }

    bool open(json::value_t type) {
        if (open_.size() == kMaxNesting)
            return false;
        open_.push_back(place(json(type)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    RepeatedKeys* repeated_;
    std::vector<json*> open_;  // the containers not yet closed, outermost first
    json* member_ = nullptr;
};

// The offset just after the opening bracket of the first level deeper than
// kMaxNesting, in a text that is valid JSON up to there.
std::size_t end_of_deepest_opening(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            at = skip_string(text, at);
            continue;
        }
        ++at;
        if (c == '[' || c == '{') {
            if (++depth > kMaxNesting)
                return at;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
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

std::span<const std::string> RepeatedKeys::of(const json& object) const {
    if (objects_.empty() || !object.is_object())
        return {};
    const auto it = objects_.find(&object.get_ref<const json::object_t&>());
    if (it == objects_.end())
        return {};
    return it->second;
}

RepeatedKeys RepeatedKeys::within(const json& value) const {
    RepeatedKeys inside;
    if (objects_.empty())
        return inside;
    // Iterative: the value may nest as deep as the reader allows.
    std::vector<const json*> pending{&value};
    while (!pending.empty()) {
        const json* next = pending.back();
        pending.pop_back();
        if (next->is_object()) {
            const auto* object = &next->get_ref<const json::object_t&>();
            if (const auto it = objects_.find(object); it != objects_.end())
                inside.objects_.emplace(object, it->second);
        }
        if (next->is_structured()) {
            for (const json& element : *next)
                pending.push_back(&element);
        }
    }
    return inside;
}

void RepeatedKeys::add(const json::object_t& object, const std::string& key, const json& replaced) {
    // The replaced value is destroyed: an object made later may get the
    // address of one inside it.
    forget(replaced);
    auto& names = objects_[&object];
    if (std::find(names.begin(), names.end(), key) == names.end())
        names.push_back(key);
}

void RepeatedKeys::forget(const json& value) {
    if (objects_.empty() || !value.is_structured())
        return;
    std::vector<const json*> pending{&value};
    while (!pending.empty()) {
        const json* next = pending.back();
        pending.pop_back();
        if (next->is_object())
            objects_.erase(&next->get_ref<const json::object_t&>());
        for (const json& element : *next) {
            if (element.is_structured())
                pending.push_back(&element);
        }
    }
}

Expected<json> parse(std::string_view text, RepeatedKeys* repeated) {
    if (repeated)
        *repeated = RepeatedKeys();
    try {
        json value;
        RepeatedKeys found;
        ValueBuilder builder(value, repeated ? &found : nullptr);
        // Parse errors leave as exceptions; only a level too deep stops the
        // builder quietly.
        if (!json::sax_parse(text.begin(), text.end(), &builder))
            return unexpected(at_position("recursion limit exceeded",
                                          position_after(text, end_of_deepest_opening(text))));
        if (repeated)
            *repeated = std::move(found);
        return value;
    } catch (const json::parse_error& error) {
        // `byte` counts the bytes read, the offending one included.
        return unexpected(at_position(parse_error_text(error), position_after(text, error.byte)));
    } catch (const std::exception& error) {
        // Only allocation failure is left; say so rather than unwinding further.
        return unexpected(at_position(error.what(), position_after(text, text.size())));
    }
}

Status<> check(std::string_view text) {
    if (is_valid(text))
        return ok();
    auto parsed = parse(text);
    if (!parsed)
        return unexpected(std::move(parsed).error());
    return ok();  // not reached while the validator agrees with the parser
}

Expected<std::uint32_t> read_u32(const json& value) {
    return read_json_integer<std::uint32_t>(value, "u32");
}

std::optional<ObjectLayout> object_layout(std::string_view text) {
    if (!is_valid(text))
        return std::nullopt;
    // A byte order mark may open the text, as for the parser.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t at =
        skip_whitespace(text, text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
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
