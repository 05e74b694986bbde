// The capability list compiled into an executable, as JSON text: an array of
// capabilities (docs/capabilities.md). Defined once per executable by the
// library it links: brelq_capabilities_shipped ("[]", the product grants
// nothing) or brelq_capabilities_test (a grant for pages served from the
// loopback address, used by tests). brelq_acl declares it and links neither.
#pragma once

#include <string_view>

namespace brelq::acl {

// Static text, valid for the life of the process.
std::string_view compiled_capabilities_json();

}  // namespace brelq::acl
