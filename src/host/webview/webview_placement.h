// Where a web view sits in its window: packing into a container, moving to
// another window's container, and its size and position inside the window's
// content box. GTK logical pixels throughout. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace brelq::webview {

// A GtkBox packs the view to expand and fill; a GtkFixed puts it at (0, 0);
// any other container adds it.
void pack_webview(GtkWidget* view, GtkWidget* container);

// Takes the view out of its parent and packs it into `container`; the view
// keeps its page, its state and its visibility.
void move_webview(GtkWidget* view, GtkWidget* container);

// Destroys the view and the place of its own that it may have had.
void destroy_webview(GtkWidget* view);

// A web view follows its window's size as built. Given a size or a position,
// it gets a place of its own in its slot of the content box (a GtkFixed, which
// gives it exactly its size) and keeps that size and position while the
// window changes; following the window again puts it back in the slot,
// filling it.
void set_webview_size(GtkWidget* view, int width, int height);
void set_webview_position(GtkWidget* view, int x, int y);
void set_webview_auto_resize(GtkWidget* view, bool follow_window);

struct WidgetBounds {
    int x = 0, y = 0;  // inside the toplevel window's client area
    int width = 0, height = 0;
};
WidgetBounds webview_bounds(GtkWidget* view);

}  // namespace brelq::webview
