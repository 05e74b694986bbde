/*
 * Decides a Content-Type in two stages. The bytes are compared with a table of signatures and then
 * with a few text forms, and the first match wins. If that yields nothing, or the name ends in
 * ".svg", the extension of the requested name is looked up in a second table, with HTML as the
 * fallback. The functions keep no state, and the returned views point at string literals, so they
 * stay valid.
 */
#include "assets/content_type.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace brelq::assets {

using namespace std::string_view_literals;

namespace {

// A format is recognised when `magic` sits at `offset` and, if given,
// `magic2` at `offset2`.
struct Signature {
    std::string_view type;
    // Written with the sv suffix so that embedded zero bytes count: "\0asm"sv is four bytes long,
    // while a plain C string would end at the first byte.
    std::string_view magic;
    // Counted from the start of the content. The tar entry needs "ustar" at 257, so content
    // shorter than 262 bytes cannot match it.
    size_t offset = 0;
    // Empty means there is no second condition. It separates formats that share a container: WebP,
    // AVI and WAV all start with "RIFF" and differ in the four bytes at offset 8.
    std::string_view magic2 = {};
    // Used only when magic2 is set. A file starting with "PK\x03\x04" is an EPUB only if the
    // longer text begins at byte 30; otherwise it can fall through to the later ZIP entry.
    size_t offset2 = 0;
};

// Family order matters where formats share a prefix: an EPUB or an
// OpenDocument file is a ZIP archive, and AMR audio starts with "#!".
constexpr Signature kSignatures[] = {
    // Executables and code containers.
    {"application/x-executable",
     "\x7f"
     "ELF"sv},
    {"application/wasm", "\0asm"sv},
    {"application/vnd.microsoft.portable-executable", "MZ"sv},
    {"application/x-mach-binary", "\xCF\xFA\xED\xFE"sv},
    {"application/x-mach-binary", "\xCE\xFA\xED\xFE"sv},
    {"application/java", "\xCA\xFE\xBA\xBE"sv},
    {"application/vnd.android.dex", "dex\n"sv},
    {"application/vnd.sqlite3", "SQLite format 3\0"sv},
    // Electronic books.
    {"application/epub+zip", "PK\x03\x04"sv, 0, "mimetypeapplication/epub+zip"sv, 30},
    {"application/x-mobipocket-ebook", "BOOKMOBI"sv, 60},
    // Images.
    {"image/png", "\x89PNG\r\n\x1A\n"sv},
    {"image/jpeg", "\xFF\xD8\xFF"sv},
    {"image/gif", "GIF87a"sv},
    {"image/gif", "GIF89a"sv},
    {"image/webp", "RIFF"sv, 0, "WEBP"sv, 8},
    {"image/avif", "ftypavif"sv, 4},
    {"image/heif", "ftypheic"sv, 4},
    {"image/jxl", "\xFF\x0A"sv},
    {"image/tiff", "II*\0"sv},
    {"image/tiff", "MM\0*"sv},
    {"image/vnd.adobe.photoshop", "8BPS"sv},
    {"image/vnd.microsoft.icon", "\0\0\1\0"sv},
    {"image/bmp", "BM"sv},
    // Video.
    {"video/mp4", "ftypisom"sv, 4},
    {"video/mp4", "ftypmp41"sv, 4},
    {"video/mp4", "ftypmp42"sv, 4},
    {"video/x-m4v", "ftypM4V"sv, 4},
    {"video/quicktime", "ftypqt  "sv, 4},
    {"video/webm", "\x1A\x45\xDF\xA3"sv},
    {"video/x-msvideo", "RIFF"sv, 0, "AVI "sv, 8},
    {"video/x-flv", "FLV\x01"sv},
    {"video/mpeg", "\0\0\1\xBA"sv},
    // Audio.
    {"audio/mpeg", "ID3"sv},
    {"audio/mpeg", "\xFF\xFB"sv},
    {"audio/m4a", "ftypM4A"sv, 4},
    {"audio/x-flac", "fLaC"sv},
    {"audio/ogg", "OggS"sv},
    {"audio/x-wav", "RIFF"sv, 0, "WAVE"sv, 8},
    {"audio/aiff", "FORM"sv, 0, "AIFF"sv, 8},
    {"audio/midi", "MThd"sv},
    {"audio/amr", "#!AMR"sv},
    // Fonts.
    {"font/woff", "wOFF"sv},
    {"font/woff2", "wOF2"sv},
    {"font/ttf", "\0\1\0\0\0"sv},
    {"font/otf", "OTTO"sv},
    // Office documents.
    {"application/pdf", "%PDF-"sv},
    {"application/rtf", "{\\rtf"sv},
    {"application/x-ole-storage", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv},
    {"application/vnd.oasis.opendocument.text", "PK\x03\x04"sv, 0,
     "mimetypeapplication/vnd.oasis.opendocument.text"sv, 30},
    {"application/vnd.oasis.opendocument.spreadsheet", "PK\x03\x04"sv, 0,
     "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"sv, 30},
    // Archives and compressed data.
    {"application/zip", "PK\x03\x04"sv},
    {"application/zip", "PK\x05\x06"sv},
    {"application/gzip", "\x1F\x8B"sv},
    {"application/x-bzip2", "BZh"sv},
    {"application/x-xz",
     "\xFD"
     "7zXZ\0"sv},
    {"application/x-7z-compressed", "7z\xBC\xAF\x27\x1C"sv},
    {"application/vnd.rar", "Rar!\x1A\x07"sv},
    {"application/zstd", "\x28\xB5\x2F\xFD"sv},
    {"application/x-lz4", "\x04\x22\x4D\x18"sv},
    {"application/vnd.ms-cab-compressed", "MSCF"sv},
    {"application/vnd.debian.binary-package", "!<arch>\ndebian"sv},
    {"application/x-unix-archive", "!<arch>\n"sv},
    {"application/x-tar", "ustar"sv, 257},
    {"application/x-compress", "\x1F\x9D"sv},
};

// Followed by a space or ">", after optional leading whitespace, in any case.
constexpr std::array kHtmlPrefixes = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

// Makes no copy; the view is valid only as long as the bytes behind it.
std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool has_at(std::string_view bytes, size_t offset, std::string_view magic) {
    // The offset is checked first because substr throws when it lies beyond the end. An offset
    // equal to the size gives an empty view, which no non-empty magic matches.
    return offset <= bytes.size() && bytes.substr(offset).starts_with(magic);
}

bool matches(std::string_view bytes, const Signature& signature) {
    return has_at(bytes, signature.offset, signature.magic) &&
           (signature.magic2.empty() || has_at(bytes, signature.offset2, signature.magic2));
}

char ascii_upper(char c) {
    // Changes ASCII letters only and ignores the locale, so bytes of multi-byte characters pass
    // through as they are.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Skips leading whitespace, then looks for a known tag opening that is properly ended. "\n <html>"
// matches through "<HTML", the fold to upper case and the closing ">".
bool is_html(std::string_view bytes) {
    const size_t start = bytes.find_first_not_of("\t\n\f\r ");
    // Content that is empty or only whitespace has no start position and is not HTML.
    if (start == std::string_view::npos) {
        return false;
    }
    bytes.remove_prefix(start);
    return std::any_of(kHtmlPrefixes.begin(), kHtmlPrefixes.end(), [&](std::string_view prefix) {
        // Equal length is rejected too: "<p" alone fails against the two-byte "<P", while "<p>"
        // has the third byte that is read below.
        if (bytes.size() <= prefix.size()) {
            return false;  // the byte after the prefix must exist
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            // Only the content is folded, so the entries of kHtmlPrefixes must be in upper case to
            // match at all.
            if (ascii_upper(bytes[i]) != prefix[i]) {
                return false;
            }
        }
        // This byte keeps short prefixes from matching longer tags: "<article>" begins with "<A"
        // but goes on with "r". Likewise "<body>" fails on "<B" and matches on "<BODY".
        const char next = bytes[prefix.size()];
        return next == ' ' || next == '>';
    });
}

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

// Extensions are stored without the dot and in lower case. Since the comparison is exact,
// "site.CSS" finds no entry and gets the fallback type.
constexpr ExtensionType kExtensionTypes[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

std::optional<std::string_view> detect_content_type(std::span<const uint8_t> bytes) {
    const std::string_view text = as_text(bytes);
    // The table is scanned from the top and the first hit returns, so an entry with a more
    // specific signature must stand before a general one with the same prefix, as the Debian
    // package does before the plain "!<arch>" archive.
    for (const Signature& signature : kSignatures) {
        if (matches(text, signature)) {
            return signature.type;
        }
    }
    if (is_html(text)) {
        return "text/html";
    }
    // Unlike the HTML test, this one skips no whitespace: the declaration must start at the first
    // byte.
    if (text.starts_with("<?xml")) {
        return "text/xml";
    }
    // Must come after the signature table, or "#!AMR" audio would be reported as a shell script.
    if (text.starts_with("#!")) {
        return "text/x-shellscript";
    }
    return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view requested_name) {
    // The last dot counts, so "/js/app.min.js" gives "js". A name without a dot, such as "/about",
    // is compared whole, matches no entry and ends up as "text/html"; so does a name ending in a
    // dot, whose extension is empty.
    const size_t dot = requested_name.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? requested_name : requested_name.substr(dot + 1);
    for (const ExtensionType& entry : kExtensionTypes) {
        if (entry.extension == extension) {
            return entry.type;
        }
    }
    return "text/html";
}

std::string_view choose_content_type(std::span<const uint8_t> bytes,
                                     std::string_view requested_name) {
    // An SVG file often opens with an XML declaration, which the detector would report as
    // "text/xml"; going by the name keeps "image/svg+xml".
    const bool svg = requested_name.size() >= 4 && requested_name.ends_with(".svg");
    if (!svg) {
        // The bytes outrank the name here: PNG data requested as "photo.txt" is still "image/png".
        if (auto detected = detect_content_type(bytes); detected && *detected != "text/plain") {
            return *detected;
        }
    }
    return content_type_for_extension(requested_name);
}

}  // namespace brelq::assets
