// What the menu host needs of the windows, which it cannot see itself: the
// layer that owns them hands it an implementation. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/menu/menu_values.h"

namespace brelq::menu {

class MenuWindows {
  public:
    virtual ~MenuWindows() = default;

    // Calls `built` with every window made from now on, once it holds its
    // web view.
    virtual void watch(std::function<void(WindowId)> built) = 0;
    // Every window, in the window host's order.
    virtual std::vector<WindowId> windows() = 0;
    // The window `label` names.
    virtual std::optional<WindowId> find(const std::string& label) = 0;

    // The GTK window; null once it is gone.
    virtual GtkWindow* gtk_window(WindowId id) = 0;
    // Packs `bar` at the top of the window's content box, above its web
    // view. The window owns it from then on.
    virtual void attach_menu_bar(WindowId id, GtkWidget* bar) = 0;
    // The window's own web view; null without one.
    virtual GtkWidget* webview(WindowId id) = 0;
    // Whether the window is fullscreen, as its last window-state event said.
    virtual bool is_fullscreen(WindowId id) = 0;

    // Asks the window to close, as its close button does.
    virtual void request_close(WindowId id) = 0;
    // Ends the event loop after this turn with `code`.
    virtual void request_exit(int code) = 0;
};

}  // namespace brelq::menu
