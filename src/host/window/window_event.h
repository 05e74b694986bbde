// What happens to a window, as queued by its GTK signal handlers and handled
// in arrival order by the event loop.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/window/units.h"

namespace brelq::window {

// gtk_application_window_get_id of the window.
using WindowId = uint32_t;
// Names no window; events sent to it are dropped.
inline constexpr WindowId kNoWindow = 0xFFFFFFFFu;

enum class Theme { Light, Dark };

struct Resized {
    PhysicalSize size;
};
struct Moved {
    PhysicalPosition position;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
    bool gained;
};
struct ThemeChanged {
    Theme theme;
};
struct DragDrop {
    enum class Kind { Enter, Over, Drop, Leave } kind;
    std::vector<std::string> paths;  // enter and drop
    double x = 0;                    // enter, over and drop: logical pixels
    double y = 0;
};

using WindowEvent =
    std::variant<Resized, Moved, CloseRequested, Destroyed, Focused, ThemeChanged, DragDrop>;

// Where GTK signal handlers put window events: the event loop's queue.
class WindowEventSink {
  public:
    virtual ~WindowEventSink() = default;
    virtual void post_window_event(WindowId id, WindowEvent event) = 0;
};

// What the event loop hands a queued window event to, on the main thread:
// the window host.
class WindowEventHandler {
  public:
    virtual ~WindowEventHandler() = default;
    virtual void handle_event(WindowId id, const WindowEvent& event) = 0;
};

}  // namespace brelq::window
