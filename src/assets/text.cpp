/*
 * Makes well-formed UTF-8 out of arbitrary bytes and checks header values. percent_decode_lossy
 * hands its decoded bytes to utf8_lossy, which walks them from front to back and asks
 * valid_sequence at each position for either a width to copy or a length to replace. Text that is
 * already valid comes out unchanged.
 */
#include "assets/text.h"

#include "base/percent_decode.h"

namespace brelq::assets {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the valid sequence starting at `at`, or 0 with `invalid` set to
// the length of the maximal invalid prefix that one U+FFFD replaces.
size_t valid_sequence(std::string_view bytes, size_t at, size_t& invalid) {
    // Gives -1 past the end; that fails both the second-byte range and the later continuation
    // test, so a sequence cut short by the end counts as invalid.
    const auto byte = [&](size_t i) -> int {
        return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : -1;
    };
    const int first = byte(0);
    size_t width = 0;
    int low = 0x80, high = 0xBF;  // range of the second byte
    if (first < 0x80) {
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        width = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        width = 3;
        if (first == 0xE0)
            low = 0xA0;  // no overlong forms
        if (first == 0xED)
            high = 0x9F;  // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        width = 4;
        if (first == 0xF0)
            low = 0x90;  // no overlong forms
        if (first == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence.
        invalid = 1;
        return 0;
    }
    const int second = byte(1);
    if (second < low || second > high) {
        invalid = 1;
        return 0;
    }
    for (size_t i = 2; i < width; ++i) {
        const int next = byte(i);
        if (next < 0 || !is_continuation(static_cast<unsigned char>(next))) {
            // Bytes 0 to i - 1 fitted and are replaced together; the byte at i is read afresh. E2
            // 82 41 gives one U+FFFD, then "A".
            invalid = i;
            return 0;
        }
    }
    return width;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    // Either branch moves on by at least one byte, so the loop ends.
    while (at < bytes.size()) {
        size_t invalid = 0;
        if (size_t width = valid_sequence(bytes, at, invalid)) {
            text.append(bytes.substr(at, width));
            at += width;
        } else {
            text.append(kReplacement);
            at += invalid;
        }
    }
    return text;
}

std::string utf8_lossy(std::span<const uint8_t> bytes) {
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string percent_decode_lossy(std::string_view text) {
    return utf8_lossy(percent_decode(text));
}

bool is_visible_header_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
            return false;
        }
    }
    return true;
}

}  // namespace brelq::assets
