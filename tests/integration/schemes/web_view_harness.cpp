/*
 * Gives tests on the main thread a window with a live web view, and a log of events that may come
 * from other threads. TestWindow shows its view at once; load_page then installs temporary load
 * handlers, starts the load and runs the main loop until WebKit reports the end. Script calls go
 * through call, which waits for a result, or run_detached, which does not. Timeline guards its
 * events with one mutex, and capture_log_domain feeds it from GLib's logging.
 */
#include "web_view_harness.h"

#include <memory>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "bridge/scheme.h"
#include "support/web_view_test.h"

namespace brelq::test::schemes {

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The test:: qualifier matters: an unqualified call would find this function again and recurse
    // without end.
    return test::run_until(done, timeout);
}

void Timeline::add(std::string text) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::move(text), on_main_thread()});
}

std::vector<Timeline::Event> Timeline::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::optional<std::size_t> Timeline::find(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].text.starts_with(prefix))
            return i;
    }
    return std::nullopt;
}

void Timeline::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void capture_log_domain(const char* domain, Timeline& timeline) {
    // The handler keeps a bare pointer to the timeline and stays installed, so the timeline must
    // outlive the last message logged in this domain.
    g_log_set_handler(
        domain,
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const char* log_domain, GLogLevelFlags level, const char* message, gpointer data) {
            // Bits are tested rather than compared for equality, because GLib may add the fatal or
            // recursion flag to the level.
            const char* name = (level & G_LOG_LEVEL_DEBUG)     ? "DEBUG"
                               : (level & G_LOG_LEVEL_INFO)    ? "INFO"
                               : (level & G_LOG_LEVEL_MESSAGE) ? "MESSAGE"
                                                               : "WARNING-OR-WORSE";
            static_cast<Timeline*>(data)->add(std::string("log ") + name + " " + message);
            g_log_default_handler(log_domain, level, message, nullptr);
        },
        &timeline);
}

TestWindow::TestWindow(WebKitWebContext* context, std::optional<std::string> label) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    if (label)
        bridge::set_web_view_label(view_, *label);
    gtk_widget_show_all(window_);
}

TestWindow::~TestWindow() {
    gtk_widget_destroy(window_);
}

bool TestWindow::load_page(const std::string& base_uri) {
    struct State {
        bool finished = false;
        bool failed = false;
    } state;
    const gulong changed =
        g_signal_connect(view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 static_cast<State*>(data)->finished = true;
                         }),
                         &state);
    const gulong failed = g_signal_connect(
        view_, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
            static_cast<State*>(data)->failed = true;
            // FALSE lets WebKit go on with its own error handling. A failed load still ends in
            // WEBKIT_LOAD_FINISHED, so finished alone does not mean success.
            return FALSE;
        }),
        &state);
    webkit_web_view_load_html(
        view_, "<!doctype html><meta charset=utf-8><title>scheme test</title><p>ready",
        base_uri.c_str());
    const bool done = run_until([&] { return state.finished; });
    // Both handlers point at the local state, so they must be gone before this returns, also after
    // a timeout.
    g_signal_handler_disconnect(view_, changed);
    g_signal_handler_disconnect(view_, failed);
    return done && !state.failed;
}

std::optional<nlohmann::json> TestWindow::call(const std::string& body, const nlohmann::json& spec,
                                               std::chrono::milliseconds timeout) {
    return call_function(view_, body, spec, timeout);
}

void TestWindow::run_detached(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace brelq::test::schemes
