// The shell as the layers above see it: the window host, the web views, the
// recipe that builds a window with its web view (for start-up and for pages
// that create windows), the way from any thread to the main thread, and the
// event hub that window events feed. Built before the bridge's gate, attached
// to the event loop once the loop exists, then run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_response.h"
#include "base/expected.h"
#include "base/main_thread.h"
#include "base/task_runtime.h"
#include "bridge/events.h"
#include "bridge/gate.h"
#include "config/context.h"
#include "host/shell/desktop.h"
#include "host/shell/event_loop.h"
#include "host/shell/one_shot.h"
#include "host/shell/webview_registry.h"
#include "host/webview/web_context_store.h"
#include "host/window/theme.h"
#include "host/window/window_host.h"
#include "host/window/window_request_queue.h"

namespace brelq::test {
struct ShellProbe;
}  // namespace brelq::test

namespace brelq::shell {

// What the layers beside the host learn of a window's end.
struct ShellHooks {
    // A window was destroyed, with the labels of the web views it held.
    std::function<void(const std::string& window_label, const std::vector<std::string>& webviews)>
        window_destroyed;
    // A web view was closed on its own (its window stays).
    std::function<void(const std::string& webview_label)> webview_closed;
    // The loop has ended; the process exits next.
    std::function<void()> exiting;
};

class Shell final : public LoopHandler {
  public:
    Shell(const config::Context& context, std::string invoke_key);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The bridge's view of the web views and the event hub; both exist from
    // construction, so the gate and the command sets can be built before the
    // loop.
    std::shared_ptr<WebviewRegistry> webviews() const { return webviews_; }
    std::shared_ptr<bridge::EventHub> events() const { return events_; }

    // Creates the event loop (GTK, the GtkApplication), the window host and
    // the desktop-theme watch; `gate` answers the pages' requests. Faults with
    // "Failed to initialize gtk backend!: ..." when GTK cannot start.
    void attach(std::shared_ptr<const bridge::Gate> gate, ShellHooks hooks);
    // Runs the loop; returns the exit code.
    int run();

    // Builds a window and its web view from a window record, as start-up
    // does. Main thread. Fails with the window host's texts; nothing of the
    // window remains then.
    Expected<window::WindowRecord*> build_window(const config::WindowConfig& config);

    // build_window for a page's request: fails with kEmptyWindowLabel,
    // kWindowExists when a window, or kWebviewExists when a web view, has the
    // record's label, and with kWebviewFailed when WebKit refuses. Main
    // thread.
    Expected<window::WindowRecord*> create_window(const config::WindowConfig& config);

    // Calls `observer` with every window build_window makes from now on,
    // once it holds its web view. Main thread.
    void watch_windows(std::function<void(window::WindowRecord&)> observer);

    // Destroys a web view and forgets it; its window stays, with an empty
    // content box. Main thread; an unknown label does nothing.
    void close_webview(const std::string& label);

    // Moves a web view into another window's content box. Main thread. Fails
    // with "webview not found" or "window not found".
    Status<> reparent_webview(const std::string& label, const std::string& window_label);

    // The theme a query answers (window::DesktopTheme::query_theme): the
    // application's override, else the desktop's preference. Any thread once
    // attached; the command sets call it off the main thread, since the
    // portal may be slow to answer.
    window::Theme query_theme() const;

    // Ends the loop after the current turn with `code`, as the last window's
    // end does. Main thread.
    void request_exit(int code);

    // Runs `task` on the main thread and returns at once (setters). Any
    // thread. Fails with "the event loop has been closed" once the loop has
    // ended (or before it exists).
    Status<> post(std::function<void(Shell&)> task);

    // Runs `task` on the main thread and waits for its answer (getters). For
    // the task runtime's command lane: waiting on the main thread would wait
    // for itself, and waiting on the general lane would hold a worker that
    // asset requests need while the main thread is busy, so a call from
    // either is a fault. Fails with "the event loop has been closed", or
    // "failed to receive message" when the loop ended before the task ran.
    template <class T>
    Expected<T> ask(std::function<Expected<T>(Shell&)> task) {
        return wait_for_main_thread<T>([this, &task](ReplySender<T> reply) {
            return post([task = std::move(task), reply](Shell& shell) { reply.send(task(shell)); });
        });
    }

    // LoopHandler
    void on_ready() override;
    void on_user_message(UserMessage& message) override;
    void on_exit() override;

  private:
    // The main-thread side, for the host's own typed views of it (Desktop,
    // the menu host's windows) and for white-box tests. Main thread only.
    friend class Desktop;
    friend class ShellMenuWindows;
    friend struct ::brelq::test::ShellProbe;
    window::WindowHost& windows();
    window::DesktopTheme& theme();

    const config::Context& context_;
    const std::string invoke_key_;
    const assets::AssetOptions asset_options_;
    const std::shared_ptr<WebviewRegistry> webviews_;
    const std::shared_ptr<bridge::EventHub> events_;
    std::unique_ptr<window::PageEventSink> pages_;
    std::shared_ptr<const bridge::Gate> gate_;
    ShellHooks hooks_;
    std::vector<std::function<void(window::WindowRecord&)>> window_watchers_;

    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<window::DesktopTheme> theme_;
    std::unique_ptr<window::WindowRequestQueue> requests_;
    std::unique_ptr<window::WindowHost> windows_;
    webview::WebContextStore contexts_;
    bool setup_done_ = false;
};

}  // namespace brelq::shell
