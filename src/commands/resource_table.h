// Resource tables: the native objects a page names by number. There is one
// table per web view, one per window and one for the application; each has
// its own mutex, held only for one insertion, lookup or removal. Resources are
// shared by reference count, so one taken out of a table stays alive for any
// native object that still uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/expected.h"

namespace brelq::commands {

using ResourceId = std::uint32_t;

enum class ResourceKind {
    image,
    menu,
    submenu,
    menu_item,
    check_menu_item,
    icon_menu_item,
    predefined_menu_item,
    tray_icon,
};

class Resource {
  public:
    virtual ~Resource() = default;
    virtual ResourceKind kind() const = 0;
    // The close action: runs once when the page closes the resource or its
    // table is emptied, outside the table's lock. Nothing by default.
    virtual void close() {}
};

// "The resource id <id> is invalid."
// The failure for an id that names no resource of the kind asked for; {}
// stands for the id.
inline constexpr std::string_view kInvalidResourceId = "The resource id {} is invalid.";
std::string invalid_resource_id(ResourceId id);

// Fills the span with bytes from the operating system's random source;
// false when it fails.
using RandomFill = bool (*)(std::span<std::uint8_t> bytes);
bool getrandom_fill(std::span<std::uint8_t> bytes);

// 4 random bytes read as a native-order unsigned 32-bit number. A failing
// source ends the process ("failed to get random bytes").
ResourceId random_resource_id(RandomFill fill = getrandom_fill);

using ResourceIdSource = std::function<ResourceId()>;

class ResourceTable {
  public:
    // `ids` is asked for another id while the one it gave is taken.
    explicit ResourceTable(ResourceIdSource ids = [] { return random_resource_id(); });
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // Stores `resource` under a new id.
    ResourceId add(std::shared_ptr<Resource> resource);

    // The resource, or null when the table does not hold `id`.
    std::shared_ptr<Resource> get(ResourceId id) const;

    // The resource as a T; "The resource id <id> is invalid." when absent or
    // of another kind.
    template <class T>
    Expected<std::shared_ptr<T>> get_as(ResourceId id) const {
        auto typed = std::dynamic_pointer_cast<T>(get(id));
        if (!typed)
            return unexpected(invalid_resource_id(id));
        return typed;
    }

    // Removes `id` and runs its close action; false when the table does not
    // hold it.
    bool close(ResourceId id);

    // Removes every resource and runs their close actions.
    void clear();

    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<ResourceId, std::shared_ptr<Resource>> resources_;
    ResourceIdSource ids_;
};

// The application's table and the tables of web views and windows, by label.
// A web view's or window's table is made on first use. Thread-safe; the map
// of tables has its own mutex, separate from each table's.
class ResourceTables {
  public:
    // Every table draws its ids from `ids` (which must then be thread-safe).
    explicit ResourceTables(ResourceIdSource ids = [] { return random_resource_id(); });
    ResourceTables(const ResourceTables&) = delete;
    ResourceTables& operator=(const ResourceTables&) = delete;

    ResourceTable& application() { return application_; }
    // Shared with the caller: the table outlives a concurrent removal.
    std::shared_ptr<ResourceTable> webview(std::string_view label);
    std::shared_ptr<ResourceTable> window(std::string_view label);

    // The `close` command: from the web view's table, else from the table of
    // the window that holds it, else from the application's table;
    // "The resource id <id> is invalid." when none holds it.
    Status<> close(std::string_view webview_label, std::string_view window_label, ResourceId id);

    // Empties and forgets the table of a web view or window that is gone.
    void remove_webview(std::string_view label);
    void remove_window(std::string_view label);

    // Empties every table (at exit).
    void clear();

  private:
    using TableMap = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
    std::shared_ptr<ResourceTable> table_in(TableMap& tables, std::string_view label);
    std::shared_ptr<ResourceTable> find_in(const TableMap& tables, std::string_view label) const;
    void remove_from(TableMap& tables, std::string_view label);

    ResourceIdSource ids_;
    ResourceTable application_;
    mutable std::mutex mutex_;
    TableMap webviews_;
    TableMap windows_;
};

}  // namespace brelq::commands
