// A command that sizes its window itself: the seam check must refuse it.
#include <gtk/gtk.h>

void size_it(GtkWindow* window) {
    gtk_window_resize(window, 640, 480);
}
