// The Content-Type of an asset response, from its bytes and the name the
// request asked for (not the key that was served).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brelq::assets {

// Recognises common file formats by their leading bytes. Families are tried in
// this order: executables and code containers, electronic books, images,
// video, audio, fonts, office documents, archives and compressed data, then
// the text kinds HTML ("text/html"), XML ("text/xml") and shell script
// ("text/x-shellscript"). Nothing when no format matches.
std::optional<std::string_view> detect_content_type(std::span<const uint8_t> bytes);

// The type for a name's extension (the text after its last ".", or the whole
// name without one), compared case-sensitively; "text/html" when unknown.
std::string_view content_type_for_extension(std::string_view requested_name);

// A name ending in ".svg" (four characters at least) is typed by its
// extension; otherwise the detector decides unless it finds nothing or plain
// text, and then the extension does.
std::string_view choose_content_type(std::span<const uint8_t> bytes,
                                     std::string_view requested_name);

}  // namespace brelq::assets
