/*
 * Holds the name tables for window command arguments and turns window values into the JSON text
 * pages receive. The `_value` helpers build ordered JSON values that nest inside one another, and
 * the public `_json` functions turn the finished value into text in a single step. The tables are
 * constants and the functions keep no state, so there is no call order to observe.
 */
#include "commands/window_values.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace brelq::commands {
namespace {

using ordered_json = nlohmann::ordered_json;

// Spelled as pages write them and kept in the order of the `ResizeDirection` enumerators: index 2
// is "NorthEast" here and `north_east` there.
constexpr std::array<std::string_view, 8> kResizeDirectionNames = {
    "East", "North", "NorthEast", "NorthWest", "South", "SouthEast", "SouthWest", "West"};

// In the order of the `ProgressBarStatus` enumerators, so index 3 is "paused" in both.
constexpr std::array<std::string_view, 5> kProgressBarStatusNames = {
    "none", "normal", "indeterminate", "paused", "error"};

// The first column must be lower case, since `cursor_icon_named` lowers the page's text before
// comparing. The size must equal the number of rows: a larger one would add blank entries, and a
// blank name matches an empty text.
constexpr std::array<CursorIcon, 35> kCursorIcons = {{
    {"default", "default"},
    {"crosshair", "crosshair"},
    {"hand", "pointer"},
    {"arrow", "arrow"},
    {"move", "move"},
    {"text", "text"},
    {"wait", "wait"},
    {"help", "help"},
    {"progress", "progress"},
    {"notallowed", "not-allowed"},
    {"contextmenu", "context-menu"},
    {"cell", "cell"},
    {"verticaltext", "vertical-text"},
    {"alias", "alias"},
    {"copy", "copy"},
    {"nodrop", "no-drop"},
    {"grab", "grab"},
    {"grabbing", "grabbing"},
    {"allscroll", "all-scroll"},
    {"zoomin", "zoom-in"},
    {"zoomout", "zoom-out"},
    {"eresize", "e-resize"},
    {"nresize", "n-resize"},
    {"neresize", "ne-resize"},
    {"nwresize", "nw-resize"},
    {"sresize", "s-resize"},
    {"seresize", "se-resize"},
    {"swresize", "sw-resize"},
    {"wresize", "w-resize"},
    {"ewresize", "ew-resize"},
    {"nsresize", "ns-resize"},
    {"neswresize", "nesw-resize"},
    {"nwseresize", "nwse-resize"},
    {"colresize", "col-resize"},
    {"rowresize", "row-resize"},
}};

ordered_json position_value(PhysicalPosition position) {
    return ordered_json{{"x", position.x}, {"y", position.y}};
}

// Needs the ordered JSON type: the default one sorts its keys and would put "height" before
// "width".
ordered_json size_value(PhysicalSize size) {
    return ordered_json{{"width", size.width}, {"height", size.height}};
}

// Keys come out in the order they are assigned here. A monitor without a name still has the "name"
// key, with null as its value.
ordered_json monitor_value(const Monitor& monitor) {
    ordered_json value = ordered_json::object();
    value["name"] = monitor.name ? ordered_json(*monitor.name) : ordered_json(nullptr);
    value["size"] = size_value(monitor.size);
    value["position"] = position_value(monitor.position);
    value["workArea"] = ordered_json{{"position", position_value(monitor.work_area.position)},
                                     {"size", size_value(monitor.work_area.size)}};
    value["scaleFactor"] = monitor.scale_factor;
    return value;
}

}  // namespace

std::span<const std::string_view> resize_direction_names() {
    return kResizeDirectionNames;
}

std::span<const std::string_view> progress_bar_status_names() {
    return kProgressBarStatusNames;
}

// Works on its own copy of `shown` and changes only what the request carries. A progress of 40
// gives 0.4, and 250 is cut to 100 first and gives 1.0.
LauncherProgress merge_progress(LauncherProgress shown, const ProgressBarState& request) {
    if (request.progress)
        shown.fraction =
            static_cast<double>(std::min<std::uint64_t>(*request.progress, 100)) / 100.0;
    // Independent of the fraction: `none` hides the bar but keeps its fraction, and a progress
    // without a status does not make a hidden bar appear.
    if (request.status)
        shown.visible = *request.status != ProgressBarStatus::none;
    return shown;
}

std::span<const CursorIcon> cursor_icons() {
    return kCursorIcons;
}

std::optional<CursorIcon> cursor_icon_named(std::string_view text) {
    std::string lower(text);
    // The cast to `unsigned char` is required, as `tolower` is undefined for the negative values a
    // plain `char` can hold. "NotAllowed" becomes "notallowed" and finds "not-allowed"; the
    // hyphenated form itself is not a name here.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const CursorIcon& icon : kCursorIcons)
        if (icon.name == lower)
            return icon;
    return std::nullopt;
}

std::string physical_position_json(PhysicalPosition position) {
    return json_text(position_value(position));
}

std::string physical_size_json(PhysicalSize size) {
    return json_text(size_value(size));
}

std::string cursor_position_json(double x, double y) {
    return json_text(ordered_json{{"x", x}, {"y", y}});
}

std::string monitor_json(const std::optional<Monitor>& monitor) {
    return monitor ? json_text(monitor_value(*monitor)) : json_text(ordered_json(nullptr));
}

std::string monitors_json(std::span<const Monitor> monitors) {
    // Created explicitly as an array, because a default JSON value is null and no monitors must
    // give an empty list.
    ordered_json list = ordered_json::array();
    for (const Monitor& monitor : monitors)
        list.push_back(monitor_value(monitor));
    return json_text(list);
}

}  // namespace brelq::commands
