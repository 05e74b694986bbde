/*
 * Keeps a map from asset key to borrowed compressed bytes and expands an entry each time it is
 * read. Lookups go through the map, and get() passes the stored span to the Brotli decoder, which
 * grows its output step by step and reports failures as text. The hashes for page policies are
 * kept beside the map and merged on request.
 */
#include "assets/asset_table.h"

#include <memory>

#include <brotli/decode.h>

#include "base/no_destructor.h"

namespace brelq::assets {

namespace {

// Each decoder step may write this much; the buffer grows by it as needed.
constexpr size_t kDecodeStep = 4096;

// Lets the unique_ptr destroy the decoder on each return path, including the error returns inside
// the loop.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

Expected<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed) {
    DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return unexpected(std::string("cannot create a Brotli decoder"));
    }

    std::vector<uint8_t> out;
    // Only a starting capacity; the loop below grows the buffer past it when the content expands
    // further.
    out.reserve(compressed.size());
    // The decoder advances next_in and lowers avail_in itself, so both live outside the loop and
    // carry the position from step to step.
    const uint8_t* next_in = compressed.data();
    size_t avail_in = compressed.size();
    for (;;) {
        const size_t used = out.size();
        out.resize(used + kDecodeStep);
        // Taken again after each resize, because growing the vector may move its storage.
        uint8_t* next_out = out.data() + used;
        size_t avail_out = kDecodeStep;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Cuts off the part of the step that was not written. With 4096 bytes already used and
        // 2288 of the new 4096 left over, the size becomes 5904.
        out.resize(used + kDecodeStep - avail_out);

        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail_in != 0) {
                    return unexpected(std::string("Brotli stream followed by extra bytes"));
                }
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // Continues the outer loop, which adds another step of space.
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // All input was offered at once, so the stream is cut short.
                return unexpected(std::string("Brotli stream is truncated"));
            case BROTLI_DECODER_RESULT_ERROR:
                // Leaves only the switch, so control reaches the error return below it.
                break;
        }
        return unexpected(std::string("Brotli stream is corrupt: ") +
                          BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

// The map keys are views as well, so the key text must outlive the table just like the compressed
// bytes. If a key occurs twice, emplace keeps the first entry.
AssetTable::AssetTable(std::span<const EmbeddedAsset> entries, std::vector<CspHash> global_hashes,
                       std::map<std::string, std::vector<CspHash>, std::less<>> html_hashes)
    : global_hashes_(std::move(global_hashes)), html_hashes_(std::move(html_hashes)) {
    for (const EmbeddedAsset& entry : entries) {
        entries_.emplace(entry.key, entry.compressed);
    }
}

std::optional<std::vector<uint8_t>> AssetTable::get(std::string_view key) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    // The decoder's error text is dropped here; callers cannot tell damaged content from a missing
    // key.
    auto bytes = brotli_decompress(found->second);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(bytes).value();
}

bool AssetTable::contains(std::string_view key) const {
    return entries_.find(key) != entries_.end();
}

std::span<const uint8_t> AssetTable::compressed(std::string_view key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? std::span<const uint8_t>() : found->second;
}

std::vector<CspHash> AssetTable::csp_hashes(std::string_view html_key) const {
    // Works on a copy, so adding a page's hashes leaves the global list unchanged.
    std::vector<CspHash> hashes = global_hashes_;
    if (auto found = html_hashes_.find(html_key); found != html_hashes_.end()) {
        hashes.insert(hashes.end(), found->second.begin(), found->second.end());
    }
    return hashes;
}

const AssetTable& embedded_asset_table() {
    static const NoDestructor<AssetTable> table(embedded_assets());
    return *table;
}

}  // namespace brelq::assets
