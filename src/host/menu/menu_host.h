// The menu host: the menus on screen, their accelerators, and what happens
// when the user activates an item.
//
// What the user sees are views: a GtkMenuBar packed at the top of a window's
// content box, or a GtkMenu popped up over a window. A view is built from its
// root node and rebuilt whole after every change of any node, so the widgets
// always follow the tree; the widgets belong to GTK (the window owns its
// menu bar, a popped-up menu destroys itself once hidden) and the host only
// keeps weak pointers to them. The windows are reached through MenuWindows.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "base/gobject_ptr.h"
#include "bridge/channel.h"
#include "host/menu/menu_build.h"
#include "host/menu/menu_node.h"
#include "host/menu/menu_values.h"
#include "host/menu/menu_windows.h"

namespace brelq::menu {

// The failures of the host's requests.
inline constexpr std::string_view kWindowNotFound = "window not found";
inline constexpr std::string_view kNotAChild =
    "This menu item is not a child of this `Menu` or `Submenu`";

// Where a menu pops up: in the window's logical pixels, or in device pixels.
struct PopupAt {
    double x = 0;
    double y = 0;
    bool device_pixels = false;
};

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

// The main-thread side of the menus: the views on screen, the application
// menu, and the handler channels by menu id. Every request that changes a
// node rebuilds the views (whether or not it succeeded); one that only reads
// leaves them alone, so an open menu stays open.
class MenuHost : public std::enable_shared_from_this<MenuHost> {
  public:
    // Shows the application menu in the windows built from now on too.
    static std::shared_ptr<MenuHost> create(std::shared_ptr<MenuWindows> windows);
    explicit MenuHost(std::shared_ptr<MenuWindows> windows) : windows_(std::move(windows)) {}
    MenuHost(const MenuHost&) = delete;
    MenuHost& operator=(const MenuHost&) = delete;
    // The views hold GTK objects (accelerator groups, weak pointers into
    // widgets): when the last owner lets go on another thread, they are
    // handed to the main thread's context and dropped there.
    ~MenuHost();

    // --- handlers, any thread ---
    // The handler of `node`'s menu id; it replaces the one another node with
    // the same id set.
    void set_handler(const MenuNode& node, bridge::Channel channel);
    // Drops the handler of `node`'s menu id if `node` set it.
    void drop_handler(const MenuNode& node);
    // Sends `id` on the handler channel of that menu id, if there is one.
    void notify(const std::string& id);

    // --- building, main thread ---
    // A new node from `item`, its children built and added; on failure
    // nothing is named or changed.
    Expected<ItemInfo> create(const NewItem& item, const Registration& registration);
    // Builds `items` into `menu` from `at` on (its end without one).
    Status<> insert_items(const NodePtr& menu, const std::vector<ItemSpec>& items,
                          std::optional<std::size_t> at, const Registration& registration);

    // --- children, main thread ---
    // kNotAChild when `child` is not in `menu`.
    Status<> remove(MenuNode& menu, const NodePtr& child);
    // The removed child; none past the end.
    std::optional<ItemInfo> remove_at(MenuNode& menu, std::size_t position);
    std::vector<ItemInfo> items(const MenuNode& menu) const;
    // The first child with menu id `id`.
    std::optional<ItemInfo> find_child(const MenuNode& menu, std::string_view id) const;

    // --- properties, main thread ---
    void set_text(MenuNode& node, std::string text);
    void set_enabled(MenuNode& node, bool enabled);
    void set_checked(MenuNode& node, bool checked);
    // Sets the accelerator read from `text`, or clears it without one;
    // kInvalidAccelerator's text when `text` is none.
    Status<> set_accelerator(MenuNode& node, const std::optional<std::string>& text);
    void set_icon(MenuNode& node, std::optional<IconPixels> icon);

    // --- placement, main thread; kWindowNotFound when `window_label` names
    // no window ---
    // Shows `menu` as a context menu over the window, at `at` or at the
    // pointer.
    Status<> popup(const NodePtr& menu, const std::string& window_label,
                   const std::optional<PopupAt>& at);
    // Puts `menu` into the window as its menu bar, in place of the
    // application menu's there; the window menu it replaces, if any.
    Expected<std::optional<ItemInfo>> set_window_menu(const NodePtr& menu,
                                                      const std::string& window_label);
    // Makes `menu` the application menu, shown as the menu bar of every
    // window without a menu of its own; the menu it replaces, if any.
    std::optional<ItemInfo> exchange_app_menu(NodePtr menu);

    // Rebuilds every view from its tree.
    void refresh();

  private:
    // A new window: it shows the application menu, if there is one.
    void window_built(WindowId window);
    void run_predefined(const MenuNode& node, WindowId window);

    void forget_dead_views();
    void drop_view(MenuView& view);
    // A menu bar for `root` at the top of the window's content box.
    void add_bar(const NodePtr& root, WindowId window, ViewKind kind);
    void show_popup(const NodePtr& menu, WindowId window, const std::optional<PopupAt>& at);
    void build_view(MenuView& view);
    void fill(GtkMenuShell* shell, const MenuNode& menu, const MenuView& view);
    GtkWidget* item_widget(const NodePtr& node, const MenuView& view);
    void connect_activation(GtkWidget* item, const NodePtr& node, WindowId window);

    const std::shared_ptr<MenuWindows> windows_;
    std::list<MenuView> views_;
    struct Handler {
        const MenuNode* owner;
        std::shared_ptr<bridge::Channel> channel;
    };
    std::mutex handlers_mutex_;
    std::map<std::string, Handler> handlers_;
    NodePtr app_menu_;  // main thread
};

}  // namespace brelq::menu
