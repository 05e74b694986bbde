// RGBA pixels as a native icon: the one place where an image becomes a
// GdkPixbuf for a window, both at creation and when a page sets the icon.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "base/gobject_ptr.h"
#include "host/window/window_attributes.h"

namespace brelq::window {

// A pixbuf of a copy of the pixels (transfer full), or none when the image
// has no columns or fewer than width x height x 4 bytes.
GRef<GdkPixbuf> pixbuf_from_rgba(const IconView& icon);

// Gives `window` the icon; an image pixbuf_from_rgba refuses changes nothing.
void set_window_icon(GtkWindow* window, const IconView& icon);

}  // namespace brelq::window
