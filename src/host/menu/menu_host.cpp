// The menu host's requests: handlers, building, children, properties and
// where menus are shown. The views (menu_views.h) make the widgets, and the
// predefined items act in predefined_actions.cpp.
#include "host/menu/menu_host.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/main_loop.h"
#include "base/main_thread.h"
#include "host/menu/menu_views.h"
#include "host/menu/menu_windows.h"

namespace brelq::menu {

ItemInfo info_of(const MenuNode& node) {
    return ItemInfo{node.rid, node.id(), node.kind()};
}

MenuNode::~MenuNode() {
    // The node holds its host weakly, so lock() yields null once the last owner of the host has
    // let go, and there is then no handler map left to clean. This can run on whichever thread
    // drops the last reference; drop_handler takes its own lock for that.
    if (std::shared_ptr<MenuHost> host = host_.lock())
        host->drop_handler(*this);
}

MenuHost::MenuHost() = default;

MenuHost::~MenuHost() {
    // When this returns early, any views are destroyed with the member, on the current thread.
    // That is fine on the main thread or when they hold nothing.
    if (!views_ || views_->empty() || on_main_thread())
        return;
    // Moving views_ out leaves the member null, so the member destruction that follows touches no
    // GTK object on this thread. The shared_ptr keeps the lambda copyable, which a captured
    // unique_ptr would not.
    queue_on_main_thread(
        [views = std::shared_ptr<MenuViews>(std::move(views_))]() mutable { views.reset(); });
}

std::shared_ptr<MenuHost> MenuHost::create(std::shared_ptr<MenuWindows> windows) {
    auto host = std::make_shared<MenuHost>();
    // The views take a shared_ptr to the host, which does not exist until make_shared has
    // returned, so the constructor cannot make them.
    host->views_ = std::make_unique<MenuViews>(windows, host);
    // The callback holds the host weakly, so watching windows does not keep it alive; a window
    // built after the host is gone is ignored.
    windows->watch([weak = std::weak_ptr<MenuHost>(host)](WindowId window) {
        if (std::shared_ptr<MenuHost> h = weak.lock())
            h->views_->window_built(window);
    });
    return host;
}

// --- handlers ---

void MenuHost::set_handler(const MenuNode& node, bridge::Channel channel) {
    std::lock_guard lock(handlers_mutex_);
    // The owner is replaced along with the channel, and drop_handler relies on that. If nodes A
    // and B share an id and B registers last, A's destruction later finds B as owner and leaves
    // B's handler in place.
    handlers_.insert_or_assign(
        node.id(), Handler{&node, std::make_shared<bridge::Channel>(std::move(channel))});
}

void MenuHost::drop_handler(const MenuNode& node) {
    std::lock_guard lock(handlers_mutex_);
    // The owner is compared by address only and never dereferenced, so this works from the node's
    // destructor too.
    if (auto it = handlers_.find(node.id()); it != handlers_.end() && it->second.owner == &node)
        handlers_.erase(it);
}

void MenuHost::notify(const std::string& id) {
    std::shared_ptr<bridge::Channel> channel;
    {
        // The lock covers only the lookup. The copied shared_ptr keeps the channel alive if the
        // handler is replaced or dropped meanwhile, and sending outside the lock does not hold up
        // other threads that set or drop handlers.
        std::lock_guard lock(handlers_mutex_);
        auto it = handlers_.find(id);
        if (it == handlers_.end())
            return;
        channel = it->second.channel;
    }
    (void)channel->send_json(id);
}

// --- building ---

Expected<ItemInfo> MenuHost::create(const NewItem& item, const Registration& registration) {
    BRELQ_ASSERT_MAIN_THREAD();
    Builder builder(shared_from_this(), registration);
    auto node = builder.build(item);
    if (!node) {
        builder.rollback();
        return unexpected(std::move(node).error());
    }
    // The commit must come before info_of, since nodes get their rid there; read earlier, it would
    // still be 0.
    builder.commit();
    return info_of(**node);
}

Status<> MenuHost::insert_items(const NodePtr& menu, const std::vector<ItemSpec>& items,
                                std::optional<std::size_t> at, const Registration& registration) {
    BRELQ_ASSERT_MAIN_THREAD();
    Builder builder(shared_from_this(), registration);
    // Without a position the items go after the last child: with 3 children, building starts at 3.
    auto added = builder.add_all(menu, items, at.value_or(menu->children.size()));
    if (added)
        builder.commit();
    else
        builder.rollback();
    // The views are rebuilt after a rollback as well, and the error waits in `added` until that is
    // done.
    refresh();
    return added;
}

// --- children ---

Status<> MenuHost::remove(MenuNode& menu, const NodePtr& child) {
    BRELQ_ASSERT_MAIN_THREAD();
    Status<> removed = ok();
    // Children are matched by node identity, not by menu id, so another child with the same id is
    // left alone.
    if (auto it = std::find(menu.children.begin(), menu.children.end(), child);
        it == menu.children.end()) {
        removed = unexpected(std::string(kNotAChild));
    } else {
        menu.children.erase(it);
        // The link back to the parent goes together with the child entry, which keeps the two
        // lists in step. An expired parent locks to null and so never matches.
        std::erase_if(child->parents, [&menu](const auto& w) { return w.lock().get() == &menu; });
    }
    refresh();
    return removed;
}

std::optional<ItemInfo> MenuHost::remove_at(MenuNode& menu, std::size_t position) {
    BRELQ_ASSERT_MAIN_THREAD();
    std::optional<ItemInfo> removed;
    if (position < menu.children.size()) {
        // This copy keeps the node alive: the erase may drop the last other reference, and the
        // node is still read afterwards.
        NodePtr child = menu.children[position];
        menu.children.erase(menu.children.begin() + std::ptrdiff_t(position));
        std::erase_if(child->parents, [&menu](const auto& w) { return w.lock().get() == &menu; });
        removed = info_of(*child);
    }
    refresh();
    return removed;
}

std::vector<ItemInfo> MenuHost::items(const MenuNode& menu) const {
    BRELQ_ASSERT_MAIN_THREAD();
    std::vector<ItemInfo> all;
    for (const NodePtr& child : menu.children)
        all.push_back(info_of(*child));
    return all;
}

std::optional<ItemInfo> MenuHost::find_child(const MenuNode& menu, std::string_view id) const {
    BRELQ_ASSERT_MAIN_THREAD();
    for (const NodePtr& child : menu.children)
        if (child->id() == id)
            return info_of(*child);
    return std::nullopt;
}

// --- properties ---

const std::string& MenuHost::text(const MenuNode& node) const {
    // The result refers to the node's own string, so it must be copied if it has to outlive the
    // node or the next set_text.
    BRELQ_ASSERT_MAIN_THREAD();
    return node.text;
}

bool MenuHost::is_enabled(const MenuNode& node) const {
    BRELQ_ASSERT_MAIN_THREAD();
    return node.enabled;
}

bool MenuHost::is_checked(const MenuNode& node) const {
    BRELQ_ASSERT_MAIN_THREAD();
    return node.checked;
}

void MenuHost::set_text(MenuNode& node, std::string text) {
    BRELQ_ASSERT_MAIN_THREAD();
    node.text = std::move(text);
    refresh();
}

void MenuHost::set_enabled(MenuNode& node, bool enabled) {
    BRELQ_ASSERT_MAIN_THREAD();
    node.enabled = enabled;
    refresh();
}

void MenuHost::set_checked(MenuNode& node, bool checked) {
    BRELQ_ASSERT_MAIN_THREAD();
    node.checked = checked;
    refresh();
}

Status<> MenuHost::set_accelerator(MenuNode& node, const std::optional<std::string>& text) {
    BRELQ_ASSERT_MAIN_THREAD();
    Status<> set = ok();
    if (!text) {
        node.accelerator.reset();
    } else if (auto parsed = parse_accelerator(*text); parsed) {
        // The accelerator is assigned only after a successful parse, so unreadable text leaves the
        // previous one in force.
        node.accelerator = std::move(*parsed);
    } else {
        set = unexpected(std::move(parsed).error());
    }
    refresh();
    return set;
}

void MenuHost::set_icon(MenuNode& node, std::optional<IconPixels> icon) {
    BRELQ_ASSERT_MAIN_THREAD();
    node.icon = std::move(icon);
    refresh();
}

// --- placement ---

Status<> MenuHost::popup(const NodePtr& menu, const std::string& window_label,
                         const std::optional<PopupAt>& at) {
    BRELQ_ASSERT_MAIN_THREAD();
    return views_->popup(menu, window_label, at);
}

Expected<std::optional<ItemInfo>> MenuHost::set_window_menu(const NodePtr& menu,
                                                            const std::string& window_label) {
    BRELQ_ASSERT_MAIN_THREAD();
    // There are three outcomes: an error from the views, a null node when the window had no menu
    // of its own, and the replaced node, which is reported as an ItemInfo.
    auto previous = views_->set_window_menu(menu, window_label);
    if (!previous)
        return unexpected(std::move(previous).error());
    if (!*previous)
        return std::optional<ItemInfo>();
    return std::optional<ItemInfo>(info_of(**previous));
}

std::optional<ItemInfo> MenuHost::exchange_app_menu(NodePtr menu) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Holding the replaced menu here keeps it alive until info_of has copied its id.
    NodePtr previous = views_->exchange_app_menu(std::move(menu));
    if (!previous)
        return std::nullopt;
    return info_of(*previous);
}

void MenuHost::refresh() {
    BRELQ_ASSERT_MAIN_THREAD();
    views_->refresh();
}

void MenuHost::activate(MenuNode& node, WindowId window) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Predefined items never reach a handler channel. For other kinds without a handler, notify
    // returns silently.
    if (node.kind() == MenuKind::Predefined)
        views_->run_predefined(node, window);
    else
        notify(node.id());
}

}  // namespace brelq::menu
