// Capability files: a JSON array of capability objects, read, then resolved
// against the shell's permission manifests; their URL patterns and label
// globs are matched against each other's texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "acl/capability.h"
#include "acl/glob.h"
#include "acl/url_pattern.h"

#include "require.h"

namespace {

using namespace brelq::acl;

bool has_glob_syntax(std::string_view text) {
    return text.find_first_of("*?[]\\") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto capabilities = parse_capabilities(text);
    if (!capabilities) {
        FUZZ_REQUIRE(!capabilities.error().empty());
        return 0;
    }
    for (const Capability& capability : *capabilities) {
        for (const UrlPattern& pattern : capability.remote_urls) {
            // A pattern reads back from its own text.
            const auto again = UrlPattern::parse(pattern.text());
            FUZZ_REQUIRE(again && *again == pattern);
            for (const UrlPattern& other : capability.remote_urls)
                (void)pattern.matches(other.text());
        }
        for (const auto* labels : {&capability.windows, &capability.webviews}) {
            for (const std::string& glob : *labels) {
                const bool valid = check_glob(glob).has_value();
                // A valid pattern without wildcards matches exactly itself.
                if (valid && !has_glob_syntax(glob))
                    FUZZ_REQUIRE(glob_matches(glob, glob));
                for (const std::string& label : *labels)
                    (void)glob_matches(glob, label);
            }
        }
    }
    const auto tables = resolve_capabilities(*capabilities);
    if (!tables)
        FUZZ_REQUIRE(!tables.error().empty());
    return 0;
}
