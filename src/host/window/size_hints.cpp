/*
 * Computes size limits as GDK hints on copies: the two with_ functions take the hints by value and
 * return them changed, touching neither window nor record. apply_size_hints() is the step that
 * stores the result and hands it to GTK.
 */
#include "host/window/size_hints.h"

#include <cstdint>
#include <limits>

#include "host/window/window_record.h"

namespace brelq::window {

SizeHints with_size_constraints(SizeHints hints, const SizeConstraints& c, int scale) {
    constexpr int lowest = std::numeric_limits<std::int32_t>::min();
    constexpr int highest = std::numeric_limits<std::int32_t>::max();
    GdkGeometry& g = hints.geometry;
    // One hint covers both width and height, so a side without a limit gets the extreme value.
    // With only min_width given, GDK_HINT_MIN_SIZE is set and min_height must not restrict
    // anything.
    g.min_width = c.min_width ? limit_to_logical_int(*c.min_width, scale) : lowest;
    g.min_height = c.min_height ? limit_to_logical_int(*c.min_height, scale) : lowest;
    g.max_width = c.max_width ? limit_to_logical_int(*c.max_width, scale) : highest;
    g.max_height = c.max_height ? limit_to_logical_int(*c.max_height, scale) : highest;
    // Both bits are cleared first, so a limit that is no longer given loses its hint.
    int mask = hints.mask & ~(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
    if (c.min_width || c.min_height)
        mask |= GDK_HINT_MIN_SIZE;
    if (c.max_width || c.max_height)
        mask |= GDK_HINT_MAX_SIZE;
    hints.mask = GdkWindowHints(mask);
    return hints;
}

SizeHints with_size_limit(SizeHints hints, GdkWindowHints which, const std::optional<Size>& size,
                          int scale) {
    if (!size) {
        hints.mask = GdkWindowHints(hints.mask & ~which);
        return hints;
    }
    const PhysicalSize device = to_physical(*size, scale);
    const int width = device_to_logical_int(device.width, scale);
    const int height = device_to_logical_int(device.height, scale);
    // `which` must be exactly one of the two flags, as everything but GDK_HINT_MIN_SIZE writes the
    // max fields.
    if (which == GDK_HINT_MIN_SIZE) {
        hints.geometry.min_width = width;
        hints.geometry.min_height = height;
    } else {
        hints.geometry.max_width = width;
        hints.geometry.max_height = height;
    }
    hints.mask = GdkWindowHints(hints.mask | which);
    return hints;
}

void apply_size_hints(WindowRecord& r, const SizeHints& hints) {
    r.geometry = hints.geometry;
    r.geometry_mask = hints.mask;
    // GTK replaces its earlier hints with these, so the whole set is passed each time.
    gtk_window_set_geometry_hints(r.window.get(), nullptr, &r.geometry, r.geometry_mask);
}

}  // namespace brelq::window
