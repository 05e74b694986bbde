// The values that the window commands take and give, and the arithmetic
// they need before the window host sees them: logical to device pixels,
// centring in a work area, the launcher's progress state. Pure (no GTK), so
// it is unit-tested without a display; the readers of these values from
// command arguments are in window_arguments.h.
//
// The host layer has its own geometry records; this layer does not include
// them, so the two meet only in the window host's messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/pixel_rounding.h"

namespace brelq::commands {

// Sizes and positions: logical pixels are GTK's, physical pixels the
// device's (logical x the window's scale factor).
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

// What a page passes to set_position, set_cursor_position, set_size,
// set_min_size and set_max_size: either unit, tagged.
using Position = std::variant<LogicalPosition, PhysicalPosition>;
using Size = std::variant<LogicalSize, PhysicalSize>;

using ::brelq::round_to_i32;
using ::brelq::round_to_u32;

// Device pixels at `scale`; a physical value passes unchanged. A scale that
// is negative or not finite cannot come from GTK and stops the shell.
PhysicalPosition to_physical(const Position& position, double scale);
PhysicalSize to_physical(const Size& size, double scale);

// One dimension of a size constraint: logical (float) or physical pixels.
struct LogicalPixels {
    double value = 0;
    bool operator==(const LogicalPixels&) const = default;
};
struct PhysicalPixels {
    std::int32_t value = 0;
    bool operator==(const PhysicalPixels&) const = default;
};
using PixelUnit = std::variant<LogicalPixels, PhysicalPixels>;

// The size limits of set_size_constraints; an absent one is unbounded.
struct WindowSizeConstraints {
    std::optional<PixelUnit> min_width;
    std::optional<PixelUnit> min_height;
    std::optional<PixelUnit> max_width;
    std::optional<PixelUnit> max_height;
    bool operator==(const WindowSizeConstraints&) const = default;
};

// A monitor as pages see it, all in device pixels.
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

enum class UserAttentionType { critical, informational };

// "East", "North", ... as the page names them.
enum class ResizeDirection {
    east,
    north,
    north_east,
    north_west,
    south,
    south_east,
    south_west,
    west,
};
// The names in the order the reader lists them when one is unknown.
std::span<const std::string_view> resize_direction_names();

enum class ProgressBarStatus { none, normal, indeterminate, paused, error };
std::span<const std::string_view> progress_bar_status_names();

// A set_progress_bar request; an absent member leaves the launcher's value
// as it was.
struct ProgressBarState {
    std::optional<ProgressBarStatus> status;
    std::optional<std::uint64_t> progress;  // percent; beyond 100 is full
    bool operator==(const ProgressBarState&) const = default;
};

// What the launcher entry shows.
struct LauncherProgress {
    double fraction = 0;  // 0 to 1
    bool visible = false;
    bool operator==(const LauncherProgress&) const = default;
};

// `shown` after `request`: a progress sets the fraction (capped at 1), a
// status shows the bar unless it is none.
LauncherProgress merge_progress(LauncherProgress shown, const ProgressBarState& request);

// A cursor name a page may ask for and the CSS cursor name GTK loads for it.
struct CursorIcon {
    std::string_view name;  // lower case
    std::string_view css_name;
    bool operator==(const CursorIcon&) const = default;
};
// Every cursor name, in the order the reader lists them.
std::span<const CursorIcon> cursor_icons();
// The cursor for a page's text in any letter case, or nothing.
std::optional<CursorIcon> cursor_icon_named(std::string_view text);

// Results as JSON text, keys in the order pages expect:
// {"x":X,"y":Y}, {"width":W,"height":H}; the cursor's x and y as floats.
std::string physical_position_json(PhysicalPosition position);
std::string physical_size_json(PhysicalSize size);
std::string cursor_position_json(double x, double y);
// {"name":…,"size":…,"position":…,"workArea":{"position":…,"size":…},
//  "scaleFactor":…}, or null for no monitor; an array for several.
std::string monitor_json(const std::optional<Monitor>& monitor);
std::string monitors_json(std::span<const Monitor> monitors);

}  // namespace brelq::commands
