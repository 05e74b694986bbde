/*
 * Decides whether a command sent by a page may run, from tables of denied and allowed entries
 * keyed by command name. resolve_access() lets a matching denial end the lookup, then collects the
 * allowed entries that fit both the origin and one of the labels. The other lookups return a
 * table's list unfiltered. Results are copies, so callers may keep them after the lock is
 * released.
 */
#include "acl/authority.h"

#include <algorithm>

#include "acl/glob.h"

namespace brelq::acl {
namespace {

// An empty pattern list matches nothing, so an entry with neither window nor web view patterns
// grants no access.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_matches(pattern, label); });
}

std::optional<std::vector<ResolvedEntry>> lookup(const CommandTable& table,
                                                 std::string_view command) {
    const auto it = table.find(command);
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace

// The kinds must agree before a URL is looked at: a local context never covers a remote page, nor
// the reverse. A remote context without a URL pattern matches nothing.
bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
    if (context.kind == ExecutionContext::Kind::Local) {
        return origin.kind == RequestOrigin::Kind::Local;
    }
    return origin.kind == RequestOrigin::Kind::Remote && context.url &&
           context.url->matches(origin.url);
}

Authority::Authority(ResolvedTables tables, bool has_app_manifest)
    : tables_(std::move(tables)), has_app_manifest_(has_app_manifest) {}

std::optional<std::vector<ResolvedEntry>> Authority::resolve_access(
    std::string_view command, const RequestOrigin& origin, std::string_view window_label,
    std::string_view webview_label) const {
    // The mutex is not recursive, so code under this lock must not call the other public lookups,
    // which take it too.
    std::lock_guard lock(mutex_);

    if (const auto denied = tables_.denied_commands.find(command);
        denied != tables_.denied_commands.end()) {
        // A denial counts only for its own context: one for local pages leaves a remote origin to
        // the allowed table.
        const bool refused = std::any_of(
            denied->second.begin(), denied->second.end(),
            [&](const ResolvedEntry& entry) { return context_matches(entry.context, origin); });
        if (refused) {
            return std::nullopt;
        }
    }

    const auto allowed = tables_.allowed_commands.find(command);
    if (allowed == tables_.allowed_commands.end()) {
        return std::nullopt;
    }
    std::vector<ResolvedEntry> granted;
    for (const ResolvedEntry& entry : allowed->second) {
        if (!context_matches(entry.context, origin)) {
            continue;
        }
        // Web view patterns first: a grant naming the web view needs no window match.
        if (any_glob_matches(entry.webviews, webview_label) ||
            any_glob_matches(entry.windows, window_label)) {
            granted.push_back(entry);
        }
    }
    // An empty list becomes nullopt, so a caller that gets a value has at least one entry.
    if (granted.empty()) {
        return std::nullopt;
    }
    return granted;
}

std::optional<std::vector<ResolvedEntry>> Authority::allowed_entries(
    std::string_view command) const {
    std::lock_guard lock(mutex_);
    return lookup(tables_.allowed_commands, command);
}

std::optional<std::vector<ResolvedEntry>> Authority::denied_entries(
    std::string_view command) const {
    std::lock_guard lock(mutex_);
    return lookup(tables_.denied_commands, command);
}

bool Authority::has_app_manifest() const {
    std::lock_guard lock(mutex_);
    return has_app_manifest_;
}

}  // namespace brelq::acl
