/*
 * Keeps shared resources under numeric ids, in one table for the application and one for each web
 * view or window label in use. Removal follows one pattern: entries leave under the mutex, and
 * their close actions run after it is released. ResourceTables looks a table up under its own
 * mutex, then works on it through a shared pointer with that mutex free again.
 */
#include "commands/resource_table.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/random.h>

#include "base/fault.h"

namespace brelq::commands {

// The template must contain "{}", or `replace` would throw. Id 7 gives "The resource id 7 is
// invalid."
std::string invalid_resource_id(ResourceId id) {
    std::string text(kInvalidResourceId);
    return text.replace(text.find("{}"), 2, std::to_string(id));
}

bool getrandom_fill(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // One call may deliver fewer bytes than asked for, so the loop continues after those
        // already filled; an interrupted call is simply repeated.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

ResourceId random_resource_id(RandomFill fill) {
    std::array<std::uint8_t, sizeof(ResourceId)> bytes{};
    if (!fill(bytes))
        fault("failed to get random bytes");
    ResourceId id;
    std::memcpy(&id, bytes.data(), sizeof id);
    return id;
}

ResourceTable::ResourceTable(ResourceIdSource ids) : ids_(std::move(ids)) {}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    ResourceId id = ids_();
    // Drawing and storing happen under one lock, so no other `add` can take the id in between. The
    // source must not call back into this table, and must in the end give a free id.
    while (resources_.contains(id))
        id = ids_();
    resources_.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(id);
    return found == resources_.end() ? nullptr : found->second;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> removed;
    {
        // Of two concurrent calls for one id only the first finds it, so the close action is not
        // run twice.
        std::lock_guard lock(mutex_);
        const auto found = resources_.find(id);
        if (found == resources_.end())
            return false;
        removed = std::move(found->second);
        resources_.erase(found);
    }
    // Outside the lock: a close action may use this or another table.
    removed->close();
    return true;
}

void ResourceTable::clear() {
    std::unordered_map<ResourceId, std::shared_ptr<Resource>> removed;
    {
        std::lock_guard lock(mutex_);
        // The table is empty and usable before the first close action runs; a resource that such
        // an action adds stays in the table.
        removed.swap(resources_);
    }
    for (auto& [id, resource] : removed)
        resource->close();
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return resources_.size();
}

// `ids_` is declared before `application_`, so the source is copied before it is moved from.
ResourceTables::ResourceTables(ResourceIdSource ids) : ids_(ids), application_(std::move(ids)) {}

std::shared_ptr<ResourceTable> ResourceTables::webview(std::string_view label) {
    return table_in(webviews_, label);
}

std::shared_ptr<ResourceTable> ResourceTables::window(std::string_view label) {
    return table_in(windows_, label);
}

Status<> ResourceTables::close(std::string_view webview_label, std::string_view window_label,
                               ResourceId id) {
    // Ids are unique only within a table, so the first table holding `id` wins and the others keep
    // theirs. find_in is used because closing should not create a table for an unknown label.
    if (auto table = find_in(webviews_, webview_label); table && table->close(id))
        return ok();
    if (auto table = find_in(windows_, window_label); table && table->close(id))
        return ok();
    if (application_.close(id))
        return ok();
    return unexpected(invalid_resource_id(id));
}

void ResourceTables::remove_webview(std::string_view label) {
    remove_from(webviews_, label);
}

void ResourceTables::remove_window(std::string_view label) {
    remove_from(windows_, label);
}

void ResourceTables::clear() {
    std::vector<std::shared_ptr<ResourceTable>> tables;
    {
        // Only the pointers are gathered under the lock, since close actions may ask for tables.
        // The emptied tables stay registered under their labels.
        std::lock_guard lock(mutex_);
        for (const auto& [label, table] : webviews_)
            tables.push_back(table);
        for (const auto& [label, table] : windows_)
            tables.push_back(table);
    }
    for (const auto& table : tables)
        table->clear();
    application_.clear();
}

std::shared_ptr<ResourceTable> ResourceTables::table_in(TableMap& tables, std::string_view label) {
    // Held over both lookup and insertion, so two first uses of a label get the same table.
    std::lock_guard lock(mutex_);
    auto found = tables.find(label);
    if (found == tables.end())
        found = tables.emplace(std::string(label), std::make_shared<ResourceTable>(ids_)).first;
    return found->second;
}

std::shared_ptr<ResourceTable> ResourceTables::find_in(const TableMap& tables,
                                                       std::string_view label) const {
    std::lock_guard lock(mutex_);
    const auto found = tables.find(label);
    return found == tables.end() ? nullptr : found->second;
}

void ResourceTables::remove_from(TableMap& tables, std::string_view label) {
    std::shared_ptr<ResourceTable> removed;
    {
        std::lock_guard lock(mutex_);
        const auto found = tables.find(label);
        if (found == tables.end())
            return;
        // The label is forgotten before the table is emptied, so a later use of it makes a fresh
        // table; whoever still holds the old one keeps a valid object.
        removed = std::move(found->second);
        tables.erase(found);
    }
    removed->clear();
}

}  // namespace brelq::commands
