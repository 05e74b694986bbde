// The resolved permission tables: what capabilities grant, keyed by the full
// command name a page sends ("plugin:window|title"). The gate consults them
// through the Authority (authority.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/url_pattern.h"

namespace brelq::acl {

// Where a grant applies: pages of the shell's own asset scheme (local), or
// remote pages whose URL matches one pattern.
struct ExecutionContext {
    enum class Kind { Local, Remote };

    Kind kind = Kind::Local;
    // Set exactly when kind is Remote.
    std::optional<UrlPattern> url;

    static ExecutionContext local() { return {Kind::Local, std::nullopt}; }
    static ExecutionContext remote(UrlPattern pattern) {
        return {Kind::Remote, std::move(pattern)};
    }
};

// Names an entry of the command scopes table.
using ScopeId = std::uint64_t;

struct ResolvedEntry {
    ExecutionContext context;
    // Glob patterns (glob.h) for the label of the issuing window and web view.
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    // Scope data handed to the command; none for every grant of this build.
    std::optional<ScopeId> scope;
};

struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Command key: "plugin:" set name "|" command name.
using CommandTable = std::map<std::string, std::vector<ResolvedEntry>, std::less<>>;

struct ResolvedTables {
    CommandTable allowed_commands;
    CommandTable denied_commands;
    std::map<ScopeId, ScopeValues> command_scopes;
    // Keyed by manifest name.
    std::map<std::string, ScopeValues, std::less<>> global_scopes;
};

}  // namespace brelq::acl
