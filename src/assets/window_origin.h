// The origin that asset responses name in Access-Control-Allow-Origin: the
// origin of the start URL of the web view the scheme is registered on.
#pragma once

#include <string>
#include <string_view>

namespace brelq::assets {

// "null" when the URL is a data: URL, has no host, or cannot be read as an
// absolute URL; otherwise scheme "://" host, then ":" port when the URL names
// a port other than its scheme's default. The scheme and, for the web's own
// schemes, the host are lower-cased.
//
//   https://brelq.app/app/       -> https://brelq.app
//   http://127.0.0.1:8080/x      -> http://127.0.0.1:8080
//   https://brelq.app:443/       -> https://brelq.app
//   data:text/html,<p>hi</p>     -> null
std::string window_origin(std::string_view start_url);

}  // namespace brelq::assets
