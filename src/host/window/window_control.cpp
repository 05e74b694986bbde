/*
 * Answers queries about one window and carries out commands on it, through GTK and the window's
 * record. Geometry is reported in physical pixels: GDK's logical integers are multiplied by an
 * integer scale factor, and sizes and positions coming in go to device pixels first, then back to
 * logical integers for GTK. Fullscreen, minimized, maximizable, minimizable and always-on-top are
 * read from the record, the other flags from GTK. Closing, destruction and the background color go
 * through the host. The free functions at the end find a window by label or id and wrap it.
 */
#include "host/window/window_control.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include "base/main_thread.h"
#include "base/priorities.h"
#include "host/window/size_hints.h"
#include "host/window/window_functions.h"
#include "host/window/window_host.h"
#include "host/window/window_icon.h"
#include "host/window/window_record.h"

namespace brelq::window {
namespace {

// GDK gives coordinates in logical pixels, so (100, 50) at scale 2 becomes (200, 100).
PhysicalPosition physical(int x, int y, int scale) {
    return to_physical(LogicalPosition{double(x), double(y)}, scale);
}

PhysicalSize physical_size(int width, int height, int scale) {
    return to_physical(LogicalSize{double(width), double(height)}, scale);
}

// The monitor's own scale is applied to its origin as well as its size: a monitor at x = 1920 with
// scale 2 is reported at 3840. The work area gets the same treatment, so it can be compared
// directly with the size and position.
Monitor monitor_of(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    Monitor m;
    // GDK may know no model for a monitor; the name then keeps its default, since a null pointer
    // must not be assigned to a string.
    if (const char* model = gdk_monitor_get_model(monitor))
        m.name = model;
    m.size = physical_size(geometry.width, geometry.height, scale);
    m.position = physical(geometry.x, geometry.y, scale);
    m.work_area = {physical(work.x, work.y, scale), physical_size(work.width, work.height, scale)};
    m.scale_factor = scale;
    return m;
}

// A null monitor becomes an empty optional, which callers report as a successful answer and not as
// an error.
std::optional<Monitor> monitor_value(GdkMonitor* monitor) {
    return monitor ? std::optional<Monitor>(monitor_of(monitor)) : std::nullopt;
}

GtkWidget* widget_of(const WindowRecord& r) {
    return GTK_WIDGET(r.window.get());
}

// The monitor that holds most of the window; none before it is realized.
GdkMonitor* monitor_holding(const WindowRecord& r) {
    GtkWidget* widget = widget_of(r);
    GdkWindow* gw = gtk_widget_get_window(widget);
    return gw ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gw) : nullptr;
}

}  // namespace

WindowControl::WindowControl(WindowHost& host, WindowRecord& record)
    : host_(host), record_(record) {
    // GTK 3 belongs to the main thread. The check is made once, here; the methods do not repeat
    // it.
    BRELQ_ASSERT_MAIN_THREAD();
}

WindowId WindowControl::id() const {
    return record_.id;
}

const std::string& WindowControl::label() const {
    return record_.label;
}

// --- geometry ---

int WindowControl::scale_factor() const {
    return gtk_widget_get_scale_factor(widget_of(record_));
}

// Once the window is realized, this is the origin of its GdkWindow in root coordinates. Before
// that there is no GdkWindow, and the position GTK itself keeps stands in.
PhysicalPosition WindowControl::inner_position() const {
    int x = 0, y = 0;
    if (GdkWindow* gw = gtk_widget_get_window(widget_of(record_)))
        gdk_window_get_origin(gw, &x, &y);
    else
        gtk_window_get_position(record_.window.get(), &x, &y);
    return physical(x, y, scale_factor());
}

PhysicalPosition WindowControl::outer_position() const {
    if (GdkWindow* gw = gtk_widget_get_window(widget_of(record_))) {
        // Frame extents take in the window manager's title bar and borders where GDK knows of
        // them, which is what sets this apart from inner_position().
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        return physical(frame.x, frame.y, scale_factor());
    }
    int x = 0, y = 0;
    gtk_window_get_position(record_.window.get(), &x, &y);
    return physical(x, y, scale_factor());
}

PhysicalSize WindowControl::inner_size() const {
    int width = 0, height = 0;
    gtk_window_get_size(record_.window.get(), &width, &height);
    return physical_size(width, height, scale_factor());
}

PhysicalSize WindowControl::outer_size() const {
    if (GdkWindow* gw = gtk_widget_get_window(widget_of(record_))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        return physical_size(frame.width, frame.height, scale_factor());
    }
    // No GdkWindow yet means no frame to measure, so the outer size falls back to the inner one.
    return inner_size();
}

std::string WindowControl::title() const {
    const char* title = gtk_window_get_title(record_.window.get());
    // GTK returns null when no title was set, and building a std::string from null is undefined
    // behaviour.
    return title ? title : "";
}

// Two kinds of miss are kept apart: no display is an error, while a window that is not yet
// realized succeeds with an empty optional.
Expected<std::optional<Monitor>> WindowControl::current_monitor() const {
    if (!gtk_widget_get_display(widget_of(record_)))
        return unexpected(std::string(kNoMonitor));
    return monitor_value(monitor_holding(record_));
}

Expected<std::optional<Monitor>> WindowControl::primary_monitor() const {
    GdkDisplay* display = gtk_widget_get_display(widget_of(record_));
    if (!display)
        return unexpected(std::string(kNoMonitor));
    // A desktop need not name a primary monitor; GDK then returns null and the answer is an empty
    // optional.
    return monitor_value(gdk_display_get_primary_monitor(display));
}

Expected<std::vector<Monitor>> WindowControl::available_monitors() const {
    GdkDisplay* display = gtk_widget_get_display(widget_of(record_));
    if (!display)
        return unexpected(std::string(kNoMonitor));
    std::vector<Monitor> monitors;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        monitors.push_back(monitor_of(gdk_display_get_monitor(display, i)));
    return monitors;
}

// The point is in physical pixels, as it is compared with rectangles monitor_of() has already
// scaled. Monitors are tried in GDK's order and the first match wins, which matters if scaled
// rectangles overlap.
Expected<std::optional<Monitor>> WindowControl::monitor_at(double x, double y) const {
    GdkDisplay* display = gtk_widget_get_display(widget_of(record_));
    if (!display)
        return unexpected(std::string(kNoMonitor));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        const Monitor m = monitor_of(gdk_display_get_monitor(display, i));
        // Left and top edges count as inside, right and bottom as outside: a monitor 1920 wide at
        // 0 holds 1919.5 but not 1920. The sums are made in double because a signed position plus
        // an unsigned size would wrap: -1920 + 1000 would give 4294966376 instead of -920.
        if (x >= m.position.x && x < double(m.position.x) + m.size.width && y >= m.position.y &&
            y < double(m.position.y) + m.size.height)
            return std::optional<Monitor>(m);
    }
    return std::optional<Monitor>();
}

// --- flags ---

bool WindowControl::is_fullscreen() const {
    // set_fullscreen() does not write this flag itself; it only makes a request, which the window
    // manager answers later.
    return record_.fullscreen;
}
bool WindowControl::is_minimized() const {
    return record_.minimized;
}
bool WindowControl::is_maximized() const {
    return gtk_window_is_maximized(record_.window.get());
}
bool WindowControl::is_focused() const {
    return gtk_window_is_active(record_.window.get());
}
bool WindowControl::is_decorated() const {
    return gtk_window_get_decorated(record_.window.get());
}
bool WindowControl::is_resizable() const {
    return gtk_window_get_resizable(record_.window.get());
}
bool WindowControl::is_maximizable() const {
    return record_.maximizable;
}
bool WindowControl::is_minimizable() const {
    return record_.minimizable;
}
bool WindowControl::is_closable() const {
    return gtk_window_get_deletable(record_.window.get());
}
bool WindowControl::is_visible() const {
    // Tells whether the window is shown, not whether the user can see it: a minimized or covered
    // window still counts as visible.
    return gtk_widget_is_visible(widget_of(record_));
}
bool WindowControl::is_enabled() const {
    return gtk_widget_is_sensitive(widget_of(record_));
}
bool WindowControl::is_always_on_top() const {
    return record_.always_on_top;
}

void WindowControl::set_resizable(bool on) {
    gtk_window_set_resizable(record_.window.get(), on);
}
void WindowControl::set_decorations(bool on) {
    gtk_window_set_decorated(record_.window.get(), on);
}
void WindowControl::set_closable(bool on) {
    gtk_window_set_deletable(record_.window.get(), on);
}
void WindowControl::set_maximizable(bool on) {
    // Stored before the call below, which takes both flags together and reads them from the
    // record; the flag that is not changing would otherwise be lost.
    record_.maximizable = on;
    set_window_functions(record_.window.get(), record_.maximizable, record_.minimizable);
}
void WindowControl::set_minimizable(bool on) {
    record_.minimizable = on;
    set_window_functions(record_.window.get(), record_.maximizable, record_.minimizable);
}
void WindowControl::set_always_on_top(bool on) {
    // GTK 3 has no getter for keep-above, so the record holds what was asked for and
    // is_always_on_top() answers from it, whether or not the window manager complied.
    record_.always_on_top = on;
    gtk_window_set_keep_above(record_.window.get(), on);
}
void WindowControl::set_always_on_bottom(bool on) {
    gtk_window_set_keep_below(record_.window.get(), on);
}
void WindowControl::set_focusable(bool on) {
    gtk_window_set_accept_focus(record_.window.get(), on);
}
void WindowControl::set_skip_taskbar(bool on) {
    gtk_window_set_skip_taskbar_hint(record_.window.get(), on);
    // The pager hint follows the taskbar hint, so a window taken off the taskbar also leaves the
    // workspace switcher.
    gtk_window_set_skip_pager_hint(record_.window.get(), on);
}
void WindowControl::set_enabled(bool on) {
    // Insensitivity reaches the children too, so the whole content stops taking input while
    // staying on screen.
    gtk_widget_set_sensitive(widget_of(record_), on);
}
void WindowControl::set_visible_on_all_workspaces(bool on) {
    on ? gtk_window_stick(record_.window.get()) : gtk_window_unstick(record_.window.get());
}

void WindowControl::set_fullscreen(bool on) {
    GtkWindow* window = record_.window.get();
    if (!on) {
        gtk_window_unfullscreen(window);
        return;
    }
    // Keeps the window on the monitor that holds it. GTK wants an index here, not a GdkMonitor, so
    // the display's list is searched for the same pointer. With no monitor, as before the window
    // is realized, or no match, the plain request at the end leaves the choice to the window
    // manager.
    if (GdkMonitor* monitor = monitor_holding(record_)) {
        GdkDisplay* display = gdk_monitor_get_display(monitor);
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
            if (gdk_display_get_monitor(display, i) == monitor) {
                gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(widget_of(record_)),
                                                 i);
                return;
            }
        }
    }
    gtk_window_fullscreen(window);
}

// --- size and place ---

void WindowControl::set_title(const std::string& title) {
    gtk_window_set_title(record_.window.get(), title.c_str());
}

void WindowControl::set_size(const Size& size) {
    const int scale = scale_factor();
    // Either unit is brought to device pixels first, so both take one path: logical 400 x 300 at
    // scale 2 is 800 x 600 here, and gtk_window_resize() is given logical pixels again.
    const PhysicalSize device = to_physical(size, scale);
    gtk_window_resize(record_.window.get(), device_to_logical_int(device.width, scale),
                      device_to_logical_int(device.height, scale));
}

void WindowControl::set_min_size(const std::optional<Size>& size) {
    // The hints already in force go in with the new limit, because GTK takes geometry hints as one
    // whole set: passing the minimum alone would drop the maximum.
    apply_size_hints(record_, with_size_limit({record_.geometry, record_.geometry_mask},
                                              GDK_HINT_MIN_SIZE, size, scale_factor()));
}

void WindowControl::set_max_size(const std::optional<Size>& size) {
    apply_size_hints(record_, with_size_limit({record_.geometry, record_.geometry_mask},
                                              GDK_HINT_MAX_SIZE, size, scale_factor()));
}

void WindowControl::set_size_constraints(const SizeConstraints& constraints) {
    apply_size_hints(record_, with_size_constraints({record_.geometry, record_.geometry_mask},
                                                    constraints, scale_factor()));
}

void WindowControl::set_position(const Position& position) {
    const int scale = scale_factor();
    const PhysicalPosition device = to_physical(position, scale);
    // Only a request: window managers may adjust it, and Wayland does not let a client place its
    // toplevel windows.
    gtk_window_move(record_.window.get(), device_to_logical_int(device.x, scale),
                    device_to_logical_int(device.y, scale));
}

// Does nothing until the window is realized, since no monitor holds it before then. The outer size
// is used so that the frame counts as part of the window.
void WindowControl::center() {
    GdkMonitor* monitor = monitor_holding(record_);
    if (!monitor)
        return;
    // Two scales are in play: the monitor's turns its work area into device pixels (1920 x 1040 at
    // scale 2 is 3840 x 2080), and the window's own turns the result back for gtk_window_move().
    const int monitor_scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const WorkArea area{physical(work.x, work.y, monitor_scale),
                        physical_size(work.width, work.height, monitor_scale)};
    const PhysicalPosition at = centred_in(area, outer_size());
    const int scale = scale_factor();
    gtk_window_move(record_.window.get(), device_to_logical_int(at.x, scale),
                    device_to_logical_int(at.y, scale));
}

// --- state ---

void WindowControl::maximize() {
    // Goes through maximize_window() with a priority of its own, where unmaximize() calls GTK
    // directly. toggle_maximize() comes through here too, so a change reaches both.
    maximize_window(record_.window.get(), std::nullopt, priority::kMaximizeCommand);
}

void WindowControl::unmaximize() {
    gtk_window_unmaximize(record_.window.get());
}

void WindowControl::toggle_maximize() {
    if (gtk_window_is_maximized(record_.window.get()))
        gtk_window_unmaximize(record_.window.get());
    else
        maximize();
}

void WindowControl::minimize() {
    gtk_window_iconify(record_.window.get());
}

void WindowControl::unminimize() {
    gtk_window_deiconify(record_.window.get());
}

void WindowControl::show() {
    // GTK 3 widgets start hidden, so the children are shown along with the window. hide() acts on
    // the window alone and leaves their flags as they are.
    gtk_widget_show_all(widget_of(record_));
}

void WindowControl::hide() {
    gtk_widget_hide(widget_of(record_));
}

void WindowControl::focus() {
    // Time 0 is GDK_CURRENT_TIME, as no user event is at hand to take a timestamp from. Presenting
    // also shows a hidden window, and the window manager may still refuse the focus.
    gtk_window_present_with_time(record_.window.get(), 0);
}

void WindowControl::request_close() {
    // Only posts the event, so what follows is up to its receiver; destroy() asks nobody and hands
    // the record straight to the host.
    host_.post_event(record_.id, CloseRequested{});
}

void WindowControl::destroy() {
    host_.destroy_window(record_);
}

void WindowControl::set_urgent(bool urgent) {
    gtk_window_set_urgency_hint(record_.window.get(), urgent);
}

void WindowControl::set_icon(const IconView& icon) {
    set_window_icon(record_.window.get(), icon);
}

void WindowControl::set_background_color(const std::optional<Rgba>& color) {
    host_.set_background_color(record_, color);
}

// An unknown label gives an empty optional. Otherwise the control is tied to the record found at
// this moment, not to the label.
std::optional<WindowControl> window_named(WindowHost& host, const std::string& label) {
    WindowRecord* record = host.find_by_label(label);
    return record ? std::optional<WindowControl>(std::in_place, host, *record) : std::nullopt;
}

std::optional<WindowControl> window_with_id(WindowHost& host, WindowId id) {
    WindowRecord* record = host.find(id);
    return record ? std::optional<WindowControl>(std::in_place, host, *record) : std::nullopt;
}

std::vector<std::string> window_labels(WindowHost& host) {
    std::vector<std::string> labels;
    // Each id is looked up again and skipped when it has no record, so the list can be shorter
    // than window_ids(); labels keep the order of the ids.
    for (WindowId id : host.window_ids())
        if (WindowRecord* r = host.find(id))
            labels.push_back(r->label);
    return labels;
}

}  // namespace brelq::window
