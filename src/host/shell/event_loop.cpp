#include "host/shell/event_loop.h"

#include "base/gobject_ptr.h"
#include "base/main_thread.h"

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

void EventLoop::push(LoopEvent event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
    }
    g_main_context_wakeup(g_main_context_default());
}

bool EventLoop::pop(LoopEvent& event) {
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return false;
    event = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

Status<> EventLoop::send(UserMessage message) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return unexpected(std::string(kLoopClosed));
        queue_.push_back(std::move(message));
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

int EventLoop::run(LoopHandler& handler) {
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

    LoopEvent event;
    while (running_) {
        if (pop(event)) {
            std::visit(
                [&](auto& e) {
                    using E = std::decay_t<decltype(e)>;
                    if constexpr (std::is_same_v<E, Ready>)
                        handler.on_ready();
                    else if constexpr (std::is_same_v<E, WindowEventMessage>)
                        handler.on_window_event(e.id, e.event);
                    else
                        handler.on_user_message(e);
                },
                event);
            event = Ready{};  // release what the event held before the next turn
            // Let GTK run between events without sleeping.
            gtk_main_iteration_do(FALSE);
        } else {
            // Sleep until GTK has work or a sender wakes the context.
            gtk_main_iteration_do(TRUE);
        }
    }

    // Messages still queued are dropped unanswered here: their reply
    // channels report that nothing answered.
    std::deque<LoopEvent> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    dropped.clear();
    handler.on_exit();
    g_main_context_pop_thread_default(context_);
    g_main_context_release(context_);
    return exit_code_;
}

}  // namespace brelq::shell
