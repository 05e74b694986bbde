// Builds GTK windows from their attributes, keeps the window registry and
// handles window events: the page events they become and the close flow.
// Everything here runs on the GTK main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "host/window/page_events.h"
#include "host/window/window_attributes.h"
#include "host/window/window_event.h"
#include "host/window/window_record.h"
#include "host/window/window_request_queue.h"

namespace brelq::window {

struct WindowHostHooks {
    WindowEventSink* events = nullptr;  // required
    PageEventSink* pages = nullptr;     // required
    // The registry became empty after a Destroyed event: the exit request.
    std::function<void()> on_last_window_destroyed;
    // Applies the desktop's dark/light preference to a new window.
    std::function<void(GtkWindow*)> apply_desktop_theme;
    // A window was destroyed and has left the registry; its page event has
    // gone out, and the exit request when it was the last.
    std::function<void(const std::string& label)> window_destroyed;
};

// Builds the window's content (the web view) into record.content_box and
// returns the web view widget, or the reason it could not be built.
using ContentBuilder = std::function<Expected<GtkWidget*>(WindowRecord& record)>;

// Maximizes `window` one step per idle turn at `priority`: GTK maximizes only
// a resizable window, so the window is made resizable, maximized, then given
// `resizable` (its own setting at the first step when none is given).
void maximize_window(GtkWindow* window, std::optional<bool> resizable, int priority);

class WindowHost final : public WindowEventHandler {
  public:
    WindowHost(GtkApplication* application, WindowRequestQueue& requests, WindowHostHooks hooks);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Builds a window and its content. Fails with "failed to create window" or
    // "failed to create webview: {}"; on failure nothing of the window remains.
    // The returned record is owned by the host (transfer none).
    Expected<WindowRecord*> create_window(const std::string& label,
                                          const WindowAttributes& attributes,
                                          const ContentBuilder& content);

    // The window event handler: updates the record, emits page events, runs
    // the close flow.
    void handle_event(WindowId id, const WindowEvent& event) override;

    // Serves one request from the window request queue; a request for a
    // window that no longer exists does nothing.
    void dispatch_request(WindowId id, WindowRequestQueue::Request& request);

    // Destroys the GTK window (and with it its web view).
    void destroy_window(WindowRecord& record);

    void set_background_color(WindowRecord& record, const std::optional<Rgba>& color);

    WindowRecord* find(WindowId id);
    WindowRecord* find_by_label(const std::string& label);
    std::size_t window_count() const { return windows_.size(); }
    std::vector<WindowId> window_ids() const;

    // Queues a window event on the event loop (what GTK signal handlers do).
    void post_event(WindowId id, WindowEvent event);

    // Wires a window's event signals (normally queued at construction).
    void wire_events(WindowId id, bool transparent_drawing, bool created_fullscreen);

    struct Signal;  // per-connection user data for the static trampolines

  private:
    // The steps of create_window (window_creation.cpp).
    void place(WindowAttributes& attributes) const;
    GRef<GtkWindow> new_window(const WindowAttributes& attributes);
    WindowRecord& add_record(const std::string& label, GRef<GtkWindow> window);
    void queue_event_wiring(WindowId id, const WindowAttributes& attributes);
    void queue_late_settings(WindowId id, const WindowAttributes& attributes);
    // Builds the content; on failure the window is destroyed and forgotten.
    Status<> add_content(WindowRecord& record, const ContentBuilder& content);

    void close_requested(WindowRecord& record);

    GtkApplication* application_;
    WindowRequestQueue& requests_;
    WindowHostHooks hooks_;
    std::map<WindowId, std::unique_ptr<WindowRecord>> windows_;
};

}  // namespace brelq::window
