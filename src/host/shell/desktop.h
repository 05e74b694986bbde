// What main-thread work of the command sets sees of the host: typed handles
// on windows and web views, and the shell's few operations on them. A
// Desktop is handed to the tasks of a HostLane; it lives for one task, on
// the main thread, and keeps no record, widget or registry of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "config/window_config.h"
#include "host/webview/webview_control.h"
#include "host/window/window_control.h"
#include "host/window/window_event.h"

namespace brelq::shell {

class Shell;

// The failures of create_window ({} stands for the label or WebKit's reason).
inline constexpr std::string_view kEmptyWindowLabel = "a window label must not be empty";
inline constexpr std::string_view kWindowExists = "a window with label `{}` already exists";
inline constexpr std::string_view kWebviewExists = "a webview with label `{}` already exists";
inline constexpr std::string_view kWebviewFailed = "failed to create webview: {}";

// A web view and the window that holds it.
struct WebviewPlace {
    std::string window_label;
    std::string label;
};

class Desktop {
  public:
    explicit Desktop(Shell& shell) : shell_(shell) {}

    // The window of `label` or `id`, while it exists.
    std::optional<window::WindowControl> window(const std::string& label);
    std::optional<window::WindowControl> window(window::WindowId id);
    // Every window's label, in the host's order.
    std::vector<std::string> window_labels();

    // The web view of `label`, while it exists; every web view and its
    // window, in the registry's order.
    std::optional<webview::WebviewControl> webview(const std::string& label);
    std::vector<WebviewPlace> webviews();

    // A window and its web view built from `config`, as a page asks for
    // one: fails with the texts above.
    Status<> create_window(const config::WindowConfig& config);
    // Destroys a web view; its window stays. An unknown label does nothing.
    void close_webview(const std::string& label);
    // Moves a web view into another window. Fails with "webview not found"
    // or "window not found".
    Status<> reparent_webview(const std::string& label, const std::string& window_label);

    // The theme every window follows (none: the desktop's), and the one the
    // application chose for all of them.
    void set_window_theme(std::optional<window::Theme> theme);
    void set_application_theme(std::optional<window::Theme> theme);

  private:
    Shell& shell_;
};

}  // namespace brelq::shell
