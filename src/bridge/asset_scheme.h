// The `quarn` scheme's handler: the embedded assets, answered from a worker.
#pragma once

#include <string>

#include "assets/asset_response.h"
#include "bridge/scheme.h"

namespace brelq::bridge {

// A handler bound to the window origin of the web view it is registered for
// (the origin of that view's start URL). Each request is resolved and
// decompressed on the task runtime, never on the main thread.
SchemeHandler asset_scheme_handler(std::string window_origin, assets::AssetOptions options);

// The asset response as a scheme response (header names lower-cased).
SchemeResponse to_scheme_response(assets::AssetResponse response);

}  // namespace brelq::bridge
