#include "host/window/window_icon.h"

#include <cstddef>

namespace brelq::window {

GRef<GdkPixbuf> pixbuf_from_rgba(const IconView& icon) {
    const std::size_t needed = std::size_t(icon.width) * icon.height * 4;
    if (icon.width == 0 || icon.rgba.size() < needed)
        return nullptr;
    // Copied: the pixbuf may outlive the caller's pixels.
    GUnique<GBytes> bytes(g_bytes_new(icon.rgba.data(), needed));
    return adopt_ref(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               int(icon.width), int(icon.height),
                                               int(icon.width) * 4));
}

void set_window_icon(GtkWindow* window, const IconView& icon) {
    if (GRef<GdkPixbuf> pixbuf = pixbuf_from_rgba(icon))
        gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace brelq::window
