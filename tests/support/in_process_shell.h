// For tests that run a whole shell in their own process under the shared
// Xvfb: a context whose one window shows the embedded page and keeps no web
// data, and a suite fixture that gives the process a temporary HOME first.
// One test per process runs a shell's life: the loop can be created once per
// process (GtkApplication registration, default context).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "config/context.h"
#include "host/shell/shell.h"
#include "support/display_test.h"
#include "support/shell_probe.h"
#include "support/temp_tree.h"

namespace brelq::test {

inline config::Context in_process_shell_context() {
    config::Config config = config::compiled_config();
    config.windows.resize(1);
    config.windows[0].url = config::WebviewUrl{config::WebviewUrl::Kind::App, "index.html"};
    config.windows[0].incognito = true;
    return config::Context(std::move(config), config::compiled_context().package_info());
}

// Points HOME and the XDG data, config and cache directories of this process
// at a new temporary tree, and leaves automation off; the tree, which must
// outlive the shell, or null after a failed expectation.
inline std::shared_ptr<TempTree>* use_temporary_home() {
    auto tree = TempTree::create();
    EXPECT_TRUE(tree) << tree.error();
    if (!tree)
        return nullptr;
    setenv("HOME", (*tree)->home().c_str(), 1);
    setenv("XDG_DATA_HOME", (*tree)->data_home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*tree)->config_home().c_str(), 1);
    setenv("XDG_CACHE_HOME", (*tree)->cache_home().c_str(), 1);
    unsetenv("QUARN_WEBVIEW_AUTOMATION");
    return new std::shared_ptr<TempTree>(*tree);
}

// Runs the shell's loop, and `work` on a thread of its own once the loop has
// handled its ready event (the main window exists), the way the task runtime
// calls commands; returns the loop's exit code once `work` is done too.
// `work` must end the loop, e.g. with close_all_windows().
inline int run_with_worker(shell::Shell& shell, std::function<void()> work) {
    std::thread worker;
    // The outer task runs in the loop's first turn, before the ready event;
    // what it posts runs after it.
    const bool posted = shell
                            .post([&](shell::Shell& s) {
                                (void)s.post([&](shell::Shell&) { worker = std::thread(work); });
                            })
                            .has_value();
    EXPECT_TRUE(posted);
    if (!posted)
        return -1;
    const int code = shell.run();
    worker.join();
    return code;
}

// Destroys every window from the main thread; the last one's end ends the
// loop. Any thread.
inline void close_all_windows(shell::Shell& shell) {
    (void)shell.post([](shell::Shell& s) {
        for (window::WindowId id : test::ShellProbe::windows(s).window_ids())
            if (window::WindowRecord* w = test::ShellProbe::windows(s).find(id))
                test::ShellProbe::windows(s).destroy_window(*w);
    });
}

class InProcessShellTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home_ = use_temporary_home();
        ASSERT_TRUE(home_);
        start_gtk_on_shared_xvfb();
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    static inline std::shared_ptr<TempTree>* home_ = nullptr;
};

}  // namespace brelq::test
