// Which edge of an undecorated window a pointer is on. Pure geometry.
#pragma once

namespace brelq::window {

enum class ResizeEdge {
    None,
    North,
    South,
    East,
    West,
    NorthEast,
    NorthWest,
    SouthEast,
    SouthWest
};

struct Rect {
    double left, top, right, bottom;
};

// `band` is 5 x the scale factor. A point in both side bands (a window
// narrower than two bands) hits no edge.
ResizeEdge hit_test(Rect window, double x, double y, double band);

// The cursor name for gdk_cursor_new_from_name; "default" for no edge.
const char* cursor_name(ResizeEdge edge);

// The resize band width in pixels for a scale factor.
inline double resize_band(int scale) {
    return 5.0 * scale;
}

}  // namespace brelq::window
