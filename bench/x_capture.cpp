/*
 * Reads pixels from an X screen through Xlib and compares, recolours and saves them. An XScreen is
 * opened first; the rectangle from largest_window() can be passed to capture(), where read_image()
 * turns the server's layout into plain 0xRRGGBB values. compare(), single_colour(), diff_image()
 * and write_png() work on those values alone and need no connection. watch_damage() has to succeed
 * before take_damage() can report drawing.
 */
#include "x_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/gobject_ptr.h"

// Xlib names its int result type Status, as base/expected.h names its own.
#undef Status

namespace brelq::bench {

namespace {

int channel(uint32_t pixel, int shift) {
    // Returned signed, so that the difference of two channels can go below zero before std::abs.
    return int((pixel >> shift) & 0xff);
}

int max_channel_difference(uint32_t a, uint32_t b) {
    int worst = 0;
    // The channels are compared one by one, not summed: 0x102030 against 0x10a031 differs by 1,
    // 128 and 0, which gives 128.
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(channel(a, shift) - channel(b, shift)));
    return worst;
}

// The usual 24-bit TrueColor image of Xvfb (32 bits per pixel, red in the
// high byte) is copied as it is; any other layout goes through XGetPixel.
void read_image(XImage* image, Capture& out) {
    // The masks and LSBFirst together mean that a pixel's four bytes, read as a uint32_t on a
    // little-endian host, already have the 0xRRGGBB order.
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                        image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                        image->byte_order == LSBFirst;
    for (int y = 0; y < out.height; ++y) {
        uint32_t* row = out.pixels.data() + size_t(y) * out.width;
        if (direct) {
            // Rows are copied one at a time because the image's rows are bytes_per_line apart,
            // which may be more than width * 4.
            std::memcpy(row, image->data + size_t(y) * image->bytes_per_line,
                        size_t(out.width) * 4);
            // The fourth byte carries no colour and its content is not defined; left in, it would
            // make equal colours compare as different.
            for (int x = 0; x < out.width; ++x)
                row[x] &= 0xffffff;
        } else {
            for (int x = 0; x < out.width; ++x)
                row[x] = uint32_t(XGetPixel(image, x, y)) & 0xffffff;
        }
    }
}

}  // namespace

PixelDiff compare(const Capture& a, const Capture& b) {
    PixelDiff diff;
    // Nothing is counted when the sizes differ, so fraction() is 0 here as it is for equal images;
    // callers must look at size_mismatch first.
    if (a.width != b.width || a.height != b.height) {
        diff.size_mismatch = true;
        return diff;
    }
    diff.total = long(a.width) * a.height;
    // The bounds start inside out, so the first differing pixel sets all four of them.
    int left = a.width, top = a.height, right = -1, bottom = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t i = size_t(y) * a.width + x;
            if (a.pixels[i] == b.pixels[i])
                continue;
            ++diff.differing;
            diff.max_channel =
                std::max(diff.max_channel, max_channel_difference(a.pixels[i], b.pixels[i]));
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    // Both ends belong to the box, hence the + 1: differences at (3, 5) and (7, 6) give x 3, y 5,
    // width 5, height 2. Without a difference the box stays unset.
    if (diff.differing)
        diff.box = Rect{left, top, right - left + 1, bottom - top + 1};
    return diff;
}

bool single_colour(const Capture& capture) {
    // front() needs at least one pixel; an empty capture counts as having one colour.
    if (capture.pixels.empty())
        return true;
    const uint32_t first = capture.pixels.front();
    return std::all_of(capture.pixels.begin(), capture.pixels.end(),
                       [first](uint32_t p) { return p == first; });
}

Capture diff_image(const Capture& a, const Capture& b) {
    Capture out = a;
    // With different sizes an index would not mean the same place in both images, so `b` is not
    // read and the result is `a` in grey with no red.
    const bool same_size = a.width == b.width && a.height == b.height;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint32_t p = a.pixels[i];
        if (same_size && p != b.pixels[i]) {
            out.pixels[i] = 0xff0000;
            continue;
        }
        // Grey at a third of the brightness's range above the middle, so the
        // red stands out and the page is still recognisable.
        const int grey = (channel(p, 16) + channel(p, 8) + channel(p, 0)) / 3;
        // The result lies between 160 for black and 245 for white (160 + 255 / 3).
        const uint32_t g = uint32_t(160 + grey / 3);
        out.pixels[i] = g << 16 | g << 8 | g;
    }
    return out;
}

Status<> write_png(const Capture& capture, const std::string& path) {
    std::vector<guchar> rgb(size_t(capture.width) * capture.height * 3);
    for (size_t i = 0; i < capture.pixels.size(); ++i) {
        rgb[i * 3] = guchar(capture.pixels[i] >> 16);
        rgb[i * 3 + 1] = guchar(capture.pixels[i] >> 8);
        rgb[i * 3 + 2] = guchar(capture.pixels[i]);
    }
    // The pixbuf borrows the bytes of `rgb` and frees nothing (no destroy function is given), so
    // `rgb` must outlive it. The rows are packed, hence a row stride of width * 3.
    GRef<GdkPixbuf> pixbuf =
        adopt_ref(gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, capture.width,
                                           capture.height, capture.width * 3, nullptr, nullptr));
    GUnique<GError> error;
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", out(error), nullptr))
        return unexpected("cannot write " + path + ": " + error->message);
    return ok();
}

struct XScreen::Impl {
    Display* display = nullptr;
    Window root = 0;
    Damage damage = 0;
    int damage_event_base = 0;
};

XScreen::XScreen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XScreen::~XScreen() {
    // The damage object needs the connection, so it goes first. The display is not tested for null
    // because open() builds an XScreen only after connecting.
    if (impl_->damage)
        XDamageDestroy(impl_->display, impl_->damage);
    XCloseDisplay(impl_->display);
}

bool XScreen::watch_damage() {
    int error_base = 0;
    // A repeated call keeps the existing damage object. The query also fills in the event base by
    // which take_damage() recognises its events.
    if (!impl_->damage &&
        XDamageQueryExtension(impl_->display, &impl_->damage_event_base, &error_base))
        impl_->damage = XDamageCreate(impl_->display, impl_->root, XDamageReportNonEmpty);
    // Waits until the server has handled the creation, so that drawing after this call is covered.
    XSync(impl_->display, False);
    return impl_->damage != 0;
}

bool XScreen::take_damage() {
    bool damaged = false;
    // Empties the whole queue, dropping events of other types, so that one call answers for
    // everything received so far.
    while (XPending(impl_->display) > 0) {
        XEvent event;
        XNextEvent(impl_->display, &event);
        damaged = damaged || event.type == impl_->damage_event_base + XDamageNotify;
    }
    // Reported again only once the region is emptied.
    if (damaged)
        XDamageSubtract(impl_->display, impl_->damage, None, None);
    return damaged;
}

Expected<std::unique_ptr<XScreen>> XScreen::open(const std::string& display) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(display.c_str());
    if (!impl->display)
        return unexpected("cannot open display " + display);
    impl->root = DefaultRootWindow(impl->display);
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<XScreen>(new XScreen(std::move(impl)));
}

Expected<Rect> XScreen::largest_window() {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(impl_->display, impl_->root, &root_return, &parent, &children, &count))
        return unexpected(std::string("cannot list the top-level windows"));
    std::optional<Rect> best;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(impl_->display, children[i], &a) || a.map_state != IsViewable ||
            a.c_class != InputOutput)
            continue;
        // Areas are compared before clipping to the screen; of equally large windows the first
        // listed stays.
        if (!best || a.width * a.height > best->width * best->height)
            best = Rect{a.x, a.y, a.width, a.height};
    }
    if (children)
        XFree(children);
    if (!best)
        return unexpected(std::string("no viewable top-level window"));
    // Only what lies on the screen can be read from the root window.
    const int screen_w = DisplayWidth(impl_->display, DefaultScreen(impl_->display));
    const int screen_h = DisplayHeight(impl_->display, DefaultScreen(impl_->display));
    best->width = std::min(best->width, screen_w - std::max(best->x, 0));
    best->height = std::min(best->height, screen_h - std::max(best->y, 0));
    best->x = std::max(best->x, 0);
    best->y = std::max(best->y, 0);
    return *best;
}

Expected<Capture> XScreen::capture(const Rect& area) {
    // The area must lie within the root window: X answers a request reaching outside it with a
    // BadMatch error, which Xlib hands to its error handler.
    XImage* image = XGetImage(impl_->display, impl_->root, area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (!image)
        return unexpected(std::string("XGetImage failed"));
    Capture out;
    out.width = area.width;
    out.height = area.height;
    out.pixels.resize(size_t(area.width) * area.height);
    read_image(image, out);
    XDestroyImage(image);
    return out;
}

}  // namespace brelq::bench
