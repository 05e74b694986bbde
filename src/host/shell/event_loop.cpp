#include "host/shell/event_loop.h"

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "base/priorities.h"

namespace brelq::shell {

Expected<std::unique_ptr<EventLoop>> EventLoop::create() {
    BRELQ_ASSERT_MAIN_THREAD();
    if (!gtk_init_check(nullptr, nullptr))
        return unexpected(std::string("Failed to initialize GTK"));
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return unexpected(std::string("Failed to acquire default main context"));
    g_main_context_push_thread_default(context);

    std::unique_ptr<EventLoop> loop(new EventLoop);
    loop->context_ = context;
    // No application id: every launch is its own independent instance.
    loop->application_ =
        adopt_ref(gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));  // no flags
    GApplication* app = G_APPLICATION(loop->application_.get());
    loop->startup_handler_ =
        g_signal_connect(app, "startup", G_CALLBACK(&EventLoop::on_startup), loop.get());
    GUnique<GError> error;
    if (!g_application_register(app, nullptr, out(error)))
        return unexpected(std::string(error ? error->message : "g_application_register failed"));
    g_signal_connect(app, "activate", G_CALLBACK(&EventLoop::on_activate), loop.get());
    return loop;
}

EventLoop::~EventLoop() = default;

void EventLoop::on_startup(GApplication* app, gpointer self) noexcept {
    auto* loop = static_cast<EventLoop*>(self);
    g_signal_handler_disconnect(app, loop->startup_handler_);
    loop->gtk_initialised_ = true;
}

void EventLoop::on_activate(GApplication*, gpointer self) noexcept {
    static_cast<EventLoop*>(self)->push(Ready{});
}

// The queue's source: GLib calls nothing but its dispatch, which the ready
// time (set by senders under the queue's mutex) drives.
struct EventLoop::QueueSource {
    GSource base;
    EventLoop* loop;
};

namespace {
GSourceFuncs queue_source_funcs = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

void EventLoop::push(LoopEvent event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
        if (source_)
            g_source_set_ready_time(source_, 0);
    }
    g_main_context_wakeup(g_main_context_default());
}

gboolean EventLoop::dispatch_source(GSource* source, GSourceFunc, gpointer) noexcept {
    reinterpret_cast<QueueSource*>(source)->loop->dispatch_next();
    return G_SOURCE_CONTINUE;
}

void EventLoop::dispatch_next() {
    BRELQ_ASSERT_MAIN_THREAD();
    LoopEvent event;
    {
        std::lock_guard lock(mutex_);
        // Once exit is requested nothing more is dispatched, also not from a
        // nested loop that is still running: what is queued is dropped when
        // the loop ends.
        if (!running_ || queue_.empty()) {
            g_source_set_ready_time(source_, -1);
            return;
        }
        event = std::move(queue_.front());
        queue_.pop_front();
        if (queue_.empty())
            g_source_set_ready_time(source_, -1);
    }
    // One event per turn: GTK runs between events. An event whose work runs
    // a nested loop (a modal dialog) is still being handled while that loop
    // dispatches the events behind it, in their order.
    std::visit(
        [this](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Ready>)
                handler_->on_ready();
            else if constexpr (std::is_same_v<E, WindowEventMessage>)
                windows_->handle_event(e.id, e.event);
            else
                handler_->on_user_message(e);
        },
        event);
}

Status<> EventLoop::send(UserMessage message) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return unexpected(std::string(kLoopClosed));
        queue_.push_back(std::move(message));
        if (source_)
            g_source_set_ready_time(source_, 0);
    }
    g_main_context_wakeup(g_main_context_default());
    return ok();
}

bool EventLoop::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void EventLoop::post_window_event(window::WindowId id, window::WindowEvent event) {
    push(WindowEventMessage{id, std::move(event)});
}

void EventLoop::request_exit(int code) {
    BRELQ_ASSERT_MAIN_THREAD();
    running_ = false;
    exit_code_ = code;
}

int EventLoop::run(LoopHandler& handler, window::WindowEventHandler& windows) {
    BRELQ_ASSERT_MAIN_THREAD();
    if (!g_main_context_acquire(context_))
        return 1;
    g_main_context_push_thread_default(context_);

    g_application_activate(G_APPLICATION(application_.get()));
    if (g_application_get_is_remote(G_APPLICATION(application_.get()))) {
        g_main_context_pop_thread_default(context_);
        g_main_context_release(context_);
        return 0;
    }

    handler_ = &handler;
    windows_ = &windows;
    queue_source_funcs.dispatch = &EventLoop::dispatch_source;
    GUnique<GSource> owned(g_source_new(&queue_source_funcs, sizeof(QueueSource)));
    GSource* source = owned.get();
    reinterpret_cast<QueueSource*>(source)->loop = this;
    g_source_set_priority(source, priority::kLoopEvents);
    g_source_set_can_recurse(source, TRUE);
    g_source_set_name(source, "brelq loop events");
    {
        std::lock_guard lock(mutex_);
        source_ = source;
        g_source_set_ready_time(source_, queue_.empty() ? -1 : 0);
    }
    g_source_attach(source, context_);

    // Sleeps until GTK has work or a sender wakes the context.
    while (running_)
        gtk_main_iteration_do(TRUE);

    // Messages still queued are dropped unanswered here: their reply
    // channels report that nothing answered.
    std::deque<LoopEvent> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        source_ = nullptr;
        dropped.swap(queue_);
    }
    g_source_destroy(source);
    owned.reset();
    dropped.clear();
    handler.on_exit();
    g_main_context_pop_thread_default(context_);
    g_main_context_release(context_);
    return exit_code_;
}

}  // namespace brelq::shell
