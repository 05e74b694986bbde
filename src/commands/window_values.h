// The values that the window commands take and give beyond the shared
// geometry types: resize directions, the launcher's progress state, cursor
// names, and the JSON forms of the answers. Pure (no GTK), so it is
// unit-tested without a display; the readers of these values from command
// arguments are in window_arguments.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/geometry.h"

namespace brelq::commands {

// Sizes, positions, pixel units, size limits and monitors are the shared
// geometry types.
using ::brelq::LogicalPixels;
using ::brelq::LogicalPosition;
using ::brelq::LogicalSize;
using ::brelq::Monitor;
using ::brelq::PhysicalPixels;
using ::brelq::PhysicalPosition;
using ::brelq::PhysicalSize;
using ::brelq::PixelUnit;
using ::brelq::Position;
using ::brelq::Size;
using ::brelq::WorkArea;

using ::brelq::centred_in;
using ::brelq::round_to_i32;
using ::brelq::round_to_u32;
using ::brelq::to_physical;

// The size limits of set_size_constraints.
using WindowSizeConstraints = ::brelq::SizeConstraints;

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
