// The GTK signal handlers of a window: those that keep its record current,
// those that begin a resize from the edges of an undecorated window, and
// those that turn GTK events into window events.
#include <gdk/gdk.h>

#include <cstring>

#include "base/signal_data.h"
#include "host/window/resize_border.h"
#include "host/window/window_host_internal.h"

namespace brelq::window {

using host_detail::is_wayland;
using host_detail::kBackgroundColorKey;
using host_detail::scaled_position;
using host_detail::scaled_size;

namespace {

// Handlers get the host and the window id, not a pointer to the record. Those that need the record
// look it up on each signal and do nothing when it is gone.
void connect(gpointer instance, const char* signal, GCallback handler, WindowHost* host,
             WindowId id) {
    connect_with_data(instance, signal, handler, WindowHost::Signal{host, id});
}

// A widget that is not realized has no GdkWindow yet; the scale then counts as 1.
int gdk_scale(GdkWindow* gdk_window) {
    return gdk_window ? gdk_window_get_scale_factor(gdk_window) : 1;
}

// Stores logical pixels, unscaled, unlike on_configure, which posts physical ones. Returning FALSE
// matters here and in the other event handlers: TRUE would end the emission, and handlers
// connected later to the same signal would not run.
gboolean on_record_configure(GtkWidget* widget, GdkEventConfigure* event,
                             WindowHost::Signal* s) noexcept {
    WindowRecord* r = s->host->find(s->id);
    if (!r)
        return FALSE;
    r->x = event->x;
    r->y = event->y;
    r->width = event->width;
    r->height = event->height;
    // The frame extents take in the window manager's title bar and borders, which the event's own
    // numbers leave out. Without a GdkWindow to ask, the outer rectangle falls back to the inner
    // one.
    if (GdkWindow* gw = gtk_widget_get_window(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        r->outer_x = frame.x;
        r->outer_y = frame.y;
        r->outer_width = frame.width;
        r->outer_height = frame.height;
    } else {
        r->outer_x = event->x;
        r->outer_y = event->y;
        r->outer_width = event->width;
        r->outer_height = event->height;
    }
    return FALSE;
}

// Leaves the fullscreen flag alone; on_state_fullscreen, connected in wire_events, keeps that one.
gboolean on_record_window_state(GtkWidget*, GdkEventWindowState* event,
                                WindowHost::Signal* s) noexcept {
    if (WindowRecord* r = s->host->find(s->id)) {
        r->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        r->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
        // GDK on X11 does not report keep-above in every state it sends: the
        // requested state holds until an event that changes it says otherwise.
        if (event->changed_mask & GDK_WINDOW_STATE_ABOVE)
            r->always_on_top = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
    }
    return FALSE;
}

void on_record_scale_factor(GtkWidget* widget, GParamSpec*, WindowHost::Signal* s) noexcept {
    if (WindowRecord* r = s->host->find(s->id))
        r->scale_factor = gtk_widget_get_scale_factor(widget);
}

// --- resize borders ---

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, WindowHost::Signal* s) noexcept {
    WindowRecord* r = s->host->find(s->id);
    GtkWindow* window = GTK_WINDOW(widget);
    GdkWindow* gw = gtk_widget_get_window(widget);
    // Only an undecorated, resizable window that is not maximized gets resize cursors from here.
    // In other cases the cursor is left as it is.
    if (!r || !gw || gtk_window_get_decorated(window) || !gtk_window_get_resizable(window) ||
        gtk_window_is_maximized(window))
        return FALSE;
    int wx = 0, wy = 0;
    gdk_window_get_position(gw, &wx, &wy);
    // The rectangle is left, top, right, bottom in root coordinates, to match x_root and y_root: a
    // window of 800x600 at (100, 50) gives 100, 50, 900, 650.
    const Rect rect{double(wx), double(wy), double(wx + gdk_window_get_width(gw)),
                    double(wy + gdk_window_get_height(gw))};
    // A fullscreen window has no edges to drag, so it is treated as a hit on none. The code still
    // goes on to set the cursor, so a resize cursor from before does not linger.
    const ResizeEdge edge =
        r->fullscreen ? ResizeEdge::None
                      : hit_test(rect, event->x_root, event->y_root, resize_band(gdk_scale(gw)));
    // gdk_cursor_new_from_name returns a new reference, which adopt_ref takes over without adding
    // another. GDK holds its own reference to the cursor set on the window, so ours can go at the
    // end of the call.
    GRef<GdkCursor> cursor =
        adopt_ref(gdk_cursor_new_from_name(gdk_window_get_display(gw), cursor_name(edge)));
    gdk_window_set_cursor(gw, cursor.get());
    return FALSE;
}

gboolean on_window_button_press(GtkWidget* widget, GdkEventButton* event, gpointer) noexcept {
    GtkWindow* window = GTK_WINDOW(widget);
    if (event->button != 1 || !gtk_window_get_resizable(window) || gtk_window_is_maximized(window))
        return FALSE;
    // A decorated window passes only on Wayland; on other displays resizing it is left to its
    // decoration.
    if (gtk_window_get_decorated(window) && !is_wayland(gtk_widget_get_display(widget)))
        return FALSE;
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &w, &h);
    const ResizeEdge edge =
        hit_test({double(x), double(y), double(x + w), double(y + h)}, event->x_root, event->y_root,
                 resize_band(gdk_scale(gtk_widget_get_window(widget))));
    // The drag is handed to the window manager, which needs the button, the root position and the
    // time of the press that began it. The size changes come back later as configure events.
    if (edge != ResizeEdge::None)
        gtk_window_begin_resize_drag(window, host_detail::to_gdk_edge(edge), 1, int(event->x_root),
                                     int(event->y_root), event->time);
    return FALSE;
}

// The touch counterpart of on_window_button_press, for undecorated windows only, on Wayland too.
// It reacts to the start of a touch, since the later updates belong to a drag already begun.
gboolean on_window_touch(GtkWidget* widget, GdkEvent* event, gpointer) noexcept {
    GtkWindow* window = GTK_WINDOW(widget);
    if (event->type != GDK_TOUCH_BEGIN || !gtk_window_get_resizable(window) ||
        gtk_window_is_maximized(window) || gtk_window_get_decorated(window))
        return FALSE;
    GdkWindow* gw = gtk_widget_get_window(widget);
    if (!gw)
        return FALSE;
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &w, &h);
    const ResizeEdge edge =
        hit_test({double(x), double(y), double(x + w), double(y + h)}, event->touch.x_root,
                 event->touch.y_root, resize_band(gdk_scale(gw)));
    // The plain drag call assumes the pointer, so the device that sent the touch is named here. A
    // touch has no mouse button, hence the 0.
    if (edge != ResizeEdge::None)
        gdk_window_begin_resize_drag_for_device(
            gw, host_detail::to_gdk_edge(edge), gdk_event_get_device(event), 0,
            int(event->touch.x_root), int(event->touch.y_root), event->touch.time);
    return FALSE;
}

// The web view's own presses: it receives them before its window does.
ResizeEdge webview_edge(GtkWidget* webview, double x_root, double y_root, GdkWindow** out_window) {
    // Expects the web view to sit exactly two levels below the window, inside the content box.
    // With another widget in between, the grandparent is no window and the borders stop working
    // for presses on the page.
    GtkWidget* parent = gtk_widget_get_parent(webview);
    GtkWidget* top = parent ? gtk_widget_get_parent(parent) : nullptr;
    if (!top || !GTK_IS_WINDOW(top))
        return ResizeEdge::None;
    GtkWindow* window = GTK_WINDOW(top);
    GdkWindow* gw = gtk_widget_get_window(top);
    if (!gw || gtk_window_get_decorated(window) || !gtk_window_get_resizable(window) ||
        gtk_window_is_maximized(window))
        return ResizeEdge::None;
    int wx = 0, wy = 0;
    gdk_window_get_position(gw, &wx, &wy);
    *out_window = gw;
    // Here the pointer is moved into window coordinates instead of the window into root ones: with
    // the window at (100, 50), a press at root (103, 300) is tested as (3, 250) against a
    // rectangle starting at 0, 0. By now out_window is set; the callers use it only when the edge
    // is not None.
    return hit_test({0, 0, double(gdk_window_get_width(gw)), double(gdk_window_get_height(gw))},
                    x_root - wx, y_root - wy, resize_band(gdk_scale(gw)));
}

gboolean on_webview_button_press(GtkWidget* webview, GdkEventButton* event, gpointer) noexcept {
    if (event->button != 1)
        return FALSE;
    GdkWindow* gw = nullptr;
    const ResizeEdge edge = webview_edge(webview, event->x_root, event->y_root, &gw);
    if (edge != ResizeEdge::None)
        gdk_window_begin_resize_drag(gw, host_detail::to_gdk_edge(edge), 1, int(event->x_root),
                                     int(event->y_root), event->time);
    // The press goes on to the web view even when a drag has begun.
    return FALSE;
}

gboolean on_webview_touch(GtkWidget* webview, GdkEvent* event, gpointer) noexcept {
    if (event->type != GDK_TOUCH_BEGIN)
        return FALSE;
    GdkWindow* gw = nullptr;
    const ResizeEdge edge = webview_edge(webview, event->touch.x_root, event->touch.y_root, &gw);
    if (edge != ResizeEdge::None)
        gdk_window_begin_resize_drag_for_device(
            gw, host_detail::to_gdk_edge(edge), gdk_event_get_device(event), 0,
            int(event->touch.x_root), int(event->touch.y_root), event->touch.time);
    return FALSE;
}

// --- window events ---

gboolean on_state_fullscreen(GtkWidget*, GdkEventWindowState* event,
                             WindowHost::Signal* s) noexcept {
    // The state is read only when this event changed it, so other state changes do not overwrite
    // the flag.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        if (WindowRecord* r = s->host->find(s->id))
            r->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
}

// Only asks: the window stays up until something handles CloseRequested and destroys it.
gboolean on_delete(GtkWidget*, GdkEvent*, WindowHost::Signal* s) noexcept {
    s->host->post_event(s->id, CloseRequested{});
    return TRUE;  // GTK never destroys the window itself
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, WindowHost::Signal* s) noexcept {
    const int scale = gtk_widget_get_scale_factor(widget);
    int x = event->x, y = event->y;
    // The root origin is the top left corner of the frame, decorations included, and replaces the
    // event's position, which is that of the content. The size stays the content's. Before the
    // window is realized the event's position is used.
    if (GdkWindow* gw = gtk_widget_get_window(widget))
        gdk_window_get_root_origin(gw, &x, &y);
    // One configure event covers both moves and resizes, so both events are posted each time, even
    // if only one value differs from before.
    s->host->post_event(s->id, Moved{scaled_position(x, y, scale)});
    s->host->post_event(s->id, Resized{scaled_size(event->width, event->height, scale)});
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, WindowHost::Signal* s) noexcept {
    s->host->post_event(s->id, Focused{true});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, WindowHost::Signal* s) noexcept {
    s->host->post_event(s->id, Focused{false});
    return FALSE;
}

// Posts the event and leaves the record in place, as it is to go when Destroyed is handled.
void on_destroyed(GtkWidget*, WindowHost::Signal* s) noexcept {
    s->host->post_event(s->id, Destroyed{});
}

gboolean on_state_geometry(GtkWidget* widget, GdkEventWindowState* event,
                           WindowHost::Signal* s) noexcept {
    // Minimizing, maximizing and their reversals post the geometry anew; focus, fullscreen or
    // keep-above changes alone stop here.
    if (!(event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)))
        return FALSE;
    const int scale = gtk_widget_get_scale_factor(widget);
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    s->host->post_event(s->id, Moved{scaled_position(x, y, scale)});
    s->host->post_event(s->id, Resized{scaled_size(w, h, scale)});
    return FALSE;
}

// Paints the stored background colour under a transparent window's content.
gboolean on_transparent_draw(GtkWidget* widget, cairo_t* cr, gpointer) noexcept {
    // Five bytes: a flag that a colour is set, then red, green, blue and alpha. The bytes 1, 255,
    // 0, 0, 128 paint red at an alpha of 128 / 255, about 0.5. With no data or a zero flag the
    // area becomes fully transparent.
    const auto* color =
        static_cast<const uint8_t*>(g_object_get_data(G_OBJECT(widget), kBackgroundColorKey));
    GtkAllocation area;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    gtk_widget_get_allocation(child ? child : widget, &area);
    if (color && color[0])
        cairo_set_source_rgba(cr, color[1] / 255.0, color[2] / 255.0, color[3] / 255.0,
                              color[4] / 255.0);
    else
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    // SOURCE replaces the pixels, alpha included. Under OVER, painting a transparent colour would
    // change nothing and what was there before would show through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_fill(cr);
    // The same cairo context goes on to draw the content, which must blend over this background,
    // so the operator is put back.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return FALSE;
}

}  // namespace

namespace host_detail {

GdkWindowEdge to_gdk_edge(ResizeEdge edge) {
    switch (edge) {
        case ResizeEdge::North:
            return GDK_WINDOW_EDGE_NORTH;
        case ResizeEdge::South:
            return GDK_WINDOW_EDGE_SOUTH;
        case ResizeEdge::East:
            return GDK_WINDOW_EDGE_EAST;
        case ResizeEdge::West:
            return GDK_WINDOW_EDGE_WEST;
        case ResizeEdge::NorthEast:
            return GDK_WINDOW_EDGE_NORTH_EAST;
        case ResizeEdge::NorthWest:
            return GDK_WINDOW_EDGE_NORTH_WEST;
        case ResizeEdge::SouthEast:
            return GDK_WINDOW_EDGE_SOUTH_EAST;
        case ResizeEdge::SouthWest:
            return GDK_WINDOW_EDGE_SOUTH_WEST;
        case ResizeEdge::None:
            break;
    }
    // GdkWindowEdge has no value for no edge, so None needs some result. Callers test for None
    // first and do not begin a drag with it.
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Comparing the type's name needs no Wayland header, so this also builds against a GDK without
// that backend. A null display counts as not Wayland.
bool is_wayland(GdkDisplay* display) {
    return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0;
}

PhysicalPosition scaled_position(int x, int y, int scale) {
    return to_physical(LogicalPosition{double(x), double(y)}, scale);
}

// GTK counts in logical pixels, window events in physical ones: at scale 2, 400x300 becomes
// 800x600.
PhysicalSize scaled_size(int w, int h, int scale) {
    return to_physical(LogicalSize{double(w), double(h)}, scale);
}

void connect_record_keeping(GtkWindow* window, WindowHost* host, WindowId id) {
    connect(window, "configure-event", G_CALLBACK(on_record_configure), host, id);
    connect(window, "window-state-event", G_CALLBACK(on_record_window_state), host, id);
    connect(window, "notify::scale-factor", G_CALLBACK(on_record_scale_factor), host, id);
}

// GDK delivers only the events in a widget's mask, so the mask is widened before connecting. The
// handlers take no data, since they find the window through the web view's parents.
void connect_webview_resize(GtkWidget* webview) {
    gtk_widget_add_events(webview,
                          GDK_TOUCH_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK);
    g_signal_connect(webview, "button-press-event", G_CALLBACK(on_webview_button_press), nullptr);
    g_signal_connect(webview, "touch-event", G_CALLBACK(on_webview_touch), nullptr);
}

}  // namespace host_detail

// Does nothing for an id without a record. Handlers of one signal run in the order they were
// connected, so the fullscreen flag is up to date before on_state_geometry posts its events.
void WindowHost::wire_events(WindowId id, bool transparent_drawing, bool) {
    WindowRecord* r = find(id);
    if (!r)
        return;
    GtkWidget* widget = GTK_WIDGET(r->window.get());
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON1_MOTION_MASK |
                                      GDK_BUTTON_PRESS_MASK | GDK_FOCUS_CHANGE_MASK |
                                      GDK_STRUCTURE_MASK | GDK_SCROLL_MASK | GDK_TOUCH_MASK);
    connect(widget, "window-state-event", G_CALLBACK(on_state_fullscreen), this, id);
    connect(widget, "motion-notify-event", G_CALLBACK(on_motion), this, id);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(on_window_button_press), nullptr);
    g_signal_connect(widget, "touch-event", G_CALLBACK(on_window_touch), nullptr);
    connect(widget, "delete-event", G_CALLBACK(on_delete), this, id);
    connect(widget, "configure-event", G_CALLBACK(on_configure), this, id);
    connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), this, id);
    connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), this, id);
    connect(widget, "destroy", G_CALLBACK(on_destroyed), this, id);
    // Pointer, keyboard and input-method signals would only feed internal
    // events that nothing consumes, so they are not connected.
    connect(widget, "window-state-event", G_CALLBACK(on_state_geometry), this, id);
    // An opaque window keeps GTK's own background; clearing it with SOURCE is only wanted when the
    // window draws transparently.
    if (transparent_drawing)
        g_signal_connect(widget, "draw", G_CALLBACK(on_transparent_draw), nullptr);
}

}  // namespace brelq::window
