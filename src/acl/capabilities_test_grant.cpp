// The capability list of test executables: the core default sets, and the
// default window icon (which no default set grants), for the shell's own
// pages and for pages served from the loopback address, so that tests can
// exercise commands the product refuses. Never linked into the product.
#include "acl/capabilities.h"

namespace brelq::acl {

std::string_view compiled_capabilities_json() {
    return R"json([
  {
    "identifier": "test-grant",
    "local": true,
    "remote": { "urls": ["http://127.0.0.1:*/*", "http://localhost:*/*"] },
    "windows": ["*"],
    "permissions": ["core:default", "core:app:allow-default-window-icon"]
  }
])json";
}

}  // namespace brelq::acl
