/*
 * Hands requests from any thread to the main loop through a custom GLib source. send() appends
 * under the mutex and wakes the context; prepare and check then tell GLib whether the queue holds
 * anything, and dispatch runs what is there through the dispatcher. The source reaches its queue
 * by a plain pointer, so the destructor has to detach it.
 */
#include "host/window/window_request_queue.h"

#include "base/priorities.h"

namespace brelq::window {

// GLib allocates this block by its size and hands back a GSource*, so base must stay the first
// member for the casts to hold.
struct WindowRequestQueue::Source {
    GSource base;
    WindowRequestQueue* owner;
};

namespace {
GSourceFuncs source_funcs;
}

WindowRequestQueue::WindowRequestQueue(GMainContext* context, Dispatcher dispatcher)
    : dispatcher_(std::move(dispatcher)) {
    source_funcs.prepare = &WindowRequestQueue::prepare;
    source_funcs.check = &WindowRequestQueue::check;
    source_funcs.dispatch = &WindowRequestQueue::dispatch;
    source_.reset(g_source_new(&source_funcs, sizeof(Source)));
    reinterpret_cast<Source*>(source_.get())->owner = this;
    g_source_set_priority(source_.get(), priority::kWindowRequests);
    g_source_set_name(source_.get(), "brelq window requests");
    g_source_attach(source_.get(), context);
}

WindowRequestQueue::~WindowRequestQueue() {
    // Detached here; our reference goes with source_.
    g_source_destroy(source_.get());
}

void WindowRequestQueue::send(WindowId id, Request request) {
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(id, std::move(request));
    }
    g_main_context_wakeup(g_source_get_context(source_.get()));
}

bool WindowRequestQueue::pending() {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

void WindowRequestQueue::serve() {
    std::deque<std::pair<WindowId, Request>> batch;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole queue and running it unlocked lets a request call send() without
        // deadlock; what it adds waits for the next dispatch.
        batch.swap(queue_);
    }
    for (auto& [id, request] : batch)
        dispatcher_(id, request);
}

gboolean WindowRequestQueue::prepare(GSource* source, gint* timeout) noexcept {
    *timeout = -1;
    return reinterpret_cast<Source*>(source)->owner->pending();
}

gboolean WindowRequestQueue::check(GSource* source) noexcept {
    return reinterpret_cast<Source*>(source)->owner->pending();
}

gboolean WindowRequestQueue::dispatch(GSource* source, GSourceFunc, gpointer) noexcept {
    reinterpret_cast<Source*>(source)->owner->serve();
    return G_SOURCE_CONTINUE;
}

}  // namespace brelq::window
