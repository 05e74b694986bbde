/*
 * Feeds `respond` request URIs, origins and options and compares the status, headers and body that
 * come back. The first tests and the configured-header tests call it without a table and expect
 * the embedded index page. The resolution and failure tests fill a `TestTable`, turn it into an
 * `AssetTable` with `table()` and pass that in, so missing and undecodable assets can be staged.
 * Many checks compare header vectors or name lists whole, so a change in header order fails them
 * just as a missing header does.
 */
#include "assets/asset_response.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "assets/asset_table.h"
#include "config/security.h"
#include "test_table.h"

namespace brelq::assets {
namespace {

using config::SecurityHeader;
using Headers = std::vector<std::pair<std::string, std::string>>;
using testing::as_text;
using testing::TestTable;

// Passed as the request origin and expected back unchanged in Access-Control-Allow-Origin. The
// expected lists spell the value out again, so changing it here means changing them too.
constexpr std::string_view kServiceOrigin = "https://brelq.app";

// Keeps the response's order and any duplicates, so comparing the result with a list checks order
// and count as well as presence.
std::vector<std::string> header_names(const AssetResponse& response) {
    std::vector<std::string> names;
    for (const auto& [name, value] : response.headers) {
        names.push_back(name);
    }
    return names;
}

// The name must match exactly, including case, and the first match wins. The pointer refers into
// `response.headers`, so the response must outlive it, and nullptr means the header is absent
// rather than empty.
const std::string* header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Requests against this build's table: every one is answered with the page.

std::vector<uint8_t> embedded_page() {
    // Reads the page through the table itself, so the comparison shows that `respond` passes the
    // bytes on unaltered, without a second copy of the page in the tests.
    return embedded_asset_table().get("/index.html").value();
}

// Only the content type varies between cases; status, origin and body are the same for every URI
// and are fixed in the test body.
struct ServeCase {
    const char* label;
    std::string_view uri;
    std::string_view content_type;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct it prints. Failure messages then show the label.
void PrintTo(const ServeCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_respond_embedded : public ::testing::TestWithParam<ServeCase> {};

TEST_P(assets_respond_embedded, AnswersWithTheIndexPage) {
    const AssetResponse response = respond(GetParam().uri, kServiceOrigin, AssetOptions{});
    EXPECT_EQ(response.status, 200);
    // Default options add no headers, so exactly these two may appear, with the origin before the
    // content type.
    EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "https://brelq.app"},
                                         {"Content-Type", std::string(GetParam().content_type)}}));
    // The length is pinned separately because the comparison below takes both sides from the same
    // table and would still pass if the page changed.
    EXPECT_EQ(response.body.size(), 316u);
    EXPECT_EQ(response.body, embedded_page());
}

// The body is the index page in each case, but the requested name can still decide the type. For
// logo.svg the HTML bytes go out as image/svg+xml, because an .svg name is settled before the
// bytes are looked at, while a.json stays text/html because the doctype is detected first. A
// malformed escape such as %zz, an unknown path or another host still gives a 200, not an error.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, assets_respond_embedded,
    ::testing::Values(
        ServeCase{"bare_origin", "quarn://localhost", "text/html"},
        ServeCase{"root", "quarn://localhost/", "text/html"},
        ServeCase{"index", "quarn://localhost/index.html", "text/html"},
        ServeCase{"query_and_fragment", "quarn://localhost/index.html?x=1#top", "text/html"},
        ServeCase{"missing_path_falls_back", "quarn://localhost/settings/profile", "text/html"},
        ServeCase{"svg_name_types_the_page", "quarn://localhost/logo.svg", "image/svg+xml"},
        ServeCase{"encoded_name", "quarn://localhost/index%2Ehtml", "text/html"},
        ServeCase{"undecodable_percent", "quarn://localhost/100%zz", "text/html"},
        ServeCase{"other_host", "quarn://example/x", "text/html"},
        ServeCase{"double_slash", "quarn://localhost/docs//", "text/html"},
        ServeCase{"json_name_still_detected_as_html", "quarn://localhost/a.json", "text/html"}),
    [](const auto& info) { return std::string(info.param.label); });

// The origin here is the four-character text "null", which browsers send for opaque origins such
// as data: URLs. It has to be echoed as that text, not treated as a missing origin.
TEST(assets_respond_embedded_origin, DataUrlWebViewGetsNullOrigin) {
    const AssetResponse response = respond("quarn://localhost/", "null", AssetOptions{});
    EXPECT_EQ(*header(response, "Access-Control-Allow-Origin"), "null");
}

TEST(assets_respond_embedded_origin, ThisBuildSendsNoPolicy) {
    // Takes the options from the compiled configuration instead of building them by hand, so this
    // test changes its result when the build's security settings do.
    const AssetOptions options = asset_options(config::compiled_context().config());
    EXPECT_FALSE(options.content_security_policy.has_value());
    EXPECT_TRUE(options.extra_headers.empty());
    const AssetResponse response = respond("quarn://localhost/", kServiceOrigin, options);
    EXPECT_EQ(header(response, "Content-Security-Policy"), nullptr);
}

// ---------------------------------------------------------------------------
// Resolution against a table of several assets.

class assets_respond_resolution : public ::testing::Test {
  protected:
    // Keys carry a leading slash and keep their case. The three broken.js entries cover the name
    // itself, the name with .html and the name with /index.html, so that each candidate tried
    // before the index page exists but cannot be decompressed: one holds arbitrary bytes, one is
    // empty and one is cut short.
    assets_respond_resolution() {
        files_.add("/index.html", "<!DOCTYPE html><p>index</p>")
            .add("/about.html", "<!DOCTYPE html><p>about</p>")
            .add("/docs/index.html", "<!DOCTYPE html><p>docs</p>")
            .add("/app.js", "console.log(1)")
            .add("/Styles.css", "body{}")
            .add_compressed("/broken.js", {0x1B, 0x2A, 0xFF, 0x00, 0x13})
            .add_compressed("/broken.js.html", {})
            .add_compressed("/broken.js/index.html", truncated("<!DOCTYPE html><p>cut</p>"));
    }
    // Dropping the last byte leaves a stream that starts correctly but never finishes, so a
    // decoder that returned partial output would be caught. `pop_back` needs a non-empty vector,
    // which holds because even empty text compresses to at least one byte.
    static std::vector<uint8_t> truncated(std::string_view text) {
        std::vector<uint8_t> bytes = testing::brotli_compress(text);
        bytes.pop_back();
        return bytes;
    }
    // GoogleTest constructs a new fixture for each test, so entries added in one test do not reach
    // another.
    TestTable files_;
};

TEST_F(assets_respond_resolution, ServesTheFirstCandidatePresent) {
    struct Case {
        const char* uri;
        const char* body;
        const char* content_type;
    };
    // /about has no entry of its own and resolves to /about.html, while /docs and /docs/ both
    // reach /docs/index.html. /styles.css does not match the stored /Styles.css, since keys are
    // case-sensitive, and so gets the index page with status 200.
    const Case cases[] = {
        {"quarn://localhost/about", "<!DOCTYPE html><p>about</p>", "text/html"},
        {"quarn://localhost/about.html", "<!DOCTYPE html><p>about</p>", "text/html"},
        {"quarn://localhost/docs", "<!DOCTYPE html><p>docs</p>", "text/html"},
        {"quarn://localhost/docs/", "<!DOCTYPE html><p>docs</p>", "text/html"},
        {"quarn://localhost/app.js", "console.log(1)", "text/javascript"},
        {"quarn://localhost/Styles.css", "body{}", "text/css"},
        {"quarn://localhost/styles.css", "<!DOCTYPE html><p>index</p>", "text/html"},
        // Every stored form of broken.js fails to decompress: the index page.
        {"quarn://localhost/broken.js", "<!DOCTYPE html><p>index</p>", "text/html"},
    };
    const AssetTable table = files_.table();
    for (const Case& c : cases) {
        // All cases share the same assertion lines, so the trace is what tells which URI failed.
        SCOPED_TRACE(c.uri);
        const AssetResponse response = respond(table, c.uri, kServiceOrigin, AssetOptions{});
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(as_text(response.body), c.body);
        EXPECT_EQ(*header(response, "Content-Type"), c.content_type);
    }
}

// With no index page in the table there is nothing to fall back to. The reported name has lost its
// leading slash and its query: settings/profile?tab=2 becomes settings/profile.
TEST(assets_respond_failure, MissingAssetIsA500WithTheRequestedName) {
    TestTable files;
    files.add("/app.js", "console.log(1)");
    const AssetResponse response = respond(
        files.table(), "quarn://localhost/settings/profile?tab=2", kServiceOrigin, AssetOptions{});
    EXPECT_EQ(response.status, 500);
    // On an error the content type comes before the origin, the reverse of a successful response.
    EXPECT_EQ(response.headers, (Headers{{"Content-Type", "text/plain"},
                                         {"Access-Control-Allow-Origin", "https://brelq.app"}}));
    EXPECT_EQ(as_text(response.body), "asset not found: settings/profile");
}

// An index page that cannot be decompressed gives the same answer as one that is absent. The root
// path is reported as index.html, the name it stands for.
TEST(assets_respond_failure, IndexThatFailsToDecompressIsMissing) {
    TestTable files;
    files.add_compressed("/index.html", {0xFF, 0xFF, 0xFF, 0xFF});
    const AssetResponse response =
        respond(files.table(), "quarn://localhost/", kServiceOrigin, AssetOptions{});
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(as_text(response.body), "asset not found: index.html");
}

TEST(assets_respond_failure, CarriesNoConfiguredHeaders) {
    AssetOptions options;
    // This value is valid, so its absence from the response shows that the error path leaves
    // configured headers out, not that the value was refused.
    options.extra_headers.set(SecurityHeader::XContentTypeOptions, std::string("nosniff"));
    // A default `TestTable` holds no assets, so even the root request fails.
    const AssetResponse response =
        respond(TestTable().table(), "quarn://localhost/", "null", options);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(header_names(response),
              (std::vector<std::string>{"Content-Type", "Access-Control-Allow-Origin"}));
}

// Each case makes one of the two values invalid and keeps the other valid, so `failing_header`
// names the single header that can be at fault.
struct InvalidHeaderCase {
    const char* label;
    std::string origin;
    std::string extra_value;
    std::string_view failing_header;
};

void PrintTo(const InvalidHeaderCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_respond_invalid_header : public ::testing::TestWithParam<InvalidHeaderCase> {};

TEST_P(assets_respond_invalid_header, IsA500NamingTheHeader) {
    TestTable files;
    // The page exists and decompresses, so the 500 can come only from a header value.
    files.add("/index.html", "<!DOCTYPE html>");
    AssetOptions options;
    options.extra_headers.set(SecurityHeader::TimingAllowOrigin, GetParam().extra_value);
    const AssetResponse response =
        respond(files.table(), "quarn://localhost/", GetParam().origin, options);
    EXPECT_EQ(response.status, 500);
    // The error still carries an origin header even when the origin was the invalid value. Only
    // the names are compared here, not what the header then contains.
    EXPECT_EQ(header_names(response),
              (std::vector<std::string>{"Content-Type", "Access-Control-Allow-Origin"}));
    const std::string body = as_text(response.body);
    // Looks for the header name anywhere in the body, which leaves the rest of the message free to
    // change.
    EXPECT_NE(body.find(GetParam().failing_header), std::string::npos) << body;
}

// The refused bytes are a line feed (0x0A), delete (0x7F) and the two UTF-8 bytes of an accented
// letter (0xC3 0xA9). The last case pairs a valid "*" with a bad origin, which shows that the
// origin goes through the same check as configured values.
INSTANTIATE_TEST_SUITE_P(
    Cases, assets_respond_invalid_header,
    ::testing::Values(InvalidHeaderCase{"line_feed_in_configured_value", "https://brelq.app",
                                        "a\nb", "Timing-Allow-Origin"},
                      InvalidHeaderCase{"non_ascii_configured_value", "https://brelq.app",
                                        "caf\xC3\xA9", "Timing-Allow-Origin"},
                      InvalidHeaderCase{"delete_in_configured_value", "https://brelq.app", "a\x7F",
                                        "Timing-Allow-Origin"},
                      InvalidHeaderCase{"non_ascii_origin", "https://b\xC3\xA9.app", "*",
                                        "Access-Control-Allow-Origin"}),
    [](const auto& info) { return std::string(info.param.label); });

// Tab (0x09) is the control character that HTTP permits inside a field value, so a check that
// refused everything below 0x20 would be too strict.
TEST(assets_respond_valid_header, TabIsAllowedInAValue) {
    TestTable files;
    files.add("/index.html", "<!DOCTYPE html>");
    AssetOptions options;
    options.extra_headers.set(SecurityHeader::TimingAllowOrigin, std::string("a\tb"));
    EXPECT_EQ(respond(files.table(), "quarn://localhost/", "null", options).status, 200);
}

// ---------------------------------------------------------------------------
// Configured extra headers.

TEST(assets_respond_headers, AllConfiguredHeadersComeFirstInTheirFixedOrder) {
    AssetOptions options;
    // Set in reverse to show that the order is the table's, not the caller's.
    for (size_t i = config::kSecurityHeaderCount; i-- > 0;) {
        // The loop condition compares before it decrements, so `i` runs from the count minus one
        // down to 0 and the unsigned index never wraps inside the body. Each value carries its
        // enum index, so the checks below can tie a value to its position.
        options.extra_headers.set(static_cast<SecurityHeader>(i), "v" + std::to_string(i));
    }
    options.content_security_policy = config::ContentSecurityPolicy::parse("default-src 'self'");
    const AssetResponse response = respond("quarn://localhost/", kServiceOrigin, options);
    EXPECT_EQ(response.status, 200);
    // Configured headers come first in enum order, followed by the origin, the content type and
    // finally the policy.
    EXPECT_EQ(
        header_names(response),
        (std::vector<std::string>{
            "Access-Control-Allow-Credentials", "Access-Control-Allow-Headers",
            "Access-Control-Allow-Methods", "Access-Control-Expose-Headers",
            "Access-Control-Max-Age", "Cross-Origin-Embedder-Policy", "Cross-Origin-Opener-Policy",
            "Cross-Origin-Resource-Policy", "Permission-Policy", "Service-Worker-Allowed",
            "Timing-Allow-Origin", "X-Content-Type-Options", "Quarn-Custom-Header",
            "Access-Control-Allow-Origin", "Content-Type", "Content-Security-Policy"}));
    EXPECT_EQ(response.headers.front().second, "v0");
    // Index 12 is the last configured header, so v0 at the front and v12 here show that values
    // stayed with their names although they were set in reverse.
    EXPECT_EQ(response.headers[12].second, "v12");
}

// `expected` lists just the configured header; the test appends the origin and content type that
// follow it in each response.
struct ValueFormCase {
    const char* label;
    SecurityHeader header;
    config::HeaderValue value;
    Headers expected;
};

void PrintTo(const ValueFormCase& c, std::ostream* os) {
    *os << c.label;
}

class assets_respond_header_value : public ::testing::TestWithParam<ValueFormCase> {};

TEST_P(assets_respond_header_value, IsWrittenBeforeTheOrigin) {
    AssetOptions options;
    options.extra_headers.set(GetParam().header, GetParam().value);
    const AssetResponse response = respond("quarn://localhost/", kServiceOrigin, options);
    // Copied because `GetParam()` returns a const reference and the two common headers still have
    // to be appended.
    Headers expected = GetParam().expected;
    expected.emplace_back("Access-Control-Allow-Origin", "https://brelq.app");
    expected.emplace_back("Content-Type", "text/html");
    EXPECT_EQ(response.headers, expected);
}

using StringList = std::vector<std::string>;
using StringMap = std::vector<std::pair<std::string, std::string>>;

// A list is joined with a comma and a space, and one item gets no separator. A map writes each key
// and value with a space between them and joins entries with a semicolon and a space: camera with
// () and geolocation with (self) give "camera (); geolocation (self)". The map is a vector of
// pairs, so the entries keep the order given.
INSTANTIATE_TEST_SUITE_P(
    Forms, assets_respond_header_value,
    ::testing::Values(ValueFormCase{"string_unchanged",
                                    SecurityHeader::CrossOriginOpenerPolicy,
                                    std::string("same-origin"),
                                    {{"Cross-Origin-Opener-Policy", "same-origin"}}},
                      ValueFormCase{"list_joined_with_comma",
                                    SecurityHeader::AccessControlAllowMethods,
                                    StringList{"GET", "POST", "OPTIONS"},
                                    {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"}}},
                      ValueFormCase{"single_item_list",
                                    SecurityHeader::TimingAllowOrigin,
                                    StringList{"https://brelq.app"},
                                    {{"Timing-Allow-Origin", "https://brelq.app"}}},
                      ValueFormCase{"map_entries_joined_with_semicolon",
                                    SecurityHeader::PermissionPolicy,
                                    StringMap{{"camera", "()"}, {"geolocation", "(self)"}},
                                    {{"Permission-Policy", "camera (); geolocation (self)"}}},
                      ValueFormCase{"custom_header",
                                    SecurityHeader::QuarnCustomHeader,
                                    std::string("key=value"),
                                    {{"Quarn-Custom-Header", "key=value"}}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brelq::assets
