// A small recogniser for absolute URLs, enough to tell a start location on the
// web or on one of the shell's own schemes from a path into the embedded
// assets. It follows the URL Standard's rules for where a scheme ends and for
// the host that http and https require, and does not normalise anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelq::config {

struct AbsoluteUrl {
    std::string scheme;  // lower-cased
    std::string text;    // the input without leading/trailing C0 controls, spaces, tabs, newlines
};

// Returns the URL when `text` is an absolute URL, nothing when it would need a
// base URL to resolve (a relative path such as "sub/page.html") or is malformed
// ("http://" has no host).
std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text);

}  // namespace brelq::config
