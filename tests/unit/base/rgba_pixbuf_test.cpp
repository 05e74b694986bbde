// RGBA pixels become a pixbuf only when they fill the image, and the pixbuf
// holds a copy of exactly the image's pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/rgba_pixbuf.h"

namespace brelq {
namespace {

struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    bool made;
};

// Four bytes per pixel make 2 x 3 pixels need 24 bytes; a surplus is accepted, a shortfall is not.
// The widest case is 2^31, one more than the int GdkPixbuf uses for a width can hold, and its byte
// count, 2^33, would wrap to 0 in 32-bit arithmetic and appear to fit in 16.
TEST(RgbaPixbuf, IsMadeOnlyFromPixelsThatFillTheImage) {
    const Case cases[] = {
        {"exact", 2, 3, 24, true},
        {"more bytes than needed", 2, 3, 30, true},
        {"one byte short", 2, 3, 23, false},
        {"no columns", 0, 3, 24, false},
        {"no rows", 2, 0, 24, false},
        {"wider than GdkPixbuf can say", 0x80000000u, 1, 16, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> rgba(c.bytes, 0x7f);
        GRef<GdkPixbuf> pixbuf = pixbuf_from_rgba(c.width, c.height, rgba);
        EXPECT_EQ(bool(pixbuf), c.made) << c.name;
        if (!pixbuf)
            continue;
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), int(c.width)) << c.name;
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), int(c.height)) << c.name;
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get())) << c.name;
    }
}

TEST(RgbaPixbuf, KeepsItsOwnCopyOfThePixels) {
    std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    GRef<GdkPixbuf> pixbuf = pixbuf_from_rgba(2, 1, rgba);
    ASSERT_TRUE(pixbuf);
    // Overwrites the source in place, so a pixbuf that only borrowed the buffer would now show
    // zeros.
    rgba.assign(rgba.size(), 0);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    // With a single row there is no row padding to skip, so the 8 bytes lie together.
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace brelq
