/*
 * Converts between logical and physical pixels and centres windows in a work area. Results in
 * whole pixels go through rounding or clamping helpers, while to_logical keeps fractions. The
 * variant overloads unwrap their value and hand logical ones to the plain overloads.
 */
#include "base/geometry.h"

#include <algorithm>
#include <limits>

namespace brelq {
namespace {

std::int32_t clamp_to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// origin + (area - outer) / 2 in 64 bits, where no operand can overflow.
std::int32_t centred_coordinate(std::int32_t origin, std::uint32_t area, std::uint32_t outer) {
    // Signed 64 bits let the difference go negative for a window larger than the area: area 1000
    // and outer 1003 give -3, and -3 / 2 is -1. Subtracting the unsigned values directly would
    // wrap.
    const std::int64_t free = static_cast<std::int64_t>(area) - static_cast<std::int64_t>(outer);
    return clamp_to_i32(origin + free / 2);
}

}  // namespace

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

PhysicalSize to_physical(const Size& size, double scale) {
    // Checked even for a physical value that does not use it, so a bad scale is caught whichever
    // unit came in.
    check_scale(scale);
    if (const auto* physical = std::get_if<PhysicalSize>(&size))
        return *physical;
    return to_physical(std::get<LogicalSize>(size), scale);
}

PhysicalPosition to_physical(const Position& position, double scale) {
    check_scale(scale);
    if (const auto* physical = std::get_if<PhysicalPosition>(&position))
        return *physical;
    return to_physical(std::get<LogicalPosition>(position), scale);
}

std::int32_t device_to_logical_int(double device_pixels, double scale) {
    return round_to_i32(device_pixels / scale);
}

double limit_to_logical(const PixelUnit& limit, double scale) {
    if (const auto* logical = std::get_if<LogicalPixels>(&limit))
        return logical->value;
    // Reached by physical limits alone; a logical one returns before scale is looked at.
    check_scale(scale);
    return std::get<PhysicalPixels>(limit).value / scale;
}

std::int32_t limit_to_logical_int(const PixelUnit& limit, double scale) {
    // Rounds after dividing: physical 301 at scale 2 is 150.5, which becomes 151.
    return round_to_i32(limit_to_logical(limit, scale));
}

PhysicalPosition centred_in(const WorkArea& area, PhysicalSize outer) {
    return {centred_coordinate(area.position.x, area.size.width, outer.width),
            centred_coordinate(area.position.y, area.size.height, outer.height)};
}

}  // namespace brelq
