// What a window is built from: the window record's settings that shape the
// GTK window, plus what the shell fixes for every window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/window_config.h"
#include "host/window/units.h"

namespace brelq::window {

// An RGBA image, 8 bits per channel, rows of width x 4 bytes; not owned.
struct IconView {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> rgba;
};

// Margin (physical pixels) kept free of the work area's edges.
struct OverflowMargin {
    int32_t width = 0;
    int32_t height = 0;
};

struct WindowAttributes {
    std::string title;
    std::optional<Size> inner_size;  // none means 800 x 600 logical
    std::optional<SizeLimit> min_width, min_height, max_width, max_height;
    std::optional<LogicalPosition> position;
    bool resizable = true, minimizable = true, maximizable = true, closable = true;
    bool maximized = false, fullscreen = false;
    bool visible = true, decorations = true, focused = true, focusable = true;
    bool transparent = false, always_on_top = false, always_on_bottom = false;
    bool visible_on_all_workspaces = false, content_protected = false;
    std::optional<IconView> icon;
    std::optional<Rgba> background_color;
    bool skip_taskbar = false;
    bool center = false;
    std::optional<OverflowMargin> prevent_overflow;
    // The label of the window this one is transient for; a label no window
    // has gives no parent.
    std::optional<std::string> parent;
};

// Maps a window record to attributes. `x` and `y` give a position only when
// both are present; the boolean form of `preventOverflow` gives a zero margin
// when true and none when false.
WindowAttributes attributes_from_config(const config::WindowConfig& config);

}  // namespace brelq::window
