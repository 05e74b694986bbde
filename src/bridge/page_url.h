// The address of the page that issued a bridge request: the "Origin" header
// on the scheme transport, the web view's current URI on the message
// transport.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelq::bridge {

struct PageUrl {
    std::string text;    // as received, surrounding spaces and controls removed
    std::string scheme;  // lower case
    std::string host;    // empty when the URL has none
    bool operator==(const PageUrl&) const = default;
};

// The URL when `text` is an absolute URL (http and https need a host), null
// otherwise ("null", "", "/relative", "http://").
std::optional<PageUrl> parse_page_url(std::string_view text);

// Whether two page addresses share an origin: scheme, host and port (the
// scheme's default port when none is written). Addresses without a host
// (about:, data:, ...) share an origin only when they are the same text.
bool same_origin(const PageUrl& a, const PageUrl& b);

}  // namespace brelq::bridge
