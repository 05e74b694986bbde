/*
 * Creates GTK windows, keeps a record of each by id, and carries what happens to them to the
 * pages. Signal handlers find the record through the id: the record-keeping ones write geometry
 * and state at once, while others post events that handle_event later turns into page events. The
 * resize border handlers act on GTK directly. Closing takes the same road: the delete signal posts
 * a request, close_requested may destroy the window, and the Destroyed event finally erases the
 * record. Creation must register the record before anything is queued or connected under its id.
 */
#include "host/window/window_host.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/main_thread.h"
#include "base/priorities.h"
#include "base/signal_data.h"
#include "host/window/resize_border.h"
#include "host/window/size_hints.h"
#include "host/window/window_icon.h"

namespace brelq::window {

// User data of one signal connection: the host and the window it is for.
// Freed by GLib when the handler is disconnected or the window finalized.
struct WindowHost::Signal {
    // Not owned: the host has to outlive the windows whose signals point to it.
    WindowHost* host;
    // An id and not a record pointer, because a record can be erased while the window's handlers
    // are still connected; find then gives null.
    WindowId id;
};

namespace {

constexpr const char* kBackgroundColorKey = "background_color";
constexpr const char* kDecorationResizable = "menu:minimize,maximize,close";
constexpr const char* kDecorationFixed = "menu:minimize,close";

void connect(gpointer instance, const char* signal, GCallback handler, WindowHost* host,
             WindowId id) {
    connect_with_data(instance, signal, handler, WindowHost::Signal{host, id});
}

// Compares the GObject type name, which needs no Wayland header. A null display counts as not
// Wayland.
bool is_wayland(GdkDisplay* display) {
    return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0;
}

// None has no GDK counterpart and falls through to the south-east value; the callers here test for
// None before they convert.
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
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Before the window is realized there is no GdkWindow to ask, and the scale counts as 1.
int gdk_scale(GdkWindow* gdk_window) {
    return gdk_window ? gdk_window_get_scale_factor(gdk_window) : 1;
}

// --- record keeping (connected at construction) ---

gboolean on_record_configure(GtkWidget* widget, GdkEventConfigure* event,
                             WindowHost::Signal* s) noexcept {
    // Stores logical pixels, unscaled. handle_event reads this width and height when it reports a
    // resize, so they must be current before the queued event is handled.
    WindowRecord* r = s->host->find(s->id);
    if (!r)
        return FALSE;
    r->x = event->x;
    r->y = event->y;
    r->width = event->width;
    r->height = event->height;
    // The frame extents include the window manager's decorations. Without a GdkWindow the frame is
    // taken to equal the client area.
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

gboolean on_record_window_state(GtkWidget*, GdkEventWindowState* event,
                                WindowHost::Signal* s) noexcept {
    if (WindowRecord* r = s->host->find(s->id)) {
        // Maximized and minimized are taken from the full state of each event, whether or not they
        // changed, unlike keep-above below.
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

// Gives a focusable window that was created unfocused its focus back once it has appeared, then
// removes itself. The null data must match the one used when connecting, or the handler would stay
// and run at each draw.
gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer) noexcept {
    gtk_window_set_accept_focus(GTK_WINDOW(widget), TRUE);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_first_draw),
                                         nullptr);
    return FALSE;
}

// The header bar arrives as user data; the connection is tied to its lifetime, so the pointer is
// valid whenever this runs.
void on_notify_resizable(GObject* window, GParamSpec*, gpointer header_bar) noexcept {
    gtk_header_bar_set_decoration_layout(
        GTK_HEADER_BAR(header_bar),
        gtk_window_get_resizable(GTK_WINDOW(window)) ? kDecorationResizable : kDecorationFixed);
}

// The header bar sits inside an event box, where GTK does not keep its title
// in step with the window's: every title change is passed on here.
void on_notify_title(GObject* window, GParamSpec*, gpointer header_bar) noexcept {
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    gtk_header_bar_set_title(GTK_HEADER_BAR(header_bar), title ? title : "");
}

// --- resize borders ---

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, WindowHost::Signal* s) noexcept {
    WindowRecord* r = s->host->find(s->id);
    GtkWindow* window = GTK_WINDOW(widget);
    GdkWindow* gw = gtk_widget_get_window(widget);
    // Decorated windows have borders of their own, and a maximized or fixed window has nothing to
    // resize, so the cursor is left alone for them.
    if (!r || !gw || gtk_window_get_decorated(window) || !gtk_window_get_resizable(window) ||
        gtk_window_is_maximized(window))
        return FALSE;
    int wx = 0, wy = 0;
    gdk_window_get_position(gw, &wx, &wy);
    // Built in screen coordinates, because the pointer is compared by its root position.
    const Rect rect{double(wx), double(wy), double(wx + gdk_window_get_width(gw)),
                    double(wy + gdk_window_get_height(gw))};
    const ResizeEdge edge =
        r->fullscreen ? ResizeEdge::None
                      : hit_test(rect, event->x_root, event->y_root, resize_band(gdk_scale(gw)));
    // Set on each motion, also when the edge is None, so that a resize cursor does not stay once
    // the pointer has left the border. In fullscreen the edge is None everywhere.
    GRef<GdkCursor> cursor =
        adopt_ref(gdk_cursor_new_from_name(gdk_window_get_display(gw), cursor_name(edge)));
    gdk_window_set_cursor(gw, cursor.get());
    return FALSE;
}

gboolean on_window_button_press(GtkWidget* widget, GdkEventButton* event, gpointer) noexcept {
    GtkWindow* window = GTK_WINDOW(widget);
    if (event->button != 1 || !gtk_window_get_resizable(window) || gtk_window_is_maximized(window))
        return FALSE;
    // On X11 the window manager's frame handles resizing of decorated windows. Under Wayland the
    // window draws its own title bar, so the border band works there even when it is decorated.
    if (gtk_window_get_decorated(window) && !is_wayland(gtk_widget_get_display(widget)))
        return FALSE;
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &w, &h);
    // A window at (100, 50) of 800 x 600 gives the rectangle 100, 50 to 900, 650 in screen
    // coordinates, matching the event's root position.
    const ResizeEdge edge =
        hit_test({double(x), double(y), double(x + w), double(y + h)}, event->x_root, event->y_root,
                 resize_band(gdk_scale(gtk_widget_get_window(widget))));
    if (edge != ResizeEdge::None)
        gtk_window_begin_resize_drag(window, to_gdk_edge(edge), 1, int(event->x_root),
                                     int(event->y_root), event->time);
    // The press is passed on even when a drag has begun.
    return FALSE;
}

gboolean on_window_touch(GtkWidget* widget, GdkEvent* event, gpointer) noexcept {
    GtkWindow* window = GTK_WINDOW(widget);
    // Just the start of a touch can begin a drag. Unlike the button handler, this one leaves
    // decorated windows alone under Wayland too.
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
    // Started for the event's own device, with button 0 because no mouse button is held during a
    // touch.
    if (edge != ResizeEdge::None)
        gdk_window_begin_resize_drag_for_device(gw, to_gdk_edge(edge), gdk_event_get_device(event),
                                                0, int(event->touch.x_root),
                                                int(event->touch.y_root), event->touch.time);
    return FALSE;
}

// The web view's own presses: it receives them before its window does.
ResizeEdge webview_edge(GtkWidget* webview, double x_root, double y_root, GdkWindow** out_window) {
    // Expects the web view directly in the content box and that box directly in the window, as
    // create_window arranges it. With any other nesting the borders do not react over the web
    // view.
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
    // Works relative to the window: with the window at (100, 50), a press at root (105, 300) is
    // tested as (5, 250). out_window is set by now even if the result is None, and stays untouched
    // on the earlier returns, so callers use it only with a real edge.
    return hit_test({0, 0, double(gdk_window_get_width(gw)), double(gdk_window_get_height(gw))},
                    x_root - wx, y_root - wy, resize_band(gdk_scale(gw)));
}

gboolean on_webview_button_press(GtkWidget* webview, GdkEventButton* event, gpointer) noexcept {
    if (event->button != 1)
        return FALSE;
    GdkWindow* gw = nullptr;
    const ResizeEdge edge = webview_edge(webview, event->x_root, event->y_root, &gw);
    // The web view covers the window's edge, so the drag is started here on the toplevel's
    // GdkWindow and not on the view's own.
    if (edge != ResizeEdge::None)
        gdk_window_begin_resize_drag(gw, to_gdk_edge(edge), 1, int(event->x_root),
                                     int(event->y_root), event->time);
    return FALSE;
}

gboolean on_webview_touch(GtkWidget* webview, GdkEvent* event, gpointer) noexcept {
    // Touch updates and ends arrive through the same signal and must not start another drag.
    if (event->type != GDK_TOUCH_BEGIN)
        return FALSE;
    GdkWindow* gw = nullptr;
    const ResizeEdge edge = webview_edge(webview, event->touch.x_root, event->touch.y_root, &gw);
    if (edge != ResizeEdge::None)
        gdk_window_begin_resize_drag_for_device(gw, to_gdk_edge(edge), gdk_event_get_device(event),
                                                0, int(event->touch.x_root),
                                                int(event->touch.y_root), event->touch.time);
    return FALSE;
}

// Positions are written as floating-point numbers (120.0, not 120).
nlohmann::json drag_position(const DragDrop& e) {
    return {{"x", e.x}, {"y", e.y}};
}

void emit_drag_drop(PageEventSink& pages, const std::string& label, const DragDrop& e) {
    // Paths go out with enter and drop, the kinds that carry them. Over sends just the position,
    // and leave has a null payload.
    switch (e.kind) {
        case DragDrop::Kind::Enter:
            pages.emit_to_window(label, kDragEnter,
                                 {{"paths", e.paths}, {"position", drag_position(e)}});
            break;
        case DragDrop::Kind::Over:
            pages.emit_to_window(label, kDragOver, {{"position", drag_position(e)}});
            break;
        case DragDrop::Kind::Drop:
            pages.emit_to_window(label, kDragDrop,
                                 {{"paths", e.paths}, {"position", drag_position(e)}});
            break;
        case DragDrop::Kind::Leave:
            pages.emit_to_window(label, kDragLeave, nullptr);
            break;
    }
}

// --- window events ---

gboolean on_state_fullscreen(GtkWidget*, GdkEventWindowState* event,
                             WindowHost::Signal* s) noexcept {
    // Acts only when the fullscreen bit changed. on_motion reads the stored flag to keep resize
    // cursors away in fullscreen.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        if (WindowRecord* r = s->host->find(s->id))
            r->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
}

// Whether the window really closes is decided later in close_requested, when the posted event is
// handled.
gboolean on_delete(GtkWidget*, GdkEvent*, WindowHost::Signal* s) noexcept {
    s->host->post_event(s->id, CloseRequested{});
    return TRUE;  // GTK never destroys the window itself
}

// GTK's logical pixels become device pixels here: (120, 80) at scale 2 gives (240, 160).
PhysicalPosition scaled_position(int x, int y, int scale) {
    return to_physical(LogicalPosition{double(x), double(y)}, scale);
}

PhysicalSize scaled_size(int w, int h, int scale) {
    return to_physical(LogicalSize{double(w), double(h)}, scale);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, WindowHost::Signal* s) noexcept {
    const int scale = gtk_widget_get_scale_factor(widget);
    int x = event->x, y = event->y;
    // The root origin is the corner of the frame, decorations included, and replaces the client
    // position of the event when the window is realized.
    if (GdkWindow* gw = gtk_widget_get_window(widget))
        gdk_window_get_root_origin(gw, &x, &y);
    // Both events are posted for each configure, even when just the position or just the size
    // changed.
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

// The record outlives the signal: it is erased when the posted event is handled, and its reference
// keeps the GtkWindow object allocated until then.
void on_destroyed(GtkWidget*, WindowHost::Signal* s) noexcept {
    s->host->post_event(s->id, Destroyed{});
}

gboolean on_state_geometry(GtkWidget* widget, GdkEventWindowState* event,
                           WindowHost::Signal* s) noexcept {
    // Other state changes, such as focus or keep-above, move nothing and post nothing.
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
    // Five bytes as set_background_color stores them: a flag that says whether there is a colour,
    // then red, green, blue and alpha. The data is missing until that function has run once.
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
    // SOURCE replaces the pixels together with their alpha. Under OVER, painting with alpha 0
    // would change nothing and older content would show through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_fill(cr);
    // Put back because the same cairo context goes on to draw the content.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return FALSE;
}

// One step per idle turn, so that GTK has applied each before the next.
struct MaximizeSequence {
    // Does not keep the window alive; if it goes away between turns, the next step removes the
    // source.
    GWeak<GtkWindow> window;
    // Empty when the caller wants the window's present resizability kept; step 0 then fills it in.
    std::optional<bool> resizable;
    int step = 0;
};

// Each idle turn does one step: allow resizing, maximize, restore. A fixed window is made
// resizable for this time because the window manager may otherwise decline to maximize it.
gboolean maximize_step(gpointer data) noexcept {
    auto* seq = static_cast<MaximizeSequence*>(data);
    GtkWindow* window = seq->window.get();
    if (!window)
        return G_SOURCE_REMOVE;
    switch (seq->step++) {
        case 0:
            // Has to come before the window is made resizable, since afterwards the original value
            // is lost.
            if (!seq->resizable)
                seq->resizable = gtk_window_get_resizable(window);
            gtk_window_set_resizable(window, TRUE);
            return G_SOURCE_CONTINUE;
        case 1:
            gtk_window_maximize(window);
            return G_SOURCE_CONTINUE;
        default:
            gtk_window_set_resizable(window, *seq->resizable);
            return G_SOURCE_REMOVE;
    }
}

}  // namespace

void maximize_window(GtkWindow* window, std::optional<bool> resizable, int priority) {
    // Ownership passes to the idle source, whose destroy notify deletes the sequence on each way
    // out of maximize_step.
    auto* seq = new MaximizeSequence{GWeak<GtkWindow>(window), resizable};
    g_idle_add_full(priority, &maximize_step, seq,
                    [](gpointer data) { delete static_cast<MaximizeSequence*>(data); });
}

// The event and page sinks in the hooks are used without a check and must be set. The desktop
// theme and last-window hooks are optional and tested before each call.
WindowHost::WindowHost(GtkApplication* application, WindowRequestQueue& requests,
                       WindowHostHooks hooks)
    : application_(application), requests_(requests), hooks_(std::move(hooks)) {}

WindowHost::~WindowHost() = default;

void WindowHost::post_event(WindowId id, WindowEvent event) {
    hooks_.events->post_window_event(id, std::move(event));
}

WindowRecord* WindowHost::find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Returns a copy, so a caller can close windows while it walks the list.
std::vector<WindowId> WindowHost::window_ids() const {
    std::vector<WindowId> ids;
    for (const auto& [id, record] : windows_)
        ids.push_back(id);
    return ids;
}

// A linear search; if two windows share a label, the first in the map's order is found.
WindowRecord* WindowHost::find_by_label(const std::string& label) {
    for (auto& [id, record] : windows_)
        if (record->label == label)
            return record.get();
    return nullptr;
}

// A request for a window that has gone is dropped unrun, so requests may be queued without regard
// to how long the window lives.
void WindowHost::dispatch_request(WindowId id, WindowRequestQueue::Request& request) {
    if (find(id))
        request();
}

// Settles size and position in the attributes ahead of creation, in device pixels of the chosen
// monitor. Leaves them unchanged when there is no display or no matching monitor.
void WindowHost::place(WindowAttributes& a) const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return;
    GdkMonitor* monitor = nullptr;
    if (a.position) {
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n && !monitor; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            const int scale = gdk_monitor_get_scale_factor(m);
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            const PhysicalPosition p = to_physical(*a.position, scale);
            const int gx = g.x * scale, gy = g.y * scale;
            // Each monitor is tested at its own scale, and its far edges are exclusive, so a point
            // on the line between two neighbours belongs to the second.
            if (p.x >= gx && p.x < gx + g.width * scale && p.y >= gy && p.y < gy + g.height * scale)
                monitor = m;
        }
    } else {
        monitor = gdk_display_get_primary_monitor(display);
        // There may be no primary monitor; the first one then stands in.
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor)
        return;
    const int scale = gdk_monitor_get_scale_factor(monitor);

    LogicalSize size{800, 600};
    if (a.inner_size)
        size = std::holds_alternative<LogicalSize>(*a.inner_size)
                   ? std::get<LogicalSize>(*a.inner_size)
                   : to_logical(std::get<PhysicalSize>(*a.inner_size), scale);
    // Limits apply one after the other, so a min above its max settles on the
    // max instead of being undefined.
    auto limit = [&](double v, const std::optional<SizeLimit>& lo,
                     const std::optional<SizeLimit>& hi) {
        // The max is applied last and wins: min 900 with max 700 turns 800 into 900 and then 700.
        if (lo)
            v = std::max(v, limit_to_logical(*lo, scale));
        if (hi)
            v = std::min(v, limit_to_logical(*hi, scale));
        return v;
    };
    size.width = limit(size.width, a.min_width, a.max_width);
    size.height = limit(size.height, a.min_height, a.max_height);
    PhysicalSize physical = to_physical(size, scale);

    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    // The work area comes in logical pixels and is scaled to match the physical size. 64-bit
    // arithmetic keeps the products from overflowing.
    const int64_t wx = int64_t(work.x) * scale, wy = int64_t(work.y) * scale;
    const int64_t ww = int64_t(work.width) * scale, wh = int64_t(work.height) * scale;
    if (a.prevent_overflow) {
        // At scale 2 a 1920 x 1040 work area is 3840 x 2080; a margin of 40 x 80 leaves 3800 x
        // 2000, so a 4000 x 1000 window is cut to 3800 x 1000.
        const int64_t max_w = std::max<int64_t>(0, ww - a.prevent_overflow->width);
        const int64_t max_h = std::max<int64_t>(0, wh - a.prevent_overflow->height);
        if (physical.width > max_w || physical.height > max_h) {
            physical.width = uint32_t(std::min<int64_t>(physical.width, max_w));
            physical.height = uint32_t(std::min<int64_t>(physical.height, max_h));
            a.inner_size = physical;
        }
    }
    if (a.center) {
        // With that area starting at logical y 32, an 800 x 600 window is 1600 x 1200 in device
        // pixels. Its origin becomes 1120 and 64 + 440 = 504, stored as logical (560, 252).
        // Decorations are not counted.
        const int64_t px = wx + (ww - int64_t(physical.width)) / 2;
        const int64_t py = wy + (wh - int64_t(physical.height)) / 2;
        a.position =
            to_logical(PhysicalPosition{round_to_i32(double(px)), round_to_i32(double(py))}, scale);
    }
}

Expected<WindowRecord*> WindowHost::create_window(const std::string& label,
                                                  const WindowAttributes& config,
                                                  const ContentBuilder& content) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Copied because place changes it; the caller's attributes stay as they are.
    WindowAttributes a = config;
    if (a.center || a.prevent_overflow)
        place(a);

    WindowRecord* parent = a.parent ? find_by_label(*a.parent) : nullptr;
    GtkWidget* widget =
        GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, "application", application_,
                                "accept-focus", gboolean(a.focused && a.focusable), "transient-for",
                                parent ? GTK_WINDOW(parent->window.get()) : nullptr, nullptr));
    if (!widget)
        return unexpected(std::string("failed to create window"));
    GtkWindow* window = GTK_WINDOW(widget);
    // The record needs a reference of its own, since GTK gives up the one it holds when the window
    // is destroyed.
    GRef<GtkWindow> ref = retain_ref(window);

    if (is_wayland(gtk_widget_get_display(widget))) {
        GtkWidget* header = gtk_header_bar_new();
        g_object_set(header, "show-close-button", TRUE, "decoration-layout", kDecorationResizable,
                     "title", a.title.c_str(), nullptr);
        GtkWidget* box = gtk_event_box_new();
        gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
        gtk_widget_set_visible(box, TRUE);
        gtk_widget_set_can_focus(box, FALSE);
        gtk_container_add(GTK_CONTAINER(box), header);
        gtk_window_set_titlebar(window, box);
        // Tied to the header object, so the connection ends with it. The title set further down
        // reaches the header bar through the second handler.
        g_signal_connect_object(window, "notify::resizable", G_CALLBACK(on_notify_resizable),
                                header, GConnectFlags(0));
        g_signal_connect_object(window, "notify::title", G_CALLBACK(on_notify_title), header,
                                GConnectFlags(0));
    }

    const WindowId id = gtk_application_window_get_id(GTK_APPLICATION_WINDOW(window));
    auto owned = std::make_unique<WindowRecord>();
    WindowRecord& r = *owned;
    r.id = id;
    r.label = label;
    r.window = ref;
    // Registered before the size hints, signals and queued requests, which find the window through
    // its record or id.
    windows_[id] = std::move(owned);

    const int scale = gtk_widget_get_scale_factor(widget);
    LogicalSize inner{800, 600};
    if (a.inner_size)
        inner = std::holds_alternative<LogicalSize>(*a.inner_size)
                    ? std::get<LogicalSize>(*a.inner_size)
                    : to_logical(std::get<PhysicalSize>(*a.inner_size), scale);
    // The resize overrides this minimal default, so the window opens at the requested size.
    gtk_window_set_default_size(window, 1, 1);
    gtk_window_resize(window, round_to_i32(inner.width), round_to_i32(inner.height));

    // The sequence takes over the resizability, because it needs the window resizable until it has
    // been maximized.
    if (a.maximized)
        maximize_window(window, a.resizable, priority::kMaximizeSequence);
    else
        gtk_window_set_resizable(window, a.resizable);
    gtk_window_set_deletable(window, a.closable);

    apply_size_hints(r, with_size_constraints(
                            {}, {a.min_width, a.min_height, a.max_width, a.max_height}, scale));
    r.maximizable = a.maximizable;
    r.minimizable = a.minimizable;

    if (a.position)
        gtk_window_move(window, round_to_i32(a.position->x), round_to_i32(a.position->y));

    r.transparent_drawing = a.transparent;
    if (a.transparent) {
        // Must happen before the window is realized, as the visual cannot change afterwards.
        // Without an RGBA visual the default one stays.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    r.content_box = GTK_BOX(box);

    gtk_window_set_title(window, a.title.c_str());
    if (a.fullscreen)
        gtk_window_fullscreen(window);
    gtk_widget_set_visible(widget, a.visible);
    gtk_window_set_decorated(window, a.decorations);
    if (a.always_on_bottom)
        gtk_window_set_keep_below(window, TRUE);
    if (a.always_on_top)
        gtk_window_set_keep_above(window, TRUE);
    if (a.visible_on_all_workspaces)
        gtk_window_stick(window);

    if (hooks_.apply_desktop_theme)
        hooks_.apply_desktop_theme(window);

    if (a.visible)
        gtk_widget_show_all(widget);
    else
        gtk_widget_hide(widget);

    // The window was made with accept-focus off in this case, and the handler turns it on at the
    // first draw. A window that is not focusable gets no handler.
    if (a.focusable && !a.focused)
        g_signal_connect(window, "draw", G_CALLBACK(on_first_draw), nullptr);

    // Copies for the queued request, since the attributes end with this function.
    const bool transparent = a.transparent, fullscreen = a.fullscreen;
    requests_.send(
        id, [this, id, transparent, fullscreen] { wire_events(id, transparent, fullscreen); });

    // First values for the record, until configure and state events bring newer ones. The outer
    // origin equals the client position unless the window is already realized.
    gtk_window_get_position(window, &r.x, &r.y);
    r.outer_x = r.x;
    r.outer_y = r.y;
    if (GdkWindow* gw = gtk_widget_get_window(widget))
        gdk_window_get_root_origin(gw, &r.outer_x, &r.outer_y);
    gtk_window_get_size(window, &r.width, &r.height);
    r.outer_width = r.width;
    r.outer_height = r.height;
    r.maximized = gtk_window_is_maximized(window);
    r.minimized = false;
    r.always_on_top = a.always_on_top;
    r.scale_factor = scale;
    // Connected right away and not in wire_events, so the record follows the window from the start
    // and is current when a posted event is handled.
    connect(window, "configure-event", G_CALLBACK(on_record_configure), this, id);
    connect(window, "window-state-event", G_CALLBACK(on_record_window_state), this, id);
    connect(window, "notify::scale-factor", G_CALLBACK(on_record_scale_factor), this, id);

    if (a.icon)
        set_window_icon(window, *a.icon);

    const bool skip = a.skip_taskbar;
    requests_.send(id, [this, id, skip] {
        if (WindowRecord* w = find(id)) {
            gtk_window_set_skip_taskbar_hint(w->window.get(), skip);
            gtk_window_set_skip_pager_hint(w->window.get(), skip);
        }
    });
    const std::optional<Rgba> background = a.background_color;
    requests_.send(id, [this, id, background] {
        // Finds the record again by id, because the window may be closed before the request runs.
        if (WindowRecord* w = find(id)) {
            w->css_provider = adopt_ref(gtk_css_provider_new());
            set_background_color(*w, background);
        }
    });

    if (content) {
        Expected<GtkWidget*> view = content(r);
        if (!view) {
            // The message is composed first, then the record is erased, which frees `r`, and then
            // the widget destroyed. `ref` still holds the window at that point, and no created
            // event is sent.
            std::string reason = "failed to create webview: " + view.error();
            windows_.erase(id);
            gtk_widget_destroy(widget);
            return unexpected(std::move(reason));
        }
        r.webview.set(*view);
        // GTK delivers these events only if the widget's mask asks for them, and the two border
        // handlers below depend on them.
        gtk_widget_add_events(*view,
                              GDK_TOUCH_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK);
        g_signal_connect(*view, "button-press-event", G_CALLBACK(on_webview_button_press), nullptr);
        g_signal_connect(*view, "touch-event", G_CALLBACK(on_webview_touch), nullptr);
    }

    hooks_.pages->emit_to_all(kWindowCreated, {{"label", label}});
    return &r;
}

void WindowHost::wire_events(WindowId id, bool transparent_drawing, bool) {
    // The window may have been closed between queueing and this call; nothing is connected then.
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
    // Handlers connected to "draw" run before the widget's own drawing, so the fill ends up under
    // the children.
    if (transparent_drawing)
        g_signal_connect(widget, "draw", G_CALLBACK(on_transparent_draw), nullptr);
}

// Keeps the colour in two places: as bytes on the widget for on_transparent_draw, and as a CSS
// rule for the window's normal background. No colour clears both.
void WindowHost::set_background_color(WindowRecord& r, const std::optional<Rgba>& color) {
    GtkWidget* widget = GTK_WIDGET(r.window.get());
    auto* stored = static_cast<uint8_t*>(g_malloc(5));
    // The flag tells "no colour" from transparent black. Red at half alpha is stored as 1, 255, 0,
    // 0, 128, and none as five zeros.
    stored[0] = color.has_value();
    stored[1] = color ? color->r : 0;
    stored[2] = color ? color->g : 0;
    stored[3] = color ? color->b : 0;
    stored[4] = color ? color->a : 0;
    // The widget takes ownership and frees the previous bytes when they are replaced.
    g_object_set_data_full(G_OBJECT(widget), kBackgroundColorKey, stored, g_free);

    if (!r.css_provider)
        r.css_provider = adopt_ref(gtk_css_provider_new());
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    // Taken off first, so the old rule stops applying when there is no colour, and the provider is
    // not added twice when there is one.
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(r.css_provider.get()));
    if (!color)
        return;
    // gtk_init has set LC_NUMERIC from the desktop, where the decimal mark
    // may be a comma; CSS needs a point whatever the locale.
    char alpha[G_ASCII_DTOSTR_BUF_SIZE];
    // An alpha of 128 is written as 0.501961, because CSS wants a fraction from 0 to 1.
    g_ascii_formatd(alpha, sizeof alpha, "%g", color->a / 255.0);
    std::string css = "window { background-color: rgba(" + std::to_string(color->r) + "," +
                      std::to_string(color->g) + "," + std::to_string(color->b) + "," + alpha +
                      "); }";
    gtk_css_provider_load_from_data(r.css_provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(r.css_provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Does not erase the record itself: the destroy signal posts Destroyed, and handling that event
// removes it.
void WindowHost::destroy_window(WindowRecord& r) {
    gtk_widget_destroy(GTK_WIDGET(r.window.get()));
}

void WindowHost::close_requested(WindowRecord& r) {
    // The hold-close slot: a page listening for the event holds the close;
    // so could an application handler, and this build installs none.
    bool held = hooks_.pages->has_window_listener(r.label, kCloseRequested);
    // Sent whether or not the close is held. When it is held, the window stays until something
    // else destroys it.
    hooks_.pages->emit_to_window(r.label, kCloseRequested, nullptr);
    if (!held)
        destroy_window(r);
}

// Runs after the signal that caused the event, so the record may hold newer values than the event
// or be gone altogether.
void WindowHost::handle_event(WindowId id, const WindowEvent& event) {
    BRELQ_ASSERT_MAIN_THREAD();
    WindowRecord* r = find(id);
    if (!r)
        return;  // e.g. ThemeChanged for kNoWindow, or a window already gone
    PageEventSink& pages = *hooks_.pages;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Resized>) {
                // Always the latest configure event's size, at the stored scale.
                const PhysicalSize size = scaled_size(r->width, r->height, r->scale_factor);
                pages.emit_to_window(r->label, kResize,
                                     {{"width", size.width}, {"height", size.height}});
            } else if constexpr (std::is_same_v<E, Moved>) {
                pages.emit_to_window(r->label, kMove, {{"x", e.position.x}, {"y", e.position.y}});
            } else if constexpr (std::is_same_v<E, CloseRequested>) {
                close_requested(*r);
            } else if constexpr (std::is_same_v<E, Destroyed>) {
                // Copied because the erase frees the record that holds it. With the record gone
                // first, a search for the label while pages are told no longer finds this window.
                const std::string label = r->label;
                windows_.erase(id);
                pages.emit_to_window(label, kDestroyed, nullptr);
                // Checked after the erase, so it is true exactly when this was the last record,
                // and the pages have had their event before the hook runs.
                if (windows_.empty() && hooks_.on_last_window_destroyed)
                    hooks_.on_last_window_destroyed();
            } else if constexpr (std::is_same_v<E, Focused>) {
                pages.emit_to_window(r->label, e.gained ? kFocus : kBlur, nullptr);
            } else if constexpr (std::is_same_v<E, ThemeChanged>) {
                pages.emit_to_window(r->label, kThemeChanged,
                                     e.theme == Theme::Dark ? "dark" : "light");
            } else if constexpr (std::is_same_v<E, DragDrop>) {
                emit_drag_drop(pages, r->label, e);
            }
        },
        event);
}

}  // namespace brelq::window
