// Capabilities: what a build grants, and to which pages, windows and web
// views. docs/capabilities.md describes the JSON format; resolution turns a
// list of capabilities into the tables of resolved.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/manifest.h"
#include "acl/resolved.h"
#include "acl/url_pattern.h"
#include "base/expected.h"

namespace brelq::acl {

struct Capability {
    std::string identifier;
    // Grants to the shell's own pages.
    bool local = true;
    // Grants to remote pages whose URL matches one of these.
    std::vector<UrlPattern> remote_urls;
    // Glob patterns for window and web view labels.
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    // References: "core:default", "core:window:default",
    // "core:window:allow-set-title", ...
    std::vector<std::string> permissions;
};

// One capability object. Errors name the capability (when it has an
// identifier) and the offending member.
Expected<Capability> parse_capability(const nlohmann::json& value);

// A JSON array of capability objects, as text.
Expected<std::vector<Capability>> parse_capabilities(std::string_view json_text);

// Expands every permission reference (sets recursively) against `manifests`
// and fills the allowed and denied tables; the scope tables stay empty.
// Unknown manifests, permissions and sets fail with a message naming them.
Expected<ResolvedTables> resolve_capabilities(const std::vector<Capability>& capabilities,
                                              const ManifestMap& manifests = builtin_manifests());

}  // namespace brelq::acl
