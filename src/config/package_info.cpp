#include "config/package_info.h"

#include "base/fault.h"

namespace brelq::config {
namespace {

constexpr std::string_view kVersionText = "1.0.0";

}  // namespace

PackageInfo compiled_package_info() {
    auto version = parse_semver(kVersionText);
    if (!version) {
        // A build with a malformed version text must not start.
        fault("invalid package version \"" + std::string(kVersionText) + "\": " + version.error());
    }
    return PackageInfo{
        .name = "BRELQ",
        .version = std::move(*version),
        .authors = "BRELQ",
        .description = "BRELQ \u2014 your whole stack in one native app",
        .package_name = "brelq-desktop",
    };
}

}  // namespace brelq::config
