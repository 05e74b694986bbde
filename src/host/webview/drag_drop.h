// Files dragged onto a web view: the drag state machine shared by the view's
// four drag handlers and the reports it makes. WebKit keeps its own drag
// handling for everything but the final drop, which the shell takes. Main
// thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brelq::webview {

struct DragEvent {
    enum class Kind { Enter, Over, Drop, Leave } kind;
    std::vector<std::string> paths;  // enter and drop
    double x = 0;                    // enter, over and drop: the view's widget
    double y = 0;                    // coordinates, GTK logical pixels
};

// Takes one report; answers whether the drop was handled (the shell's
// handler always says yes).
using DragDropHandler = std::function<bool(const DragEvent& event)>;

// The "drag-data-received" target info whose data is read as URIs.
inline constexpr guint kUriListTargetInfo = 2;

// The path a dropped URI names: a leading "file://" removed, then the rest
// percent-decoded (a '%' not followed by two hex digits stays as it is).
// Other URIs keep their scheme.
std::string path_from_uri(std::string_view uri);

// Connects "drag-data-received", "drag-motion", "drag-drop" and
// "drag-leave" on the view, all sharing one drag state.
void connect_drag_drop(WebKitWebView* view, DragDropHandler handler);

}  // namespace brelq::webview
