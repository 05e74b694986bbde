// The menu host's views: what the user sees of the menu trees. A view is a
// GtkMenuBar packed at the top of a window's content box, or a GtkMenu
// popped up over a window; it is built from its root node and rebuilt whole
// after every change of any node, so the widgets always follow the tree.
// The widgets belong to GTK (the window owns its menu bar, a popped-up menu
// destroys itself once hidden) and the views only keep weak pointers to
// them. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.h"
#include "base/gobject_ptr.h"
#include "host/menu/menu_host.h"
#include "host/menu/menu_node.h"
#include "host/menu/menu_windows.h"

namespace brelq::menu {

// A root shown on screen: a window's own menu bar, the application menu's
// bar in a window without one of its own, or a popped-up menu.
enum class ViewKind { window_menu, app_menu, popup };

struct MenuView {
    NodePtr root;
    WindowId window = 0;
    GWeak<GtkWidget> container;  // the menu bar or the popped-up menu
    GRef<GtkAccelGroup> accel_group;
    ViewKind kind = ViewKind::window_menu;
};

class MenuViews {
  public:
    // Activations go to `host`.
    MenuViews(std::shared_ptr<MenuWindows> windows, std::weak_ptr<MenuHost> host)
        : windows_(std::move(windows)), host_(std::move(host)) {}

    bool empty() const { return views_.empty(); }

    // Rebuilds every view from its tree.
    void refresh();
    // kWindowNotFound when `window_label` names no window.
    Status<> popup(const NodePtr& menu, const std::string& window_label,
                   const std::optional<PopupAt>& at);
    Expected<NodePtr> set_window_menu(const NodePtr& menu, const std::string& window_label);
    NodePtr exchange_app_menu(NodePtr menu);
    // A new window: it shows the application menu, if there is one.
    void window_built(WindowId window);

    // What a predefined item does to the window that holds its menu.
    void run_predefined(const MenuNode& node, WindowId window);

  private:
    void forget_dead_views();
    void drop_view(MenuView& view);
    // A menu bar for `root` at the top of the window's content box.
    void add_bar(const NodePtr& root, WindowId window, ViewKind kind);
    void show_popup(const NodePtr& menu, WindowId window, const std::optional<PopupAt>& at);
    void build_view(MenuView& view);
    void fill(GtkMenuShell* shell, const MenuNode& menu, const MenuView& view);
    GtkWidget* item_widget(const NodePtr& node, const MenuView& view);

    const std::shared_ptr<MenuWindows> windows_;
    const std::weak_ptr<MenuHost> host_;
    std::list<MenuView> views_;
    NodePtr app_menu_;
};

}  // namespace brelq::menu
