// The floor the shell is measured against: the smallest honest GTK 3 +
// WebKitGTK 4.1 program that does what the shell does at start-up. One
// 1280x840 window titled like the shell, one web view whose website data
// persists under $XDG_DATA_HOME (as the shell's does), the URL of argv[1],
// and an exit when the window is closed. Nothing else: no application
// object, no settings, no scripts.
//
// With --ipc it also carries the bare transports the IPC benchmark compares
// the bridge with, and still injects no script:
//   - the "refipc" URI scheme: OPTIONS gets the CORS preflight answer; any
//     other request has its body read to the end and is answered at once,
//     with a short JSON string, or with N raw bytes when its path is
//     /bytes/N;
//   - the script message handler "refipc": a message holding a decimal
//     number n is answered at once by evaluating
//     "window.__refipcReply(n)" in the page.
// The start-up and memory benchmarks run it without --ipc.
//
// With --windows N it opens N such windows, each with its own web view on the
// one web context, one after another: the next once the previous view's load
// has finished. Each SIGUSR1 then asks for one more. Window k (from 0) loads
// URL?window=k&created=T, where T is the wall-clock time in ms
// (g_get_real_time) taken just before the window is made, so that its page
// can time creation -> onload on its own clock, as the shell's windows made
// by the bridge's `create` do. The windows benchmark runs it with
// --windows 1 and adds windows by signal.
//
// With --user-scripts DIR it injects the scripts it finds there, for the
// navigation benchmark's price of scripts alone: every regular file of DIR,
// in name order, becomes a user script of the top frame at document start;
// a file named *.world.js runs in a script world of its own, which also gets
// a script message handler "ipc" that ignores what it receives; any other
// runs in the page's world.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"

namespace {

constexpr const char* kIpcName = "refipc";

// Reads the request body to its end; returns its size.
gsize drain_body(WebKitURISchemeRequest* request) {
    auto body = brelq::GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!body)
        return 0;
    std::vector<char> buffer(64 * 1024);
    gsize total = 0;
    for (;;) {
        const gssize n =
            g_input_stream_read(body.get(), buffer.data(), buffer.size(), nullptr, nullptr);
        if (n <= 0)
            return total;
        total += gsize(n);
    }
}

void answer(WebKitURISchemeRequest* request, GBytes* body, const char* content_type,
            bool preflight) {
    auto stream = brelq::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
    auto reply = brelq::GRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(reply.get(), 200, nullptr);
    if (content_type)
        webkit_uri_scheme_response_set_content_type(reply.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    if (preflight)
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // transfer full
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) noexcept {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        brelq::GUnique<GBytes> empty(g_bytes_new(nullptr, 0));
        answer(request, empty.get(), nullptr, true);
        return;
    }
    const gsize received = drain_body(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    guint64 size = 0;
    if (path && g_str_has_prefix(path, "/bytes/") &&
        g_ascii_string_to_unsigned(path + 7, 10, 0, G_MAXUINT32, &size, nullptr)) {
        auto* data = static_cast<guint8*>(g_malloc(size));
        for (guint64 i = 0; i < size; ++i)
            data[i] = guint8(i);
        brelq::GUnique<GBytes> bytes(g_bytes_new_take(data, size));
        answer(request, bytes.get(), "application/octet-stream", false);
        return;
    }
    const std::string text = "\"received " + std::to_string(received) + " bytes\"";
    brelq::GUnique<GBytes> bytes(g_bytes_new(text.data(), text.size()));
    answer(request, bytes.get(), "application/json", false);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                       gpointer view) noexcept {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    brelq::GUnique<gchar> text(value ? jsc_value_to_string(value) : nullptr);
    guint64 id = 0;
    if (!text || !g_ascii_string_to_unsigned(text.get(), 10, 0, G_MAXUINT32, &id, nullptr))
        return;
    const std::string script = "window.__refipcReply(" + std::to_string(id) + ")";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                        gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// A web context whose website data persists under $XDG_DATA_HOME
// (g_get_user_data_dir() is $XDG_DATA_HOME when set), like the shell's.
brelq::GRef<WebKitWebContext> persistent_context() {
    brelq::GUnique<gchar> data_directory(
        g_build_filename(g_get_user_data_dir(), "brelq-reference-shell", nullptr));
    auto manager = brelq::adopt_ref(
        webkit_website_data_manager_new("base-data-directory", data_directory.get(),
                                        "base-cache-directory", data_directory.get(), nullptr));
    return brelq::adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));
}

// A top-level window titled and sized like the shell's.
GtkWidget* new_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "BRELQ");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
    return window;
}

// The windows of --windows: how many are wanted and open, and whether the
// latest one is still loading (the next waits for it).
struct Windows {
    WebKitWebContext* context = nullptr;
    std::string url;
    int wanted = 0;
    int opened = 0;
    int open = 0;
    bool loading = false;
};

void open_next_window(Windows& windows);

void on_window_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    auto& windows = *static_cast<Windows*>(data);
    windows.loading = false;
    open_next_window(windows);
}

void on_window_destroyed(GtkWidget*, gpointer data) noexcept {
    if (--static_cast<Windows*>(data)->open == 0)
        gtk_main_quit();
}

void open_next_window(Windows& windows) {
    if (windows.loading || windows.opened >= windows.wanted)
        return;
    // Taken first: the window's creation time that its page is timed from.
    const gint64 created_us = g_get_real_time();
    GtkWidget* window = new_window();
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &windows);
    GtkWidget* view = webkit_web_view_new_with_context(windows.context);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_window_load_changed), &windows);
    gtk_container_add(GTK_CONTAINER(window), view);
    char query[96];
    std::snprintf(query, sizeof query, "%cwindow=%d&created=%.3f",
                  windows.url.find('?') == std::string::npos ? '?' : '&', windows.opened,
                  double(created_us) / 1000.0);
    const std::string url = windows.url + query;
    windows.loading = true;
    ++windows.opened;
    ++windows.open;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
}

gboolean on_more_windows(gpointer data) noexcept {
    auto& windows = *static_cast<Windows*>(data);
    ++windows.wanted;
    open_next_window(windows);
    return G_SOURCE_CONTINUE;
}

// --windows N: a path of its own, so that the default one stays as it was.
int run_windows(int count, const char* url) {
    auto context = persistent_context();
    Windows windows;
    windows.context = context.get();
    windows.url = url;
    windows.wanted = count;
    g_unix_signal_add(SIGUSR1, on_more_windows, &windows);
    open_next_window(windows);
    gtk_main();
    return 0;
}

constexpr const char* kScriptWorld = "reference-world";

// The names of the regular files of `directory`, sorted; false when it
// cannot be read.
bool file_names(const char* directory, std::vector<std::string>& names) {
    brelq::Owned<GDir, g_dir_close> dir(g_dir_open(directory, 0, nullptr));
    if (!dir)
        return false;
    while (const char* name = g_dir_read_name(dir.get())) {
        brelq::GUnique<gchar> path(g_build_filename(directory, name, nullptr));
        if (g_file_test(path.get(), G_FILE_TEST_IS_REGULAR))
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

// Adds the scripts of `directory` (see the top of this file); false when it
// or one of them cannot be read.
bool add_user_scripts(WebKitUserContentManager* content, const char* directory) {
    std::vector<std::string> names;
    if (!file_names(directory, names))
        return false;
    bool world = false;
    for (const std::string& name : names) {
        brelq::GUnique<gchar> path(g_build_filename(directory, name.c_str(), nullptr));
        brelq::GUnique<gchar> source;
        if (!g_file_get_contents(path.get(), brelq::out(source), nullptr, nullptr))
            return false;
        const bool in_world = g_str_has_suffix(name.c_str(), ".world.js");
        WebKitUserScript* script =
            in_world
                ? webkit_user_script_new_for_world(
                      source.get(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr)
                : webkit_user_script_new(source.get(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                         nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        world = world || in_world;
    }
    if (world)
        webkit_user_content_manager_register_script_message_handler_in_world(content, "ipc",
                                                                             kScriptWorld);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool ipc = false;
    const char* scripts = nullptr;
    guint64 windows = 0;
    int next = 1;
    for (; next + 1 < argc; ++next) {
        if (std::strcmp(argv[next], "--ipc") == 0)
            ipc = true;
        else if (std::strcmp(argv[next], "--user-scripts") == 0 && next + 2 < argc)
            scripts = argv[++next];
        else if (std::strcmp(argv[next], "--windows") == 0 && next + 2 < argc &&
                 g_ascii_string_to_unsigned(argv[next + 1], 10, 1, 64, &windows, nullptr))
            ++next;
        else
            break;
    }
    // --windows has a path of its own, which takes no other option.
    if (next != argc - 1 || (windows && (ipc || scripts))) {
        g_printerr(
            "usage: reference-shell [--ipc] [--user-scripts DIR] URL\n"
            "       reference-shell --windows N URL\n");
        return 2;
    }
    const char* url = argv[argc - 1];
    if (windows)
        return run_windows(int(windows), url);

    auto context = persistent_context();

    GtkWidget* window = new_window();
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = nullptr;
    if (ipc || scripts) {
        if (ipc) {
            // Secure like the shell's own schemes, and like them not
            // CORS-enabled: the answers carry their own CORS headers.
            webkit_security_manager_register_uri_scheme_as_secure(
                webkit_web_context_get_security_manager(context.get()), kIpcName);
            webkit_web_context_register_uri_scheme(context.get(), kIpcName, on_scheme_request,
                                                   nullptr, nullptr);
        }
        auto content = brelq::adopt_ref(webkit_user_content_manager_new());
        view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                       "user-content-manager", content.get(), nullptr));
        if (ipc) {
            g_signal_connect_object(content.get(), "script-message-received::refipc",
                                    G_CALLBACK(on_script_message), view, GConnectFlags(0));
            webkit_user_content_manager_register_script_message_handler(content.get(), kIpcName);
        }
        if (scripts && !add_user_scripts(content.get(), scripts)) {
            g_printerr("reference-shell: cannot read the scripts of %s\n", scripts);
            return 2;
        }
    } else {
        view = webkit_web_view_new_with_context(context.get());
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
