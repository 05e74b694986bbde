// Typed requests on one window: what the window commands read and change,
// in device pixels wherever pages see pixels. The window's record and its
// GTK objects stay behind this handle. Main thread only; a handle is made
// for one main-thread task and does not outlive the window's record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "base/geometry.h"
#include "host/window/resize_border.h"
#include "host/window/window_attributes.h"
#include "host/window/window_event.h"

namespace brelq::window {

struct WindowRecord;
class WindowHost;

// The failures of the display queries.
inline constexpr std::string_view kNoMonitor = "failed to get monitor";
inline constexpr std::string_view kNoCursorPosition = "failed to get cursor position";

// The pointer in device pixels, with its fraction.
struct PointerPosition {
    double x = 0;
    double y = 0;
};

class WindowControl {
  public:
    WindowControl(WindowHost& host, WindowRecord& record);

    WindowId id() const;
    const std::string& label() const;

    // --- geometry (device pixels) ---
    int scale_factor() const;
    // The client area's origin on the screen; the frame's, decorations
    // included (the client area's before the window is realized).
    PhysicalPosition inner_position() const;
    PhysicalPosition outer_position() const;
    PhysicalSize inner_size() const;
    PhysicalSize outer_size() const;
    std::string title() const;

    // The monitor that holds most of the window (none before it is
    // realized), the primary one, all of them, and the first that holds the
    // device point (x, y). Without a display: kNoMonitor.
    Expected<std::optional<Monitor>> current_monitor() const;
    Expected<std::optional<Monitor>> primary_monitor() const;
    Expected<std::vector<Monitor>> available_monitors() const;
    Expected<std::optional<Monitor>> monitor_at(double x, double y) const;
    // Without a pointer: kNoCursorPosition.
    Expected<PointerPosition> cursor_position() const;

    // --- flags ---
    bool is_fullscreen() const;
    bool is_minimized() const;
    bool is_maximized() const;
    bool is_focused() const;
    bool is_decorated() const;
    bool is_resizable() const;
    bool is_maximizable() const;
    bool is_minimizable() const;
    bool is_closable() const;
    bool is_visible() const;
    bool is_enabled() const;
    bool is_always_on_top() const;

    void set_resizable(bool on);
    void set_decorations(bool on);
    void set_closable(bool on);
    void set_maximizable(bool on);
    void set_minimizable(bool on);
    // The request is the state in force until the window manager reports
    // another.
    void set_always_on_top(bool on);
    void set_always_on_bottom(bool on);
    void set_focusable(bool on);
    void set_skip_taskbar(bool on);
    void set_enabled(bool on);
    void set_visible_on_all_workspaces(bool on);
    // On the monitor that holds the window, when it has one.
    void set_fullscreen(bool on);

    // --- size and place; a page's value goes through device pixels at the
    // window's scale ---
    void set_title(const std::string& title);
    void set_size(const Size& size);
    // None lifts the limit; the other limits stay.
    void set_min_size(const std::optional<Size>& size);
    void set_max_size(const std::optional<Size>& size);
    void set_size_constraints(const SizeConstraints& constraints);
    void set_position(const Position& position);
    // Centres the frame in the work area of the window's monitor; nothing
    // before the window is realized.
    void center();

    // --- pointer ---
    // A cursor by CSS name (a theme without it gives the default one); one
    // chosen while the pointer is hidden shows when it is shown again.
    void set_cursor_icon(std::string_view css_name);
    void set_cursor_visible(bool visible);
    void set_cursor_grab(bool grab);
    // Inside the client area; nothing without a pointer.
    void set_cursor_position(const Position& position);
    void set_ignore_cursor_events(bool ignore);
    // Drags start where the pointer is now; without a pointer there is
    // nothing to drag with.
    void start_move_drag();
    void start_resize_drag(ResizeEdge edge);

    // --- state ---
    void maximize();
    void unmaximize();
    void toggle_maximize();
    void minimize();
    void unminimize();
    void show();
    void hide();
    // Raises and focuses the window.
    void focus();
    // As the close button does, so a close-requested listener can still keep
    // the window.
    void request_close();
    void destroy();
    void set_urgent(bool urgent);
    // Pixels the icon cannot use (pixbuf_from_rgba) change nothing.
    void set_icon(const IconView& icon);
    void set_background_color(const std::optional<Rgba>& color);

  private:
    void apply_cursor();

    WindowHost& host_;
    WindowRecord& record_;
};

// The handle of the window with `label`, or with `id`, if there is one.
std::optional<WindowControl> window_named(WindowHost& host, const std::string& label);
std::optional<WindowControl> window_with_id(WindowHost& host, WindowId id);

// The labels of all windows, in the host's order.
std::vector<std::string> window_labels(WindowHost& host);

}  // namespace brelq::window
