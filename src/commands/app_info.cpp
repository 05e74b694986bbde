#include "commands/app_info.h"

#include <vector>

namespace brelq::commands {
namespace {

// Kept in the executable's data exactly as written ("used": not dropped even
// though only read through a volatile access; "volatile": never folded into
// the code that reads it), so that a packaging step can find the prefix in
// the file and rewrite the three letters after it in place.
[[gnu::used]] volatile const char kBundleMarker[kBundleMarkerLength + 1] =
    "__QUARN_BUNDLE_TYPE_VAR_DEB";

}  // namespace

AppFacts app_facts(const config::Context& context) {
    return {context.package_info().name, context.package_info().version.to_string(),
            context.config().identifier};
}

std::string_view bundle_type_name(BundleType type) {
    switch (type) {
        case BundleType::deb:
            return "deb";
        case BundleType::rpm:
            return "rpm";
        case BundleType::appimage:
            return "appimage";
        case BundleType::msi:
            return "msi";
        case BundleType::nsis:
            return "nsis";
        case BundleType::app:
            return "app";
        case BundleType::dmg:
            return "dmg";
    }
    return "";
}

std::optional<BundleType> bundle_type_from_marker(std::string_view marker) {
    if (marker.size() != kBundleMarkerLength || !marker.starts_with(kBundleMarkerPrefix))
        return std::nullopt;
    const std::string_view code = marker.substr(kBundleMarkerPrefix.size());
    if (code == "DEB")
        return BundleType::deb;
    if (code == "RPM")
        return BundleType::rpm;
    if (code == "APP")
        return BundleType::appimage;
    if (code == "MSI")
        return BundleType::msi;
    if (code == "NSS")
        return BundleType::nsis;
    return std::nullopt;
}

std::string executable_bundle_marker() {
    std::string marker;
    for (std::size_t i = 0; i < sizeof kBundleMarker && kBundleMarker[i] != '\0'; ++i)
        marker += kBundleMarker[i];
    return marker;
}

std::optional<BundleType> executable_bundle_type() {
    return bundle_type_from_marker(executable_bundle_marker());
}

std::shared_ptr<Image> image_from_icon(const assets::DefaultIcon& icon) {
    return std::make_shared<Image>(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()),
                                   icon.width, icon.height);
}

}  // namespace brelq::commands
