// What the shell reports about itself (name and version commands, resource
// directory).
#pragma once

#include <string>

#include "config/version.h"

namespace brelq::config {

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;

    bool operator==(const PackageInfo&) const = default;
};

// This build's package information. The version is parsed from its text on
// every call; the compiled context calls this once.
PackageInfo compiled_package_info();

}  // namespace brelq::config
