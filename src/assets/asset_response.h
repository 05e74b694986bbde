// What the quarn:// scheme answers for one request: the asset found for the
// request URI, typed, with its security headers. Pure and synchronous; the
// scheme layer calls it from a worker task, never on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"
#include "config/context.h"
#include "config/security.h"

namespace brelq::assets {

// Header names are in their usual capitalisation; the scheme layer lower-cases
// them when it sends the response.
struct AssetResponse {
    uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<uint8_t> body;
};

// The configuration's security section as asset serving needs it. The
// defaults (no policy, no extra headers) are this build's.
struct AssetOptions {
    std::optional<config::ContentSecurityPolicy> content_security_policy;
    config::CspModificationGuard csp_modification_guard;
    config::ExtraAssetHeaders extra_headers;
};

AssetOptions asset_options(const config::Config& config);

// Resolves the request URI against the table (the requested name, then with
// ".html", then with "/index.html", then the index page) and answers 200 with
// the configured extra headers, "Access-Control-Allow-Origin",
// "Content-Type" and, for an HTML asset under a policy,
// "Content-Security-Policy". Answers 500 (see failure_response) when no
// candidate exists ("asset not found: {name}") or a header value holds bytes
// other than visible ASCII and tab.
AssetResponse respond(const AssetTable& table, std::string_view request_uri,
                      std::string_view window_origin, const AssetOptions& options);

// The same against this build's embedded table.
AssetResponse respond(std::string_view request_uri, std::string_view window_origin,
                      const AssetOptions& options);

// Status 500, "Content-Type" "text/plain" and "Access-Control-Allow-Origin",
// the message as the body. Carries none of the configured extra headers.
AssetResponse failure_response(std::string_view window_origin, std::string_view message);

}  // namespace brelq::assets
