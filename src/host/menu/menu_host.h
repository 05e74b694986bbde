// The menu host: the menus on screen, their accelerators, and what happens
// when the user activates an item. The requests below are typed; the views
// they change (menu_views.h) and the windows (reached through MenuWindows)
// stay behind them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "bridge/channel.h"
#include "host/menu/menu_build.h"
#include "host/menu/menu_node.h"
#include "host/menu/menu_values.h"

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

class MenuViews;
class MenuWindows;

// The main-thread side of the menus: the views on screen, the application
// menu, and the handler channels by menu id. Every request that changes a
// node rebuilds the views (whether or not it succeeded); one that only reads
// leaves them alone, so an open menu stays open.
class MenuHost : public std::enable_shared_from_this<MenuHost> {
  public:
    // Shows the application menu in the windows built from now on too.
    static std::shared_ptr<MenuHost> create(std::shared_ptr<MenuWindows> windows);
    // For create(), which gives the host its views.
    MenuHost();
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
    const std::string& text(const MenuNode& node) const;
    bool is_enabled(const MenuNode& node) const;
    bool is_checked(const MenuNode& node) const;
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

    // The user activated `node` in a view over `window`: a predefined item
    // acts, any other item sends its menu id on its handler channel.
    void activate(MenuNode& node, WindowId window);

  private:
    std::unique_ptr<MenuViews> views_;  // main thread
    struct Handler {
        const MenuNode* owner;
        std::shared_ptr<bridge::Channel> channel;
    };
    std::mutex handlers_mutex_;
    std::map<std::string, Handler> handlers_;
};

}  // namespace brelq::menu
