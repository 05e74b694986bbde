/*
 * Converts floating-point sizes to integers that always fit their type, and stops the process on
 * an unusable scale factor.
 */
#include "base/pixel_rounding.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/fault.h"

namespace brelq {
namespace {

template <class Int>
Int round_clamped(double value) {
    // NaN fails both range comparisons below and would reach the cast, where its conversion is
    // undefined.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);  // half away from zero
    constexpr double kLowest = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double kHighest = static_cast<double>(std::numeric_limits<Int>::max());
    // Values at or past a limit return here, so the final cast only sees values in range: 3e9 as
    // int32 gives 2147483647, and -5.0 as uint32 gives 0.
    if (rounded <= kLowest)
        return std::numeric_limits<Int>::min();
    if (rounded >= kHighest)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(rounded);
}

}  // namespace

std::int32_t round_to_i32(double value) {
    return round_clamped<std::int32_t>(value);
}

std::uint32_t round_to_u32(double value) {
    return round_clamped<std::uint32_t>(value);
}

void check_scale(double scale) {
    // NaN < 0 is false, so isfinite has to catch NaN; zero passes.
    if (!std::isfinite(scale) || scale < 0)
        fault("invalid scale factor: " + std::to_string(scale));
}

}  // namespace brelq
