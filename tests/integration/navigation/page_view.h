// In-process web view tests: GTK and WebKit under the shared Xvfb, waits that
// run the main loop until an event makes a condition true, and script
// evaluation in the page.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/gobject_ptr.h"
#include "support/xvfb.h"

namespace brelq::test {

using namespace std::chrono_literals;

// Runs the default main context, blocking between events, until `done`
// holds or `timeout` passes. Returns whether `done` holds.
template <class Done>
bool run_until(Done&& done, std::chrono::milliseconds timeout = 15s) {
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

// The JSON text of `script`'s result ("undefined" when it has none, "error:
// ..." when it throws).
inline std::string eval(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string json;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* result = static_cast<Result*>(data);
            GUnique<GError> error;
            GRef<JSCValue> value =
                adopt_ref(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, out(error)));
            if (value && !jsc_value_is_undefined(value.get())) {
                GUnique<gchar> text(jsc_value_to_json(value.get(), 0));
                result->json = text ? text.get() : "null";
            } else {
                result->json = error ? std::string("error: ") + error->message : "undefined";
            }
            result->done = true;
        },
        &result);
    run_until([&] { return result.done; });
    return result.json;
}

inline std::string current_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// Waits until `uri` (any, when empty) has finished loading in the view.
inline bool wait_loaded(WebKitWebView* view, const std::string& uri = "") {
    return run_until([&] {
        return !webkit_web_view_is_loading(view) && !current_uri(view).empty() &&
               (uri.empty() || current_uri(view) == uri);
    });
}

inline unsigned toplevel_count() {
    GList* toplevels = gtk_window_list_toplevels();
    const unsigned count = g_list_length(toplevels);
    g_list_free(toplevels);
    return count;
}

// GTK on the shared Xvfb, no session bus, no accessibility bridge.
class DisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto xvfb = Xvfb::shared();
        ASSERT_TRUE(xvfb) << xvfb.error();
        setenv("DISPLAY", (*xvfb)->display().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
};

}  // namespace brelq::test
