/*
 * Fills the nonce placeholders in a page and extends its policy to match. Script and style are
 * handled by the same steps, one after the other, on one page and one policy, and the header text
 * is made at the end. The nonce source is passed in as a function, with random_nonce as the
 * default.
 */
#include "assets/csp.h"

#include <random>
#include <vector>

#include <sys/random.h>

namespace brelq::assets {

namespace {

// Edits the page in place and returns the numbers in page order, one for each placeholder
// replaced.
std::vector<uint64_t> fill_nonces(std::string& html, std::string_view token,
                                  const std::function<uint64_t()>& nonce) {
    std::vector<uint64_t> nonces;
    size_t at = 0;
    while ((at = html.find(token, at)) != std::string::npos) {
        const uint64_t value = nonce();
        const std::string text = std::to_string(value);
        html.replace(at, token.size(), text);
        // Continues behind the inserted digits, whose length usually differs from the
        // placeholder's.
        at += text.size();
        nonces.push_back(value);
    }
    return nonces;
}

void protect_directive(std::string& html, config::ContentSecurityPolicy& policy,
                       const config::CspModificationGuard& guard, std::string_view directive,
                       std::string_view token, CspHash::Kind kind, std::span<const CspHash> hashes,
                       const std::function<uint64_t()>& nonce) {
    // Returns before the page is touched, so no nonce is written that the policy would not list.
    if (!guard.may_modify(directive)) {
        return;
    }
    // If nonce() gives 42, the page receives 42 and the directive receives 'nonce-42'.
    for (uint64_t value : fill_nonces(html, token, nonce)) {
        policy.add_source(directive, "'nonce-" + std::to_string(value) + "'");
    }
    for (const CspHash& hash : hashes) {
        if (hash.kind == kind) {
            policy.add_source(directive, hash.source);
        }
    }
}

}  // namespace

uint64_t random_nonce() {
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) {
        return value;
    }
    // getrandom only fails this way on kernels older than 3.17.
    std::random_device device;
    // The first draw supplies the upper 32 bits and the second the lower.
    return (static_cast<uint64_t>(device()) << 32) | device();
}

ProtectedPage apply_content_security_policy(std::string html, config::ContentSecurityPolicy policy,
                                            const config::CspModificationGuard& guard,
                                            std::span<const CspHash> hashes,
                                            const std::function<uint64_t()>& nonce) {
    protect_directive(html, policy, guard, "script-src", kScriptNonceToken, CspHash::Kind::Script,
                      hashes, nonce);
    protect_directive(html, policy, guard, "style-src", kStyleNonceToken, CspHash::Kind::Style,
                      hashes, nonce);
    // The policy is rendered only now because both calls above may have added sources.
    return {std::move(html), policy.to_header_value()};
}

}  // namespace brelq::assets
