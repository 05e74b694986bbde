// The menu host behind its window interface: menu bars go into the window a
// label names, the application menu reaches windows made later, predefined
// items ask the windows to close or end the program, and a build fails at
// the first bad item in item order, every new item drawing its menu id.
#include "host/menu/menu_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/menu/menu_build.h"
#include "host/menu/menu_windows.h"
#include "support/display_test.h"

namespace brelq::menu {
namespace {

// Plain GTK windows, each with a vertical content box holding a label where
// a web view would be; and what the host asked of them.
class TestWindows final : public MenuWindows {
  public:
    // GTK keeps its own reference to a toplevel until it is destroyed, so dropping the map entries
    // alone would leave the windows alive on the display after the test.
    ~TestWindows() override {
        for (auto& [id, window] : windows_)
            gtk_widget_destroy(GTK_WIDGET(window.window));
    }

    // A new window; the watchers hear of it, as of a window the shell built.
    WindowId add(const std::string& label) {
        const WindowId id = next_id_++;
        Window& w = windows_[id];
        w.label = label;
        w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        w.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
        gtk_box_pack_start(w.box, gtk_label_new("page"), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.box));
        gtk_widget_show_all(GTK_WIDGET(w.window));
        // The map entry is filled in before this loop because a watcher may call straight back
        // with the new id, for example into attach_menu_bar, which needs the box to exist.
        for (const auto& watcher : watchers_)
            watcher(id);
        return id;
    }

    // The content box, top to bottom: a menu bar as "bar:" and the
    // mnemonic texts of its items, anything else by its type.
    std::vector<std::string> content(WindowId id) const {
        std::vector<std::string> out;
        // The returned list is the caller's to free, but the widgets in it still belong to the
        // box, hence g_list_free without touching the elements. The same holds for the item list
        // below and in first_item.
        GList* children = gtk_container_get_children(GTK_CONTAINER(windows_.at(id).box));
        for (GList* l = children; l; l = l->next) {
            GtkWidget* child = GTK_WIDGET(l->data);
            if (!GTK_IS_MENU_BAR(child)) {
                out.emplace_back(G_OBJECT_TYPE_NAME(child));
                continue;
            }
            std::string bar = "bar:";
            GList* items = gtk_container_get_children(GTK_CONTAINER(child));
            // The label comes back with its mnemonic underscores still in it, so an expected text
            // such as "_App" also checks how the host translated the "&" of "&App".
            for (GList* i = items; i; i = i->next)
                bar += std::string(" ") + gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            g_list_free(items);
            out.push_back(bar);
        }
        g_list_free(children);
        return out;
    }

    // The first item of the window's menu bar.
    GtkMenuItem* first_item(WindowId id) const {
        // Stays null when the window has no bar or the bar has no items, so callers check the
        // result before using it.
        GtkMenuItem* found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(windows_.at(id).box));
        // Looking at the first child is enough because attach_menu_bar moves the bar to position
        // 0, above the label.
        if (children && GTK_IS_MENU_BAR(children->data)) {
            GList* items = gtk_container_get_children(GTK_CONTAINER(children->data));
            if (items)
                found = GTK_MENU_ITEM(items->data);
            g_list_free(items);
        }
        g_list_free(children);
        return found;
    }

    // Close and exit requests in the order they came, as text. Nothing is closed or ended here, so
    // the windows stay usable after a request.
    std::vector<std::string> requests;

    // Watchers are kept for the life of this object and hear of later windows only. A caller that
    // cares about existing ones has to ask windows() as well.
    void watch(std::function<void(WindowId)> built) override {
        watchers_.push_back(std::move(built));
    }
    std::vector<WindowId> windows() override {
        std::vector<WindowId> ids;
        for (const auto& [id, window] : windows_)
            ids.push_back(id);
        return ids;
    }
    std::optional<WindowId> find(const std::string& label) override {
        for (const auto& [id, window] : windows_)
            if (window.label == label)
                return id;
        return std::nullopt;
    }
    // An unknown id gives null here, whereas attach_menu_bar and request_close use at() and throw
    // for one.
    GtkWindow* gtk_window(WindowId id) override {
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : it->second.window;
    }
    void attach_menu_bar(WindowId id, GtkWidget* bar) override {
        GtkBox* box = windows_.at(id).box;
        // Packing puts the bar below the label that add() packed first; the reorder then lifts it
        // to the top, which is the order content() reports.
        gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(box, bar, 0);
    }
    GtkWidget* webview(WindowId) override { return nullptr; }
    bool is_fullscreen(WindowId) override { return false; }
    void request_close(WindowId id) override {
        requests.push_back("close " + windows_.at(id).label);
    }
    void request_exit(int code) override { requests.push_back("exit " + std::to_string(code)); }

  private:
    struct Window {
        std::string label;
        GtkWindow* window = nullptr;
        GtkBox* box = nullptr;
    };
    std::map<WindowId, Window> windows_;
    std::vector<std::function<void(WindowId)>> watchers_;
    WindowId next_id_ = 1;
};

NewItem plain(std::string text) {
    NewItem item;
    item.kind = MenuKind::MenuItem;
    item.text = std::move(text);
    return item;
}

// Each item goes in as a new item to be built, not as a reference to a node that exists already;
// the cases of the last test mix both forms.
NewItem menu_of(std::vector<NewItem> items) {
    NewItem menu;
    menu.kind = MenuKind::Menu;
    for (const NewItem& item : items)
        menu.items.push_back(ItemSpec{item});
    return menu;
}

class MenuHostTest : public test::DisplayTest {
  protected:
    // Builds `item` into a node the test keeps, as a page's table would.
    NodePtr build(const NewItem& item) {
        // create() hands back a rid, not the node. The node is found in `named`, where the
        // registration callback put it during the call. A failed create fails the test and yields
        // null.
        auto made = host->create(item, registration);
        EXPECT_TRUE(made) << made.error();
        return made ? named.at(made->rid) : nullptr;
    }

    std::shared_ptr<TestWindows> windows = std::make_shared<TestWindows>();
    std::shared_ptr<MenuHost> host = MenuHost::create(windows);
    std::map<std::uint32_t, NodePtr> named;
    // Rids count up from 1 and stay unique because nothing is erased from `named`. The map's size
    // therefore also tells how many nodes have been named, which the last test relies on.
    Registration registration{[this](const NodePtr& node) {
                                  const auto rid = std::uint32_t(named.size() + 1);
                                  named[rid] = node;
                                  return rid;
                              },
                              {}};
};

TEST_F(MenuHostTest, AWindowMenuGoesIntoTheWindowItsLabelNames) {
    const WindowId main = windows->add("main");
    const WindowId other = windows->add("other");
    const NodePtr first = build(menu_of({plain("&File"), plain("Edit")}));
    const NodePtr second = build(menu_of({plain("_Help")}));

    // The result has two layers: the outer one is an error or success, the inner one the menu that
    // was replaced. The first call succeeds and replaces nothing; the second gives back `first`.
    auto none = host->set_window_menu(first, "other");
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
    auto replaced = host->set_window_menu(second, "other");
    ASSERT_TRUE(replaced && *replaced);
    EXPECT_EQ((*replaced)->rid, first->rid);
    EXPECT_EQ((*replaced)->kind, MenuKind::Menu);
    EXPECT_EQ(host->set_window_menu(first, "nowhere").error(), kWindowNotFound);
    EXPECT_EQ(host->popup(first, "nowhere", std::nullopt).error(), kWindowNotFound);

    EXPECT_EQ(windows->content(main), (std::vector<std::string>{"GtkLabel"}));
    // GTK reads a single underscore as a mnemonic mark, so the literal one in "_Help" must be
    // doubled to show as typed. "&About" below becomes "_About" for the opposite reason: there a
    // mnemonic is wanted.
    EXPECT_EQ(windows->content(other), (std::vector<std::string>{"bar: __Help", "GtkLabel"}));
    // A change of the tree shows in the bar.
    host->set_text(*second->children[0], "&About");
    EXPECT_EQ(windows->content(other), (std::vector<std::string>{"bar: _About", "GtkLabel"}));
}

TEST_F(MenuHostTest, TheApplicationMenuReachesWindowsMadeLater) {
    const WindowId before = windows->add("before");
    const NodePtr app = build(menu_of({plain("&App")}));
    // The result is the previous application menu, and there was none. The window made before gets
    // its bar from this call, the one made after it from the watcher that add() runs.
    EXPECT_FALSE(host->exchange_app_menu(app));
    const WindowId after = windows->add("after");
    EXPECT_EQ(windows->content(before), (std::vector<std::string>{"bar: _App", "GtkLabel"}));
    EXPECT_EQ(windows->content(after), (std::vector<std::string>{"bar: _App", "GtkLabel"}));
    // A window menu takes the application menu's place in its window only.
    ASSERT_TRUE(host->set_window_menu(build(menu_of({plain("Own")})), "after"));
    EXPECT_EQ(windows->content(after), (std::vector<std::string>{"bar: Own", "GtkLabel"}));
    EXPECT_EQ(windows->content(before), (std::vector<std::string>{"bar: _App", "GtkLabel"}));
}

struct EndingCase {
    PredefinedItem item;
    const char* request;
};
// gtest finds this by argument lookup and prints the item's name for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << predefined_item_name(c.item);
}

class PredefinedRequests : public MenuHostTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(PredefinedRequests, ActivatingTheItemAsksTheWindows) {
    windows->add("main");
    NewItem item;
    item.kind = MenuKind::Predefined;
    item.predefined = GetParam().item;
    item.text = "Item";
    ASSERT_TRUE(host->set_window_menu(build(menu_of({item})), "main"));
    GtkMenuItem* widget = windows->first_item(*windows->find("main"));
    ASSERT_TRUE(widget);
    // Emits the item's activate signal directly, so no pointer or open menu is needed and the
    // request is recorded before the call returns.
    gtk_menu_item_activate(widget);
    // Comparing the whole list also catches a request made twice or a second one of the other
    // kind.
    EXPECT_EQ(windows->requests, (std::vector<std::string>{GetParam().request}));
}

INSTANTIATE_TEST_SUITE_P(Items, PredefinedRequests,
                         ::testing::Values(EndingCase{PredefinedItem::CloseWindow, "close main"},
                                           EndingCase{PredefinedItem::Quit, "exit 0"}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in a case name,
                             // so the predefined item names used here must keep to those.
                             return std::string(predefined_item_name(info.param.item));
                         });

TEST_F(MenuHostTest, ABuildFailsAtTheFirstBadItemAndEveryNewItemDrawsAnId) {
    const NodePtr menu = build(menu_of({plain("Kept")}));
    NewItem bad = plain("Bad");
    bad.failure = "the bad item";
    struct Case {
        const char* name;
        std::vector<ItemSpec> items;
        std::string failure;
        int ids_drawn;
    };
    // The last column shows where the build stopped. A new item draws its id even if it then
    // fails, so "new_then_bad" draws 2. A reference draws none, so when the menu itself or a
    // missing item comes first the count is 0 and the bad item behind it is not reached.
    const std::vector<Case> cases = {
        {"bad_first", {ItemSpec{bad}, ItemSpec{menu}}, "the bad item", 1},
        {"itself_first", {ItemSpec{menu}, ItemSpec{bad}}, std::string(kHoldsItself), 0},
        {"new_then_bad", {ItemSpec{plain("New")}, ItemSpec{bad}}, "the bad item", 2},
        {"missing_reference",
         {ItemSpec{std::string("no such item")}, ItemSpec{bad}},
         "no such item",
         0},
    };
    for (const Case& c : cases) {
        // Reading the counter uses up an id as well, which explains the 1 added below. If this
        // gives 10 and the build draws 2 ids, 11 and 12, the next read gives 13.
        const auto before = std::stoull(menu_ids().next());
        const Status<> added = host->insert_items(menu, c.items, std::nullopt, registration);
        ASSERT_FALSE(added) << c.name;
        EXPECT_EQ(added.error(), c.failure) << c.name;
        EXPECT_EQ(std::stoull(menu_ids().next()), before + 1 + c.ids_drawn) << c.name;
        // Nothing was named, and the menu holds what it held.
        EXPECT_EQ(named.size(), 2U) << c.name;
        // Asserted rather than expected, because the next line indexes the first item.
        ASSERT_EQ(host->items(*menu).size(), 1U) << c.name;
        EXPECT_EQ(host->items(*menu)[0].id, menu->children[0]->id()) << c.name;
    }
}

}  // namespace
}  // namespace brelq::menu
