// The shell's record of one window, kept current by the window's own signals.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "base/gobject_ptr.h"
#include "host/window/window_event.h"

namespace brelq::window {

struct WindowRecord {
    WindowId id = 0;
    std::string label;
    // The shell's reference. Destroying the window goes through
    // WindowHost::destroy_window; the record itself goes on Destroyed.
    GRef<GtkWindow> window;
    GtkBox* content_box = nullptr;  // owned by the window
    GWeak<GtkWidget> webview;       // owned by the content box

    // GDK logical pixels, as last seen.
    int x = 0, y = 0;
    int outer_x = 0, outer_y = 0;
    int width = 0, height = 0;
    int outer_width = 0, outer_height = 0;
    int scale_factor = 1;

    bool maximized = false;
    bool minimized = false;
    // Keep-above as last requested, or as a window-state event that changed
    // it last reported.
    bool always_on_top = false;
    bool fullscreen = false;
    bool transparent_drawing = false;
    // GTK has no such window properties; pages set and read them.
    bool maximizable = true;
    bool minimizable = true;

    // The size limits as last given to gtk_window_set_geometry_hints, which
    // has no getter: changing one limit must keep the others.
    GdkGeometry geometry{};
    GdkWindowHints geometry_mask = GdkWindowHints(0);

    GRef<GtkCssProvider> css_provider;

    // The pointer as pages set it: the cursor chosen by name (none: the
    // default one) and whether it is hidden. Showing the pointer again
    // brings back the chosen cursor, which GDK keeps no record of.
    GRef<GdkCursor> cursor;
    bool cursor_hidden = false;
};

}  // namespace brelq::window
