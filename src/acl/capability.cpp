/*
 * Turns capability JSON into the command tables used for access checks, in two stages.
 * parse_capabilities() checks the text and builds Capability values, member by member.
 * resolve_capabilities() then expands each one's permission references through the manifests and
 * files an entry per execution context under every command the permissions name. Both stages stop
 * at the first error and return its message in place of a partial result.
 */
#include "acl/capability.h"

#include <algorithm>
#include <set>
#include <utility>

#include "acl/glob.h"

namespace brelq::acl {
namespace {

using nlohmann::json;

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

Expected<std::vector<std::string>> read_strings(const json& value, std::string_view member) {
    if (!value.is_array()) {
        return unexpected(in_quotes(member) + " must be an array of strings");
    }
    std::vector<std::string> out;
    for (const json& item : value) {
        if (!item.is_string()) {
            return unexpected(in_quotes(member) + " must be an array of strings");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

Expected<std::vector<std::string>> read_globs(const json& value, std::string_view member) {
    auto patterns = read_strings(value, member);
    if (!patterns) {
        return patterns;
    }
    // Patterns are checked while loading, so a malformed one is reported with its member's name
    // and does not reach the matching of requests.
    for (const std::string& pattern : *patterns) {
        if (auto checked = check_glob(pattern); !checked) {
            return unexpected(in_quotes(member) + ": " + checked.error());
        }
    }
    return patterns;
}

Status<> read_remote(const json& value, Capability& capability) {
    if (!value.is_object()) {
        return unexpected(std::string("\"remote\" must be an object with \"urls\""));
    }
    // Unknown members are refused before \"urls\" is looked up, so a misspelt {\"url\": [...]} is
    // reported by the name that was written.
    for (const auto& [key, member] : value.items()) {
        if (key != "urls") {
            return unexpected("unknown member " + in_quotes(key) + " in \"remote\"");
        }
    }
    const auto urls = value.find("urls");
    if (urls == value.end()) {
        return unexpected(std::string("\"remote\" must be an object with \"urls\""));
    }
    auto texts = read_strings(*urls, "remote.urls");
    if (!texts) {
        return unexpected(std::move(texts).error());
    }
    // Patterns are appended as they parse, so a failure can leave some behind in `capability`;
    // parse_capability() drops the whole object in that case.
    for (const std::string& text : *texts) {
        auto pattern = UrlPattern::parse(text);
        if (!pattern) {
            return unexpected(std::move(pattern).error());
        }
        capability.remote_urls.push_back(std::move(pattern).value());
    }
    return ok();
}

// Fills `capability` from all members except the identifier. \"windows\" and \"permissions\" must
// be present, though an empty array will do; the other members may be left out. Any name not
// handled here is an error, so a typing mistake cannot silently change what is granted.
Status<> read_members(const json& value, Capability& capability) {
    bool has_windows = false;
    bool has_permissions = false;
    for (const auto& [key, member] : value.items()) {
        if (key == "identifier") {
            // Read before the loop.
        } else if (key == "description") {
            if (!member.is_string()) {
                return unexpected(std::string("\"description\" must be a string"));
            }
        } else if (key == "local") {
            if (!member.is_boolean()) {
                return unexpected(std::string("\"local\" must be true or false"));
            }
            capability.local = member.get<bool>();
        } else if (key == "remote") {
            if (auto read = read_remote(member, capability); !read) {
                return read;
            }
        } else if (key == "windows" || key == "webviews") {
            auto patterns = read_globs(member, key);
            if (!patterns) {
                return unexpected(std::move(patterns).error());
            }
            (key == "windows" ? capability.windows : capability.webviews) =
                std::move(patterns).value();
            // Only \"windows\" counts as the required member; \"webviews\" alone does not replace
            // it.
            has_windows = has_windows || key == "windows";
        } else if (key == "permissions") {
            auto references = read_strings(member, key);
            if (!references) {
                return unexpected(std::move(references).error());
            }
            capability.permissions = std::move(references).value();
            has_permissions = true;
        } else {
            return unexpected("unknown member " + in_quotes(key));
        }
    }
    if (!has_windows) {
        return unexpected(std::string("missing \"windows\""));
    }
    if (!has_permissions) {
        return unexpected(std::string("missing \"permissions\""));
    }
    return ok();
}

// One permission a capability grants, named by its manifest.
struct Grant {
    // Both pointers lead into the ManifestMap given to Expansion, which must stay alive and
    // unchanged while grants are in use.
    const std::string* manifest;
    const Permission* permission;
};

// Expands permission references into permissions, sets recursively, keeping
// the first occurrence of each permission.
class Expansion {
  public:
    explicit Expansion(const ManifestMap& manifests) : manifests_(manifests) {}

    // `owner` is the manifest whose set holds `reference` (empty at the top
    // level, where every reference names its manifest).
    Status<> add(std::string_view reference, std::string_view owner) {
        // Split at the last colon, because manifest names may contain colons themselves:
        // \"core:window:allow-close\" is item \"allow-close\" of manifest \"core:window\". A
        // reference without a colon, found inside a set, belongs to the manifest of that set.
        const std::size_t colon = reference.rfind(':');
        std::string manifest_name;
        std::string_view item;
        if (colon != std::string_view::npos) {
            manifest_name = std::string(reference.substr(0, colon));
            item = reference.substr(colon + 1);
        } else if (!owner.empty()) {
            manifest_name = std::string(owner);
            item = reference;
        } else {
            return unexpected(
                "permission " + in_quotes(reference) +
                " names no manifest (expected \"<manifest>:" + std::string(reference) + "\")");
        }
        const auto manifest = manifests_.find(manifest_name);
        if (manifest == manifests_.end()) {
            return unexpected("unknown permission manifest " + in_quotes(manifest_name) + " in " +
                              in_quotes(reference));
        }

        // Sets are looked up before permissions, so a set hides a permission of the same name, and
        // \"default\" always means the manifest's default set.
        const PermissionSet* set = nullptr;
        if (item == "default") {
            if (!manifest->second.default_set) {
                return unexpected("permission manifest " + in_quotes(manifest_name) +
                                  " has no default set");
            }
            set = &*manifest->second.default_set;
        } else if (const auto named = manifest->second.permission_sets.find(item);
                   named != manifest->second.permission_sets.end()) {
            set = &named->second;
        }
        if (set) {
            return add_set(*set, manifest->first,
                           std::string(manifest_name) + ":" + std::string(item));
        }

        const auto permission = manifest->second.permissions.find(item);
        if (permission == manifest->second.permissions.end()) {
            return unexpected("unknown permission " + in_quotes(item) + " in manifest " +
                              in_quotes(manifest_name));
        }
        // Sets may overlap, so a permission can be reached several times. The manifest is part of
        // the key because two manifests may use the same permission name; only the first insertion
        // adds a grant, which keeps the order of first occurrence.
        if (seen_.emplace(manifest->first, permission->first).second) {
            grants_.push_back({&manifest->first, &permission->second});
        }
        return ok();
    }

    const std::vector<Grant>& grants() const { return grants_; }

  private:
    Status<> add_set(const PermissionSet& set, const std::string& manifest,
                     const std::string& qualified) {
        // open_sets_ holds the path of sets being expanded now, not every set seen. If A includes
        // B and B includes A, the path is A, B when A comes up again, and the recursion ends with
        // an error. Two sets that both include C are fine, since C is taken off the path after
        // each visit.
        if (std::find(open_sets_.begin(), open_sets_.end(), qualified) != open_sets_.end()) {
            return unexpected("permission set " + in_quotes(qualified) + " includes itself");
        }
        open_sets_.push_back(qualified);
        for (const std::string& reference : set.permissions) {
            // An error leaves the path as it is, so an Expansion must not be used further once
            // add() has failed.
            if (auto added = add(reference, manifest); !added) {
                return added;
            }
        }
        open_sets_.pop_back();
        return ok();
    }

    const ManifestMap& manifests_;
    std::vector<std::string> open_sets_;
    std::set<std::pair<std::string, std::string>> seen_;
    std::vector<Grant> grants_;
};

// Makes one entry for each place the capability applies to, all with the same window and web view
// patterns: local pages plus two remote URLs give three entries, the local one first. A capability
// that is not local and has no URLs gives none.
std::vector<ResolvedEntry> entries_for(const Capability& capability) {
    std::vector<ExecutionContext> contexts;
    if (capability.local) {
        contexts.push_back(ExecutionContext::local());
    }
    for (const UrlPattern& pattern : capability.remote_urls) {
        contexts.push_back(ExecutionContext::remote(pattern));
    }
    std::vector<ResolvedEntry> entries;
    for (ExecutionContext& context : contexts) {
        entries.push_back(
            {std::move(context), capability.windows, capability.webviews, std::nullopt});
    }
    return entries;
}

void add_entries(CommandTable& table, std::string_view manifest,
                 const std::vector<std::string>& commands,
                 const std::vector<ResolvedEntry>& entries) {
    for (const std::string& command : commands) {
        // The key has to equal the full command name as the page sends it, since Authority looks
        // that up unchanged.
        const std::string key = "plugin:" + std::string(command_set_of(manifest)) + "|" + command;
        // Creates the list on first use and appends after that, so capabilities naming the same
        // command add to each other instead of replacing earlier entries.
        auto& list = table[key];
        list.insert(list.end(), entries.begin(), entries.end());
    }
}

}  // namespace

Expected<Capability> parse_capability(const json& value) {
    if (!value.is_object()) {
        return unexpected(std::string("a capability must be a JSON object"));
    }
    // The identifier is read ahead of the other members so that their errors can name the
    // capability.
    const auto identifier = value.find("identifier");
    if (identifier == value.end() || !identifier->is_string() ||
        identifier->get_ref<const std::string&>().empty()) {
        return unexpected(std::string("a capability needs a non-empty string \"identifier\""));
    }
    Capability capability;
    capability.identifier = identifier->get<std::string>();
    if (auto read = read_members(value, capability); !read) {
        return unexpected("capability " + in_quotes(capability.identifier) + ": " + read.error());
    }
    return capability;
}

Expected<std::vector<Capability>> parse_capabilities(std::string_view json_text) {
    // With exceptions off, malformed text yields a discarded value, which has to be tested before
    // any other use.
    const json value = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return unexpected(std::string("the capability list is not valid JSON"));
    }
    if (!value.is_array()) {
        return unexpected(std::string("the capability list must be a JSON array"));
    }
    std::vector<Capability> capabilities;
    std::set<std::string, std::less<>> identifiers;
    for (const json& item : value) {
        auto capability = parse_capability(item);
        if (!capability) {
            return unexpected(std::move(capability).error());
        }
        // Identifiers must be unique, as error messages tell capabilities apart by them alone. An
        // empty array is valid and gives an empty list.
        if (!identifiers.insert(capability->identifier).second) {
            return unexpected("capability " + in_quotes(capability->identifier) +
                              " is defined twice");
        }
        capabilities.push_back(std::move(capability).value());
    }
    return capabilities;
}

Expected<ResolvedTables> resolve_capabilities(const std::vector<Capability>& capabilities,
                                              const ManifestMap& manifests) {
    ResolvedTables tables;
    for (const Capability& capability : capabilities) {
        // A new Expansion for each capability: duplicates are dropped only within one, because
        // another capability granting the same permission may have other windows or origins and
        // needs its own entries.
        Expansion expansion(manifests);
        for (const std::string& reference : capability.permissions) {
            if (auto added = expansion.add(reference, ""); !added) {
                return unexpected("capability " + in_quotes(capability.identifier) + ": " +
                                  added.error());
            }
        }
        const std::vector<ResolvedEntry> entries = entries_for(capability);
        // Tested after the expansion, so wrong references are reported even in a capability that
        // applies to no origin.
        if (entries.empty()) {
            continue;
        }
        for (const Grant& grant : expansion.grants()) {
            add_entries(tables.allowed_commands, *grant.manifest,
                        grant.permission->commands_allowed, entries);
            // Denials get the same entries, window patterns included, but resolve_access()
            // compares only their context: a denial made for one window holds for all windows of
            // that origin, and it also overrides grants from other capabilities.
            add_entries(tables.denied_commands, *grant.manifest, grant.permission->commands_denied,
                        entries);
        }
    }
    return tables;
}

}  // namespace brelq::acl
