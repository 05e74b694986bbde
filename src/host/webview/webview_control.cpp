/*
 * Reads and changes one web view through a borrowed pointer, converting between the device pixels
 * callers see and the whole logical pixels its widget is placed in. Reads scale the widget's
 * bounds up; writes bring either unit to device pixels and then back to logical ones. The other
 * calls pass straight to GTK or WebKit.
 */
#include "host/webview/webview_control.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "host/webview/webview_builder.h"
#include "host/webview/webview_placement.h"

namespace brelq::webview {

WebviewControl::WebviewControl(WebKitWebView* view) : view_(view) {
    BRELQ_ASSERT_MAIN_THREAD();
}

int WebviewControl::scale_factor() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(view_));
}

PhysicalPosition WebviewControl::position() const {
    const WidgetBounds b = webview_bounds(GTK_WIDGET(view_));
    return to_physical(LogicalPosition{double(b.x), double(b.y)}, scale_factor());
}

PhysicalSize WebviewControl::size() const {
    const WidgetBounds b = webview_bounds(GTK_WIDGET(view_));
    return to_physical(LogicalSize{double(b.width), double(b.height)}, scale_factor());
}

void WebviewControl::set_size(const Size& size) {
    // Read once so that both conversions use the same scale. At scale 2 a logical width of 300
    // becomes 600 device pixels and then 300 again, while a physical width of 600 also ends as
    // 300.
    const int scale = scale_factor();
    const PhysicalSize device = to_physical(size, scale);
    set_webview_size(GTK_WIDGET(view_), device_to_logical_int(device.width, scale),
                     device_to_logical_int(device.height, scale));
}

void WebviewControl::set_position(const Position& position) {
    const int scale = scale_factor();
    const PhysicalPosition device = to_physical(position, scale);
    set_webview_position(GTK_WIDGET(view_), device_to_logical_int(device.x, scale),
                         device_to_logical_int(device.y, scale));
}

void WebviewControl::set_auto_resize(bool follow_window) {
    set_webview_auto_resize(GTK_WIDGET(view_), follow_window);
}

void WebviewControl::set_zoom(double factor) {
    webkit_web_view_set_zoom_level(view_, factor);
}

void WebviewControl::set_background_color(const std::optional<Rgba>& color) {
    // The qualifier selects the free function; the bare name would find this member instead.
    webview::set_background_color(view_, color ? GdkRGBA{color->r / 255.0, color->g / 255.0,
                                                         color->b / 255.0, color->a / 255.0}
                                               : GdkRGBA{1, 1, 1, 1});
}

void WebviewControl::show() {
    gtk_widget_show(GTK_WIDGET(view_));
}

void WebviewControl::hide() {
    gtk_widget_hide(GTK_WIDGET(view_));
}

void WebviewControl::focus() {
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// The manager writes the removal through to disk (the cookie file included).
void WebviewControl::clear_browsing_data() {
    // The data belongs to the context, so other views sharing it lose theirs as well.
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view_));
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                      nullptr);
}

void WebviewControl::run_print_dialog() {
    // This reference keeps the operation alive while the dialog's nested main loop runs.
    GRef<WebKitPrintOperation> operation = adopt_ref(webkit_print_operation_new(view_));
    webkit_print_operation_run_dialog(operation.get(), nullptr);
}

}  // namespace brelq::webview
