// The GTK side of the menu commands.
//
// The model: every menu and item is a MenuNode, a logical record (kind, menu
// id, text, flags, accelerator, icon pixels, children) stored as a resource
// in the calling web view's table. Nodes hold no GTK object, so the last
// reference may go on any thread. What the user sees are views: a GtkMenuBar
// packed at the top of a window's content box, or a GtkMenu popped up over a
// window. A view is built from its root node and rebuilt whole after every
// change of any node, so the widgets always follow the tree; the widgets
// belong to GTK (the window owns its menu bar, a popped-up menu destroys
// itself once hidden) and the host only keeps weak pointers to them.
//
// Node fields are read and written on the main thread only; the kind and the
// menu id never change and are read anywhere.
#pragma once

#include <gtk/gtk.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobject_ptr.h"
#include "bridge/channel.h"
#include "commands/image.h"
#include "commands/menu_values.h"
#include "commands/resource_table.h"
#include "commands/window_values.h"
#include "host/window/window_record.h"

namespace brelq::shell {
class Shell;
}

namespace brelq::commands {

ResourceKind resource_kind_of(MenuKind kind);

class MenuHost;

class MenuNode final : public Resource, public std::enable_shared_from_this<MenuNode> {
  public:
    MenuNode(MenuKind kind, std::string id, std::weak_ptr<MenuHost> host)
        : kind_(kind), id_(std::move(id)), host_(std::move(host)) {}

    // Closing the page's handle leaves the node where it is used (a menu
    // bar, a parent menu, the application menu); its handler goes with the
    // node's last use.
    ~MenuNode() override;
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    ResourceKind kind() const override { return resource_kind_of(kind_); }

    MenuKind menu_kind() const { return kind_; }
    const std::string& id() const { return id_; }

    // Main thread only from here on.
    ResourceId rid = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const Image> icon;
    PredefinedItem predefined = PredefinedItem::Separator;
    std::optional<AboutMetadata> about;
    std::shared_ptr<const Image> about_logo;
    std::vector<std::shared_ptr<MenuNode>> children;
    std::vector<std::weak_ptr<MenuNode>> parents;

    nlohmann::json reference() const {
        return nlohmann::json::array({rid, id_, std::string(menu_kind_name(kind_))});
    }

  private:
    const MenuKind kind_;
    const std::string id_;
    const std::weak_ptr<MenuHost> host_;
};

using NodePtr = std::shared_ptr<MenuNode>;

// A root shown on screen: a window's own menu bar, the application menu's
// bar in a window without one of its own, or a popped-up menu.
enum class ViewKind { window_menu, app_menu, popup };

struct MenuView {
    NodePtr root;
    window::WindowId window = 0;
    GWeak<GtkWidget> container;  // the menu bar or the popped-up menu
    GRef<GtkAccelGroup> accel_group;
    ViewKind kind = ViewKind::window_menu;
};

// The main-thread side of the set: the views on screen, the application
// menu, and the handler channels by menu id.
class MenuHost : public std::enable_shared_from_this<MenuHost> {
  public:
    // Shows the application menu in the windows built from now on too.
    static std::shared_ptr<MenuHost> create(shell::Shell& shell);
    explicit MenuHost(shell::Shell& shell) : shell_(shell) {}
    MenuHost(const MenuHost&) = delete;
    MenuHost& operator=(const MenuHost&) = delete;
    // The views hold GTK objects (accelerator groups, weak pointers into
    // widgets): when the last owner of the set lets go on another thread,
    // they are handed to the main thread's context and dropped there.
    ~MenuHost();

    shell::Shell& shell() { return shell_; }

    // --- handlers, any thread ---
    // The handler of `node`'s menu id; it replaces the one another node with
    // the same id set.
    void set_handler(const MenuNode& node, bridge::Channel channel);
    // Drops the handler of `node`'s menu id if `node` set it.
    void drop_handler(const MenuNode& node);
    void notify(const std::string& id);

    // --- views, main thread ---

    // Rebuilds every view from its tree.
    void refresh();

    // Puts `menu` into the window as its menu bar, in place of the
    // application menu's there; the window menu it replaces, if any.
    NodePtr set_window_menu(const NodePtr& menu, window::WindowRecord& record);

    void popup(const NodePtr& menu, window::WindowRecord& record,
               const std::optional<Position>& at);

    // Makes `menu` the application menu, shown as the menu bar of every
    // window without a menu of its own; the menu it replaces, if any.
    NodePtr exchange_app_menu(NodePtr menu);

    // A new window: it shows the application menu, if there is one.
    void window_built(window::WindowRecord& record);

    void run_predefined(const MenuNode& node, window::WindowId window_id);

  private:
    void forget_dead_views();

    void drop_view(MenuView& view, window::WindowRecord* record);

    // A menu bar for `root` at the top of the window's content box.
    void add_bar(const NodePtr& root, window::WindowRecord& record, ViewKind kind);

    void build_view(MenuView& view);

    void fill(GtkMenuShell* shell, const MenuNode& menu, const MenuView& view);

    GtkWidget* item_widget(const NodePtr& node, const MenuView& view);

    static GtkWidget* icon_item(const MenuNode& node, const std::string& label);

    static GdkModifierType modifiers_of(const Accelerator& accelerator);

    shell::Shell& shell_;
    std::list<MenuView> views_;
    struct Handler {
        const MenuNode* owner;
        std::shared_ptr<bridge::Channel> channel;
    };
    std::mutex handlers_mutex_;
    std::map<std::string, Handler> handlers_;
    NodePtr app_menu_;  // main thread
};

}  // namespace brelq::commands
