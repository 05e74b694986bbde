// One WebKitWebContext per data directory, shared by every web view that uses
// that directory, with the schemes already registered on it.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/expected.h"
#include "base/gobject_ptr.h"

namespace brelq::webview {

struct WebContextEntry {
    GRef<WebKitWebContext> context;
    std::set<std::string> users;    // web view labels
    std::set<std::string> schemes;  // scheme names registered on the context
    bool automation_allowed = false;
};

class WebContextStore {
  public:
    // Finds or creates the context for `data_directory` and adds `label` to
    // its users. With a directory, web data and the text cookie file
    // "cookies" live there. Automation is allowed only on the first context of
    // the process, and only when QUARN_WEBVIEW_AUTOMATION is exactly "true".
    // A new context checks spelling (enable_spell_checking). The entry is
    // owned by the store (transfer none).
    Expected<WebContextEntry*> acquire(const std::optional<std::string>& data_directory,
                                       const std::string& label);

    // The entry a context belongs to, if the store made it.
    WebContextEntry* find(WebKitWebContext* context);

    bool empty() const { return entries_.empty(); }

  private:
    std::map<std::optional<std::string>, WebContextEntry> entries_;
};

// Whether the environment asks for automation: exactly "true".
bool automation_requested();

}  // namespace brelq::webview
