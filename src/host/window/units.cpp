#include "host/window/units.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/fault.h"

namespace brelq::window {
namespace {

template <class Int>
Int round_clamped(double value) {
    if (std::isnan(value))
        return 0;
    const double r = std::round(value);  // half away from zero
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (r <= lo)
        return std::numeric_limits<Int>::min();
    if (r >= hi)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
}

}  // namespace

int32_t round_to_i32(double value) {
    return round_clamped<int32_t>(value);
}

uint32_t round_to_u32(double value) {
    return round_clamped<uint32_t>(value);
}

void check_scale(double scale) {
    if (!std::isfinite(scale) || scale < 0)
        fault("invalid scale factor: " + std::to_string(scale));
}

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
    check_scale(scale);
    return limit.value / scale;
}

int32_t limit_to_logical_int(const SizeLimit& limit, double scale) {
    return round_to_i32(limit_to_logical(limit, scale));
}

}  // namespace brelq::window
