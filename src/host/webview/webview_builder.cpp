/*
 * Builds a web view in a fixed order: check the proxy, choose and configure a context, create the
 * view, apply settings, connect signals and scripts, then start the first load. State that belongs
 * to the view hangs on it as object data: its document number, the handlers to call and the
 * scripts waiting for the first commit. One "load-changed" handler numbers each committed document
 * and another flushes the waiting scripts once. Later calls to run a script consult the same data
 * to queue it, run it or drop it.
 */
#include "host/webview/webview_builder.h"

#include <atomic>
#include <deque>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "bridge/scheme.h"
#include "host/webview/compat.h"
#include "host/webview/side_buttons.h"
#include "host/webview/spelling.h"
#include "host/webview/webview_placement.h"

namespace brelq::webview {
namespace {

using UserScriptRef = Owned<WebKitUserScript, webkit_user_script_unref>;

constexpr const char* kPendingScriptsKey = "brelq-pending-scripts";
constexpr const char* kDocumentKey = "brelq-document";
constexpr const char* kDocumentHandlerKey = "brelq-document-handler";

// Shared by all views, so a number identifies a document across the process and not just within
// one view. It holds the last number given out; 0 is never given to a document.
std::atomic<std::uint64_t> last_document{0};

// Whether every page is composited (the rendering benchmarks' comparison
// build) or only those that need it.
#ifdef BRELQ_ALWAYS_COMPOSITE
constexpr bool kAlwaysComposite = true;
#else
constexpr bool kAlwaysComposite = false;
#endif

// Numbers each document at its commit, before any other handler of the
// commit runs, then tells the view's owner.
void on_load_changed_document(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // fetch_add returns the value before the addition, so the first commit reads 0 and takes 1.
    const std::uint64_t document = last_document.fetch_add(1) + 1;
    // Stored before the handler is called, so document_of() already answers with the new number
    // inside it. The number is held in the pointer value itself, so there is nothing to free.
    g_object_set_data(G_OBJECT(view), kDocumentKey, GSIZE_TO_POINTER(gsize(document)));
    auto* handler =
        static_cast<DocumentHandler*>(g_object_get_data(G_OBJECT(view), kDocumentHandlerKey));
    // The stored object exists even when no handler was supplied, so the std::function inside is
    // tested too: calling an empty one throws, and leaving a noexcept function that way ends the
    // process.
    if (handler && *handler)
        (*handler)(document);
}

// Scripts asked for before the first load committed. Lives on the view as
// object data; flushed and dropped at the first WEBKIT_LOAD_COMMITTED.
struct PendingScripts {
    std::deque<std::string> queue;
};

void run_now(WebKitWebView* view, const std::string& script) {
    // The length is passed explicitly, so the script need not end at its first NUL. The null world
    // name selects the page's own world, and without a callback the result is discarded.
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// Runs the waiting scripts at the first commit, in the order they were asked for, then retires
// itself together with the queue.
void on_load_changed_flush(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // Stealing clears the key without calling the destroy function, so ownership passes to this
    // function, which deletes the queue at the end. With the key gone, evaluate_script() runs
    // later scripts directly.
    auto* pending =
        static_cast<PendingScripts*>(g_object_steal_data(G_OBJECT(view), kPendingScriptsKey));
    // The function and the null data must match those given when the handler was connected, or
    // nothing is disconnected.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed_flush),
                                         nullptr);
    if (!pending)
        return;
    for (const std::string& script : pending->queue)
        run_now(view, script);
    delete pending;
}

void on_close(WebKitWebView* view, gpointer) noexcept {
    // Only the web view goes; its window stays open.
    gtk_widget_destroy(GTK_WIDGET(view));
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                       gpointer data) noexcept {
    // The signal comes from the content manager, so the view arrives as the connection's data.
    // connect_ipc() ties the connection to the view's lifetime, which keeps this pointer valid
    // here.
    auto* view = static_cast<WebKitWebView*>(data);
    auto* handler =
        static_cast<IpcMessageHandler*>(g_object_get_data(G_OBJECT(view), "brelq-ipc-handler"));
    if (handler && *handler)
        (*handler)(view, message);
}

// Answers a session's request for a new view with the one already built, so automation drives the
// application's own page.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer view) noexcept {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer view) noexcept {
    Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "BRELQ");
    webkit_application_info_set_version(info.get(), 1, 0, 0);
    webkit_automation_session_set_application_info(session, info.get());
    // The view is both the handler's data and the object the connection depends on: GLib drops the
    // connection when the view goes, even if the session lives longer.
    g_signal_connect_object(session, "create-web-view", G_CALLBACK(on_automation_create_web_view),
                            view, GConnectFlags(0));
}

}  // namespace

// An empty value passes. A line break fails because it is below 0x20, and non-ASCII text fails
// because its UTF-8 bytes are above 0x7E: "é" is 0xC3 0xA9.
bool is_plain_header_value(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

Expected<std::string> proxy_uri(const std::string& proxy_url) {
    GUnique<GUri> uri(g_uri_parse(proxy_url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri || !g_uri_get_host(uri.get()))
        return unexpected(std::string("Invalid proxy url"));
    const std::string scheme = g_uri_get_scheme(uri.get());
    // GLib reports -1 for a URI without a port, which is what the tests below replace with the
    // scheme's default.
    int port = g_uri_get_port(uri.get());
    if (scheme == "http") {
        if (port < 0)
            port = 80;
    } else if (scheme == "socks5") {
        if (port < 0)
            port = 1080;
    } else {
        return unexpected(std::string("Invalid proxy url"));
    }
    return scheme + "://" + g_uri_get_host(uri.get()) + ":" + std::to_string(port);
}

void evaluate_script(WebKitWebView* view, std::string script) {
    BRELQ_ASSERT_MAIN_THREAD();
    // The presence of the queue is the flag for "not committed yet": build_webview() attaches it
    // and the first commit removes it. A script asked for by the document handler during that
    // first commit still finds the queue, because numbering runs before the flush, and so it runs
    // after the earlier ones.
    if (auto* pending =
            static_cast<PendingScripts*>(g_object_get_data(G_OBJECT(view), kPendingScriptsKey))) {
        pending->queue.push_back(std::move(script));
        return;
    }
    run_now(view, script);
}

std::uint64_t document_of(WebKitWebView* view) {
    // Object data that was never set reads as null, which converts to 0.
    return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(view), kDocumentKey));
}

void evaluate_script_in(WebKitWebView* view, std::uint64_t document, std::string script) {
    BRELQ_ASSERT_MAIN_THREAD();
    // The number is read on the main thread, where commits also change it, so it cannot change
    // between this test and the call below. Passing 0 matches a view without a commit, and the
    // script then waits for the first document.
    if (document_of(view) != document)
        return;
    evaluate_script(view, std::move(script));
}

void set_background_color(WebKitWebView* view, const GdkRGBA& color) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Recomputed for each colour: an alpha of 128 / 255.0 is below 1.0 and passes true, while 255
    // / 255.0 is exactly 1.0 and passes false unless kAlwaysComposite is set.
    compat::set_force_compositing(webkit_web_view_get_settings(view),
                                  kAlwaysComposite || color.alpha < 1.0);
    webkit_web_view_set_background_color(view, &color);
}

namespace {

// The web context of a new view: an ephemeral one for an incognito view,
// otherwise the store's for the data directory, which may allow automation.
struct ChosenContext {
    // Points into the store's std::map, whose elements stay in place when other contexts are
    // added.
    WebContextEntry* entry = nullptr;  // none for an incognito view
    GRef<WebKitWebContext> context;
    bool automation = false;
};

Expected<ChosenContext> choose_context(const WebviewAttributes& a, WebContextStore& store) {
    ChosenContext chosen;
    if (a.incognito) {
        // An incognito context never enters the store, so each such view gets its own, and the
        // data directory in the attributes is not used.
        chosen.context = adopt_ref(webkit_web_context_new_ephemeral());
        webkit_web_context_set_automation_allowed(chosen.context.get(), FALSE);
        // The store does this for the contexts it makes; this one bypasses the store.
        enable_spell_checking(chosen.context.get());
    } else {
        auto acquired = store.acquire(a.data_directory, a.label);
        if (!acquired)
            return unexpected(acquired.error());
        chosen.entry = *acquired;
        chosen.context = chosen.entry->context;
        chosen.automation = chosen.entry->automation_allowed;
    }
    return chosen;
}

void configure_context(WebKitWebContext* context, const std::optional<std::string>& proxy,
                       const WebviewAttributes& a) {
    // Both settings belong to the context, not the view. Views with the same data directory share
    // one, so a proxy given for a later view applies to the earlier ones too, and a view without a
    // proxy leaves the current setting alone.
    if (proxy) {
        Owned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
            webkit_network_proxy_settings_new(proxy->c_str(), nullptr));
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
            settings.get());
    }
    if (a.extensions_directory)
        webkit_web_context_set_web_extensions_directory(context, a.extensions_directory->c_str());
}

WebKitWebView* new_web_view(const WebviewAttributes& a, WebKitWebContext* context,
                            bool automation) {
    GRef<WebKitUserContentManager> content = adopt_ref(webkit_user_content_manager_new());
    // Turning autoplay off still lets media without sound start by itself.
    GRef<WebKitWebsitePolicies> policies = adopt_ref(webkit_website_policies_new_with_policies(
        "autoplay", a.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr));
    // The context, the content manager and the automation flag can only be given at construction,
    // so they must be settled before this call.
    return WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), "is-controlled-by-automation",
        gboolean(automation), "website-policies", policies.get(), "web-context", context, nullptr));
}

// The background, input method, scroll bars and WebKit settings.
void apply_settings(WebKitWebView* view, WebKitWebContext* context, const WebviewAttributes& a) {
    // Sets the starting value for a view with neither transparency nor a background colour, which
    // does not reach set_background_color() below.
    compat::set_force_compositing(webkit_web_view_get_settings(view), kAlwaysComposite);
    // Transparency wins: a background colour given as well is ignored.
    if (a.transparent) {
        set_background_color(view, GdkRGBA{0, 0, 0, 0});
    } else if (a.background_color) {
        // Dividing by 255.0 keeps the fraction, so 51 becomes 0.2; integer division would turn
        // every value below 255 into 0.
        set_background_color(view,
                             GdkRGBA{a.background_color->r / 255.0, a.background_color->g / 255.0,
                                     a.background_color->b / 255.0, a.background_color->a / 255.0});
    }
    if (WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view))
        webkit_input_method_context_set_enable_preedit(im, FALSE);
    compat::disable_system_scrollbars(context);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, a.back_forward_gestures);
    webkit_settings_set_javascript_can_access_clipboard(settings, a.clipboard);
    webkit_settings_set_enable_page_cache(settings, TRUE);
    // A null user agent selects WebKit's default.
    webkit_settings_set_user_agent(settings, a.user_agent ? a.user_agent->c_str() : nullptr);
    webkit_settings_set_enable_developer_extras(settings, a.devtools);
    if (a.javascript_disabled)
        webkit_settings_set_enable_javascript(settings, FALSE);
}

// The handlers of the view's own signals, the document numbering first.
void connect_view_signals(WebKitWebView* view, const WebviewAttributes& a) {
    // First of the "load-changed" handlers: every later one sees the new
    // document's number.
    g_object_set_data_full(G_OBJECT(view), kDocumentHandlerKey,
                           new DocumentHandler(a.on_document_committed),
                           [](gpointer p) { delete static_cast<DocumentHandler*>(p); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed_document), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK);
    connect_side_buttons(view);
    if (a.on_title_changed)
        connect_title(view, a.on_title_changed);
    if (a.on_page_load)
        connect_page_load(view, a.on_page_load);
    if (a.on_new_window)
        connect_new_window(view, a.on_new_window);
    if (a.on_navigation)
        connect_navigation(view, a.on_navigation);
    if (a.on_download)
        connect_downloads(view, a.on_download);
}

// The "ipc" script message handler, in the page's world or in its own.
void connect_ipc(WebKitWebView* view, WebKitUserContentManager* manager,
                 const WebviewAttributes& a) {
    g_object_set_data_full(G_OBJECT(view), "brelq-ipc-handler",
                           new IpcMessageHandler(a.on_ipc_message),
                           [](gpointer p) { delete static_cast<IpcMessageHandler*>(p); });
    // Connected before the name is registered below, so no message can arrive without a listener.
    // The "::ipc" detail limits the signal to that one handler name.
    g_signal_connect_object(manager, "script-message-received::ipc", G_CALLBACK(on_script_message),
                            view, GConnectFlags(0));
    // In a named world, only scripts of that world can see the handler; the page's own scripts
    // cannot post to it directly.
    if (a.ipc_world.empty())
        webkit_user_content_manager_register_script_message_handler(manager, "ipc");
    else
        webkit_user_content_manager_register_script_message_handler_in_world(manager, "ipc",
                                                                             a.ipc_world.c_str());
}

// The bridge's scripts and the initialization scripts, at document start.
void add_user_scripts(WebKitUserContentManager* manager, const WebviewAttributes& a) {
    auto add_script = [&](const std::string& source, bool main_frame_only) {
        // The two null lists are the allowed and blocked URL patterns; without them the script
        // applies to every page the view loads.
        UserScriptRef script(
            webkit_user_script_new(source.c_str(),
                                   main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                   : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, script.get());
    };
    // The world's script is added only when the world has a name too, since without one the
    // handler is in the page's own world.
    if (!a.ipc_world.empty() && !a.ipc_world_script.empty()) {
        UserScriptRef script(webkit_user_script_new_for_world(
            a.ipc_world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, a.ipc_world.c_str(), nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, script.get());
    }
    if (!a.ipc_script.empty())
        add_script(a.ipc_script, true);  // no script of the bridge reaches subframes
    for (const UserScript& s : a.init_scripts)
        add_script(s.source, s.main_frame_only);
}

// The URL (with its extra headers, if any) or the HTML the view starts with.
void load_content(WebKitWebView* view, const WebviewAttributes& a) {
    // "about:blank" falls through to the HTML. With neither a URL nor HTML nothing is loaded here,
    // and scripts passed to evaluate_script() keep waiting until a later load commits.
    const bool has_url = a.url && *a.url != "about:blank";
    if (has_url && !a.headers.empty()) {
        GRef<WebKitURIRequest> request = adopt_ref(webkit_uri_request_new(a.url->c_str()));
        SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request.get());
        // Appending keeps repeated names as separate headers. A value that is not plain is
        // replaced by an empty one while its name is still sent: "a\nb" goes out as "".
        for (const auto& [name, value] : a.headers)
            soup_message_headers_append(headers, name.c_str(),
                                        is_plain_header_value(value) ? value.c_str() : "");
        webkit_web_view_load_request(view, request.get());
    } else if (has_url) {
        webkit_web_view_load_uri(view, a.url->c_str());
    } else if (a.html) {
        // The null base URI leaves relative links in the HTML without an address to resolve
        // against.
        webkit_web_view_load_html(view, a.html->c_str(), nullptr);
    }
}

}  // namespace

Expected<WebKitWebView*> build_webview(const WebviewAttributes& a, GtkWidget* container,
                                       WebContextStore& store) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Checked before a context is chosen, so a bad proxy fails without creating a context or
    // adding the label to the store.
    std::optional<std::string> proxy;
    if (a.proxy_url) {
        auto uri = proxy_uri(*a.proxy_url);
        if (!uri)
            return unexpected(uri.error());
        proxy = *uri;
    }

    auto chosen = choose_context(a, store);
    if (!chosen)
        return unexpected(chosen.error());
    WebContextEntry* entry = chosen->entry;
    GRef<WebKitWebContext> context = chosen->context;
    const bool automation = chosen->automation;
    configure_context(context.get(), proxy, a);

    auto* view = new_web_view(a, context.get(), automation);
    // Keep the view alive through construction; the container takes its own
    // reference when it is packed.
    GRef<WebKitWebView> owned = retain_ref(view);
    // Used for failures once the view exists. Destroying the widget also takes it out of its
    // container if it was packed, and owned keeps the object valid until this function returns.
    auto fail = [&](std::string reason) -> Expected<WebKitWebView*> {
        gtk_widget_destroy(GTK_WIDGET(view));
        return unexpected(std::move(reason));
    };

    apply_settings(view, context.get(), a);
    connect_view_signals(view, a);

    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    if (!manager)
        return fail("WebView does not have UserContentManager");
    connect_ipc(view, manager, a);

    if (a.on_drag_drop)
        connect_drag_drop(view, a.on_drag_drop);

    // The signal belongs to the context, which can outlive this view, so the connection is tied to
    // the view.
    if (automation)
        g_signal_connect_object(context.get(), "automation-started",
                                G_CALLBACK(on_automation_started), view, GConnectFlags(0));

    pack_webview(GTK_WIDGET(view), container);

    bridge::set_web_view_label(view, a.label);

    // The scripts run at document start, so they must be in place before load_content() for the
    // first document to get them.
    add_user_scripts(manager, a);

    // Attached before the load begins, so that its commit finds the queue. The destroy function
    // covers a view that goes away before any commit.
    g_object_set_data_full(G_OBJECT(view), kPendingScriptsKey, new PendingScripts,
                           [](gpointer p) { delete static_cast<PendingScripts*>(p); });
    // Connected after on_load_changed_document, and handlers run in connection order, so the first
    // document has its number before the waiting scripts run.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed_flush), nullptr);

    if (a.register_schemes) {
        // An incognito context is new and has no store entry, so an empty set is correct for it. A
        // stored context brings the names registered for earlier views, which must not be
        // registered again.
        std::set<std::string> scratch;
        std::set<std::string>& registered = entry ? entry->schemes : scratch;
        if (auto done = a.register_schemes(context.get(), registered); !done)
            return fail(done.error());
    }

    // Comes after scheme registration because the first URL may use one of those schemes.
    load_content(view, a);

    if (a.visible)
        gtk_widget_show_all(GTK_WIDGET(view));
    if (a.focused)
        gtk_widget_grab_focus(GTK_WIDGET(view));
    return view;
}

}  // namespace brelq::webview
