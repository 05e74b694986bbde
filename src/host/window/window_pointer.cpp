// The pointer requests of WindowControl: cursor, grab, warp, input shape and
// the drags a page starts.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cairo.h>

#include "base/gobject_ptr.h"
#include "host/window/window_control.h"
#include "host/window/window_host_internal.h"
#include "host/window/window_record.h"

namespace brelq::window {
namespace {

GtkWidget* widget_of(const WindowRecord& r) {
    return GTK_WIDGET(r.window.get());
}

// Null when the widget has no display or the display has no default seat, so callers check before
// using it. The device belongs to GDK and is not released here.
GdkDevice* pointer_of(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The drags start where the pointer is now.
void start_drag(WindowRecord& r, std::optional<ResizeEdge> resize) {
    GdkDevice* pointer = pointer_of(widget_of(r));
    if (!pointer)
        return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 is passed as the one held, x and y are root coordinates, and time 0 is
    // GDK_CURRENT_TIME, as no triggering event is at hand.
    if (resize)
        gtk_window_begin_resize_drag(r.window.get(), host_detail::to_gdk_edge(*resize), 1, x, y, 0);
    else
        gtk_window_begin_move_drag(r.window.get(), 1, x, y, 0);
}

}  // namespace

Expected<PointerPosition> WindowControl::cursor_position() const {
    GdkDevice* pointer = pointer_of(widget_of(record_));
    if (!pointer)
        return unexpected(std::string(kNoCursorPosition));
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    const int scale = scale_factor();
    // GDK reports logical pixels and the result is in device pixels: at scale 2, a pointer at
    // 100.5 gives 201.
    return PointerPosition{x * scale, y * scale};
}

// The record's cursor, or a blank one while the pointer is hidden.
void WindowControl::apply_cursor() {
    GdkWindow* gw = gtk_widget_get_window(widget_of(record_));
    // An unrealized window has no GdkWindow. The record still holds the choice, so a later call
    // can apply it.
    if (!gw)
        return;
    GRef<GdkCursor> blank;
    if (record_.cursor_hidden)
        blank = adopt_ref(gdk_cursor_new_for_display(gtk_widget_get_display(widget_of(record_)),
                                                     GDK_BLANK_CURSOR));
    // A null cursor makes the window use its parent's. GDK takes its own reference, so the blank
    // one may be dropped on return.
    gdk_window_set_cursor(gw, record_.cursor_hidden ? blank.get() : record_.cursor.get());
}

// The name is copied because a string_view need not end in a null byte. While the pointer is
// hidden the new cursor is only stored, and it appears once the pointer is shown again.
void WindowControl::set_cursor_icon(std::string_view css_name) {
    record_.cursor = adopt_ref(gdk_cursor_new_from_name(gtk_widget_get_display(widget_of(record_)),
                                                        std::string(css_name).c_str()));
    apply_cursor();
}

void WindowControl::set_cursor_visible(bool visible) {
    record_.cursor_hidden = !visible;
    apply_cursor();
}

void WindowControl::set_cursor_grab(bool grab) {
    GtkWidget* widget = widget_of(record_);
    GdkWindow* gw = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (!gw || !seat)
        return;
    // TRUE is owner_events: this application's windows still receive their pointer events normally
    // during the grab.
    if (grab)
        gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr,
                      nullptr);
    else
        gdk_seat_ungrab(seat);
}

void WindowControl::set_cursor_position(const Position& position) {
    GtkWidget* widget = widget_of(record_);
    GdkWindow* gw = gtk_widget_get_window(widget);
    GdkDevice* pointer = pointer_of(widget);
    if (!gw || !pointer)
        return;
    const int scale = scale_factor();
    // The position is relative to the window, but the warp needs logical root coordinates, so the
    // origin is added after converting back. With scale 2, origin x 100 and 50 device pixels
    // inside, the pointer lands at 100 + 25 = 125.
    const PhysicalPosition inside = to_physical(position, scale);
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    gdk_device_warp(pointer, gtk_widget_get_screen(widget),
                    x + device_to_logical_int(inside.x, scale),
                    y + device_to_logical_int(inside.y, scale));
}

void WindowControl::set_ignore_cursor_events(bool ignore) {
    GtkWidget* widget = widget_of(record_);
    if (!ignore) {
        // A null region removes the input shape, so the whole window takes pointer input again.
        gtk_widget_input_shape_combine_region(widget, nullptr);
        return;
    }
    GdkWindow* gw = gtk_widget_get_window(widget);
    if (!gw)
        return;
    // An empty shape would be taken as no shape; one pixel is the least
    // that still lets everything else through.
    const cairo_rectangle_int_t pixel{0, 0, 1, 1};
    Owned<cairo_region_t, cairo_region_destroy> region(cairo_region_create_rectangle(&pixel));
    gdk_window_input_shape_combine_region(gw, region.get(), 0, 0);
}

void WindowControl::start_move_drag() {
    start_drag(record_, std::nullopt);
}

void WindowControl::start_resize_drag(ResizeEdge edge) {
    start_drag(record_, edge);
}

}  // namespace brelq::window
