// Pixels, sizes, positions and colours as every layer speaks of them.
// Logical pixels are GTK's; physical pixels are the device's: physical =
// logical x the scale factor. Pure (no GTK), so the conversions are
// unit-tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/pixel_rounding.h"

namespace brelq {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

// A size or position in either unit, tagged (what pages and window records
// may give).
using Size = std::variant<LogicalSize, PhysicalSize>;
using Position = std::variant<LogicalPosition, PhysicalPosition>;

// One dimension of a size limit: logical (float) or physical pixels.
struct LogicalPixels {
    double value = 0;
    bool operator==(const LogicalPixels&) const = default;
};
struct PhysicalPixels {
    std::int32_t value = 0;
    bool operator==(const PhysicalPixels&) const = default;
};
using PixelUnit = std::variant<LogicalPixels, PhysicalPixels>;

// The size limits of a window; an absent one is unbounded.
struct SizeConstraints {
    std::optional<PixelUnit> min_width;
    std::optional<PixelUnit> min_height;
    std::optional<PixelUnit> max_width;
    std::optional<PixelUnit> max_height;
    bool operator==(const SizeConstraints&) const = default;
};

// 8 bits per channel, not premultiplied.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// Conversions at `scale`, rounding half away from zero and clamping to the
// target type. A scale that is negative or not finite cannot come from GTK
// and stops the shell.
PhysicalSize to_physical(LogicalSize size, double scale);
PhysicalPosition to_physical(LogicalPosition position, double scale);
LogicalSize to_logical(PhysicalSize size, double scale);
LogicalPosition to_logical(PhysicalPosition position, double scale);
// A physical value passes unchanged.
PhysicalSize to_physical(const Size& size, double scale);
PhysicalPosition to_physical(const Position& position, double scale);

// Whole logical pixels (what GTK takes) for `device_pixels` at `scale`: a
// page's value goes through device pixels at the window's scale, whichever
// unit it came in.
std::int32_t device_to_logical_int(double device_pixels, double scale);

// A limit in logical pixels at `scale`; the second form rounded to an integer.
double limit_to_logical(const PixelUnit& limit, double scale);
std::int32_t limit_to_logical_int(const PixelUnit& limit, double scale);

// A monitor, all in device pixels.
struct WorkArea {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const WorkArea&) const = default;
};
struct Monitor {
    std::optional<std::string> name;
    PhysicalSize size;
    PhysicalPosition position;
    WorkArea work_area;
    double scale_factor = 1;
    bool operator==(const Monitor&) const = default;
};

// Where a window's outer frame of `outer` size sits when centred in `area`:
// origin + (area - outer) / 2 per axis, the division truncating toward zero
// (a window larger than the area overhangs both sides alike), clamped to
// 32 bits.
PhysicalPosition centred_in(const WorkArea& area, PhysicalSize outer);

}  // namespace brelq
