// An asset table built from plain text in a test, compressed the way the
// embed_assets tool compresses dist/.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brotli/encode.h>

#include "assets/asset_table.h"

namespace brelq::assets::testing {

inline std::vector<uint8_t> brotli_compress(std::string_view text) {
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    const bool done = BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
    out.resize(done ? size : 0);
    return out;
}

// Owns the keys and compressed bytes the AssetTable borrows.
class TestTable {
  public:
    // Stores `text` compressed under `key`.
    TestTable& add(std::string key, std::string_view text) {
        return add_compressed(std::move(key), brotli_compress(text));
    }
    // Stores bytes as they are, for content that must not decompress.
    TestTable& add_compressed(std::string key, std::vector<uint8_t> bytes) {
        keys_.push_back(std::move(key));
        data_.push_back(std::move(bytes));
        entries_.push_back({keys_.back(), data_.back()});
        return *this;
    }

    AssetTable table(
        std::vector<CspHash> global_hashes = {},
        std::map<std::string, std::vector<CspHash>, std::less<>> html_hashes = {}) const {
        return AssetTable(entries_, std::move(global_hashes), std::move(html_hashes));
    }

  private:
    // Deques keep element addresses stable as entries are added.
    std::deque<std::string> keys_;
    std::deque<std::vector<uint8_t>> data_;
    std::vector<EmbeddedAsset> entries_;
};

inline std::string as_text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace brelq::assets::testing
