// A window's size limits as GDK geometry hints, computed in one place for
// window creation and for the pages' size requests. GTK has no getter for
// the hints, so the window record keeps the last ones given: changing one
// limit must keep the others.
#pragma once

#include <gdk/gdk.h>

#include <optional>

#include "base/geometry.h"

namespace brelq::window {

struct WindowRecord;

struct SizeHints {
    GdkGeometry geometry{};
    GdkWindowHints mask = GdkWindowHints(0);
};

// `hints` with the min and max sizes of `constraints` at `scale`: a side
// without a limit is unbounded, and a hint is set when either of its sides
// has one. Other hints are kept.
SizeHints with_size_constraints(SizeHints hints, const SizeConstraints& constraints, int scale);

// `hints` with the min (`which` GDK_HINT_MIN_SIZE) or max (GDK_HINT_MAX_SIZE)
// size `size` at `scale`, through device pixels; none clears that hint.
// Other hints are kept.
SizeHints with_size_limit(SizeHints hints, GdkWindowHints which, const std::optional<Size>& size,
                          int scale);

// Gives the record's window `hints` and keeps them in the record.
void apply_size_hints(WindowRecord& record, const SizeHints& hints);

}  // namespace brelq::window
