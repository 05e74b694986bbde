// Where the shell steps in between a page and WebKit on its way: the decision
// on each navigation, page-load reports, title changes, requests for new
// windows and downloads. Each hook is optional; a hook that is absent is not
// connected and WebKit keeps its own behaviour. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace brelq::webview {

// Whether a navigation to `uri` may go ahead.
using NavigationHandler = std::function<bool(const std::string& uri)>;

enum class PageLoad { Started, Finished };
// A load of `uri` committed (started) or finished.
using PageLoadHandler = std::function<void(const std::string& uri, PageLoad progress)>;

// The page's title changed.
using TitleHandler = std::function<void(const std::string& title)>;

// A page asked for a new window for `uri` (window.open, target=_blank, ...).
// Returns the new view, built with "related-view" = `opener` so that it shares
// the opener's context (transfer none), or null to refuse.
using NewWindowHandler =
    std::function<WebKitWebView*(WebKitWebView* opener, const std::string& uri)>;

struct DownloadHandlers {
    // Before a download of `uri`: `destination` holds the proposed file URI
    // and may be changed; false cancels the download.
    std::function<bool(const std::string& uri, std::string& destination)> started;
    // After it: where it went and whether it succeeded.
    std::function<void(const std::string& uri, const std::string& destination, bool success)>
        finished;

    explicit operator bool() const { return started || finished; }
};

// "decide-policy": navigation actions are asked about; new-window and
// response decisions are left to WebKit.
void connect_navigation(WebKitWebView* view, NavigationHandler handler);
// "load-changed": reports at WEBKIT_LOAD_COMMITTED and WEBKIT_LOAD_FINISHED.
void connect_page_load(WebKitWebView* view, PageLoadHandler handler);
// "notify::title".
void connect_title(WebKitWebView* view, TitleHandler handler);
// "create".
void connect_new_window(WebKitWebView* view, NewWindowHandler handler);
// "download-started" on the view's context, for the downloads of this view.
void connect_downloads(WebKitWebView* view, DownloadHandlers handlers);

}  // namespace brelq::webview
