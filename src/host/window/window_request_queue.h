// The window request queue: (window id, request) pairs served in order on the
// main thread by a GLib source at G_PRIORITY_DEFAULT. Senders on any thread
// queue and wake the main context; they never wait.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "base/gobject_ptr.h"
#include "host/window/window_event.h"

namespace brelq::window {

class WindowRequestQueue {
  public:
    using Request = std::function<void()>;
    // Runs a request for a window; it is expected to drop the request when the
    // window no longer exists.
    using Dispatcher = std::function<void(WindowId, Request&)>;

    // Attaches the source to `context` (the default main context).
    WindowRequestQueue(GMainContext* context, Dispatcher dispatcher);
    ~WindowRequestQueue();
    WindowRequestQueue(const WindowRequestQueue&) = delete;
    WindowRequestQueue& operator=(const WindowRequestQueue&) = delete;

    // Thread-safe.
    void send(WindowId id, Request request);

  private:
    struct Source;
    static gboolean prepare(GSource* source, gint* timeout) noexcept;
    static gboolean check(GSource* source) noexcept;
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) noexcept;
    bool pending();
    void serve();

    Dispatcher dispatcher_;
    std::mutex mutex_;
    std::deque<std::pair<WindowId, Request>> queue_;
    GUnique<GSource> source_;
};

}  // namespace brelq::window
