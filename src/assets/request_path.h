// From a quarn:// request URI to the asset keys tried for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brelq::assets {

// The only host the asset scheme serves; a request for any other host has an
// empty path and so asks for the index page.
inline constexpr std::string_view kAssetOrigin = "quarn://localhost";

// The name a request asks for: query and fragment dropped, the path below
// quarn://localhost without one trailing "/", percent-decoded (invalid UTF-8
// becomes U+FFFD), one leading "/" removed; "index.html" for an empty path.
// quarn://localhost/docs// asks for "docs/".
std::string requested_name(std::string_view request_uri);

// The keys tried for a requested name, in order: the name, the name with
// ".html", the name with "/index.html", and "/index.html". Each gets a
// leading "/" unless it already has one.
std::vector<std::string> candidate_keys(std::string_view requested_name);

}  // namespace brelq::assets
