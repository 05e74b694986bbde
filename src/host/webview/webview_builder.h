// Builds a window's WebKitWebView: its shared context and web data, settings,
// page scripts, schemes and the first load. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "base/geometry.h"
#include "host/webview/drag_drop.h"
#include "host/webview/navigation.h"
#include "host/webview/web_context_store.h"

namespace brelq::webview {

struct UserScript {
    std::string source;
    bool main_frame_only = true;
};

using ::brelq::Rgba;

// Registers the web view's schemes on its context, skipping the names the
// context already has (`registered` is the context's set).
using SchemeRegistrar =
    std::function<Status<>(WebKitWebContext* context, std::set<std::string>& registered)>;

// A message posted to the "ipc" script message handler.
using IpcMessageHandler = std::function<void(WebKitWebView* view, WebKitJavascriptResult* message)>;

// A new document committed in the view (a reload included); its number, as
// document_of() answers from then on.
using DocumentHandler = std::function<void(std::uint64_t document)>;

struct WebviewAttributes {
    std::string label;
    std::optional<std::string> url;                            // "about:blank" counts as none
    std::optional<std::string> html;                           // loaded when there is no URL
    std::vector<std::pair<std::string, std::string>> headers;  // for the first load
    std::optional<std::string> user_agent;
    bool visible = true;
    bool focused = true;
    bool transparent = false;
    std::optional<Rgba> background_color;
    bool clipboard = false;
    bool devtools = false;  // never set in this build
    bool back_forward_gestures = false;
    bool incognito = false;
    bool autoplay = true;
    bool javascript_disabled = false;
    std::string ipc_script;                // the window.ipc shim: always the first user script
    std::vector<UserScript> init_scripts;  // in injection order
    SchemeRegistrar register_schemes;      // optional
    IpcMessageHandler on_ipc_message;      // optional
    // The script world that holds the "ipc" handler, with its one script
    // (top frame, document start); the page's own world when empty.
    std::string ipc_world;
    std::string ipc_world_script;
    DocumentHandler on_document_committed;  // optional
    // Each of these is connected only when present. The shell installs the
    // navigation, page-load and (with drag-and-drop enabled) drag-and-drop
    // handlers; it leaves the others empty, so WebKit answers requests for
    // new windows with none and handles downloads itself.
    NavigationHandler on_navigation;  // "decide-policy"
    PageLoadHandler on_page_load;     // "load-changed"
    TitleHandler on_title_changed;    // "notify::title"
    NewWindowHandler on_new_window;   // "create"
    DownloadHandlers on_download;     // "download-started" on the context
    DragDropHandler on_drag_drop;     // the four drag signals
    std::optional<std::string> proxy_url;
    std::optional<std::string> extensions_directory;
    std::optional<std::string> data_directory;  // resolved by the caller; none for plain contexts
};

// Builds the view into `container` (a GtkBox packs it to expand and fill).
// Fails with the reason ("Invalid proxy url", "Duplicate custom protocol ...",
// an I/O error, ...); nothing of the view remains then. The view is owned by
// its container (transfer none).
Expected<WebKitWebView*> build_webview(const WebviewAttributes& attributes, GtkWidget* container,
                                       WebContextStore& contexts);

// Runs `script` in the view's top frame, results ignored. Before the first
// load has committed, the script waits in the view's pending queue and runs
// in order at the commit.
void evaluate_script(WebKitWebView* view, std::string script);

// The document the view shows: a number that changes at every commit of a
// new document and is never reused in the process; 0 before the first.
std::uint64_t document_of(WebKitWebView* view);

// evaluate_script() for the document `document` only: dropped when the view
// shows another one.
void evaluate_script_in(WebKitWebView* view, std::uint64_t document, std::string script);

// The colour the view paints under the page; a colour that is not opaque
// also keeps the view in compositing mode (see compat.h), without which the
// window would not show through.
void set_background_color(WebKitWebView* view, const GdkRGBA& color);

// The proxy URI WebKit is given, or "Invalid proxy url".
Expected<std::string> proxy_uri(const std::string& proxy_url);

// Whether a header value may be sent as is: visible ASCII and tabs only.
bool is_plain_header_value(std::string_view value);

}  // namespace brelq::webview
