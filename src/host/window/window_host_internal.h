// What the window host's sources share: the user data of the signal handlers
// and the helpers that window creation, the signal handlers and event
// handling all use. Internal to host/window.
#pragma once

#include <gtk/gtk.h>

#include "host/window/resize_border.h"
#include "host/window/units.h"
#include "host/window/window_host.h"

namespace brelq::window {

// User data of one signal connection: the host and the window it is for.
// Freed by GLib when the handler is disconnected or the window finalized.
struct WindowHost::Signal {
    WindowHost* host;
    WindowId id;
};

namespace host_detail {

// GDK's edge for a resize edge (not None).
GdkWindowEdge to_gdk_edge(ResizeEdge edge);

// The GObject data key of the background colour a transparent window paints.
inline constexpr const char* kBackgroundColorKey = "background_color";

bool is_wayland(GdkDisplay* display);

// GDK logical pixels at `scale`, as device pixels.
PhysicalPosition scaled_position(int x, int y, int scale);
PhysicalSize scaled_size(int w, int h, int scale);

// Connects the handlers that keep window `id`'s record current.
void connect_record_keeping(GtkWindow* window, WindowHost* host, WindowId id);

// Lets a press or touch on the web view near its window's edges begin a
// resize (the web view receives them before its window does).
void connect_webview_resize(GtkWidget* webview);

}  // namespace host_detail
}  // namespace brelq::window
