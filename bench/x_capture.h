// A window's pixels as the X server holds them: what is on the screen,
// whoever put it there (the web process's own painting or the GL
// compositor's output), read with XGetImage. WebDriver's screenshot is no
// use for comparing the two paths: the web process paints it itself, past
// the compositor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"

namespace brelq::bench {

// Root-window coordinates.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
};

struct PixelDiff {
    long differing = 0;
    long total = 0;
    int max_channel = 0;      // the largest difference of one channel, 0..255
    std::optional<Rect> box;  // around every differing pixel, capture coordinates
    bool size_mismatch = false;
    double fraction() const { return total ? double(differing) / double(total) : 0; }
};

PixelDiff compare(const Capture& a, const Capture& b);

// Whether every pixel has one colour: a frame with nothing of the page in it.
bool single_colour(const Capture& capture);

// `a` dimmed to grey, with every pixel that differs in `b` red.
Capture diff_image(const Capture& a, const Capture& b);

Status<> write_png(const Capture& capture, const std::string& path);

// One Xlib connection; use it from one thread only.
class XScreen {
  public:
    static Expected<std::unique_ptr<XScreen>> open(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    // The largest viewable top-level window. On a display of its own that is
    // the shell's (GTK's other top-level windows are unmapped or input-only).
    Expected<Rect> largest_window();

    // The area as shown on the screen (read from the root window).
    Expected<Capture> capture(const Rect& area);

    // Asks the X server to report damage to the screen (XDamage), then
    // answers whether any came since the last call (and clears it): whether
    // anything was drawn between two captures.
    bool watch_damage();
    bool take_damage();

  private:
    struct Impl;
    explicit XScreen(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brelq::bench
