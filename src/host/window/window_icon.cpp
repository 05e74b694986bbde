/*
 * Hands an icon's size and pixels to the base conversion, then lends the resulting pixbuf to GTK,
 * which takes its own reference.
 */
#include "host/window/window_icon.h"

#include "base/rgba_pixbuf.h"

namespace brelq::window {

GRef<GdkPixbuf> pixbuf_from_rgba(const IconView& icon) {
    return brelq::pixbuf_from_rgba(icon.width, icon.height, icon.rgba);
}

void set_window_icon(GtkWindow* window, const IconView& icon) {
    if (GRef<GdkPixbuf> pixbuf = pixbuf_from_rgba(icon))
        gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace brelq::window
