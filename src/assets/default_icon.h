// The default window icon built into the executable.
#pragma once

#include <cstdint>
#include <span>

namespace brelq::assets {

// Rows top to bottom, pixels left to right, bytes R, G, B, A, not
// premultiplied; row stride width * 4. Every pixel is opaque.
struct DefaultIcon {
    uint32_t width;
    uint32_t height;
    std::span<const uint8_t> rgba;  // static storage, alive until exit
};

// Made by the embed_icon build tool from icons/32x32.png.
DefaultIcon default_icon();

}  // namespace brelq::assets
