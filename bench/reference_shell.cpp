// The floor the shell is measured against: the smallest honest GTK 3 +
// WebKitGTK 4.1 program that does what the shell does at start-up. One
// 1280x840 window titled like the shell, one web view whose website data
// persists under $XDG_DATA_HOME (as the shell's does), the URL of argv[1],
// and an exit when the window is closed. Nothing else: no application
// object, no settings, no scripts.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/gobject_ptr.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        g_printerr("usage: reference-shell URL\n");
        return 2;
    }

    // g_get_user_data_dir() is $XDG_DATA_HOME when set, like the shell's.
    brelq::GUnique<gchar> data_directory(
        g_build_filename(g_get_user_data_dir(), "brelq-reference-shell", nullptr));
    auto manager = brelq::adopt_ref(webkit_website_data_manager_new(
        "base-data-directory", data_directory.get(), "base-cache-directory", data_directory.get(), nullptr));
    auto context = brelq::adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "BRELQ");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new_with_context(context.get());
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
