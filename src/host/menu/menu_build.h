// Building menus from what a page asked for. A command turns its arguments
// into ItemSpecs (resolving the page's references and images, reading the
// accelerators); the builder makes the nodes as one step: what it makes is
// named for the page, and its handlers are set, only at commit(); rollback()
// undoes the adoptions of a build that failed half way, so a failure leaves
// every existing menu as it was. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/expected.h"
#include "bridge/channel.h"
#include "host/menu/menu_node.h"
#include "host/menu/menu_values.h"

namespace brelq::menu {

// What a build fails with when an item would hold the menu it goes into.
inline constexpr std::string_view kHoldsItself = "a menu cannot hold itself";

struct ItemSpec;

// A node to make. `failure` is the first of its own values that could not
// be read (an image, an accelerator): the build makes the node, so that it
// draws its menu id as any other, then fails with it.
struct NewItem {
    MenuKind kind = MenuKind::MenuItem;
    std::optional<std::string> id;  // none: the next generated id
    std::string text;
    bool enabled = true;
    bool checked = false;
    PredefinedItem predefined = PredefinedItem::Separator;
    std::optional<AboutRecord> about;
    std::optional<IconPixels> about_logo;
    std::optional<Accelerator> accelerator;
    std::optional<IconPixels> icon;
    std::optional<std::uint32_t> handler;  // the channel of its activations
    std::vector<ItemSpec> items;           // menus and submenus only
    std::optional<std::string> failure;
};

// One item to put into a menu: an existing node, a new one, or the failure
// of a reference that names none.
struct ItemSpec {
    std::variant<NodePtr, NewItem, std::string> form;
};

// The default menu: Edit (undo, redo, cut, copy, paste, select all), Window
// ("__quarn_window_menu__": minimize, maximize, close) and Help
// ("__quarn_help_menu__": About, with `about`).
NewItem default_menu(AboutRecord about);

// How a committed build hands its nodes to the page: `name` gives each new
// node its number (in the order they were made), and handler channels go to
// the page over `route`.
struct Registration {
    std::function<std::uint32_t(const NodePtr&)> name;
    bridge::ChannelRoute route;
};

class Builder {
  public:
    Builder(std::shared_ptr<MenuHost> host, const Registration& registration)
        : host_(std::move(host)), registration_(registration) {}

    Expected<NodePtr> build(const NewItem& item);

    // Builds the items and puts them into `parent` from `position` on, in
    // their order.
    Status<> add_all(const NodePtr& parent, const std::vector<ItemSpec>& items,
                     std::size_t position);

    void commit();
    void rollback();

  private:
    NodePtr make(MenuKind kind, const std::optional<std::string>& id);
    Expected<NodePtr> build(const ItemSpec& spec);
    void adopt(const NodePtr& parent, const NodePtr& child, std::size_t position);
    void clear();

    std::shared_ptr<MenuHost> host_;
    const Registration& registration_;
    std::vector<NodePtr> made_;
    std::vector<std::pair<NodePtr, NodePtr>> adopted_;  // (parent, child), in order
    std::vector<std::pair<NodePtr, std::uint32_t>> handlers_;
};

}  // namespace brelq::menu
