/*
 * Checks how an asset's content type is settled, in three parameterised suites. The first runs
 * detection from leading bytes, which may find nothing; the second runs the lookup by file name,
 * which falls back to text/html; the third runs the function that combines the two. In that
 * combination an .svg name decides at once, otherwise detected bytes win, and the name is used
 * when detection finds nothing.
 */
#include "assets/content_type.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::assets {
namespace {

using namespace std::string_view_literals;

// Views the characters as bytes without copying, so the text must outlive the span. The length
// comes from the view, so zero bytes inside a signature are kept.
std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An empty `type` means that detection found nothing, which the caller must be able to tell apart
// from a detected text/html.
struct DetectCase {
    const char* label;
    std::string_view bytes;
    std::optional<std::string_view> type;
};

// Without this overload GoogleTest would dump the struct's raw bytes in failure messages.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.label;
}

// Both the TextRules and the Signatures instantiations below feed this one suite, so text and
// binary formats go through the same assertion.
class assets_detect_content_type : public ::testing::TestWithParam<DetectCase> {};

TEST_P(assets_detect_content_type, FromLeadingBytes) {
    EXPECT_EQ(detect_content_type(bytes_of(GetParam().bytes)), GetParam().type);
}

// The tar marker sits at offset 257 inside a 512-byte header block, not at the start. Everything
// else stays zero, so no other signature can match first.
std::string tar_header() {
    std::string header(512, '\0');
    header.replace(257, 5, "ustar");
    return header;
}
// `DetectCase` stores only a view, so the header needs storage that lasts as long as the tests; a
// temporary string would leave the view dangling.
const std::string kTar = tar_header();

// HTML tags match in either case and after leading whitespace, but the matched prefix must be
// followed by a space or a closing bracket. So "<a>" and "<a href=x>" count, while "<ab", a bare
// "<p" and "<p" before a newline do not. The comment opener follows the same rule, which is why
// "<!--x-->" is not detected. XML gets no whitespace skipping: one space before "<?xml" is enough
// to lose the match.
INSTANTIATE_TEST_SUITE_P(
    TextRules, assets_detect_content_type,
    ::testing::Values(DetectCase{"doctype", "<!DOCTYPE html>\n<html>", "text/html"},
                      DetectCase{"doctype_lower_case", "<!doctype html>", "text/html"},
                      DetectCase{"leading_whitespace", "\t\n\f\r <html>", "text/html"},
                      DetectCase{"mixed_case_tag", "<HtMl lang=en>", "text/html"},
                      DetectCase{"anchor_then_close", "<a>", "text/html"},
                      DetectCase{"anchor_then_space", "<a href=x>", "text/html"},
                      DetectCase{"longer_tag_is_not_anchor", "<ab", std::nullopt},
                      DetectCase{"prefix_must_be_followed", "<p", std::nullopt},
                      DetectCase{"prefix_then_newline", "<p\n>", std::nullopt},
                      DetectCase{"comment", "<!-- x", "text/html"},
                      DetectCase{"comment_without_space", "<!--x-->", std::nullopt},
                      DetectCase{"h1", "<h1>Title</h1>", "text/html"},
                      DetectCase{"body_before_br", "<body>", "text/html"},
                      DetectCase{"br", "<br>", "text/html"},
                      DetectCase{"xml", "<?xml version=\"1.0\"?>", "text/xml"},
                      DetectCase{"xml_after_whitespace_is_not_xml", " <?xml version=\"1.0\"?>",
                                 std::nullopt},
                      DetectCase{"svg_element_is_not_html",
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
                      DetectCase{"shell", "#!/bin/sh\necho hi\n", "text/x-shellscript"},
                      DetectCase{"plain_text", "Loading BRELQ", std::nullopt},
                      DetectCase{"empty", "", std::nullopt},
                      DetectCase{"whitespace_only", " \n\t", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// The sv suffix keeps embedded zero bytes, where a plain C string would end at the first one. RIFF
// files share their first four bytes, so the tag after the size field separates WEBP from WAVE. An
// EPUB is also a valid ZIP, and "#!AMR" also starts like a shell script, so the narrower rule has
// to be tried first. The ELF and MP4 literals are split because E and f are hex digits and would
// otherwise be read as part of the preceding escape.
INSTANTIATE_TEST_SUITE_P(
    Signatures, assets_detect_content_type,
    ::testing::Values(DetectCase{"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "image/png"},
                      DetectCase{"gif", "GIF89a\x01\0\x01\0"sv, "image/gif"},
                      DetectCase{"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "image/jpeg"},
                      DetectCase{"webp", "RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
                      DetectCase{"wav_shares_riff", "RIFF\x24\0\0\0WAVEfmt "sv, "audio/x-wav"},
                      DetectCase{"pdf", "%PDF-1.7\n"sv, "application/pdf"},
                      DetectCase{"zip", "PK\x03\x04\x14\0\0\0"sv, "application/zip"},
                      DetectCase{"epub_before_zip",
                                 "PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                 "mimetypeapplication/epub+zip"sv,
                                 "application/epub+zip"},
                      DetectCase{"gzip", "\x1F\x8B\x08\0"sv, "application/gzip"},
                      DetectCase{"tar", kTar, "application/x-tar"},
                      DetectCase{"wasm", "\0asm\x01\0\0\0"sv, "application/wasm"},
                      DetectCase{"elf",
                                 "\x7F"
                                 "ELF\x02\x01\x01"sv,
                                 "application/x-executable"},
                      DetectCase{"mp4",
                                 "\0\0\0\x20"
                                 "ftypisom"sv,
                                 "video/mp4"},
                      DetectCase{"woff2", "wOF2\0\x01\0\0"sv, "font/woff2"},
                      DetectCase{"amr_before_shell", "#!AMR\n"sv, "audio/amr"},
                      DetectCase{"truncated_png", "\x89PN"sv, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Unlike `DetectCase`, the type is not optional: a name the lookup does not know is expected to
// give text/html.
struct ExtensionCase {
    const char* label;
    std::string_view name;
    std::string_view type;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_extension_content_type : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(assets_extension_content_type, FromRequestedName) {
    EXPECT_EQ(content_type_for_extension(GetParam().name), GetParam().type);
}

// The extension is what follows the last dot, so archive.tar.json is JSON. Without a dot the whole
// name is looked up, which makes "css" a stylesheet. Directories are not split off: v1.2/readme
// yields "2/readme", which is unknown and becomes text/html. Matching is case-sensitive, so
// LOGO.SVG misses, and png is not in the table because images of that kind are recognised by their
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, assets_extension_content_type,
    ::testing::Values(ExtensionCase{"bin", "blob.bin", "application/octet-stream"},
                      ExtensionCase{"css", "app.css", "text/css"},
                      ExtensionCase{"less", "app.less", "text/css"},
                      ExtensionCase{"sass", "app.sass", "text/css"},
                      ExtensionCase{"styl", "app.styl", "text/css"},
                      ExtensionCase{"csv", "data.csv", "text/csv"},
                      ExtensionCase{"html", "page.html", "text/html"},
                      ExtensionCase{"ico", "favicon.ico", "image/vnd.microsoft.icon"},
                      ExtensionCase{"js", "main.js", "text/javascript"},
                      ExtensionCase{"mjs", "main.mjs", "text/javascript"},
                      ExtensionCase{"json", "data.json", "application/json"},
                      ExtensionCase{"jsonld", "data.jsonld", "application/ld+json"},
                      ExtensionCase{"mp4", "clip.mp4", "video/mp4"},
                      ExtensionCase{"rtf", "notes.rtf", "application/rtf"},
                      ExtensionCase{"svg", "logo.svg", "image/svg+xml"},
                      ExtensionCase{"txt", "readme.txt", "text/plain"},
                      ExtensionCase{"last_dot_wins", "archive.tar.json", "application/json"},
                      ExtensionCase{"case_sensitive", "LOGO.SVG", "text/html"},
                      ExtensionCase{"unknown", "photo.png", "text/html"},
                      ExtensionCase{"no_dot_whole_name", "css", "text/css"},
                      ExtensionCase{"no_dot_other", "settings/profile", "text/html"},
                      ExtensionCase{"dot_in_directory", "v1.2/readme", "text/html"}),
    [](const auto& info) { return std::string(info.param.label); });

// Bytes and name are given together so that a case can make them disagree and show which one
// decides.
struct ChooseCase {
    const char* label;
    std::string_view bytes;
    std::string_view name;
    std::string_view type;
};

void PrintTo(const ChooseCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_choose_content_type : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(assets_choose_content_type, FromBytesAndName) {
    EXPECT_EQ(choose_content_type(bytes_of(GetParam().bytes), GetParam().name), GetParam().type);
}

// The .svg shortcut needs the dot, so at least four characters: ".svg" takes it even with PNG
// bytes, while "svg" goes on to detection and gives text/html from the doctype. PNG bytes under
// icon.txt still give image/png, since the extension matters only when detection finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, assets_choose_content_type,
    ::testing::Values(
        ChooseCase{"detected_wins", "<!DOCTYPE html>", "data.json", "text/html"},
        ChooseCase{"svg_name_skips_detection", "<!DOCTYPE html>", "logo.svg", "image/svg+xml"},
        ChooseCase{"bare_svg_name_is_too_short", "<!DOCTYPE html>", "svg", "text/html"},
        ChooseCase{"dot_svg_is_four_characters", "\x89PNG\r\n\x1A\n", ".svg", "image/svg+xml"},
        ChooseCase{"undetected_uses_extension", "body { margin: 0 }", "app.css", "text/css"},
        ChooseCase{"undetected_unknown_extension", "plain words", "notes", "text/html"},
        ChooseCase{"binary_under_text_name", "\x89PNG\r\n\x1A\n", "icon.txt", "image/png"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::assets
