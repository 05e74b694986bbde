// The asset scheme's request path: from a quarn:// request URI to the name
// asked for, the keys tried for it, and the answer of the embedded table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/asset_response.h"
#include "assets/request_path.h"
#include "assets/text.h"

#include "require.h"

namespace {

using namespace brelq::assets;

bool is_utf8(std::string_view text) {
    return utf8_lossy(text) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view uri(reinterpret_cast<const char*>(data), size);

    // "quarn://localhost//" asks for the empty name: one trailing and one
    // leading "/" go.
    const std::string name = requested_name(uri);
    FUZZ_REQUIRE(is_utf8(name));
    const auto keys = candidate_keys(name);
    FUZZ_REQUIRE(keys.size() == 4);
    for (const std::string& key : keys)
        FUZZ_REQUIRE(key.starts_with('/'));
    FUZZ_REQUIRE(keys.front() == (name.starts_with('/') ? name : "/" + name));
    FUZZ_REQUIRE(keys.back() == "/index.html");

    // The query and fragment never change what is asked for.
    FUZZ_REQUIRE(requested_name(std::string(uri) + "?q#f") ==
                 requested_name(uri.substr(0, uri.find_first_of("?#"))));

    const AssetResponse response = respond(uri, kAssetOrigin, AssetOptions{});
    FUZZ_REQUIRE(response.status == 200 || response.status == 500);
    for (const auto& [header, value] : response.headers)
        FUZZ_REQUIRE(is_visible_header_value(value));
    if (response.status == 500) {
        const std::string body(response.body.begin(), response.body.end());
        FUZZ_REQUIRE(body.starts_with("asset not found: ") || body.find("header") != body.npos);
    }
    return 0;
}
