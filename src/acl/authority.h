// The runtime permission authority: the resolved tables, fixed at start-up,
// and the access lookup the gate runs for every command a page sends.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/resolved.h"

namespace brelq::acl {

// Who sent a request: a page of the shell's own asset scheme, or a remote page
// with its URL (the "Origin" header or the web view's current URI).
struct RequestOrigin {
    enum class Kind { Local, Remote } kind = Kind::Local;
    std::string url;  // empty for local requests
};

// Both local, or both remote and the context's URL pattern matches the URL.
bool context_matches(const ExecutionContext& context, const RequestOrigin& origin);

// Thread-safe; the tables never change after construction.
class Authority {
  public:
    explicit Authority(ResolvedTables tables, bool has_app_manifest = false);

    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    // The entries that grant `command` (the full name as sent) to this origin
    // and these labels, or nothing when the request has no access:
    //  1. a denied entry for the command whose execution context matches the
    //     origin means no access (labels are not looked at);
    //  2. otherwise the allowed entries whose context matches the origin and
    //     whose web view patterns match `webview_label` or whose window
    //     patterns match `window_label`; no access when none remains.
    std::optional<std::vector<ResolvedEntry>> resolve_access(std::string_view command,
                                                             const RequestOrigin& origin,
                                                             std::string_view window_label,
                                                             std::string_view webview_label) const;

    // The raw table lookups; nothing when the table has no key `command`.
    std::optional<std::vector<ResolvedEntry>> allowed_entries(std::string_view command) const;
    std::optional<std::vector<ResolvedEntry>> denied_entries(std::string_view command) const;

    // Whether the application declares a manifest for its own (non-plugin)
    // commands. False in this shell: local application commands skip the
    // permission test.
    bool has_app_manifest() const;

  private:
    mutable std::mutex mutex_;
    const ResolvedTables tables_;
    const bool has_app_manifest_;
};

// The authority of this executable, resolved on first use (thread-safe) from
// compiled_capabilities_json() (capabilities.h) and alive until exit. The
// executable must link one of brelq_capabilities_shipped (grants nothing) or
// brelq_capabilities_test. A capability list that does not resolve is a build
// defect and faults.
const Authority& compiled_authority();

}  // namespace brelq::acl
