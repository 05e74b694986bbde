// A command that sizes its window itself, through its record: the seam
// check must refuse both.
#include <gtk/gtk.h>

#include "host/window/window_record.h"

void size_it(GtkWindow* window) {
    gtk_window_resize(window, 640, 480);
}
