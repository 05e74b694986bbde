/*
 * Checks the image's dimensions and byte count, then wraps a private copy of its pixels in a
 * GdkPixbuf.
 */
#include "base/rgba_pixbuf.h"

#include <cstddef>
#include <limits>

namespace brelq {

GRef<GdkPixbuf> pixbuf_from_rgba(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba) {
    // GdkPixbuf takes int sizes and an int row stride.
    constexpr std::uint32_t kMaxSide = std::numeric_limits<int>::max() / 4;
    // With sides of at most 536870911, the stride width * 4 is at most 2147483644 and still fits
    // an int.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    const std::size_t needed = std::size_t(width) * height * 4;
    if (rgba.size() < needed)
        return nullptr;
    // g_bytes_new copies exactly the needed bytes, 16 for a 2 x 2 image, and ignores extra input.
    // The pixbuf holds its own reference, so this one can go on return.
    GUnique<GBytes> bytes(g_bytes_new(rgba.data(), needed));
    return adopt_ref(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(width),
                                               int(height), int(width) * 4));
}

}  // namespace brelq
