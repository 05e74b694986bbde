/*
 * Converts sizes, positions and size limits between logical and physical pixels: physical is
 * logical times the scale, rounded to an integer, while logical is physical divided by the scale
 * and keeps its fraction.
 */
#include "host/window/units.h"

#include <cmath>

namespace brelq::window {

PhysicalSize to_physical(LogicalSize size, double scale) {
    check_scale(scale);
    return {round_to_u32(size.width * scale), round_to_u32(size.height * scale)};
}

PhysicalPosition to_physical(LogicalPosition position, double scale) {
    check_scale(scale);
    return {round_to_i32(position.x * scale), round_to_i32(position.y * scale)};
}

LogicalSize to_logical(PhysicalSize size, double scale) {
    check_scale(scale);
    return {size.width / scale, size.height / scale};
}

LogicalPosition to_logical(PhysicalPosition position, double scale) {
    check_scale(scale);
    return {position.x / scale, position.y / scale};
}

double limit_to_logical(const SizeLimit& limit, double scale) {
    if (limit.unit == SizeLimit::Unit::Logical)
        return limit.value;
    // Reached only for a limit that is not logical: 300 at scale 2 gives 150. A logical limit has
    // returned above without its scale being checked.
    check_scale(scale);
    return limit.value / scale;
}

int32_t limit_to_logical_int(const SizeLimit& limit, double scale) {
    return round_to_i32(limit_to_logical(limit, scale));
}

}  // namespace brelq::window
