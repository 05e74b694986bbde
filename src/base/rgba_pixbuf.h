// RGBA pixels as a GdkPixbuf: the one place where an image of the shell
// (a window icon, a menu item's icon, the About logo) becomes the native
// picture GTK draws.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>

#include "base/gobject_ptr.h"

namespace brelq {

// A pixbuf of a copy of the pixels (the pixbuf may outlive them), rows of
// width x 4 bytes; none when the image has no rows or columns or fewer than
// width x height x 4 bytes.
GRef<GdkPixbuf> pixbuf_from_rgba(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba);

}  // namespace brelq
