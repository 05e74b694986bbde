// The shell facade in-process under Xvfb: the window + web view recipe and
// its web view registry, the way from worker threads to the main thread and
// back, and what a window's end and the loop's end do to waiting callers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bridge/gate.h"
#include "config/context.h"
#include "host/shell/shell.h"
#include "support/in_process_shell.h"
#include "support/shell_probe.h"

namespace brelq::shell {
namespace {

class ShellFacade : public test::InProcessShellTest {};

TEST_F(ShellFacade, RecipeRegistryAndMainThreadRoundTrips) {
    const config::Context context = test::in_process_shell_context();
    auto* shell =
        new Shell(context, "0123456789abcdefghij");  // outlives the loop's last posted jobs

    // Nothing reaches the main thread before the loop exists.
    Status<> early = shell->post([](Shell&) {});
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "the event loop has been closed");

    std::vector<std::pair<std::string, std::vector<std::string>>> destroyed;
    bool exited = false;
    ShellHooks hooks;
    hooks.window_destroyed = [&](const std::string& window,
                                 const std::vector<std::string>& webviews) {
        destroyed.emplace_back(window, webviews);
    };
    hooks.exiting = [&] { exited = true; };
    shell->attach(nullptr, std::move(hooks));

    // A worker asks the main thread while the loop runs, then closes the
    // window through a setter; the last window's end ends the loop.
    std::shared_ptr<OneShot<int>> lost;
    std::vector<WebviewRef> seen;
    std::string ask_error;
    bool answered_on_main_thread = false;
    const auto work = [&] {
        auto refs =
            shell->ask<std::vector<WebviewRef>>([&](Shell& s) -> Expected<std::vector<WebviewRef>> {
                answered_on_main_thread = on_main_thread();
                return s.webviews()->all();
            });
        if (!refs) {
            ask_error = refs.error();
            return;
        }
        seen = *refs;
        (void)shell->post([&lost](Shell& s) {
            window::WindowRecord* main = test::ShellProbe::windows(s).find_by_label("main");
            if (!main)
                return;
            test::ShellProbe::windows(s).destroy_window(*main);
            // Queued behind the window's Destroyed event, which ends the
            // loop: it is dropped, and its waiter hears that nothing answered.
            lost = std::make_shared<OneShot<int>>();
            (void)s.post([reply = ReplySender<int>(lost)](Shell&) { reply.send(1); });
        });
    };

    // The loop queues its ready event when it starts, behind this first
    // message; what the message posts runs after the ready event, so the
    // worker starts once the main window exists.
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);

    EXPECT_EQ(ask_error, "");
    EXPECT_TRUE(answered_on_main_thread);
    EXPECT_EQ(seen, (std::vector<WebviewRef>{{"main", "main"}}));
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].first, "main");
    EXPECT_EQ(destroyed[0].second, std::vector<std::string>{"main"});
    EXPECT_TRUE(exited);
    EXPECT_TRUE(shell->webviews()->all().empty());
    ASSERT_TRUE(lost);
    Expected<int> dropped = lost->wait();  // answered by now: no wait
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), "failed to receive message");

    // After the loop: setters and getters fail at once.
    std::thread late([&] {
        Expected<int> value = shell->ask<int>([](Shell&) -> Expected<int> { return 1; });
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), "the event loop has been closed");
    });
    late.join();
}

}  // namespace
}  // namespace brelq::shell
