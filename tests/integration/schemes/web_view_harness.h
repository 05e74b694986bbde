// Helpers for driving a real WebKitWebView from a test on the main thread:
// waiting on the main loop against a deadline, windows with web views,
// pages, script calls, and a timeline of what happened on which thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brelq::test::schemes {

using namespace std::chrono_literals;

// Iterates the default main context until `done()` holds or `timeout`
// passes; returns `done()`. The loop blocks in poll between events; a
// timer source wakes it at the deadline.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// Events in the order they happened, from any thread.
class Timeline {
  public:
    struct Event {
        std::string text;
        bool on_main_thread;
    };

    void add(std::string text);
    std::vector<Event> events() const;
    // Index of the first event whose text starts with `prefix`, if any.
    std::optional<std::size_t> find(const std::string& prefix) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Everything the scheme code logs (its own log domain) lands in the timeline
// as "log <LEVEL> <message>", whatever G_MESSAGES_DEBUG says; messages are
// also passed on to GLib's default handler, so warnings stay fatal.
void capture_log_domain(const char* domain, Timeline& timeline);

// A toplevel GtkWindow holding one WebKitWebView of `context`.
class TestWindow {
  public:
    TestWindow(WebKitWebContext* context, std::optional<std::string> label);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    WebKitWebView* view() const { return view_; }

    // Loads a small page whose origin is `base_uri`; true once it finished.
    bool load_page(const std::string& base_uri);

    // Runs `body` as the body of an async function with one argument,
    // `spec` (the JSON text of `spec`); the function returns a JSON text,
    // which comes back parsed. Null when the call failed or timed out.
    std::optional<nlohmann::json> call(const std::string& body, const nlohmann::json& spec,
                                       std::chrono::milliseconds timeout = 20s);

    // Runs `script` without waiting for anything.
    void run_detached(const std::string& script);

  private:
    GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* view_ = nullptr;
};

}  // namespace brelq::test::schemes
