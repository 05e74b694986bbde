// Looking at and poking X11 windows from outside, as a window manager or the
// user would. Xlib itself stays out of this header: its macros (Status, None,
// Bool...) clash with ordinary C++ names.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"

struct _XDisplay;

namespace brelq::test {

using namespace std::chrono_literals;

using XWindowId = unsigned long;  // an Xlib Window

struct X11WindowInfo {
    XWindowId id = 0;
    std::optional<pid_t> pid{};  // _NET_WM_PID
    std::string title{};         // _NET_WM_NAME, else WM_NAME
    int x = 0, y = 0;            // on the root window
    int width = 0, height = 0;
    bool viewable = false;
};

struct X11Size {
    int width = 0, height = 0;
};

// WM_NORMAL_HINTS. `flags` holds the XSizeHints bits (PMinSize = 1 << 4,
// PMaxSize = 1 << 5, ...); a size is set only when its flag is.
struct X11SizeHints {
    long flags = 0;
    std::optional<X11Size> min_size{};
    std::optional<X11Size> max_size{};
    std::optional<X11Size> base_size{};
};

// One image of _NET_WM_ICON: width * height pixels, 0xAARRGGBB, row by row.
struct X11Icon {
    int width = 0, height = 0;
    std::vector<uint32_t> argb{};
};

// _MOTIF_WM_HINTS: `functions` counts only when bit 0 of `flags` is set, and
// then holds ALL = 1, RESIZE = 2, MOVE = 4, MINIMIZE = 8, MAXIMIZE = 16 and
// CLOSE = 32.
struct X11MotifHints {
    long flags = 0;
    long functions = 0;
    long decorations = 0;
};

struct X11Rect {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool operator==(const X11Rect&) const = default;
};

// The pointer's image as the X server shows it (XFixes): its size, hot spot
// and width * height pixels, 0xAARRGGBB, row by row.
struct X11CursorImage {
    int width = 0, height = 0;
    int x_hot = 0, y_hot = 0;
    std::vector<uint32_t> argb{};
    bool operator==(const X11CursorImage&) const = default;
    // Whether no pixel of it shows (a hidden pointer).
    bool blank() const;
};

// A connection of the test's own to a display (e.g. Xvfb::display()).
class X11Display {
  public:
    static Expected<std::unique_ptr<X11Display>> open(const std::string& name);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    _XDisplay* get() const { return display_; }
    const std::string& name() const { return name_; }

    // Top-level client windows: children of the root that are not
    // override-redirect and carry a pid, a title or WM_STATE, plus windows
    // with WM_STATE deeper down (under a reparenting window manager).
    // `viewable_only` leaves out unmapped ones such as GDK's client leader.
    std::vector<X11WindowInfo> client_windows(bool viewable_only = true);

    std::optional<X11WindowInfo> wait_for_window(pid_t pid, std::chrono::milliseconds timeout);
    std::optional<X11WindowInfo> wait_for_window(std::string_view title,
                                                 std::chrono::milliseconds timeout);
    std::optional<X11WindowInfo> wait_for_window(
        const std::function<bool(const X11WindowInfo&)>& match, std::chrono::milliseconds timeout);
    // True once `window` no longer exists or is no longer viewable.
    bool wait_for_window_gone(XWindowId window, std::chrono::milliseconds timeout);

    // These return nothing when the window has gone.
    std::optional<X11WindowInfo> window_info(XWindowId window);
    std::optional<std::string> title(XWindowId window);
    std::optional<X11Size> size(XWindowId window);
    std::optional<X11SizeHints> normal_hints(XWindowId window);
    // Every image in _NET_WM_ICON; empty when there is none.
    std::vector<X11Icon> icons(XWindowId window);
    // The atom names in WM_PROTOCOLS.
    std::vector<std::string> protocols(XWindowId window);
    // The atom names in _NET_WM_STATE.
    std::vector<std::string> net_wm_state(XWindowId window);
    // Nothing when the window has no such property.
    std::optional<X11MotifHints> motif_hints(XWindowId window);
    // How many override-redirect windows (menus, tooltips) are mapped on the
    // root window now.
    std::size_t mapped_popups();
    // WM_CLASS: the instance name and the class name.
    std::optional<std::pair<std::string, std::string>> wm_class(XWindowId window);
    // The colour shown at (x, y) inside the window, as 0xRRGGBB; nothing
    // when the window has gone or the point is outside it.
    std::optional<uint32_t> pixel(XWindowId window, int x, int y);
    // The UrgencyHint bit of WM_HINTS.
    std::optional<bool> urgent(XWindowId window);
    // WM_TRANSIENT_FOR: the window it is transient for; 0 when none.
    std::optional<XWindowId> transient_for(XWindowId window);
    // The window's top-level ancestor (the window manager's frame, or the
    // window itself when nothing reparented it), on the root window.
    std::optional<X11Rect> frame(XWindowId window);
    // The default screen, in device pixels.
    X11Size screen_size();
    // The _NET_WM_NAME of the window that _NET_SUPPORTING_WM_CHECK on the
    // root window names; nothing while no EWMH window manager runs.
    std::optional<std::string> window_manager_name();

    // The pointer's image now, wherever the pointer is; nothing when the
    // display has no XFIXES extension.
    std::optional<X11CursorImage> cursor_image();
    // Moves the pointer to (x, y) inside `window`, as the user would.
    Expected<Unit> move_pointer(XWindowId window, int x, int y);

    // What a window manager does when the user closes a window: a
    // WM_PROTOCOLS ClientMessage with WM_DELETE_WINDOW. Fails when the window
    // does not take part in that protocol.
    Expected<Unit> send_delete_window(XWindowId window);
    // A press and release of `button` at (x, y) inside `window`, through the
    // XTEST extension (or xdotool where the build has no libXtst).
    Expected<Unit> click(XWindowId window, int x, int y, unsigned button = 1);

  private:
    X11Display(_XDisplay* display, std::string name) : display_(display), name_(std::move(name)) {}

    _XDisplay* display_;
    std::string name_;
};

}  // namespace brelq::test
