// The data the built-in manifests are generated from: the command names of
// each set and the default sets in their stored order.
#pragma once

#include <string_view>
#include <vector>

#include "acl/manifest.h"

namespace brelq::acl {

struct DefaultSetData {
    std::string_view manifest;
    std::vector<std::string_view> permissions;
};

// Static, alive until exit.
const std::vector<DefaultSetData>& default_set_data();

}  // namespace brelq::acl
