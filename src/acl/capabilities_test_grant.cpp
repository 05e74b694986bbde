// The capability list of test executables: the core default sets, the
// default window icon and every window command (which no default set grants
// in full), for the shell's own pages and for pages served from the loopback
// address, so that tests can exercise commands the product refuses. Never
// linked into the product.
#include "acl/capabilities.h"

namespace brelq::acl {

std::string_view compiled_capabilities_json() {
    return R"json([
  {
    "identifier": "test-grant",
    "local": true,
    "remote": { "urls": ["http://127.0.0.1:*/*", "http://localhost:*/*"] },
    "windows": ["*"],
    "permissions": [
      "core:default",
      "core:app:allow-default-window-icon",
      "core:window:allow-center",
      "core:window:allow-close",
      "core:window:allow-create",
      "core:window:allow-destroy",
      "core:window:allow-hide",
      "core:window:allow-maximize",
      "core:window:allow-minimize",
      "core:window:allow-request-user-attention",
      "core:window:allow-set-always-on-bottom",
      "core:window:allow-set-always-on-top",
      "core:window:allow-set-background-color",
      "core:window:allow-set-badge-count",
      "core:window:allow-set-badge-label",
      "core:window:allow-set-closable",
      "core:window:allow-set-content-protected",
      "core:window:allow-set-cursor-grab",
      "core:window:allow-set-cursor-icon",
      "core:window:allow-set-cursor-position",
      "core:window:allow-set-cursor-visible",
      "core:window:allow-set-decorations",
      "core:window:allow-set-effects",
      "core:window:allow-set-enabled",
      "core:window:allow-set-focus",
      "core:window:allow-set-focusable",
      "core:window:allow-set-fullscreen",
      "core:window:allow-set-icon",
      "core:window:allow-set-ignore-cursor-events",
      "core:window:allow-set-max-size",
      "core:window:allow-set-maximizable",
      "core:window:allow-set-min-size",
      "core:window:allow-set-minimizable",
      "core:window:allow-set-overlay-icon",
      "core:window:allow-set-position",
      "core:window:allow-set-progress-bar",
      "core:window:allow-set-resizable",
      "core:window:allow-set-shadow",
      "core:window:allow-set-simple-fullscreen",
      "core:window:allow-set-size",
      "core:window:allow-set-size-constraints",
      "core:window:allow-set-skip-taskbar",
      "core:window:allow-set-theme",
      "core:window:allow-set-title",
      "core:window:allow-set-title-bar-style",
      "core:window:allow-set-visible-on-all-workspaces",
      "core:window:allow-show",
      "core:window:allow-start-dragging",
      "core:window:allow-start-resize-dragging",
      "core:window:allow-toggle-maximize",
      "core:window:allow-unmaximize",
      "core:window:allow-unminimize"
    ]
  }
])json";
}

}  // namespace brelq::acl
