// Conversions of the single settings of the window record that are more than
// a flag, a number or a text. The window commands read their colour, effects
// and title bar style arguments with these too, so that a page sets a value
// at run time in the same form as a window record gives it.
#pragma once

#include <optional>
#include <string>

#include "config/json_read.h"
#include "config/window_config.h"

namespace brelq::config::window_values {

using json_read::json;

// A string: classified with classify_webview_url. Anything else fails with the
// untagged-enum error.
Expected<WebviewUrl> read_webview_url(const json& value);
// Null gives none; a string gives dark when it is "dark" in any letter case.
Expected<std::optional<Theme>> read_theme(const json& value);
// A string in any letter case; unknown styles give the visible title bar.
Expected<TitleBarStyle> read_title_bar_style(const json& value);

Expected<PreventOverflow> read_prevent_overflow(const json& value);
Expected<Color> read_color(const json& value);
Expected<TrafficLightPosition> read_traffic_light_position(const json& value);
Expected<WindowEffects> read_window_effects(const json& value);
Expected<BackgroundThrottling> read_background_throttling(const json& value);
Expected<DataStoreIdentifier> read_data_store_identifier(const json& value);
Expected<ScrollBarStyle> read_scroll_bar_style(const json& value);
// A string holding an absolute URL.
Expected<std::string> read_absolute_url(const json& value);

}  // namespace brelq::config::window_values
