/*
 * Connects the shell's callbacks to a web view's WebKit signals and translates between the two:
 * null strings become empty ones, and a callback's answer becomes a policy decision, a new view or
 * a download destination. Downloads take a longer path, because they are announced on a context
 * that several views may share. The view stores the handlers, on_download_started picks them up
 * for that view's own downloads and connects the signals of each download, and a failure is noted
 * on the download until it finishes.
 */
#include "host/webview/navigation.h"

#include <memory>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "base/signal_data.h"

namespace brelq::webview {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, NavigationHandler* handler) noexcept {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // With no URI there is nothing to ask the handler, so WebKit's default applies.
    if (!uri)
        return FALSE;
    // The decision is made before returning, so the handler has to answer synchronously.
    if ((*handler)(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    // TRUE stops the signal here; otherwise WebKit's default handler would decide as well.
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                     PageLoadHandler* handler) noexcept {
    // Redirects are over by the commit, so Started carries the URI that is really loading. WebKit
    // also sends the finished event after a failed load, so Finished does not mean success.
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    (*handler)(uri ? uri : "",
               event == WEBKIT_LOAD_COMMITTED ? PageLoad::Started : PageLoad::Finished);
}

void on_title(WebKitWebView* view, GParamSpec*, TitleHandler* handler) noexcept {
    // Null while the page has no title; the handler then gets an empty string.
    const char* title = webkit_web_view_get_title(view);
    (*handler)(title ? title : "");
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action,
                     NewWindowHandler* handler) noexcept {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Unlike in on_decide_policy, a missing URI does not end the matter: a page may open a window
    // with no address, and the handler still decides.
    WebKitWebView* created = (*handler)(view, uri ? uri : "");
    return created ? GTK_WIDGET(created) : nullptr;
}

// --- downloads ---

using SharedDownloadHandlers = std::shared_ptr<const DownloadHandlers>;
// This key sits on the view and its value owns a reference to the handlers. The next one sits on a
// download, where only its presence counts.
constexpr const char* kDownloadHandlersKey = "brelq-download-handlers";
constexpr const char* kDownloadFailedKey = "brelq-download-failed";

std::string request_uri(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// The proposed destination: the suggested name in the user's download
// directory, as a file URI (what WebKitGTK 4.1 takes).
std::string proposed_destination(const char* suggested_filename) {
    // Null when the user has no download directory configured; the home directory is used then.
    const char* directory = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    GUnique<gchar> path(
        g_build_filename(directory ? directory : g_get_home_dir(), suggested_filename, nullptr));
    // Escapes the path, so "a b.txt" ends as "a%20b.txt". A path that cannot be converted gives an
    // empty proposal.
    GUnique<gchar> uri(g_filename_to_uri(path.get(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_filename,
                               SharedDownloadHandlers* handlers) noexcept {
    // Without a "started" hook, FALSE leaves the choice of destination to WebKit.
    if (!(*handlers)->started)
        return FALSE;
    std::string destination =
        proposed_destination(suggested_filename ? suggested_filename : "download");
    // The hook gets the destination by reference and may rewrite it, so it is handed to WebKit
    // only afterwards.
    if (!(*handlers)->started(request_uri(download), destination)) {
        webkit_download_cancel(download);
        // TRUE here too, so that no default destination is chosen for a refused download.
        return TRUE;
    }
    webkit_download_set_destination(download, destination.c_str());
    return TRUE;
}

void on_download_failed(WebKitDownload* download, GError*, gpointer) noexcept {
    // WebKit emits "failed" before "finished", and "finished" comes in both cases, so this mark is
    // what tells on_download_finished that the download did not succeed.
    g_object_set_data(G_OBJECT(download), kDownloadFailedKey, GINT_TO_POINTER(1));
}

void on_download_finished(WebKitDownload* download, SharedDownloadHandlers* handlers) noexcept {
    if (!(*handlers)->finished)
        return;
    // Null when no destination was ever set, for instance after a refusal.
    const char* destination = webkit_download_get_destination(download);
    const bool failed = g_object_get_data(G_OBJECT(download), kDownloadFailedKey) != nullptr;
    (*handlers)->finished(request_uri(download), destination ? destination : "", !failed);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download,
                         WebKitWebView* view) noexcept {
    // Each view with download handlers hears of every download in the context; without this test
    // one download would be reported to several views.
    if (webkit_download_get_web_view(download) != view)
        return;  // another view of the shared context
    auto* handlers = static_cast<SharedDownloadHandlers*>(
        g_object_get_data(G_OBJECT(view), kDownloadHandlersKey));
    if (!handlers)
        return;
    // The connections get the shared pointer itself and not the view's slot, so a download that
    // outlives its view can still report.
    connect_with_data(download, "decide-destination", G_CALLBACK(on_decide_destination), *handlers);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    connect_with_data(download, "finished", G_CALLBACK(on_download_finished), *handlers);
}

}  // namespace

// The handler must not be empty: on_decide_policy calls it unchecked, and the exception an empty
// std::function throws would end the process, as the callback is noexcept. The same holds for the
// page-load, title and new-window hooks below.
void connect_navigation(WebKitWebView* view, NavigationHandler handler) {
    BRELQ_ASSERT_MAIN_THREAD();
    connect_with_data(view, "decide-policy", G_CALLBACK(on_decide_policy), std::move(handler));
}

void connect_page_load(WebKitWebView* view, PageLoadHandler handler) {
    BRELQ_ASSERT_MAIN_THREAD();
    connect_with_data(view, "load-changed", G_CALLBACK(on_load_changed), std::move(handler));
}

void connect_title(WebKitWebView* view, TitleHandler handler) {
    BRELQ_ASSERT_MAIN_THREAD();
    connect_with_data(view, "notify::title", G_CALLBACK(on_title), std::move(handler));
}

void connect_new_window(WebKitWebView* view, NewWindowHandler handler) {
    BRELQ_ASSERT_MAIN_THREAD();
    connect_with_data(view, "create", G_CALLBACK(on_create), std::move(handler));
}

void connect_downloads(WebKitWebView* view, DownloadHandlers handlers) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Stored before the signal is connected, because on_download_started looks the handlers up on
    // the view. Either hook may be empty here, as both are tested before use.
    g_object_set_data_full(
        G_OBJECT(view), kDownloadHandlersKey,
        new SharedDownloadHandlers(std::make_shared<const DownloadHandlers>(std::move(handlers))),
        [](gpointer p) { delete static_cast<SharedDownloadHandlers*>(p); });
    // Disconnected by GObject when the view goes; the context is shared.
    g_signal_connect_object(webkit_web_view_get_context(view), "download-started",
                            G_CALLBACK(on_download_started), view, GConnectFlags(0));
}

}  // namespace brelq::webview
