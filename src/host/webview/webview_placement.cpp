#include "host/webview/webview_placement.h"

#include "base/gobject_ptr.h"

namespace brelq::webview {
namespace {

constexpr const char* kOwnPlaceKey = "brelq-webview-place";

bool is_own_place(GtkWidget* widget) {
    return GTK_IS_FIXED(widget) && g_object_get_data(G_OBJECT(widget), kOwnPlaceKey);
}

// Puts `widget` where `slot` is in `container` (a box keeps the order).
void pack_at_slot(GtkWidget* widget, GtkWidget* container, GtkWidget* slot) {
    int position = -1;
    if (GTK_IS_BOX(container))
        gtk_container_child_get(GTK_CONTAINER(container), slot, "position", &position, nullptr);
    pack_webview(widget, container);
    if (GTK_IS_BOX(container) && position >= 0)
        gtk_box_reorder_child(GTK_BOX(container), widget, position);
}

// Moves `view` out of its parent into `container`, keeping it alive between.
void transfer(GtkWidget* view, GtkWidget* container) {
    GtkWidget* parent = gtk_widget_get_parent(view);
    const GRef<GtkWidget> keep = GRef<GtkWidget>::retain(view);
    if (parent)
        gtk_container_remove(GTK_CONTAINER(parent), view);
    pack_webview(view, container);
}

// The view's own place, made in its slot when it has none; the view keeps
// the size it has now.
GtkFixed* own_place(GtkWidget* view) {
    GtkWidget* parent = gtk_widget_get_parent(view);
    if (is_own_place(parent))
        return GTK_FIXED(parent);
    GtkAllocation now;
    gtk_widget_get_allocation(view, &now);
    GtkWidget* place = gtk_fixed_new();
    g_object_set_data(G_OBJECT(place), kOwnPlaceKey, GINT_TO_POINTER(1));
    if (parent)
        pack_at_slot(place, parent, view);
    gtk_widget_show(place);
    transfer(view, place);
    // Before the first allocation a view has no size to keep.
    if (now.width > 1 && now.height > 1)
        gtk_widget_set_size_request(view, now.width, now.height);
    return GTK_FIXED(place);
}

// The view's own place goes once the view has left it.
void drop_place_if_empty(GtkWidget* place) {
    if (!is_own_place(place))
        return;
    const GUnique<GList> children(gtk_container_get_children(GTK_CONTAINER(place)));
    if (!children)
        gtk_widget_destroy(place);
}

}  // namespace

void pack_webview(GtkWidget* view, GtkWidget* container) {
    if (GTK_IS_FIXED(container))
        gtk_fixed_put(GTK_FIXED(container), view, 0, 0);
    else if (GTK_IS_BOX(container))
        gtk_box_pack_start(GTK_BOX(container), view, TRUE, TRUE, 0);
    else
        gtk_container_add(GTK_CONTAINER(container), view);
}

void move_webview(GtkWidget* view, GtkWidget* container) {
    GtkWidget* parent = gtk_widget_get_parent(view);
    if (parent == container)
        return;
    // In its new window it fills its slot, as a built one does.
    gtk_widget_set_size_request(view, -1, -1);
    transfer(view, container);
    drop_place_if_empty(parent);
}

void destroy_webview(GtkWidget* view) {
    GtkWidget* parent = gtk_widget_get_parent(view);
    gtk_widget_destroy(view);
    if (parent)
        drop_place_if_empty(parent);
}

void set_webview_size(GtkWidget* view, int width, int height) {
    own_place(view);
    gtk_widget_set_size_request(view, width, height);
}

void set_webview_position(GtkWidget* view, int x, int y) {
    gtk_fixed_move(own_place(view), view, x, y);
}

void set_webview_auto_resize(GtkWidget* view, bool follow_window) {
    GtkWidget* parent = gtk_widget_get_parent(view);
    if (!follow_window) {
        own_place(view);
        return;
    }
    if (!is_own_place(parent))
        return;
    GtkWidget* slot_container = gtk_widget_get_parent(parent);
    gtk_widget_set_size_request(view, -1, -1);
    if (slot_container) {
        const GRef<GtkWidget> keep = GRef<GtkWidget>::retain(view);
        gtk_container_remove(GTK_CONTAINER(parent), view);
        pack_at_slot(view, slot_container, parent);
    }
    drop_place_if_empty(parent);
}

WidgetBounds webview_bounds(GtkWidget* view) {
    WidgetBounds bounds;
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    bounds.width = allocation.width;
    bounds.height = allocation.height;
    if (GtkWidget* top = gtk_widget_get_toplevel(view); top && top != view)
        gtk_widget_translate_coordinates(view, top, 0, 0, &bounds.x, &bounds.y);
    return bounds;
}

}  // namespace brelq::webview
