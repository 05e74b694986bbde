/*
 * Turns a request URI into a complete response. The URI is reduced to a requested name, the name
 * is expanded into candidate keys, and the first key with readable content supplies the body. An
 * HTML body is then rewritten together with its policy, the headers are assembled around the final
 * body, and a last check of the header values can still replace the whole answer with a 500.
 */
#include "assets/asset_response.h"

#include "assets/content_type.h"
#include "assets/csp.h"
#include "assets/request_path.h"
#include "assets/text.h"

namespace brelq::assets {

namespace {

struct FoundAsset {
    std::string key;
    std::vector<uint8_t> bytes;
};

// An entry whose content fails to decompress looks absent to get(), so the search moves on to the
// next candidate instead of stopping there.
std::optional<FoundAsset> resolve(const AssetTable& table, std::string_view requested_name) {
    for (std::string& key : candidate_keys(requested_name)) {
        if (auto bytes = table.get(key)) {
            return FoundAsset{std::move(key), std::move(*bytes)};
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> to_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

AssetOptions asset_options(const config::Config& config) {
    // The values are matched by position, so their order must follow the field order of
    // AssetOptions.
    return {config.content_security_policy, config.csp_modification_guard, config.asset_headers};
}

AssetResponse respond(const AssetTable& table, std::string_view request_uri,
                      std::string_view window_origin, const AssetOptions& options) {
    const std::string name = requested_name(request_uri);
    std::optional<FoundAsset> asset = resolve(table, name);
    if (!asset) {
        return failure_response(window_origin, "asset not found: " + name);
    }

    std::vector<uint8_t> body = std::move(asset->bytes);
    std::optional<std::string> policy;
    // The key that was found decides this, not the name asked for: a request for "/about" served
    // from "/about.html" counts as HTML. The body goes through utf8_lossy even when no policy is
    // configured.
    if (asset->key.ends_with(".html")) {
        std::string html = utf8_lossy(body);
        if (options.content_security_policy) {
            // Hashes are recorded under the table key, so the lookup uses the resolved key too.
            const std::vector<CspHash> hashes = table.csp_hashes(asset->key);
            ProtectedPage page =
                apply_content_security_policy(std::move(html), *options.content_security_policy,
                                              options.csp_modification_guard, hashes);
            html = std::move(page.html);
            policy = std::move(page.policy);
        }
        body = to_bytes(html);
    }

    AssetResponse response;
    for (auto& [header, value] : options.extra_headers.rendered()) {
        response.headers.emplace_back(std::string(header), std::move(value));
    }
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
    // The type is chosen from the finished body but from the requested name, which may lack the
    // extension that the served key has.
    response.headers.emplace_back("Content-Type", std::string(choose_content_type(body, name)));
    if (policy) {
        response.headers.emplace_back("Content-Security-Policy", std::move(*policy));
    }
    // The check runs once all headers are in place, so it also covers the window origin, the
    // configured values and the generated policy. One bad value discards the asset and its
    // headers.
    for (const auto& [header, value] : response.headers) {
        if (!is_visible_header_value(value)) {
            return failure_response(window_origin, "invalid value for response header " + header +
                                                       ": only visible ASCII and tab are allowed");
        }
    }

    response.status = 200;
    response.body = std::move(body);
    return response;
}

AssetResponse respond(std::string_view request_uri, std::string_view window_origin,
                      const AssetOptions& options) {
    return respond(embedded_asset_table(), request_uri, window_origin, options);
}

AssetResponse failure_response(std::string_view window_origin, std::string_view message) {
    AssetResponse response;
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(window_origin)}};
    response.body = to_bytes(message);
    return response;
}

}  // namespace brelq::assets
