// In-process GTK tests: GTK under the shared Xvfb, and waits that run the
// main loop until an event makes a condition true.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

#include "support/xvfb.h"

namespace brelq::test {

using namespace std::chrono_literals;

// Runs the default main context, blocking between events, until `done`
// holds or `timeout` passes. Returns whether `done` holds.
template <class Done>
bool run_until(Done&& done, std::chrono::milliseconds timeout = 20s) {
    bool expired = false;
    const guint timer = g_timeout_add(
        guint(timeout.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
    return done();
}

// For showing that something does NOT happen: there is no event to wait
// for, so the loop runs for a fixed period and the test looks afterwards.
inline void observe_for(std::chrono::milliseconds period) {
    run_until([] { return false; }, period);
}

// Runs every source that is ready now (requests, idles), without waiting.
inline void drain_ready_sources() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

inline unsigned toplevel_count() {
    GList* toplevels = gtk_window_list_toplevels();
    const unsigned count = g_list_length(toplevels);
    g_list_free(toplevels);
    return count;
}

// GTK on the shared Xvfb, no session bus, no accessibility bridge. For a
// fixture's SetUpTestSuite.
inline void start_gtk_on_shared_xvfb() {
    auto xvfb = Xvfb::shared();
    ASSERT_TRUE(xvfb) << xvfb.error();
    setenv("DISPLAY", (*xvfb)->display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
}

class DisplayTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start_gtk_on_shared_xvfb(); }
};

}  // namespace brelq::test
