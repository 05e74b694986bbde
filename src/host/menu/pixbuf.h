// Item icons and the About logo as GdkPixbufs. Main thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>

#include "base/gobject_ptr.h"
#include "host/menu/menu_values.h"

namespace brelq::menu {

// The pixbuf of RGBA pixels, scaled to `size` x `size` (bilinear) when one is
// given; none when the pixels do not fill the image.
GRef<GdkPixbuf> pixbuf_of(const IconPixels& pixels, std::optional<int> size);

}  // namespace brelq::menu
