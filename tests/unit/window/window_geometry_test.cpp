/*
 * Checks which resize edge a pointer position falls on and which cursor name goes with that edge,
 * at window corners, band limits and two scale factors.
 */
#include <gtest/gtest.h>

#include "host/window/resize_border.h"

namespace brelq::window {
namespace {

struct HitCase {
    const char* name;
    Rect window;
    double x, y;
    ResizeEdge edge;
    const char* cursor;
};

TEST(ResizeBorder, HitTestFindsEdgesAndCorners) {
    // The numbers are left, top, right and bottom, not a size: the east band starts at 500 - 5 =
    // 495. The west band ends before 100 + 5 = 105, so 104.9 is inside and 105 is not.
    const Rect w{100, 100, 500, 400};  // band 5
    const HitCase cases[] = {
        {"centre", w, 300, 250, ResizeEdge::None, "default"},
        {"left edge", w, 104.9, 250, ResizeEdge::West, "w-resize"},
        {"just inside left band end", w, 105, 250, ResizeEdge::None, "default"},
        {"right edge starts at right - band", w, 495, 250, ResizeEdge::East, "e-resize"},
        {"top", w, 300, 100, ResizeEdge::North, "n-resize"},
        {"bottom", w, 300, 399, ResizeEdge::South, "s-resize"},
        {"top left", w, 101, 101, ResizeEdge::NorthWest, "nw-resize"},
        {"top right", w, 499, 101, ResizeEdge::NorthEast, "ne-resize"},
        {"bottom left", w, 101, 399, ResizeEdge::SouthWest, "sw-resize"},
        {"bottom right", w, 499, 399, ResizeEdge::SouthEast, "se-resize"},
        // Narrower than two bands: every x is in both side bands.
        {"narrow window", Rect{0, 0, 8, 400}, 4, 200, ResizeEdge::None, "default"},
        {"narrow window at top", Rect{0, 0, 8, 400}, 4, 1, ResizeEdge::None, "default"},
    };
    for (const auto& c : cases) {
        const ResizeEdge edge = hit_test(c.window, c.x, c.y, resize_band(1));
        EXPECT_EQ(edge, c.edge) << c.name;
        EXPECT_STREQ(cursor_name(edge), c.cursor) << c.name;
    }
}

// The same point, 9 from the left, lies outside a band of 5 but inside one doubled to 10.
TEST(ResizeBorder, BandScalesWithTheScaleFactor) {
    const Rect w{0, 0, 400, 300};
    EXPECT_EQ(hit_test(w, 9, 150, resize_band(2)), ResizeEdge::West);
    EXPECT_EQ(hit_test(w, 9, 150, resize_band(1)), ResizeEdge::None);
}

}  // namespace
}  // namespace brelq::window
