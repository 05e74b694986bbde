// A minimal automation-capable browser for testing the harness itself: one
// GTK window with a WebKitWebView, the way the shell builds its own.
//
//   brelq-automation-probe [URL]
//
// Loads URL (about:blank by default). With QUARN_WEBVIEW_AUTOMATION=true its
// web context allows automation and its first web view is the one handed to
// the WebDriver session. The window's title follows the page's title when
// the page has one, so tests can see page state from X11. Exits 0 when its
// last window closes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "base/gobject_ptr.h"

namespace {

constexpr char kDefaultTitle[] = "brelq automation probe";

struct Probe {
    brelq::GRef<WebKitWebContext> context;
    bool automation = false;
    WebKitWebView* first_view = nullptr;  // owned by its window
    bool first_view_taken = false;
    int windows = 0;
};

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer window) noexcept {
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : kDefaultTitle);
}

void on_view_close(WebKitWebView*, gpointer window) noexcept {
    gtk_widget_destroy(GTK_WIDGET(window));
}

void on_window_destroy(GtkWidget*, gpointer data) noexcept {
    auto* probe = static_cast<Probe*>(data);
    if (--probe->windows == 0)
        gtk_main_quit();
}

GdkPixbuf* make_icon() {
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(icon, 0x3366ccff);  // RGBA
    return icon;
}

WebKitWebView* open_window(Probe& probe) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), kDefaultTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    GdkGeometry geometry{};
    geometry.min_width = 320;
    geometry.min_height = 240;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    brelq::GRef<GdkPixbuf> icon = brelq::adopt_ref(make_icon());
    gtk_window_set_icon(GTK_WINDOW(window), icon.get());

    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", probe.context.get(),
                                     "is-controlled-by-automation", probe.automation, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect_object(view, "notify::title", G_CALLBACK(on_title_changed), window,
                            G_CONNECT_DEFAULT);
    g_signal_connect_object(view, "close", G_CALLBACK(on_view_close), window, G_CONNECT_DEFAULT);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &probe);
    ++probe.windows;
    gtk_widget_show_all(window);
    return view;
}

// (transfer none): the view belongs to its window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) noexcept {
    auto* probe = static_cast<Probe*>(data);
    if (!probe->first_view_taken && probe->first_view) {
        probe->first_view_taken = true;
        return probe->first_view;
    }
    return open_window(*probe);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer data) noexcept {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "brelq-automation-probe");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);

    Probe probe;
    const char* automation = g_getenv("QUARN_WEBVIEW_AUTOMATION");
    probe.automation = automation && std::strcmp(automation, "true") == 0;
    probe.context = brelq::adopt_ref(webkit_web_context_new_ephemeral());
    if (probe.automation) {
        webkit_web_context_set_automation_allowed(probe.context.get(), TRUE);
        g_signal_connect(probe.context.get(), "automation-started",
                         G_CALLBACK(on_automation_started), &probe);
    }

    std::string url = "about:blank";
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            url = argv[i];

    probe.first_view = open_window(probe);
    webkit_web_view_load_uri(probe.first_view, url.c_str());
    gtk_main();
    return 0;
}
