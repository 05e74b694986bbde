// The product's capability list: empty. No page, local or remote, is granted
// any command.
#include "acl/capabilities.h"

namespace brelq::acl {

std::string_view compiled_capabilities_json() {
    return "[]";
}

}  // namespace brelq::acl
