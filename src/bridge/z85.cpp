/*
 * Converts between bytes and Z85 text in fixed groups, four bytes to five digits, most significant
 * first. Each group is treated as one big-endian 32-bit number written in base 85. Both directions
 * check the total length first and return an error instead of padding. Decoding uses a reverse
 * table computed at compile time from the same alphabet that encoding indexes.
 */
#include "bridge/z85.h"

#include <array>

namespace brelq::bridge {
namespace {

// Digit value of each byte, or -1 for a byte outside the alphabet.
constexpr std::array<int, 256> make_digit_table() {
    std::array<int, 256> table{};
    // Zero is the value of the digit '0', so unused entries need a different mark.
    for (int& entry : table)
        entry = -1;
    for (std::size_t i = 0; i < kZ85Alphabet.size(); ++i)
        table[static_cast<unsigned char>(kZ85Alphabet[i])] = static_cast<int>(i);
    return table;
}

constexpr std::array<int, 256> kDigitValue = make_digit_table();

}  // namespace

Expected<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0)
        return unexpected("Z85 input length " + std::to_string(bytes.size()) +
                          " is not a multiple of 4");
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        // Each byte is widened to unsigned before shifting; as a promoted int, a byte of 0x80 or
        // more shifted by 24 would not fit.
        std::uint32_t value = (std::uint32_t{bytes[at]} << 24) |
                              (std::uint32_t{bytes[at + 1]} << 16) |
                              (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
        char group[5];
        // Remainders come out lowest digit first, so the group is filled from the back. Bytes 00
        // 00 00 56 give 86 = 1 * 85 + 1, written "00011". Five digits suffice because 85^5 is
        // 4437053125, above 2^32.
        for (int i = 4; i >= 0; --i) {
            group[i] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

Expected<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0)
        return unexpected("Z85 text length " + std::to_string(text.size()) +
                          " is not a multiple of 5");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 5 * 4);
    for (std::size_t at = 0; at < text.size(); at += 5) {
        // Five digits can reach 4437053124 ("#####"), which 32 bits cannot hold; the wider type
        // lets the check below see the excess instead of a wrapped value.
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            const int digit = kDigitValue[static_cast<unsigned char>(text[at + i])];
            if (digit < 0)
                return unexpected("invalid Z85 character at offset " + std::to_string(at + i));
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu)
            return unexpected("Z85 group at offset " + std::to_string(at) + " exceeds 32 bits");
        bytes.push_back(static_cast<std::uint8_t>(value >> 24));
        bytes.push_back(static_cast<std::uint8_t>(value >> 16));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

}  // namespace brelq::bridge
