// Byte-to-text helpers for request paths and HTML assets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brelq::assets {

// The bytes as UTF-8, each maximal invalid sequence replaced by one U+FFFD
// (the WHATWG decoder's rule).
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(std::span<const uint8_t> bytes);

// "%" and two hexadecimal digits (either case) become that byte; any other
// "%" stays as written. The result is then read as UTF-8 with utf8_lossy.
std::string percent_decode_lossy(std::string_view text);

// Whether the bytes may be sent as an HTTP header value: visible ASCII
// (0x20 to 0x7E) and tab only.
bool is_visible_header_value(std::string_view value);

}  // namespace brelq::assets
