/*
 * Passes each call on to the shell and its registries and wraps what they find in control handles.
 * Nothing is cached, so every lookup reflects the windows and web views of that moment, and an
 * unknown label gives an empty optional.
 */
#include "host/shell/desktop.h"

#include "host/shell/shell.h"

namespace brelq::shell {

std::optional<window::WindowControl> Desktop::window(const std::string& label) {
    return window::window_named(shell_.windows(), label);
}

std::optional<window::WindowControl> Desktop::window(window::WindowId id) {
    return window::window_with_id(shell_.windows(), id);
}

std::vector<std::string> Desktop::window_labels() {
    return window::window_labels(shell_.windows());
}

std::optional<webview::WebviewControl> Desktop::webview(const std::string& label) {
    WebKitWebView* view = shell_.webviews()->find(label);
    if (!view)
        return std::nullopt;
    // Built in place from the bare view pointer, which is known not to be null here.
    return std::optional<webview::WebviewControl>(std::in_place, view);
}

std::vector<WebviewPlace> Desktop::webviews() {
    std::vector<WebviewPlace> places;
    // Only the two labels are copied, so the result holds no reference into the registry.
    for (const WebviewRef& ref : shell_.webviews()->all())
        places.push_back({ref.window_label, ref.label});
    return places;
}

Status<> Desktop::create_window(const config::WindowConfig& config) {
    auto record = shell_.create_window(config);
    // The shell's record is not passed on; callers learn only success or the error.
    if (!record)
        return unexpected(std::move(record).error());
    return ok();
}

void Desktop::close_webview(const std::string& label) {
    shell_.close_webview(label);
}

Status<> Desktop::reparent_webview(const std::string& label, const std::string& window_label) {
    return shell_.reparent_webview(label, window_label);
}

void Desktop::set_window_theme(std::optional<window::Theme> theme) {
    shell_.theme().set_window_theme(theme);
}

void Desktop::set_application_theme(std::optional<window::Theme> theme) {
    shell_.theme().set_application_theme(theme);
}

}  // namespace brelq::shell
