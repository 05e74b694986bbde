// Kept in its own file so that code linking brelq_acl without asking for the
// compiled authority does not need a capability library.
#include "acl/authority.h"
#include "acl/capabilities.h"
#include "acl/capability.h"
#include "base/fault.h"
#include "base/no_destructor.h"

namespace brelq::acl {
namespace {

ResolvedTables compiled_tables() {
    auto capabilities = parse_capabilities(compiled_capabilities_json());
    if (!capabilities) {
        fault("compiled capabilities: " + capabilities.error());
    }
    auto tables = resolve_capabilities(*capabilities);
    if (!tables) {
        fault("compiled capabilities: " + tables.error());
    }
    return std::move(tables).value();
}

}  // namespace

const Authority& compiled_authority() {
    // The shell has no permission manifest for application commands.
    static const NoDestructor<Authority> authority(compiled_tables(), /*has_app_manifest=*/false);
    return *authority;
}

}  // namespace brelq::acl
