// The shell's event loop: GTK's main context on the process's main thread,
// plus a queue of loop events that any thread can fill. The queue is served
// by a GLib source on the default context that may recurse, so a nested main
// loop (a modal dialog, the print dialog) keeps serving it.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>

#include "base/expected.h"
#include "base/gobject_ptr.h"
#include "host/shell/one_shot.h"
#include "host/window/window_event.h"

namespace brelq::shell {

// A request for the main thread from any thread, through the loop proxy.
struct UserMessage {
    std::function<void()> run;
};

// What the loop dispatches to the application layer. Window events go
// straight to the window host instead (run's second argument).
class LoopHandler {
  public:
    virtual ~LoopHandler() = default;
    virtual void on_ready() = 0;
    virtual void on_user_message(UserMessage& message) = 0;
    // Loop ended: the last event, dispatched once.
    virtual void on_exit() = 0;
};

class EventLoop final : public window::WindowEventSink {
  public:
    // Initialises GTK, acquires the default main context, creates and
    // registers the GtkApplication (no id). Must run on the main thread.
    // Fails with the underlying error's text.
    static Expected<std::unique_ptr<EventLoop>> create();
    ~EventLoop() override;

    GtkApplication* application() const { return application_.get(); }
    GMainContext* context() const { return context_; }

    // The loop proxy: thread-safe, never waits for the main thread. Fails with
    // "the event loop has been closed" once the loop has ended; the message is
    // dropped then.
    Status<> send(UserMessage message);
    // Whether the loop has ended (any thread).
    bool closed() const;
    // GTK signal handlers queue window events here (main thread).
    void post_window_event(window::WindowId id, window::WindowEvent event) override;

    // Ends the loop after the current turn with `code`.
    void request_exit(int code);

    // Runs until exit is requested, handing window events to `windows` and
    // everything else to `handler`; returns the exit code (1 when the main
    // context cannot be acquired).
    int run(LoopHandler& handler, window::WindowEventHandler& windows);

  private:
    struct Ready {};
    struct WindowEventMessage {
        window::WindowId id;
        window::WindowEvent event;
    };
    using LoopEvent = std::variant<Ready, WindowEventMessage, UserMessage>;

    EventLoop() = default;
    struct QueueSource;
    void push(LoopEvent event);
    // One queued event to the handler, from the queue's source (main thread).
    void dispatch_next();
    static gboolean dispatch_source(GSource* source, GSourceFunc, gpointer) noexcept;
    static void on_activate(GApplication*, gpointer self) noexcept;
    static void on_startup(GApplication* app, gpointer self) noexcept;

    GMainContext* context_ = nullptr;
    GRef<GtkApplication> application_;
    gulong startup_handler_ = 0;
    bool gtk_initialised_ = false;

    mutable std::mutex mutex_;
    std::deque<LoopEvent> queue_;
    bool closed_ = false;  // under mutex_
    // Attached while run() runs; ready (ready time 0) exactly while the queue
    // holds events that may be dispatched. Under mutex_.
    GSource* source_ = nullptr;
    LoopHandler* handler_ = nullptr;                 // while run() runs; main thread
    window::WindowEventHandler* windows_ = nullptr;  // likewise
    bool running_ = true;
    int exit_code_ = 0;
};

}  // namespace brelq::shell
