// The web assets built into the executable: an exact-match table from asset
// key ("/index.html") to Brotli-compressed bytes, with the content-security
// hashes that travel with it. Content stays compressed in the executable and
// is expanded anew on every lookup; nothing is cached.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace brelq::assets {

// One entry of the compile-time table written by the embed_assets build tool.
struct EmbeddedAsset {
    std::string_view key;                 // begins with "/"
    std::span<const uint8_t> compressed;  // Brotli (RFC 7932)
};

// The entries built from dist/, in key order. Static storage, alive until exit.
std::span<const EmbeddedAsset> embedded_assets();

// A script or style hash that a content security policy must allow, written
// as the policy source it becomes ("'sha256-…'").
struct CspHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string source;

    bool operator==(const CspHash&) const = default;
};

// Expands Brotli data, writing at most 4096 bytes per decoder step into a
// buffer that starts with the compressed length as its capacity. A truncated
// or corrupt stream, or bytes after its end, is an error.
Expected<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed);

class AssetTable {
  public:
    AssetTable() = default;
    // Borrows the compressed bytes: they must outlive the table (the embedded
    // entries are static).
    explicit AssetTable(std::span<const EmbeddedAsset> entries,
                        std::vector<CspHash> global_hashes = {},
                        std::map<std::string, std::vector<CspHash>, std::less<>> html_hashes = {});

    // The decompressed bytes for an exact, case-sensitive key match. Content
    // that fails to decompress counts as absent.
    std::optional<std::vector<uint8_t>> get(std::string_view key) const;

    bool contains(std::string_view key) const;
    // The compressed bytes as stored, or an empty span.
    std::span<const uint8_t> compressed(std::string_view key) const;

    // The global hashes followed by those recorded for this HTML key.
    std::vector<CspHash> csp_hashes(std::string_view html_key) const;

  private:
    std::map<std::string_view, std::span<const uint8_t>, std::less<>> entries_;
    std::vector<CspHash> global_hashes_;
    std::map<std::string, std::vector<CspHash>, std::less<>> html_hashes_;
};

// This build's table: the embedded entries; both hash lists are empty.
// Built on first use (thread-safe), alive until exit.
const AssetTable& embedded_asset_table();

}  // namespace brelq::assets
