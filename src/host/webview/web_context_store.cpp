#include "host/webview/web_context_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "base/diagnostic.h"
#include "base/main_thread.h"
#include "host/webview/data_directory.h"
#include "host/webview/spelling.h"

namespace brelq::webview {

namespace {

// What a start needs to be able to write besides a rewrite of the cookie file.
constexpr std::size_t kDataRoomMargin = 64 * 1024;

// The size of the cookie file, which WebKit writes anew on a change.
std::size_t rewrite_room(const std::string& cookies) {
    struct stat info {};
    return stat(cookies.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

}  // namespace

bool automation_requested() {
    const char* v = std::getenv("QUARN_WEBVIEW_AUTOMATION");
    return v && std::strcmp(v, "true") == 0;
}

Expected<WebContextEntry*> WebContextStore::acquire(
    const std::optional<std::string>& data_directory, const std::string& label) {
    BRELQ_ASSERT_MAIN_THREAD();
    if (auto it = entries_.find(data_directory); it != entries_.end()) {
        it->second.users.insert(label);
        return &it->second;
    }

    WebContextEntry entry;
    if (data_directory) {
        if (auto made = ensure_directory(*data_directory); !made)
            return unexpected(made.error());
        // Cookies carry sign-ins: nobody else on the machine reads them.
        make_web_data_private(*data_directory);
        GRef<WebKitWebsiteDataManager> manager = adopt_ref(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
            WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_directory->c_str(),
            "base-cache-directory", data_directory->c_str(), nullptr)));
        const std::string cookies = *data_directory + "/cookies";
        const DataRoomCheck room =
            check_data_room(*data_directory, rewrite_room(cookies) + kDataRoomMargin);
        if (room.room != DataRoom::writable)
            write_diagnostic(data_room_warning(*data_directory, room));
        // WebKit writes its text cookie file anew when a cookie changes, and
        // on a full file system that leaves the file cut short: cookies of
        // earlier runs, sign-ins among them, are gone. Without room the
        // cookies stay in memory and the file is not touched. (In a
        // read-only directory no write gets anywhere and the file stays as it
        // is, so there it is still read.)
        if (room.room != DataRoom::full)
            webkit_cookie_manager_set_persistent_storage(
                webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
                WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
        entry.context = adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));
    } else {
        entry.context = adopt_ref(webkit_web_context_new());
    }
    enable_spell_checking(entry.context.get());
    entry.automation_allowed = automation_requested() && entries_.empty();
    webkit_web_context_set_automation_allowed(entry.context.get(), entry.automation_allowed);
    entry.users.insert(label);
    auto [it, inserted] = entries_.emplace(data_directory, std::move(entry));
    return &it->second;
}

WebContextEntry* WebContextStore::find(WebKitWebContext* context) {
    for (auto& [key, entry] : entries_)
        if (entry.context.get() == context)
            return &entry;
    return nullptr;
}

}  // namespace brelq::webview
