// Z85, the ZeroMQ Base-85 text encoding (ZeroMQ RFC 32): four bytes become
// five printable characters that need no escaping in a JSON or JavaScript
// string. The invoke key is its only user in the shell.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace brelq::bridge {

// The 85 characters of Z85, in digit order.
inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Encodes `bytes`, whose length must be a multiple of 4 (Z85 has no padding).
Expected<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Decodes Z85 text: the length must be a multiple of 5, every character must
// be in the alphabet, and every group must stay within 32 bits.
Expected<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace brelq::bridge
