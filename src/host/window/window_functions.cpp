/*
 * Tells the window manager which of move, resize, minimize, maximize and close a GTK window
 * allows. set_window_functions keeps the two wanted flags on the GtkWindow itself and applies them
 * at once if it is realized. The handlers it connects apply them again after GTK has set its own
 * functions, and "close" is read from the window each time.
 */
#include "host/window/window_functions.h"

namespace brelq::window {
namespace {

struct Flags {
    bool maximizable = true;
    bool minimizable = true;
};

constexpr const char* kFlagsKey = "brelq-window-functions";

void apply(GtkWindow* window) {
    const auto* flags = static_cast<const Flags*>(g_object_get_data(G_OBJECT(window), kFlagsKey));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!flags || !gdk_window)
        return;
    gdk_window_set_functions(gdk_window, window_functions(flags->maximizable, flags->minimizable,
                                                          gtk_window_get_deletable(window)));
}

void on_realize(GtkWidget* widget, gpointer) {
    apply(GTK_WINDOW(widget));
}

void on_notify_deletable(GObject* window, GParamSpec*, gpointer) {
    apply(GTK_WINDOW(window));
}

}  // namespace

GdkWMFunction window_functions(bool maximizable, bool minimizable, bool closable) {
    // Beside GDK_FUNC_ALL, further bits would take functions away, so a partial set is built
    // without it: not maximizable gives move, resize, minimize and close.
    if (maximizable && minimizable && closable)
        return GDK_FUNC_ALL;
    int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE;
    if (maximizable)
        functions |= GDK_FUNC_MAXIMIZE;
    if (minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    if (closable)
        functions |= GDK_FUNC_CLOSE;
    return GdkWMFunction(functions);
}

void set_window_functions(GtkWindow* window, bool maximizable, bool minimizable) {
    auto* flags = static_cast<Flags*>(g_object_get_data(G_OBJECT(window), kFlagsKey));
    // The handlers are connected together with the first Flags, so later calls do not stack them.
    if (!flags) {
        flags = new Flags;
        g_object_set_data_full(G_OBJECT(window), kFlagsKey, flags,
                               [](gpointer data) { delete static_cast<Flags*>(data); });
        // After GTK's own handlers, which set functions of their own.
        g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
        g_signal_connect_after(window, "notify::deletable", G_CALLBACK(on_notify_deletable),
                               nullptr);
    }
    flags->maximizable = maximizable;
    flags->minimizable = minimizable;
    apply(window);
}

}  // namespace brelq::window
