/*
 * Maps each web view's label to its WebKit view and to the window that holds it. Entries are
 * changed and read on the main thread, so there is no lock; the two evaluate methods take calls
 * from other threads by queueing themselves there. An entry can outlast its view when a page
 * closes itself: the view then reads as null and find reports it as absent, while the label stays
 * listed until it is removed or added again.
 */
#include "host/shell/webview_registry.h"

#include <algorithm>
#include <utility>

#include "base/main_loop.h"
#include "base/main_thread.h"
#include "host/webview/webview_builder.h"

namespace brelq::shell {

// The caller must make sure that no live web view has this label: a live duplicate is not
// replaced, and look-ups would keep finding the older entry.
void WebviewRegistry::add(const std::string& label, const std::string& window_label,
                          WebKitWebView* view) {
    BRELQ_ASSERT_MAIN_THREAD();
    // A page may have closed its own web view under this label (window.close()).
    std::erase_if(entries_, [&](const auto& e) { return e->label == label && !e->view.get(); });
    auto entry = std::make_unique<Entry>();
    entry->label = label;
    entry->window_label = window_label;
    entry->view.set(view);
    entries_.push_back(std::move(entry));
}

void WebviewRegistry::remove(const std::string& label) {
    BRELQ_ASSERT_MAIN_THREAD();
    std::erase_if(entries_, [&](const auto& e) { return e->label == label; });
}

std::vector<std::string> WebviewRegistry::remove_window(const std::string& window_label) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Collected before the erase, which would leave nothing to list.
    std::vector<std::string> removed = labels_in(window_label);
    std::erase_if(entries_, [&](const auto& e) { return e->window_label == window_label; });
    return removed;
}

void WebviewRegistry::set_window(const std::string& label, const std::string& window_label) {
    BRELQ_ASSERT_MAIN_THREAD();
    for (auto& e : entries_)
        if (e->label == label)
            e->window_label = window_label;
}

// Entries are held by unique_ptr, so the pointer survives growth of the list, but not the removal
// of its entry.
const WebviewRegistry::Entry* WebviewRegistry::entry(const std::string& label) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e->label == label; });
    return it == entries_.end() ? nullptr : it->get();
}

WebKitWebView* WebviewRegistry::find(const std::string& label) const {
    BRELQ_ASSERT_MAIN_THREAD();
    const Entry* e = entry(label);
    // Null means either an unknown label or a view that has gone.
    return e ? e->view.get() : nullptr;
}

std::vector<WebviewRef> WebviewRegistry::all() const {
    BRELQ_ASSERT_MAIN_THREAD();
    std::vector<WebviewRef> refs;
    // A page may have closed its own web view (window.close()).
    for (const auto& e : entries_)
        if (e->view.get())
            refs.push_back({e->window_label, e->label});
    return refs;
}

// Unlike all(), this also lists labels whose view has gone. They come in the order they were
// added, so the front one is the oldest.
std::vector<std::string> WebviewRegistry::labels_in(const std::string& window_label) const {
    std::vector<std::string> labels;
    for (const auto& e : entries_)
        if (e->window_label == window_label)
            labels.push_back(e->label);
    return labels;
}

bool WebviewRegistry::exists(const std::string& label) {
    return find(label) != nullptr;
}

std::optional<std::string> WebviewRegistry::current_uri(const std::string& label) {
    WebKitWebView* view = find(label);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // WebKit owns the text and may return null for it, so it is copied, and null becomes nullopt
    // just as a missing view does.
    return uri ? std::optional<std::string>(uri) : std::nullopt;
}

std::string WebviewRegistry::window_label(const std::string& webview_label) {
    BRELQ_ASSERT_MAIN_THREAD();
    const Entry* e = entry(webview_label);
    // A label without an entry answers itself, which fits build_window, where a web view and its
    // first window share one label.
    return e ? e->window_label : webview_label;
}

void WebviewRegistry::evaluate(const std::string& label, std::string script) {
    if (on_main_thread()) {
        if (WebKitWebView* view = find(label))
            webview::evaluate_script(view, std::move(script));
        return;
    }
    // The label is copied and the script moved, since the caller's arguments are gone by the time
    // this runs. The second call takes the branch above and looks the view up then, so a script
    // for a view closed meanwhile is dropped.
    invoke_on_main_thread([this, label, script = std::move(script)]() mutable {
        evaluate(label, std::move(script));
    });
}

}  // namespace brelq::shell

namespace brelq::shell {

bridge::DocumentId WebviewRegistry::document(const std::string& label) {
    WebKitWebView* view = find(label);
    // 0 stands for a label with no live view.
    return view ? webview::document_of(view) : 0;
}

void WebviewRegistry::evaluate_in(const std::string& label, bridge::DocumentId document,
                                  std::string script) {
    if (on_main_thread()) {
        if (WebKitWebView* view = find(label))
            webview::evaluate_script_in(view, document, std::move(script));
        return;
    }
    // The document id travels with the script as the caller gave it and is not read again on the
    // main thread, where the page may have changed meanwhile.
    invoke_on_main_thread([this, label, document, script = std::move(script)]() mutable {
        evaluate_in(label, document, std::move(script));
    });
}

}  // namespace brelq::shell
