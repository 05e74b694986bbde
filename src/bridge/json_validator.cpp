// The one-pass JSON validator behind json_reader::is_valid.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "base/percent_decode.h"
#include "bridge/json_reader.h"

namespace brelq::bridge::json_reader {
namespace {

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

}  // namespace

bool is_valid(std::string_view text) {
    return Validator(text).run();
}

}  // namespace brelq::bridge::json_reader
