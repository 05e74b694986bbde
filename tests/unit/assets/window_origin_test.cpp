/*
 * Checks how a window's start URL is reduced to an origin: scheme, host and, where it matters,
 * port. Each row is passed to window_origin and the result compared as text. Where no origin can
 * be formed the expected value is the four-letter string "null", which is how web origins are
 * written in that case, and not an empty string. The rows are independent of each other.
 */
#include "assets/window_origin.h"

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace brelq::assets {
namespace {

struct OriginCase {
    const char* label;
    std::string_view start_url;
    std::string_view origin;
};

void PrintTo(const OriginCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_window_origin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(assets_window_origin, FromStartUrl) {
    EXPECT_EQ(window_origin(GetParam().start_url), GetParam().origin);
}

// A port is dropped only when it is the default of its own scheme: 443 goes from https and 80 from
// http, but 80 stays on https. Ports are read as numbers, so 08080 becomes 8080, and 99999 exceeds
// the largest port, 65535, and gives "null". A file URL yields "null" with an empty host and keeps
// its scheme and host otherwise. Letter case, credentials, path, query and surrounding spaces
// leave no trace in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, assets_window_origin,
    ::testing::Values(
        OriginCase{"https_without_port", "https://brelq.app/app/", "https://brelq.app"},
        OriginCase{"http_with_port", "http://127.0.0.1:8080/index.html", "http://127.0.0.1:8080"},
        OriginCase{"https_default_port_omitted", "https://brelq.app:443/app/", "https://brelq.app"},
        OriginCase{"http_default_port_omitted", "http://example.com:80", "http://example.com"},
        OriginCase{"https_on_http_port", "https://example.com:80/", "https://example.com:80"},
        OriginCase{"port_leading_zeros", "http://example.com:08080/", "http://example.com:8080"},
        OriginCase{"empty_port", "https://example.com:/x", "https://example.com"},
        OriginCase{"data_url", "data:text/html,<p>hi</p>", "null"},
        OriginCase{"data_upper_case", "DATA:text/plain,x", "null"},
        OriginCase{"own_scheme", "quarn://localhost", "quarn://localhost"},
        OriginCase{"own_scheme_with_path", "quarn://localhost/index.html", "quarn://localhost"},
        OriginCase{"case_folded", "HTTPS://BRELQ.App/App/", "https://brelq.app"},
        OriginCase{"credentials_dropped", "https://user:pw@brelq.app/", "https://brelq.app"},
        OriginCase{"query_ends_host", "https://brelq.app?x=1", "https://brelq.app"},
        OriginCase{"ipv6", "http://[::1]:3000/", "http://[::1]:3000"},
        OriginCase{"surrounding_spaces", "  https://brelq.app/  ", "https://brelq.app"},
        OriginCase{"no_host_about", "about:blank", "null"},
        OriginCase{"empty_host", "file:///home/user/page.html", "null"},
        OriginCase{"file_with_host", "file://server/share/page.html", "file://server"},
        OriginCase{"bad_port", "https://brelq.app:99999/", "null"},
        OriginCase{"relative", "index.html", "null"}, OriginCase{"empty", "", "null"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::assets
