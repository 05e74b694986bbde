#include "bridge/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/json_integer.h"
#include "base/percent_decode.h"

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

// A JSON validator that takes exactly the texts nlohmann's parser takes (its
// accept()) nested at most kMaxNesting deep, in one pass and without
// allocating a value: the scheme transport checks every JSON body with it,
// and nlohmann's own accept spends about five times as long on a large body.
// Its peculiarities are kept: a UTF-8 byte order mark may open the text, a
// NUL byte outside a string ends the input (whatever follows is not read),
// numbers are checked for size only where the parser would make an infinite
// double of them.
class Validator {
  public:
    explicit Validator(std::string_view text)
        : at_(reinterpret_cast<const unsigned char*>(text.data())), end_(at_ + text.size()) {}

    bool run() {
        if (at_ != end_ && *at_ == 0xEF) {
            if (end_ - at_ < 3 || at_[1] != 0xBB || at_[2] != 0xBF)
                return false;
            at_ += 3;
        }
        std::string open;  // '[' or '{' for each container not yet closed
        for (;;) {
            // A value.
            skip_whitespace();
            if (at_ == end_)
                return false;
            const unsigned char c = *at_;
            if (c == '[' || c == '{') {
                if (open.size() == kMaxNesting)
                    return false;
                ++at_;
                skip_whitespace();
                if (at_ != end_ && *at_ == (c == '[' ? ']' : '}')) {
                    ++at_;
                } else {
                    open.push_back(static_cast<char>(c));
                    if (c == '{' && !member_name())
                        return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // What may follow a value: closing brackets, then a separator.
            for (;;) {
                skip_whitespace();
                if (open.empty())
                    return at_ == end_ || *at_ == '\0';
                if (at_ == end_)
                    return false;
                const unsigned char next = *at_++;
                if (next == ',') {
                    if (open.back() == '{' && !member_name())
                        return false;
                    break;
                }
                if (next != (open.back() == '[' ? ']' : '}'))
                    return false;
                open.pop_back();
            }
        }
    }

  private:
    void skip_whitespace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    // A member's name and its colon; the value follows.
    bool member_name() {
        skip_whitespace();
        if (at_ == end_ || *at_ != '"' || !string())
            return false;
        skip_whitespace();
        if (at_ == end_ || *at_ != ':')
            return false;
        ++at_;
        return true;
    }

    bool scalar() {
        switch (*at_) {
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::string_view(reinterpret_cast<const char*>(at_), word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        const unsigned char* start = at_;
        while (at_ != end_ && is_digit(*at_))
            ++at_;
        return at_ != start;
    }

    bool number() {
        const unsigned char* start = at_;
        if (*at_ == '-')
            ++at_;
        if (at_ == end_ || !is_digit(*at_))
            return false;
        if (*at_ == '0')
            ++at_;
        else
            digits();
        const std::size_t integer_digits = static_cast<std::size_t>(at_ - start);
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            if (!digits())
                return false;
        }
        bool exponent = false;
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            exponent = true;
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-'))
                ++at_;
            if (!digits())
                return false;
        }
        // Only an exponent or some 309 digits reach beyond the largest double.
        if (!exponent && integer_digits < 300)
            return true;
        return is_finite_double(reinterpret_cast<const char*>(start),
                                reinterpret_cast<const char*>(at_));
    }

    // Whether the parser's strtod would give a finite double: overflow
    // fails, underflow (to zero or a subnormal) does not.
    static bool is_finite_double(const char* first, const char* last) {
        double value = 0;
        const std::errc error = std::from_chars(first, last, value).ec;
        if (error == std::errc())
            return std::isfinite(value);
        if (error != std::errc::result_out_of_range)
            return false;
        // Out of range either way: find the decimal exponent of the first
        // significant digit to tell overflow from underflow.
        const char* p = first + (*first == '-');
        long magnitude = 0;
        bool point = false;
        bool significant = false;
        for (; p != last && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                point = true;
                continue;
            }
            significant = significant || *p != '0';
            if (!point && significant)
                ++magnitude;  // a digit before the point
            else if (point && !significant)
                --magnitude;  // a zero after the point, before the first other digit
        }
        long exponent = 0;
        if (p != last) {
            ++p;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-')
                ++p;
            for (; p != last && exponent < 100000; ++p)
                exponent = exponent * 10 + (*p - '0');
            if (negative)
                exponent = -exponent;
        }
        return magnitude + exponent <= 0;
    }

    bool hex4(unsigned& code) {
        if (end_ - at_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit_value(static_cast<char>(*at_++));
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    // `count` continuation bytes, the first within [low, high].
    bool continuation(int count, unsigned char low, unsigned char high) {
        if (end_ - at_ < count)
            return false;
        if (at_[0] < low || at_[0] > high)
            return false;
        for (int i = 1; i < count; ++i) {
            if (at_[i] < 0x80 || at_[i] > 0xBF)
                return false;
        }
        at_ += count;
        return true;
    }

    // `at_` is on the opening quote.
    bool string() {
        ++at_;
        for (;;) {
            while (at_ != end_ && *at_ >= 0x20 && *at_ < 0x80 && *at_ != '"' && *at_ != '\\')
                ++at_;
            if (at_ == end_)
                return false;
            const unsigned char c = *at_++;
            if (c == '"')
                return true;
            if (c == '\\') {
                if (at_ == end_)
                    return false;
                const unsigned char escape = *at_++;
                if (escape == 'u') {
                    unsigned code = 0;
                    if (!hex4(code))
                        return false;
                    if (code >= 0xDC00 && code <= 0xDFFF)
                        return false;  // a low surrogate on its own
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u')
                            return false;
                        at_ += 2;
                        if (!hex4(code) || code < 0xDC00 || code > 0xDFFF)
                            return false;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(escape)) ==
                           std::string_view::npos) {
                    return false;
                }
                continue;
            }
            if (!utf8_tail(c))
                return false;
        }
    }

    // The bytes after `lead`, the first byte of a UTF-8 sequence that is not
    // ASCII; a control character (which must be escaped) fails too.
    bool utf8_tail(unsigned char lead) {
        if (lead >= 0xC2 && lead <= 0xDF)
            return continuation(1, 0x80, 0xBF);
        if (lead == 0xE0)
            return continuation(2, 0xA0, 0xBF);
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            return continuation(2, 0x80, 0xBF);
        if (lead == 0xED)
            return continuation(2, 0x80, 0x9F);
        if (lead == 0xF0)
            return continuation(3, 0x90, 0xBF);
        if (lead >= 0xF1 && lead <= 0xF3)
            return continuation(3, 0x80, 0xBF);
        if (lead == 0xF4)
            return continuation(3, 0x80, 0x8F);
        return false;
    }

    const unsigned char* at_;
    const unsigned char* end_;
};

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

bool is_valid(std::string_view text) {
    return Validator(text).run();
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
