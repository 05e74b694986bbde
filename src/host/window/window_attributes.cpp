/*
 * Translates a configured window record into the attributes a window is built from. Sizes, size
 * limits and the position are taken as logical pixels, while the overflow margin is copied
 * unscaled into a field that counts physical ones. Attributes not set here, such as icon and
 * content_protected, keep their defaults.
 */
#include "host/window/window_attributes.h"

#include <type_traits>

namespace brelq::window {
namespace {

std::optional<SizeLimit> logical_limit(const std::optional<double>& v) {
    if (!v)
        return std::nullopt;
    return LogicalPixels{*v};
}

}  // namespace

WindowAttributes attributes_from_config(const config::WindowConfig& c) {
    WindowAttributes a;
    a.title = c.title;
    // Filled on every call, so the 800 x 600 that an empty inner_size stands for does not arise
    // for a configured window.
    a.inner_size = LogicalSize{c.width, c.height};
    a.min_width = logical_limit(c.min_width);
    a.min_height = logical_limit(c.min_height);
    a.max_width = logical_limit(c.max_width);
    a.max_height = logical_limit(c.max_height);
    if (c.x && c.y)
        a.position = LogicalPosition{*c.x, *c.y};
    a.resizable = c.resizable;
    a.maximizable = c.maximizable;
    a.minimizable = c.minimizable;
    a.always_on_bottom = c.always_on_bottom;
    a.parent = c.parent;
    a.closable = c.closable;
    a.fullscreen = c.fullscreen;
    a.focused = c.focus;
    a.focusable = c.focusable;
    a.visible = c.visible;
    a.decorations = c.decorations;
    a.maximized = c.maximized;
    a.always_on_top = c.always_on_top;
    a.visible_on_all_workspaces = c.visible_on_all_workspaces;
    a.skip_taskbar = c.skip_taskbar;
    a.transparent = c.transparent;
    if (c.background_color)
        a.background_color = Rgba{c.background_color->r, c.background_color->g,
                                  c.background_color->b, c.background_color->a};
    a.center = c.center;
    if (c.prevent_overflow) {
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // Decided at compile time: the other branch reads v.width and v.height, which a
                // bool does not have, so a plain if would not compile.
                if constexpr (std::is_same_v<V, bool>) {
                    if (v)
                        a.prevent_overflow = OverflowMargin{};
                } else {
                    a.prevent_overflow = OverflowMargin{v.width, v.height};
                }
            },
            *c.prevent_overflow);
    }
    return a;
}

}  // namespace brelq::window
