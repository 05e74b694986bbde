// Logical (GTK) and physical (device) pixels. physical = logical x scale.
// Pure: no GTK here, so the conversions are unit-tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "base/pixel_rounding.h"

namespace brelq::window {

struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
};
struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

using ::brelq::check_scale;
using ::brelq::round_to_i32;
using ::brelq::round_to_u32;

PhysicalSize to_physical(LogicalSize size, double scale);
PhysicalPosition to_physical(LogicalPosition position, double scale);
LogicalSize to_logical(PhysicalSize size, double scale);
LogicalPosition to_logical(PhysicalPosition position, double scale);

// A window size or size limit as configured: logical, or physical.
using Size = std::variant<LogicalSize, PhysicalSize>;
// A single size limit (one dimension): logical (float) or physical (int).
struct SizeLimit {
    enum class Unit { Logical, Physical } unit = Unit::Logical;
    double value = 0;
};

// The limit in logical pixels at `scale`, rounded to an integer.
int32_t limit_to_logical_int(const SizeLimit& limit, double scale);
double limit_to_logical(const SizeLimit& limit, double scale);

}  // namespace brelq::window
