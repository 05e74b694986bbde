/*
 * Turns menu payloads, `new` options and positions from the page into the host's menu types, and
 * host item records back into JSON. A payload goes through item_spec, which visits its variant
 * with SpecReader; a submenu's children re-enter item_spec, so nesting is followed by recursion.
 * Options for a single item go through new_item instead, which shares the same reader steps but
 * picks them by kind. Both paths look up references and images in the caller's table, and carry a
 * failed lookup inside the result rather than returning early.
 */
#include "commands/menu_items.h"

#include <string>
#include <utility>
#include <variant>

namespace brelq::commands {
namespace {

// Passes the shared pointer along with the pixel view and size, so the result can hold on to the
// image it describes. `image` is dereferenced unchecked and must not be null.
menu::IconPixels pixels_of(const std::shared_ptr<const Image>& image) {
    return menu::IconPixels{image->rgba(), image->width(), image->height(), image};
}

// Reads the payload forms into item specs; each item's values in the order
// its build would take them, the first failure kept.
struct SpecReader {
    // Held by reference, so a reader must not outlive the table it was made with.
    const ResourceTable& table;

    void accelerator(menu::NewItem& item, const std::optional<std::string>& text) const {
        // An earlier failure ends this step before parsing, so a later bad value cannot replace
        // the first error. The other steps open with the same test.
        if (item.failure || !text)
            return;
        if (auto parsed = menu::parse_accelerator(*text))
            item.accelerator = std::move(*parsed);
        else
            item.failure = std::move(parsed).error();
    }

    void icon(menu::NewItem& item, const std::optional<MenuIcon>& icon) const {
        if (item.failure)
            return;
        // A successful read may still be empty, for null or a native icon name; that leaves the
        // item without pixels and is no failure.
        if (auto pixels = icon_pixels(icon, table))
            item.icon = std::move(*pixels);
        else
            item.failure = std::move(pixels).error();
    }

    void about(menu::NewItem& item, const std::optional<AboutMetadata>& about) const {
        if (item.failure || !about)
            return;
        // The cast copies only the AboutRecord part of the metadata. The icon needs a table lookup
        // that can fail, so it is read separately below.
        item.about = static_cast<const menu::AboutRecord&>(*about);
        if (!about->icon)
            return;
        if (auto logo = image_from_js(*about->icon, table))
            item.about_logo = pixels_of(*logo);
        else
            item.failure = std::move(logo).error();
    }

    void children(menu::NewItem& item, const std::vector<MenuItemPayload>& payloads) const {
        if (item.failure)
            return;
        // A child that cannot be read keeps its failure in its own spec; the parent's stays unset
        // and the remaining children are still read. If the parent has already failed, its list
        // stays empty.
        for (const MenuItemPayload& payload : payloads)
            item.items.push_back(item_spec(payload, table));
    }

    static menu::NewItem item_of(MenuKind kind, const std::optional<std::string>& id,
                                 const std::string& text, std::optional<bool> enabled) {
        menu::NewItem item;
        item.kind = kind;
        item.id = id;
        item.text = text;
        item.enabled = enabled.value_or(true);
        return item;
    }

    menu::ItemSpec operator()(const ItemRef& ref) const {
        auto node = node_in(table, ref.rid, ref.kind);
        if (!node)
            return {std::move(node).error()};
        return {std::move(*node)};
    }
    menu::ItemSpec operator()(const PredefinedPayload& p) const {
        menu::NewItem item;
        item.kind = MenuKind::Predefined;
        item.predefined = p.item;
        // Only an absent text takes the default: an empty string from the page is kept as given.
        // An item with no default text ends up with an empty one.
        item.text =
            p.text ? *p.text : std::string(predefined_item_default_text(p.item).value_or(""));
        about(item, p.about);
        return {std::move(item)};
    }
    menu::ItemSpec operator()(const CheckPayload& p) const {
        menu::NewItem item = item_of(MenuKind::Check, p.id, p.text, p.enabled);
        item.checked = p.checked;
        accelerator(item, p.accelerator);
        item.handler = p.handler;
        return {std::move(item)};
    }
    menu::ItemSpec operator()(const SubmenuPayload& p) const {
        menu::NewItem item = item_of(MenuKind::Submenu, p.id, p.text, p.enabled);
        // The icon comes first, so a submenu with an unreadable icon reports that and its children
        // are never looked up.
        icon(item, p.icon);
        children(item, p.items);
        return {std::move(item)};
    }
    menu::ItemSpec operator()(const IconPayload& p) const {
        menu::NewItem item = item_of(MenuKind::Icon, p.id, p.text, p.enabled);
        icon(item, p.icon);
        accelerator(item, p.accelerator);
        item.handler = p.handler;
        return {std::move(item)};
    }
    menu::ItemSpec operator()(const PlainPayload& p) const {
        menu::NewItem item = item_of(MenuKind::MenuItem, p.id, p.text, p.enabled);
        accelerator(item, p.accelerator);
        item.handler = p.handler;
        return {std::move(item)};
    }
};

}  // namespace

ResourceKind resource_kind_of(MenuKind kind) {
    switch (kind) {
        case MenuKind::Menu:
            return ResourceKind::menu;
        case MenuKind::Submenu:
            return ResourceKind::submenu;
        case MenuKind::MenuItem:
            return ResourceKind::menu_item;
        case MenuKind::Check:
            return ResourceKind::check_menu_item;
        case MenuKind::Icon:
            return ResourceKind::icon_menu_item;
        case MenuKind::Predefined:
            return ResourceKind::predefined_menu_item;
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new kind lacks a case.
    return ResourceKind::menu_item;
}

Expected<menu::NodePtr> node_in(const ResourceTable& table, ResourceId rid, MenuKind kind) {
    auto resource = table.get_as<MenuResource>(rid);
    // The lookup must succeed before the node is touched. A missing resource and a node of another
    // kind give the same error, so the caller cannot tell them apart.
    if (!resource || (*resource)->node()->kind() != kind)
        return unexpected(invalid_resource_id(rid));
    return (*resource)->node();
}

menu::Registration registration_in(std::shared_ptr<ResourceTable> table,
                                   bridge::ChannelRoute route) {
    // The closure owns a share of the table, keeping it alive as long as the registration can
    // still add nodes. Every call wraps its node in a new MenuResource.
    return menu::Registration{[table = std::move(table)](const menu::NodePtr& node) {
                                  return table->add(std::make_shared<MenuResource>(node));
                              },
                              std::move(route)};
}

menu::ItemSpec item_spec(const MenuItemPayload& payload, const ResourceTable& table) {
    return std::visit(SpecReader{table}, payload.form);
}

// Starts from defaults for whatever the page omitted: empty text, enabled, unchecked. The handler
// is not among the values set here.
menu::NewItem new_item(MenuKind kind, const NewOptions& o, const ResourceTable& table) {
    const SpecReader reader{table};
    menu::NewItem item;
    item.kind = kind;
    item.id = o.id;
    item.text = o.text.value_or("");
    item.enabled = o.enabled.value_or(true);
    item.checked = o.checked.value_or(false);
    if (kind == MenuKind::Predefined) {
        item.predefined = o.item.value_or(PredefinedItem::Separator);
        // Tests the option itself, not the text already stored, so an explicit empty string is not
        // overwritten by the default.
        if (!o.text)
            item.text = std::string(predefined_item_default_text(item.predefined).value_or(""));
        reader.about(item, o.about);
    }
    // Options that do not suit the kind are skipped without error, such as an accelerator on a
    // submenu. For an icon item the accelerator is read before the icon, the reverse of the
    // payload form, so with both invalid the accelerator's error is the one kept.
    if (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon)
        reader.accelerator(item, o.accelerator);
    if (kind == MenuKind::Icon || kind == MenuKind::Submenu)
        reader.icon(item, o.icon);
    if (menu::is_container(kind) && o.items)
        reader.children(item, *o.items);
    return item;
}

Expected<std::optional<menu::IconPixels>> icon_pixels(const std::optional<MenuIcon>& icon,
                                                      const ResourceTable& table) {
    if (!icon)
        return std::optional<menu::IconPixels>();
    const auto* image = std::get_if<JsImage>(&*icon);
    // A value that holds no image is a native icon name; it succeeds with no pixels.
    if (!image)
        return std::optional<menu::IconPixels>();
    auto resolved = image_from_js(*image, table);
    if (!resolved)
        return unexpected(std::move(resolved).error());
    return std::optional<menu::IconPixels>(pixels_of(*resolved));
}

menu::PopupAt popup_at(const Position& position) {
    // The last field records whether the coordinates are physical: a physical (10, 20) becomes
    // {10.0, 20.0, true}, a logical one keeps its values with false.
    if (const auto* physical = std::get_if<PhysicalPosition>(&position))
        return menu::PopupAt{double(physical->x), double(physical->y), true};
    const auto& logical = std::get<LogicalPosition>(position);
    return menu::PopupAt{logical.x, logical.y, false};
}

nlohmann::json reference_json(const menu::ItemInfo& item) {
    return nlohmann::json::array({item.rid, item.id, std::string(menu_kind_name(item.kind))});
}

nlohmann::json pair_json(const menu::ItemInfo& item) {
    return nlohmann::json::array({item.rid, item.id});
}

nlohmann::json reference_json(const std::optional<menu::ItemInfo>& item) {
    // Dereferencing selects the ItemInfo overload, so this does not call itself. The explicit
    // json(nullptr) gives both branches one type.
    return item ? reference_json(*item) : nlohmann::json(nullptr);
}

nlohmann::json pair_json(const std::optional<menu::ItemInfo>& item) {
    return item ? pair_json(*item) : nlohmann::json(nullptr);
}

}  // namespace brelq::commands
