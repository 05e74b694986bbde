// The event loop in-process under Xvfb: a message whose work runs a nested
// main loop (as a modal dialog does) does not stop the queue. The events
// behind it are dispatched inside the nested loop, in their order, and once
// exit is requested nothing more is dispatched, also not while the nested
// loop goes on; what is left is dropped when the loop ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/shell/event_loop.h"
#include "support/display_test.h"

namespace brelq::shell {
namespace {

constexpr window::WindowId kWindow = 7;

class RecordingHandler final : public LoopHandler, public window::WindowEventHandler {
  public:
    explicit RecordingHandler(EventLoop& loop) : loop_(loop) {}

    void on_ready() override {
        seen.push_back("ready");
        send("modal", [this] { run_modal(); });
    }
    void handle_event(window::WindowId id, const window::WindowEvent& event) override {
        if (const auto* focused = std::get_if<window::Focused>(&event))
            seen.push_back("window " + std::to_string(id) + " focused " +
                           (focused->gained ? "gained" : "lost"));
    }
    void on_user_message(UserMessage& message) override { message.run(); }
    void on_exit() override { seen.push_back("exit"); }

    std::vector<std::string> seen;

  private:
    void send(const char* what, std::function<void()> run) {
        Status<> sent = loop_.send(UserMessage{std::move(run)});
        EXPECT_TRUE(sent) << what;
    }

    // Stands for a modal dialog: a loop of its own on the default context
    // until something behind it in the queue closes it. A guard ends it
    // after 10 s when nothing does.
    void run_modal() {
        seen.push_back("modal opened");
        // Shared with the message below, which may run after this returns
        // when the queue stalls.
        std::shared_ptr<GMainLoop> loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
        GMainLoop* nested = loop.get();
        loop_.post_window_event(kWindow, window::Focused{false});
        send("first", [this] { seen.push_back("first"); });
        loop_.post_window_event(kWindow, window::Focused{true});
        send("exit", [this, loop] {
            seen.push_back("exit requested");
            loop_.request_exit(0);
            // The dialog stays open a little longer; the message queued
            // behind this one must not run meanwhile.
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, 300,
                [](gpointer data) {
                    g_main_loop_quit(static_cast<GMainLoop*>(data));
                    return G_SOURCE_REMOVE;
                },
                g_main_loop_ref(loop.get()), reinterpret_cast<GDestroyNotify>(&g_main_loop_unref));
        });
        send("late", [this] { seen.push_back("late"); });
        struct Guard {
            RecordingHandler* handler;
            GMainLoop* nested;
        } guard{this, nested};
        const guint guard_id = g_timeout_add_seconds(
            10,
            [](gpointer data) {
                auto* guard = static_cast<Guard*>(data);
                guard->handler->seen.push_back("modal closed by its guard");
                guard->handler->guard_fired_ = true;
                g_main_loop_quit(guard->nested);
                return G_SOURCE_REMOVE;
            },
            &guard);
        g_main_loop_run(nested);
        if (!guard_fired_)
            g_source_remove(guard_id);
        seen.push_back("modal closed");
    }

    EventLoop& loop_;
    bool guard_fired_ = false;
};

TEST(EventLoop, ANestedLoopServesTheQueueUntilExitIsRequested) {
    test::start_gtk_on_shared_xvfb();
    auto created = EventLoop::create();
    ASSERT_TRUE(created) << created.error();
    EventLoop& loop = **created;
    RecordingHandler handler(loop);

    EXPECT_EQ(loop.run(handler, handler), 0);
    EXPECT_EQ(handler.seen,
              (std::vector<std::string>{"ready", "modal opened", "window 7 focused lost", "first",
                                        "window 7 focused gained", "exit requested", "modal closed",
                                        "exit"}));
    Status<> after = loop.send(UserMessage{[] {}});
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "the event loop has been closed");
}

}  // namespace
}  // namespace brelq::shell
