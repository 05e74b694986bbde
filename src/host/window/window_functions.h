// What the window manager may do with a window (move, resize, minimize,
// maximize, close). GTK 3 has no maximizable or minimizable property and only
// ever takes away "close"; these keep the window manager's functions in step
// with the pages' maximizable and minimizable flags.
#pragma once

#include <gtk/gtk.h>

namespace brelq::window {

// The functions for the flags: every function when all three allow it,
// otherwise move and resize plus those the flags allow.
GdkWMFunction window_functions(bool maximizable, bool minimizable, bool closable);

// Gives the window manager the functions for the flags (on X11 the
// _MOTIF_WM_HINTS functions; Wayland has no such request) now if the window
// is realized, and again whenever it is realized or its "deletable" changes,
// since GTK then sets its own.
void set_window_functions(GtkWindow* window, bool maximizable, bool minimizable);

}  // namespace brelq::window
