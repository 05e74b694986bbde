// What this build carries: the loading page and the default window icon.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "assets/asset_table.h"
#include "assets/default_icon.h"
#include "test_table.h"

namespace brelq::assets {
namespace {

using testing::as_text;

TEST(assets_embedded_table, HoldsOnlyTheIndexPage) {
    // Asserted because the next line reads the first element.
    ASSERT_EQ(embedded_assets().size(), 1u);
    EXPECT_EQ(embedded_assets()[0].key, "/index.html");
    EXPECT_TRUE(embedded_asset_table().contains("/index.html"));
    EXPECT_FALSE(embedded_asset_table().contains("/INDEX.HTML"));
    // The lookup does not add the leading slash, so callers must pass the full key.
    EXPECT_FALSE(embedded_asset_table().get("index.html").has_value());
    EXPECT_TRUE(embedded_asset_table().csp_hashes("/index.html").empty());
}

TEST(assets_embedded_table, PageIsCompressedSmallerThanItExpands) {
    // `compressed` gives the stored bytes without expanding them. A size above zero shows that the
    // entry was found, and one below 316 that it is smaller than the page it expands to.
    const std::span<const uint8_t> compressed = embedded_asset_table().compressed("/index.html");
    EXPECT_GT(compressed.size(), 0u);
    EXPECT_LT(compressed.size(), 316u);
}

TEST(assets_embedded_page, Is316BytesOfTheLoadingPage) {
    const auto page = embedded_asset_table().get("/index.html");
    // Must stop the test here, as the page is dereferenced next.
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), 316u);
    const std::string html = as_text(*page);
    // Each piece is searched for separately, so their order and the text between them are not
    // checked. The last one ends with the UTF-8 bytes of an ellipsis.
    const std::string_view pieces[] = {
        "<!DOCTYPE html>",
        "<html lang=\"en\">",
        "<meta charset=utf-8>",
        "<title>BRELQ</title>",
        "html,body{",
        "margin:0",
        "height:100vh",
        "background:#0c1d19",
        "color:#d7efe8",
        "font-family:-apple-system,\"Segoe UI\",Roboto,sans-serif",
        "display:flex",
        "align-items:center",
        "justify-content:center",
        "<body>Loading BRELQ\xE2\x80\xA6</body>",
    };
    for (std::string_view piece : pieces) {
        EXPECT_NE(html.find(piece), std::string::npos) << piece;
    }
    // Nothing is loaded from elsewhere and nothing runs.
    for (std::string_view absent : {"<script", "src=", "href=", "__QUARN_"}) {
        EXPECT_EQ(html.find(absent), std::string::npos) << absent;
    }
}

// Leaves alpha out, since the opacity test covers it for each pixel.
struct Rgb {
    uint8_t r, g, b;
};

TEST(assets_default_icon, Is32By32OpaqueRgba) {
    const DefaultIcon icon = default_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 x 32 pixels at 4 bytes each make 4096. The loop below relies on this size and starts at
    // 3, the alpha byte of the first pixel.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    for (size_t i = 3; i < icon.rgba.size(); i += 4) {
        // Asserting stops at the first bad pixel instead of reporting up to 1024 of them.
        ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;
    }
}

TEST(assets_default_icon, IsATealMarkOnWhite) {
    const DefaultIcon icon = default_icon();
    // Pixels are stored row by row from the top: (16, 1) starts at byte (1 * 32 + 16) * 4 = 192.
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const size_t at = (size_t{y} * icon.width + x) * 4;
        return Rgb{icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2]};
    };
    const auto is_white = [](Rgb p) { return p.r == 255 && p.g == 255 && p.b == 255; };
    // Teal: green and blue well above red.
    const auto is_teal = [](Rgb p) { return p.r < 80 && p.g > 110 && p.b > 90 && p.g > p.r + 60; };

    // Each predicate adds 0 or 1 per pixel. The two counts need not reach 1024, because blended
    // edge pixels may be neither white nor teal.
    size_t white = 0, teal = 0;
    for (uint32_t y = 0; y < icon.height; ++y) {
        for (uint32_t x = 0; x < icon.width; ++x) {
            white += is_white(pixel(x, y));
            teal += is_teal(pixel(x, y));
        }
    }
    EXPECT_GT(white, 400u);
    EXPECT_GT(teal, 100u);
    // A white field: the corners and the top edge are white.
    EXPECT_TRUE(is_white(pixel(0, 0)));
    EXPECT_TRUE(is_white(pixel(31, 31)));
    EXPECT_TRUE(is_white(pixel(16, 1)));
}

// Decompression in the table's own steps, against larger content than one step.
TEST(assets_brotli_decompress, ExpandsContentLargerThanOneStep) {
    // Multiplying by one prime and reducing by another scatters the numbers, so the lines do not
    // simply repeat. The loop ends once the text has reached 20000 bytes, long before the product
    // could overflow an int.
    std::string text;
    for (int i = 0; text.size() < 20000; ++i) {
        text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    }
    const auto bytes = brotli_decompress(testing::brotli_compress(text));
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(as_text(*bytes), text);
}

// All inputs must be refused outright, with no partial output. An empty input is an error, not an
// empty result, and a complete stream followed by one extra byte is refused although its content
// could be decoded.
TEST(assets_brotli_decompress, RejectsBrokenStreams) {
    std::vector<uint8_t> good = testing::brotli_compress("<!DOCTYPE html><p>ok</p>");
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"truncated", truncated},
        {"trailing_bytes", trailing},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(brotli_decompress(c.bytes).has_value()) << c.label;
    }
}

}  // namespace
}  // namespace brelq::assets
