// Rounding between logical and device pixels, shared by the window host and
// the window commands so that both agree on every edge.
#pragma once

#include <cstdint>

namespace brelq {

// Rounds half away from zero, then clamps; NaN becomes 0.
std::int32_t round_to_i32(double value);
std::uint32_t round_to_u32(double value);

// A scale factor that is negative or not finite is a programming error: the
// shell stops with a fault report.
void check_scale(double scale);

}  // namespace brelq
