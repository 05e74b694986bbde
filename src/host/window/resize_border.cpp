/*
 * Finds the resize edge under a pointer by setting one bit for each side band it is in and mapping
 * the combination to an edge, which cursor_name() turns into a cursor.
 */
#include "host/window/resize_border.h"

namespace brelq::window {

ResizeEdge hit_test(Rect w, double x, double y, double band) {
    enum : unsigned { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
    unsigned hit = 0;
    // With left 0, right 100 and band 5, x = 4.9 is in the left band, 5 is in neither and 95 is in
    // the right one. Points beyond the window count as in the band too.
    if (x < w.left + band)
        hit |= kLeft;
    if (x >= w.right - band)
        hit |= kRight;
    if (y < w.top + band)
        hit |= kTop;
    if (y >= w.bottom - band)
        hit |= kBottom;
    switch (hit) {
        case kLeft:
            return ResizeEdge::West;
        case kRight:
            return ResizeEdge::East;
        case kTop:
            return ResizeEdge::North;
        case kBottom:
            return ResizeEdge::South;
        case kTop | kLeft:
            return ResizeEdge::NorthWest;
        case kTop | kRight:
            return ResizeEdge::NorthEast;
        case kBottom | kLeft:
            return ResizeEdge::SouthWest;
        case kBottom | kRight:
            return ResizeEdge::SouthEast;
        // Reached with no bit set or with opposite bits: in a window 8 wide with band 5, x = 4
        // sets both kLeft and kRight.
        default:
            return ResizeEdge::None;
    }
}

const char* cursor_name(ResizeEdge edge) {
    switch (edge) {
        case ResizeEdge::North:
            return "n-resize";
        case ResizeEdge::South:
            return "s-resize";
        case ResizeEdge::East:
            return "e-resize";
        case ResizeEdge::West:
            return "w-resize";
        case ResizeEdge::NorthEast:
            return "ne-resize";
        case ResizeEdge::NorthWest:
            return "nw-resize";
        case ResizeEdge::SouthEast:
            return "se-resize";
        case ResizeEdge::SouthWest:
            return "sw-resize";
        case ResizeEdge::None:
            break;
    }
    return "default";
}

}  // namespace brelq::window
