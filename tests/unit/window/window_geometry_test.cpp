#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/window/resize_border.h"
#include "host/window/units.h"

namespace brelq::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct RoundCase {
    const char* name;
    double value;
    int32_t as_i32;
    uint32_t as_u32;
};

TEST(Units, RoundsHalfAwayFromZeroThenClamps) {
    const RoundCase cases[] = {
        {"zero", 0.0, 0, 0},
        {"half up", 2.5, 3, 3},
        {"just below half", 2.4999, 2, 2},
        {"negative half", -2.5, -3, 0},
        {"negative small", -0.4, 0, 0},
        {"nan", kNaN, 0, 0},
        {"huge", 1e12, std::numeric_limits<int32_t>::max(), std::numeric_limits<uint32_t>::max()},
        {"huge negative", -1e12, std::numeric_limits<int32_t>::min(), 0},
        {"infinity", kInf, std::numeric_limits<int32_t>::max(),
         std::numeric_limits<uint32_t>::max()},
        {"u32 edge", 4294967295.4, std::numeric_limits<int32_t>::max(), 4294967295u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to_i32(c.value), c.as_i32) << c.name;
        EXPECT_EQ(round_to_u32(c.value), c.as_u32) << c.name;
    }
}

TEST(Units, ConvertsBetweenLogicalAndPhysical) {
    EXPECT_EQ(to_physical(LogicalSize{1280, 840}, 2), (PhysicalSize{2560, 1680}));
    EXPECT_EQ(to_physical(LogicalSize{1280, 840}, 1), (PhysicalSize{1280, 840}));
    EXPECT_EQ(to_physical(LogicalPosition{-10.25, 3.5}, 2), (PhysicalPosition{-21, 7}));
    EXPECT_EQ(to_physical(LogicalSize{-5, 1.25}, 2), (PhysicalSize{0, 3}));
    const LogicalSize back = to_logical(PhysicalSize{2561, 1680}, 2);
    EXPECT_DOUBLE_EQ(back.width, 1280.5);
    EXPECT_DOUBLE_EQ(back.height, 840);
    EXPECT_EQ(limit_to_logical_int({SizeLimit::Unit::Physical, 1801}, 2), 901);
    EXPECT_EQ(limit_to_logical_int({SizeLimit::Unit::Logical, 900}, 2), 900);
}

TEST(UnitsDeathTest, BadScaleFactorIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(to_physical(LogicalSize{1, 1}, -1), "invalid scale factor");
    EXPECT_DEATH(to_physical(LogicalSize{1, 1}, kNaN), "invalid scale factor");
    EXPECT_DEATH(to_physical(LogicalPosition{1, 1}, kInf), "invalid scale factor");
}

struct HitCase {
    const char* name;
    Rect window;
    double x, y;
    ResizeEdge edge;
    const char* cursor;
};

TEST(ResizeBorder, HitTestFindsEdgesAndCorners) {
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

TEST(ResizeBorder, BandScalesWithTheScaleFactor) {
    const Rect w{0, 0, 400, 300};
    EXPECT_EQ(hit_test(w, 9, 150, resize_band(2)), ResizeEdge::West);
    EXPECT_EQ(hit_test(w, 9, 150, resize_band(1)), ResizeEdge::None);
}

}  // namespace
}  // namespace brelq::window
