// The compiled-in application context: everything the shell is configured
// with, built into the executable. Nothing is read from disk or the command
// line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/package_info.h"
#include "config/security.h"
#include "config/window_config.h"

namespace brelq::config {

struct Config {
    // Carried for packaging; the shell reports the package information's
    // name and version instead.
    std::optional<std::string> product_name;
    std::optional<std::string> version;

    // Reverse-domain, three labels. Names the web data and application
    // directories.
    std::string identifier;

    // Built in this order when the loop is ready (those with `create` set).
    std::vector<WindowConfig> windows;

    // Pass the identifier to the desktop application as its id. Off: a second
    // launch is a separate process with its own window, not a new window of
    // the first.
    bool use_identifier_as_application_id = false;
    // Neither switches anything on in this shell.
    bool global_api_object = false;
    bool private_platform_api = false;

    // Served with HTML assets when set.
    std::optional<ContentSecurityPolicy> content_security_policy;
    CspModificationGuard csp_modification_guard;
    ExtraAssetHeaders asset_headers;
    // Injects a script that freezes Object.prototype in every page.
    bool freeze_prototype = false;
    // Capability documents, resolved into the permission tables at build time.
    std::vector<nlohmann::json> capabilities;

    // Build inputs and packaging data, carried without effect.
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;

    // Per command-set settings, by set name.
    std::map<std::string, nlohmann::json> command_sets;
};

// Immutable after construction; shared by every thread without locks.
class Context {
  public:
    Context(Config config, PackageInfo package_info);

    const Config& config() const { return config_; }
    const PackageInfo& package_info() const { return package_info_; }

    // How pages are isolated from the bridge; "brownfield" is the only mode.
    std::string_view pattern() const { return "brownfield"; }

    // The script that installs a global API object in every page, when the
    // build has one. This build has none.
    const std::optional<std::string>& global_api_script() const { return global_api_script_; }

  private:
    Config config_;
    PackageInfo package_info_;
    std::optional<std::string> global_api_script_;
};

// This build's configuration. The identifier and the main window's start URL
// come from the build settings BRELQ_IDENTIFIER and BRELQ_START_URL.
Config compiled_config();

// This build's context, created on the first call (thread-safe) and alive
// until exit.
const Context& compiled_context();

}  // namespace brelq::config
