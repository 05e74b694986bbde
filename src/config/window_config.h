// The window record: every setting of one window, as compiled in for the main
// window or as sent in JSON by the window-creating commands.
//
// JSON keys are camelCase; most have a kebab-case alias. Absent keys take the
// defaults below. Sizes and positions are logical pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/expected.h"

namespace brelq::config {

enum class Theme { Light, Dark };

enum class TitleBarStyle { Visible, Transparent, Overlay };

// Where a web view starts.
struct WebviewUrl {
    enum class Kind {
        App,             // a path into the embedded assets, served on the shell's asset scheme
        External,        // an http or https URL
        CustomProtocol,  // an absolute URL with any other scheme
    };
    Kind kind = Kind::App;
    std::string value = "index.html";

    bool operator==(const WebviewUrl&) const = default;
};

// Classifies a start location the way the JSON reader does: absolute http(s)
// URLs are external, other absolute URLs are custom-protocol locations, and
// anything that does not parse as an absolute URL is an asset path.
WebviewUrl classify_webview_url(std::string_view text);

// 8 bits per channel, not premultiplied. JSON: "#RGB", "#RGBA", "#RRGGBB",
// "#RRGGBBAA" (alpha 255 when not given) or an array [r, g, b] / [r, g, b, a].
struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    bool operator==(const Color&) const = default;
};

// Physical pixels kept free between the window and the work area's edges.
// JSON: {"width": i32, "height": i32}.
struct Margin {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const Margin&) const = default;
};

// JSON: true/false, or a margin. `true` means a zero margin; `false` means no
// overflow prevention at all.
using PreventOverflow = std::variant<bool, Margin>;

// JSON: {"x": f64, "y": f64}.
struct TrafficLightPosition {
    double x = 0;
    double y = 0;

    bool operator==(const TrafficLightPosition&) const = default;
};

enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

// JSON: {"effects": [string...], "state": "followsWindowActiveState" | "active" |
// "inactive", "radius": f64, "color": Color}; every member optional. No effect
// name means anything on this platform, so the names are kept as given.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<WindowEffectState> state;
    std::optional<double> radius;
    std::optional<Color> color;

    bool operator==(const WindowEffects&) const = default;
};

// What the engine may do to a page whose window is in the background.
// JSON: "disabled", "suspend" or "throttle".
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// JSON: an array of exactly 16 integers from 0 to 255.
using DataStoreIdentifier = std::array<uint8_t, 16>;

// JSON: "default" or "fluentOverlay".
enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowConfig {
    std::string label = "main";
    bool create = true;
    WebviewUrl url;
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflow> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Quarn App";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<TrafficLightPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;  // label of the parent window
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<DataStoreIdentifier> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    bool general_autofill_enabled = true;

    bool operator==(const WindowConfig&) const = default;
};

// One JSON key of the window record and the aliases accepted for it (empty
// entries mean no alias).
struct WindowConfigKey {
    std::string_view name;
    std::array<std::string_view, 2> aliases;
};

// Every key of the window record, in a fixed order (the order of the
// "expected one of" list in the unknown-field error). Static storage.
std::span<const WindowConfigKey> window_config_keys();

// Reads a window record from a JSON object. Errors are the texts a page sees:
// "unknown field `k`, expected one of ...", "duplicate field `k`",
// "invalid type: ..., expected ...", and so on.
//
// A parsed nlohmann value has already merged keys that were given twice with
// the same spelling; use the text overload to reject those too.
Expected<WindowConfig> window_config_from_json(const nlohmann::json& value);

// Same, from JSON text. Keys repeated with the same spelling are rejected as
// duplicates, and errors are found in document order.
Expected<WindowConfig> window_config_from_json(std::string_view text);

// Text, not a JSON string value (both would convert implicitly).
inline Expected<WindowConfig> window_config_from_json(const std::string& text) {
    return window_config_from_json(std::string_view(text));
}
inline Expected<WindowConfig> window_config_from_json(const char* text) {
    return window_config_from_json(std::string_view(text));
}

}  // namespace brelq::config
