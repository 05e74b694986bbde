/*
 * Makes menu nodes from specs and links them into menus, while recording what it did in three
 * lists: nodes made, adoptions, and handlers to set. build and add_all call each other to descend
 * through nested submenus. When either fails, the lists and the links made so far stay in place,
 * so the caller has to finish with rollback(); after success, commit() numbers the new nodes and
 * sets their handlers. Both empty the lists at the end.
 */
#include "host/menu/menu_build.h"

#include <algorithm>
#include <iterator>

#include "host/menu/menu_host.h"

namespace brelq::menu {
namespace {

// Whether `node` is `target` or holds it at any depth.
bool reaches(const MenuNode& node, const MenuNode& target) {
    // Compares addresses, so two nodes with the same id stay distinct. The recursion ends because
    // add_all refuses to create a cycle.
    if (&node == &target)
        return true;
    return std::ranges::any_of(node.children,
                               [&target](const NodePtr& c) { return reaches(*c, target); });
}

NewItem predefined(PredefinedItem item) {
    NewItem spec;
    spec.kind = MenuKind::Predefined;
    spec.predefined = item;
    // An item without a default text gets an empty one.
    spec.text = std::string(predefined_item_default_text(item).value_or(""));
    return spec;
}

NewItem submenu(std::optional<std::string> id, std::string text,
                std::initializer_list<NewItem> items) {
    NewItem spec;
    spec.kind = MenuKind::Submenu;
    spec.id = std::move(id);
    spec.text = std::move(text);
    for (const NewItem& item : items)
        spec.items.push_back(ItemSpec{item});
    return spec;
}

}  // namespace

NewItem default_menu(AboutRecord about) {
    using enum PredefinedItem;
    NewItem about_item = predefined(About);
    about_item.about = std::move(about);
    NewItem menu;
    menu.kind = MenuKind::Menu;
    menu.items = {
        ItemSpec{
            submenu(std::nullopt, "Edit",
                    {predefined(Undo), predefined(Redo), predefined(Separator), predefined(Cut),
                     predefined(Copy), predefined(Paste), predefined(SelectAll)})},
        ItemSpec{submenu("__quarn_window_menu__", "Window",
                         {predefined(Minimize), predefined(Maximize), predefined(CloseWindow)})},
        ItemSpec{submenu("__quarn_help_menu__", "Help", {about_item})},
    };
    return menu;
}

NodePtr Builder::make(MenuKind kind, const std::optional<std::string>& id) {
    // A given id is used as it is and draws nothing from the generator.
    auto node = std::make_shared<MenuNode>(kind, id ? *id : menu_ids().next(), host_);
    // Recorded before any children are built, so commit() numbers a container ahead of its new
    // contents.
    made_.push_back(node);
    return node;
}

Expected<NodePtr> Builder::build(const NewItem& item) {
    NodePtr node = make(item.kind, item.id);
    if (item.failure)
        return unexpected(*item.failure);
    node->text = item.text;
    node->enabled = item.enabled;
    node->checked = item.checked;
    node->predefined = item.predefined;
    node->about = item.about;
    node->about_logo = item.about_logo;
    node->accelerator = item.accelerator;
    node->icon = item.icon;
    // Items given to a kind that is not a container are ignored.
    if (is_container(item.kind))
        if (auto added = add_all(node, item.items, 0); !added)
            return unexpected(std::move(added).error());
    if (item.handler)
        handlers_.emplace_back(node, *item.handler);
    return node;
}

Expected<NodePtr> Builder::build(const ItemSpec& spec) {
    // An existing node does not enter made_, so commit() leaves its number alone.
    if (const auto* existing = std::get_if<NodePtr>(&spec.form))
        return *existing;
    if (const auto* item = std::get_if<NewItem>(&spec.form))
        return build(*item);
    return unexpected(std::get<std::string>(spec.form));
}

Status<> Builder::add_all(const NodePtr& parent, const std::vector<ItemSpec>& items,
                          std::size_t position) {
    for (const ItemSpec& spec : items) {
        auto child = build(spec);
        if (!child)
            return unexpected(std::move(child).error());
        // A menu shown inside itself would never end.
        if (reaches(**child, *parent))
            return unexpected(std::string(kHoldsItself));
        // The position moves on with each item to keep their order: x and y added at 1 to [a, b]
        // give [a, x, y, b].
        adopt(parent, *child, position++);
    }
    return ok();
}

void Builder::adopt(const NodePtr& parent, const NodePtr& child, std::size_t position) {
    // A position past the end means append: 10 in a menu of three becomes 3.
    position = std::min(position, parent->children.size());
    parent->children.insert(parent->children.begin() + std::ptrdiff_t(position), child);
    child->parents.push_back(parent);
    adopted_.emplace_back(parent, child);
}

void Builder::commit() {
    for (const NodePtr& node : made_)
        node->rid = registration_.name(node);
    for (const auto& [node, callback] : handlers_)
        host_->set_handler(*node, bridge::Channel(callback, registration_.route));
    clear();
}

void Builder::rollback() {
    for (auto it = adopted_.rbegin(); it != adopted_.rend(); ++it) {
        const NodePtr& parent = it->first;
        const NodePtr& child = it->second;
        auto& children = parent->children;
        // A reverse iterator's base() lies one past its element, hence the std::next before
        // erasing.
        if (auto at = std::find(children.rbegin(), children.rend(), child); at != children.rend())
            children.erase(std::next(at).base());
        auto& parents = child->parents;
        // adopt() appends to `parents`, so the last match is the newest link. Expired entries lock
        // to null and match nothing.
        if (auto at = std::find_if(parents.rbegin(), parents.rend(),
                                   [&](const auto& p) { return p.lock() == parent; });
            at != parents.rend())
            parents.erase(std::next(at).base());
    }
    clear();
}

void Builder::clear() {
    // Drops the builder's own references; a new node that nothing else holds is destroyed here.
    made_.clear();
    adopted_.clear();
    handlers_.clear();
}

}  // namespace brelq::menu
