// Building a window from its attributes: where it goes, its GTK window with
// its size, limits, flags and icon, the content box and the content, and the
// signals that keep its record current.
#include <gdk/gdk.h>

#include <algorithm>

#include "base/main_thread.h"
#include "base/priorities.h"
#include "host/window/size_hints.h"
#include "host/window/window_host_internal.h"
#include "host/window/window_icon.h"

namespace brelq::window {

using host_detail::is_wayland;

namespace {

// Buttons named before the colon go to the left of the header bar, those after it to the right. A
// window of fixed size is offered no maximize button.
constexpr const char* kDecorationResizable = "menu:minimize,maximize,close";
constexpr const char* kDecorationFixed = "menu:minimize,close";

// Runs once, for a focusable window created unfocused: it starts with accept-focus off so that
// appearing does not take the focus, and its first draw turns that on. The disconnect matches both
// function and data, so the null here must equal the null given when connecting. FALSE lets the
// drawing go on.
gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer) noexcept {
    gtk_window_set_accept_focus(GTK_WINDOW(widget), TRUE);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_first_draw),
                                         nullptr);
    return FALSE;
}

void on_notify_resizable(GObject* window, GParamSpec*, gpointer header_bar) noexcept {
    gtk_header_bar_set_decoration_layout(
        GTK_HEADER_BAR(header_bar),
        gtk_window_get_resizable(GTK_WINDOW(window)) ? kDecorationResizable : kDecorationFixed);
}

// The header bar sits inside an event box, where GTK does not keep its title
// in step with the window's: every title change is passed on here.
void on_notify_title(GObject* window, GParamSpec*, gpointer header_bar) noexcept {
    // GTK gives null for a window whose title was never set; the header bar then shows an empty
    // one.
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    gtk_header_bar_set_title(GTK_HEADER_BAR(header_bar), title ? title : "");
}

// Under Wayland the window draws its own title bar: a header bar in an event
// box, following the window's title and resizability.
void add_header_bar(GtkWindow* window, const std::string& title) {
    GtkWidget* header = gtk_header_bar_new();
    g_object_set(header, "show-close-button", TRUE, "decoration-layout", kDecorationResizable,
                 "title", title.c_str(), nullptr);
    GtkWidget* box = gtk_event_box_new();
    // Places the box's input window above the header bar's, so the box is first to get pointer
    // events.
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_visible(box, TRUE);
    gtk_widget_set_can_focus(box, FALSE);
    gtk_container_add(GTK_CONTAINER(box), header);
    // GTK expects a custom title bar before the window is realized, so create_window adds it ahead
    // of the calls that show the window.
    gtk_window_set_titlebar(window, box);
    // Connecting through the header object ends the connection when the header is finalized, so
    // the handler is not left with a dangling header pointer.
    g_signal_connect_object(window, "notify::resizable", G_CALLBACK(on_notify_resizable), header,
                            GConnectFlags(0));
    g_signal_connect_object(window, "notify::title", G_CALLBACK(on_notify_title), header,
                            GConnectFlags(0));
}

// The inner size (800 x 600 logical when none is given), then maximized or
// given its resizability, and whether it may be closed.
void apply_size(GtkWindow* window, const WindowAttributes& a, int scale) {
    LogicalSize inner{800, 600};
    if (a.inner_size)
        inner = std::holds_alternative<LogicalSize>(*a.inner_size)
                    ? std::get<LogicalSize>(*a.inner_size)
                    : to_logical(std::get<PhysicalSize>(*a.inner_size), scale);
    // The default size is a mere 1 x 1 because the resize after it takes precedence, even while
    // the window is hidden. A physical 1600 x 1200 at scale 2 arrives here as 800 x 600, since GTK
    // counts in logical pixels.
    gtk_window_set_default_size(window, 1, 1);
    gtk_window_resize(window, round_to_i32(inner.width), round_to_i32(inner.height));

    // A maximized window leaves its resizability to the sequence, which needs the window resizable
    // while it maximizes. Setting it to fixed here as well would get in the way of that.
    if (a.maximized)
        maximize_window(window, a.resizable, priority::kMaximizeSequence);
    else
        gtk_window_set_resizable(window, a.resizable);
    gtk_window_set_deletable(window, a.closable);
}

// An RGBA visual and app painting for a transparent window.
void make_transparent(GtkWidget* widget) {
    // Without an RGBA visual the window keeps the one it has. The visual has to be chosen before
    // the window is realized, so this must come before apply_flags, which may show it.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
        gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
}

// The title and the window manager flags.
void apply_flags(GtkWindow* window, const WindowAttributes& a) {
    gtk_window_set_title(window, a.title.c_str());
    if (a.fullscreen)
        gtk_window_fullscreen(window);
    // Shows the window alone, not its children; create_window shows those afterwards. Fullscreen
    // may be asked for earlier, since GTK remembers it until the window appears.
    gtk_widget_set_visible(GTK_WIDGET(window), a.visible);
    gtk_window_set_decorated(window, a.decorations);
    if (a.always_on_bottom)
        gtk_window_set_keep_below(window, TRUE);
    // With both flags set, keep-above is the last request made.
    if (a.always_on_top)
        gtk_window_set_keep_above(window, TRUE);
    if (a.visible_on_all_workspaces)
        gtk_window_stick(window);
}

// The record's geometry and state as the new window has them.
void record_initial_state(WindowRecord& r, const WindowAttributes& a, int scale) {
    // These values stand until the first configure or state event replaces them. Geometry is in
    // GTK's logical pixels, and the scale is kept beside it for conversion.
    GtkWindow* window = r.window.get();
    gtk_window_get_position(window, &r.x, &r.y);
    r.outer_x = r.x;
    r.outer_y = r.y;
    // A window not yet realized has no GdkWindow, and its outer origin then stays equal to the
    // client position read above.
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_get_root_origin(gw, &r.outer_x, &r.outer_y);
    gtk_window_get_size(window, &r.width, &r.height);
    r.outer_width = r.width;
    r.outer_height = r.height;
    r.maximized = gtk_window_is_maximized(window);
    r.minimized = false;
    // Taken from the request and not from GTK, because the window manager has not answered yet.
    r.always_on_top = a.always_on_top;
    r.scale_factor = scale;
}

// One step per idle turn, so that GTK has applied each before the next.
struct MaximizeSequence {
    // Weak, because the window can be destroyed between two idle turns; the sequence then ends at
    // its next step.
    GWeak<GtkWindow> window;
    std::optional<bool> resizable;
    int step = 0;
};

// Takes three turns: make the window resizable, maximize it, then give it its final resizability.
// A window manager may refuse to maximize a window of fixed size, hence the detour.
gboolean maximize_step(gpointer data) noexcept {
    auto* seq = static_cast<MaximizeSequence*>(data);
    GtkWindow* window = seq->window.get();
    if (!window)
        return G_SOURCE_REMOVE;
    switch (seq->step++) {
        case 0:
            // Must be read before the next line turns it on, or a fixed window would end up
            // resizable.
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
    // The idle source owns the sequence: its destroy notify frees it when the source is removed,
    // whether the steps ran out or the window vanished.
    auto* seq = new MaximizeSequence{GWeak<GtkWindow>(window), resizable};
    g_idle_add_full(priority, &maximize_step, seq,
                    [](gpointer data) { delete static_cast<MaximizeSequence*>(data); });
}

// Rewrites the size and position in the attributes before any window exists. If no display or
// monitor is found, or the given position lies on no monitor, the attributes stay as they were and
// nothing is centred.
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
            // The right and bottom edges are exclusive: a monitor at 0, 1920 wide at scale 2,
            // holds device x from 0 to 3839, and 3840 belongs to a neighbour. The position is
            // converted at each monitor's own scale before comparing.
            if (p.x >= gx && p.x < gx + g.width * scale && p.y >= gy && p.y < gy + g.height * scale)
                monitor = m;
        }
    } else {
        monitor = gdk_display_get_primary_monitor(display);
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
        // With min 500 and max 400, a width of 300 rises to 500 and then drops to 400.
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
    const int64_t wx = int64_t(work.x) * scale, wy = int64_t(work.y) * scale;
    const int64_t ww = int64_t(work.width) * scale, wh = int64_t(work.height) * scale;
    if (a.prevent_overflow) {
        // The given amount is a margin taken off the work area. A 1920 x 1040 area with a margin
        // of 20 x 40 allows 1900 x 1000, so a 2000 x 600 window becomes 1900 x 600. A margin
        // larger than the area allows 0, not a negative size.
        const int64_t max_w = std::max<int64_t>(0, ww - a.prevent_overflow->width);
        const int64_t max_h = std::max<int64_t>(0, wh - a.prevent_overflow->height);
        if (physical.width > max_w || physical.height > max_h) {
            physical.width = uint32_t(std::min<int64_t>(physical.width, max_w));
            physical.height = uint32_t(std::min<int64_t>(physical.height, max_h));
            // Written back only when something was cut, and then as a physical size, which
            // apply_size converts again.
            a.inner_size = physical;
        }
    }
    // Replaces a given position, which up to here has served to pick the monitor. A window larger
    // than the work area gets an origin before the area's: 1200 in 1000 starts at -100.
    if (a.center) {
        const int64_t px = wx + (ww - int64_t(physical.width)) / 2;
        const int64_t py = wy + (wh - int64_t(physical.height)) / 2;
        a.position =
            to_logical(PhysicalPosition{round_to_i32(double(px)), round_to_i32(double(py))}, scale);
    }
}

// A parent label that names no window gives a window without a parent. GTK holds its own reference
// to a toplevel, so the returned one is taken in addition.
GRef<GtkWindow> WindowHost::new_window(const WindowAttributes& a) {
    WindowRecord* parent = a.parent ? find_by_label(*a.parent) : nullptr;
    GtkWidget* widget =
        GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, "application", application_,
                                "accept-focus", gboolean(a.focused && a.focusable), "transient-for",
                                parent ? GTK_WINDOW(parent->window.get()) : nullptr, nullptr));
    if (!widget)
        return {};
    return retain_ref(GTK_WINDOW(widget));
}

// The record is allocated separately from the map's entry, so the returned reference holds until
// the entry is erased. The id comes from the application, which new_window sets at construction.
WindowRecord& WindowHost::add_record(const std::string& label, GRef<GtkWindow> ref) {
    GtkWindow* window = ref.get();
    const WindowId id = gtk_application_window_get_id(GTK_APPLICATION_WINDOW(window));
    auto owned = std::make_unique<WindowRecord>();
    WindowRecord& r = *owned;
    r.id = id;
    r.label = label;
    r.window = std::move(ref);
    windows_[id] = std::move(owned);
    return r;
}

// The request captures copies and the id, not the attributes or the record, which may both be gone
// when it runs.
void WindowHost::queue_event_wiring(WindowId id, const WindowAttributes& a) {
    const bool transparent = a.transparent, fullscreen = a.fullscreen;
    requests_.send(
        id, [this, id, transparent, fullscreen] { wire_events(id, transparent, fullscreen); });
}

void WindowHost::queue_late_settings(WindowId id, const WindowAttributes& a) {
    const bool skip = a.skip_taskbar;
    requests_.send(id, [this, id, skip] {
        // Looked up again when the request runs, since the window may have been closed in the
        // meantime.
        if (WindowRecord* w = find(id)) {
            gtk_window_set_skip_taskbar_hint(w->window.get(), skip);
            gtk_window_set_skip_pager_hint(w->window.get(), skip);
        }
    });
    const std::optional<Rgba> background = a.background_color;
    requests_.send(id, [this, id, background] {
        if (WindowRecord* w = find(id)) {
            w->css_provider = adopt_ref(gtk_css_provider_new());
            set_background_color(*w, background);
        }
    });
}

Status<> WindowHost::add_content(WindowRecord& r, const ContentBuilder& content) {
    Expected<GtkWidget*> view = content(r);
    if (!view) {
        // Everything needed from the record is copied out before the erase frees it. Erasing comes
        // before destroying, so handlers that look the window up by id while it is torn down find
        // no record. GTK's own reference keeps the widget valid in between.
        std::string reason = "failed to create webview: " + view.error();
        GtkWidget* widget = GTK_WIDGET(r.window.get());
        const WindowId id = r.id;
        windows_.erase(id);
        gtk_widget_destroy(widget);
        return unexpected(std::move(reason));
    }
    r.webview.set(*view);
    host_detail::connect_webview_resize(*view);
    return ok();
}

Expected<WindowRecord*> WindowHost::create_window(const std::string& label,
                                                  const WindowAttributes& config,
                                                  const ContentBuilder& content) {
    BRELQ_ASSERT_MAIN_THREAD();
    // A working copy, since place writes the computed size and position into it.
    WindowAttributes a = config;
    if (a.center || a.prevent_overflow)
        place(a);

    GRef<GtkWindow> ref = new_window(a);
    if (!ref)
        return unexpected(std::string("failed to create window"));
    GtkWindow* window = ref.get();
    GtkWidget* widget = GTK_WIDGET(window);
    if (is_wayland(gtk_widget_get_display(widget)))
        add_header_bar(window, a.title);

    WindowRecord& r = add_record(label, std::move(ref));
    const WindowId id = r.id;
    const int scale = gtk_widget_get_scale_factor(widget);
    apply_size(window, a, scale);

    // Starts from empty constraints, so just the four limits of the attributes apply.
    apply_size_hints(r, with_size_constraints(
                            {}, {a.min_width, a.min_height, a.max_width, a.max_height}, scale));
    r.maximizable = a.maximizable;
    r.minimizable = a.minimizable;

    if (a.position)
        gtk_window_move(window, round_to_i32(a.position->x), round_to_i32(a.position->y));

    r.transparent_drawing = a.transparent;
    if (a.transparent)
        make_transparent(widget);

    // A GtkWindow holds a single child, so the content goes into this box.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    r.content_box = GTK_BOX(box);

    apply_flags(window, a);
    if (hooks_.apply_desktop_theme)
        hooks_.apply_desktop_theme(window);
    // Reaches the children too, which apply_flags left hidden.
    if (a.visible)
        gtk_widget_show_all(widget);
    else
        gtk_widget_hide(widget);
    // A focusable window that should start unfocused gets its focus back at the first draw. One
    // that is not focusable is left with accept-focus off.
    if (a.focusable && !a.focused)
        g_signal_connect(window, "draw", G_CALLBACK(on_first_draw), nullptr);

    queue_event_wiring(id, a);
    record_initial_state(r, a, scale);
    host_detail::connect_record_keeping(window, this, id);
    if (a.icon)
        set_window_icon(window, *a.icon);
    queue_late_settings(id, a);

    // A failure leaves before the created event below, so pages never hear of a window that was
    // taken down again.
    if (content)
        if (Status<> added = add_content(r, content); !added)
            return unexpected(std::move(added).error());

    hooks_.pages->emit_to_all(kWindowCreated, {{"label", label}});
    return &r;
}

}  // namespace brelq::window
