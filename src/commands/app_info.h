// What the `app` command set tells a page about the application: product
// name, version and identifier from the compiled-in context, the bridge
// version, the package kind read from the bundle marker, and the default
// window icon as an image.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assets/default_icon.h"
#include "commands/image.h"
#include "config/context.h"

namespace brelq::commands {

// The `quarn_version` command.
inline constexpr std::string_view kQuarnVersion = "2.11.5";

// The `name`, `version` and `identifier` commands.
struct AppFacts {
    std::string name;        // the package information's name
    std::string version;     // the package information's version text
    std::string identifier;  // the configuration's reverse-domain identifier
};
AppFacts app_facts(const config::Context& context);

// The package kinds a bundle marker can report. `app` and `dmg` are kinds no
// marker code selects on this platform.
enum class BundleType { deb, rpm, appimage, msi, nsis, app, dmg };
std::string_view bundle_type_name(BundleType type);

// The marker's form: "__QUARN_BUNDLE_TYPE_VAR_" and a three-letter code,
// 27 characters in all.
inline constexpr std::string_view kBundleMarkerPrefix = "__QUARN_BUNDLE_TYPE_VAR_";
inline constexpr std::size_t kBundleMarkerLength = 27;

// "DEB" deb, "RPM" rpm, "APP" appimage, "MSI" msi, "NSS" nsis; any other
// text, or a marker of another length, reports no kind.
std::optional<BundleType> bundle_type_from_marker(std::string_view marker);

// The marker as it is in this executable's data now (a packaging step may
// have rewritten it), up to its terminating NUL.
std::string executable_bundle_marker();

// The `bundle_type` command: the kind of this executable's marker.
std::optional<BundleType> executable_bundle_type();

// A new image holding a copy of `icon`'s pixels, for `default_window_icon`.
std::shared_ptr<Image> image_from_icon(const assets::DefaultIcon& icon);

}  // namespace brelq::commands
