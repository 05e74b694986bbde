// Between the menu commands' arguments and the host's menus: the page's
// handle on a menu node in its resource table, what a build is asked to
// make (item payloads and `new` options read into the host's item specs,
// with the page's references and images resolved in the caller's table),
// and the host's answers as the JSON the page receives.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/channel.h"
#include "commands/menu_values.h"
#include "commands/resource_table.h"
#include "commands/window_values.h"
#include "host/menu/menu_build.h"
#include "host/menu/menu_host.h"
#include "host/menu/menu_node.h"

namespace brelq::commands {

ResourceKind resource_kind_of(MenuKind kind);

// A menu or item as a resource of a page's table. Closing it only drops the
// page's handle: the node stays where it is used (a menu bar, a parent
// menu, the application menu), and its handler goes with its last use.
class MenuResource final : public Resource {
  public:
    explicit MenuResource(menu::NodePtr node) : node_(std::move(node)) {}
    ResourceKind kind() const override { return resource_kind_of(node_->kind()); }
    const menu::NodePtr& node() const { return node_; }

  private:
    const menu::NodePtr node_;
};

// The node `rid` names in `table` as `kind`; "The resource id {} is
// invalid." when it names none, or another kind.
Expected<menu::NodePtr> node_in(const ResourceTable& table, ResourceId rid, MenuKind kind);

// How a build names its new nodes in `table` and reaches the page's
// handler channels.
menu::Registration registration_in(std::shared_ptr<ResourceTable> table,
                                   bridge::ChannelRoute route);

// What a payload or `new` asks to build. A value that cannot be read (a
// reference or image that `table` does not hold, an invalid accelerator)
// becomes the failure of its item, which the build reports when it reaches
// the item, so that failures come in the order of the items.
menu::ItemSpec item_spec(const MenuItemPayload& payload, const ResourceTable& table);
menu::NewItem new_item(MenuKind kind, const NewOptions& options, const ResourceTable& table);

// The pixels of an icon argument: none for a native icon name or null.
Expected<std::optional<menu::IconPixels>> icon_pixels(const std::optional<MenuIcon>& icon,
                                                      const ResourceTable& table);

// Where `popup` is asked to open the menu.
menu::PopupAt popup_at(const Position& position);

// The answers: [rid, menu id, kind], [rid, menu id], and either of them or
// null.
nlohmann::json reference_json(const menu::ItemInfo& item);
nlohmann::json pair_json(const menu::ItemInfo& item);
nlohmann::json reference_json(const std::optional<menu::ItemInfo>& item);
nlohmann::json pair_json(const std::optional<menu::ItemInfo>& item);

}  // namespace brelq::commands
