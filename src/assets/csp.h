// The content security policy sent with an HTML asset: per-response nonces
// written into the page and into the policy, plus the asset table's hashes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "config/security.h"

namespace brelq::assets {

// Placeholders a page may carry where a script or style nonce belongs.
inline constexpr std::string_view kScriptNonceToken = "__QUARN_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__QUARN_STYLE_NONCE__";

// A fresh unsigned 64-bit number from the system's random source.
uint64_t random_nonce();

struct ProtectedPage {
    std::string html;    // the page with its nonce placeholders filled in
    std::string policy;  // the Content-Security-Policy header value
};

// Every placeholder occurrence becomes its own fresh nonce. For `script-src`
// and then `style-src`, unless the guard forbids modifying that directive,
// the page's nonces ("'nonce-N'") and then the hashes of that kind are
// appended to the directive, which is added at the end of the policy when
// absent. A directive the guard protects keeps its configured sources, and its
// placeholders stay in the page unfilled.
ProtectedPage apply_content_security_policy(std::string html, config::ContentSecurityPolicy policy,
                                            const config::CspModificationGuard& guard,
                                            std::span<const CspHash> hashes,
                                            const std::function<uint64_t()>& nonce = random_nonce);

}  // namespace brelq::assets
