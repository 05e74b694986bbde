// The menu model: every menu and item is a MenuNode, a logical record (kind,
// menu id, text, flags, accelerator, icon pixels, children). Nodes hold no
// GTK object, so the last reference may go on any thread; what the user sees
// are views built from them (menu_host.h).
//
// Node fields are read and written on the main thread only; the kind and the
// menu id never change and are read anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/menu/menu_values.h"

namespace brelq::menu {

class MenuHost;

class MenuNode final : public std::enable_shared_from_this<MenuNode> {
  public:
    MenuNode(MenuKind kind, std::string id, std::weak_ptr<MenuHost> host)
        : kind_(kind), id_(std::move(id)), host_(std::move(host)) {}

    // A node lives as long as something uses it (the page's handle, a menu
    // bar, a parent menu, the application menu); its handler goes with the
    // node's last use.
    ~MenuNode();
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    MenuKind kind() const { return kind_; }
    const std::string& id() const { return id_; }

    // Main thread only from here on.
    // The number the page knows the node by, given when the build that made
    // it is committed.
    std::uint32_t rid = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::optional<IconPixels> icon;
    PredefinedItem predefined = PredefinedItem::Separator;
    std::optional<AboutRecord> about;
    std::optional<IconPixels> about_logo;
    std::vector<std::shared_ptr<MenuNode>> children;
    std::vector<std::weak_ptr<MenuNode>> parents;

  private:
    const MenuKind kind_;
    const std::string id_;
    const std::weak_ptr<MenuHost> host_;
};

using NodePtr = std::shared_ptr<MenuNode>;

// A node as commands report it: the page's number for it, its menu id and
// its kind.
struct ItemInfo {
    std::uint32_t rid = 0;
    std::string id;
    MenuKind kind = MenuKind::MenuItem;
};
ItemInfo info_of(const MenuNode& node);

}  // namespace brelq::menu
