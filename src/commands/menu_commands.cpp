// The "menu" command set.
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
// Node fields are read and written on the main thread only: every command
// finds its resources in the table on the task runtime, then asks the main
// thread to do the rest. The kind and the menu id never change and are read
// anywhere.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "bridge/channel.h"
#include "commands/command_sets.h"
#include "commands/image.h"
#include "commands/menu_arguments.h"
#include "commands/menu_values.h"
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "host/shell/shell.h"

namespace brelq::commands {
namespace {

// The `items` argument: an array of item payloads.
struct PayloadList {
    std::vector<MenuItemPayload> items;
};

}  // namespace
}  // namespace brelq::commands

namespace brelq::bridge {
template <>
struct ArgumentReader<commands::PayloadList> {
    static Expected<commands::PayloadList> read(const nlohmann::json& value) {
        if (!value.is_array())
            return unexpected(std::string("invalid type: ") + value.type_name() +
                              ", expected a sequence");
        commands::PayloadList list;
        for (const nlohmann::json& element : value) {
            auto payload = ArgumentReader<commands::MenuItemPayload>::read(element);
            if (!payload)
                return unexpected(std::move(payload).error());
            list.items.push_back(std::move(*payload));
        }
        return list;
    }
};
}  // namespace brelq::bridge

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::Runs;

constexpr const char* kUnexpectedKind = "unexpected menu item kind";
constexpr const char* kWindowNotFound = "window not found";
constexpr const char* kNotAChild = "This menu item is not a child of this `Menu` or `Submenu`";
constexpr const char* kHoldsItself = "a menu cannot hold itself";
constexpr int kIconSize = 16;

CommandResult failed(std::string message) {
    return bridge::command_error(std::move(message));
}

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
    return ResourceKind::menu_item;
}

class MenuHost;

class MenuNode final : public Resource, public std::enable_shared_from_this<MenuNode> {
  public:
    MenuNode(MenuKind kind, std::string id, std::weak_ptr<MenuHost> host)
        : kind_(kind), id_(std::move(id)), host_(std::move(host)) {}

    ResourceKind kind() const override { return resource_kind_of(kind_); }
    void close() override;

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

// A root shown on screen.
struct MenuView {
    NodePtr root;
    window::WindowId window = 0;
    GWeak<GtkWidget> container;  // the menu bar or the popped-up menu
    GRef<GtkAccelGroup> accel_group;
    bool popup = false;
};

// What one activation needs; owned by the widget's signal connection.
struct Activation {
    std::weak_ptr<MenuNode> node;
    std::weak_ptr<MenuHost> host;
    window::WindowId window = 0;
};

bool is_container(MenuKind kind) {
    return kind == MenuKind::Menu || kind == MenuKind::Submenu;
}

// The GdkPixbuf of an RGBA image, scaled to the menu icon size; none when
// the pixels do not fill the image.
GRef<GdkPixbuf> pixbuf_of(const Image& image, std::optional<int> size) {
    const auto width = static_cast<int>(image.width());
    const auto height = static_cast<int>(image.height());
    if (width <= 0 || height <= 0 ||
        image.rgba().size() < std::size_t(width) * std::size_t(height) * 4)
        return nullptr;
    GUnique<GBytes> bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
    auto full = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    if (!size || !full)
        return full;
    return GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(full.get(), *size, *size, GDK_INTERP_BILINEAR));
}

// The main-thread side of the set: the views on screen, the application
// menu, and the handler channels by menu id.
class MenuHost : public std::enable_shared_from_this<MenuHost> {
  public:
    explicit MenuHost(shell::Shell& shell) : shell_(shell) {}
    MenuHost(const MenuHost&) = delete;
    MenuHost& operator=(const MenuHost&) = delete;
    // The views hold GTK objects (accelerator groups, weak pointers into
    // widgets): when the last owner of the set lets go on another thread,
    // they are handed to the main thread's context and dropped there.
    ~MenuHost() {
        if (views_.empty() || on_main_thread())
            return;
        g_idle_add(
            +[](gpointer data) noexcept -> gboolean {
                delete static_cast<std::list<MenuView>*>(data);
                return G_SOURCE_REMOVE;
            },
            new std::list<MenuView>(std::move(views_)));
    }

    shell::Shell& shell() { return shell_; }

    // --- handlers, any thread ---
    void set_handler(const std::string& id, bridge::Channel channel) {
        std::lock_guard lock(handlers_mutex_);
        handlers_.insert_or_assign(id, std::make_shared<bridge::Channel>(std::move(channel)));
    }
    void drop_handler(const std::string& id) {
        std::lock_guard lock(handlers_mutex_);
        handlers_.erase(id);
    }
    void notify(const std::string& id) {
        std::shared_ptr<bridge::Channel> channel;
        {
            std::lock_guard lock(handlers_mutex_);
            auto it = handlers_.find(id);
            if (it == handlers_.end())
                return;
            channel = it->second;
        }
        (void)channel->send_json(id);
    }

    // --- views, main thread ---

    // Rebuilds every view from its tree.
    void refresh() {
        BRELQ_ASSERT_MAIN_THREAD();
        forget_dead_views();
        for (MenuView& view : views_)
            build_view(view);
    }

    // Puts `menu` into the window as its menu bar; the menu it replaces, if
    // any.
    NodePtr set_window_menu(const NodePtr& menu, window::WindowRecord& record) {
        forget_dead_views();
        NodePtr previous;
        for (auto it = views_.begin(); it != views_.end();) {
            if (!it->popup && it->window == record.id) {
                previous = it->root;
                drop_view(*it, &record);
                it = views_.erase(it);
            } else {
                ++it;
            }
        }
        GtkWidget* bar = gtk_menu_bar_new();
        gtk_box_pack_start(record.content_box, bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(record.content_box, bar, 0);
        MenuView& view = views_.emplace_back();
        view.root = menu;
        view.window = record.id;
        view.container.set(bar);
        view.accel_group = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
        gtk_window_add_accel_group(record.window.get(), view.accel_group.get());
        build_view(view);
        gtk_widget_show_all(bar);
        return previous;
    }

    void popup(const NodePtr& menu, window::WindowRecord& record,
               const std::optional<Position>& at) {
        forget_dead_views();
        GtkWidget* widget = GTK_WIDGET(record.window.get());
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        if (!gdk_window)
            return;
        GdkRectangle rect{0, 0, 1, 1};
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (at) {
            const int scale = gtk_widget_get_scale_factor(widget);
            const PhysicalPosition device = to_physical(*at, scale);
            rect.x = round_to_i32(device.x / scale);
            rect.y = round_to_i32(device.y / scale);
        } else if (pointer) {
            gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
        }
        // A command is no input event, but GTK places and grabs for a popup
        // from the event that triggered it: a press at the place stands in.
        std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> event(gdk_event_new(GDK_BUTTON_PRESS),
                                                                   gdk_event_free);
        GdkEvent* trigger = event.get();
        // The event holds a reference to its window, which it drops when freed.
        trigger->button.window = retain_ref(gdk_window).release();
        trigger->button.send_event = TRUE;
        trigger->button.time = gtk_get_current_event_time();
        trigger->button.x = rect.x;
        trigger->button.y = rect.y;
        trigger->button.button = GDK_BUTTON_SECONDARY;
        if (pointer)
            gdk_event_set_device(trigger, pointer);
        GtkWidget* menu_widget = gtk_menu_new();
        gtk_menu_attach_to_widget(GTK_MENU(menu_widget), widget, nullptr);
        MenuView& view = views_.emplace_back();
        view.root = menu;
        view.window = record.id;
        view.container.set(menu_widget);
        view.accel_group = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
        view.popup = true;
        gtk_menu_set_accel_group(GTK_MENU(menu_widget), view.accel_group.get());
        build_view(view);
        gtk_widget_show_all(menu_widget);
        // An item's activation comes after the menu is hidden, in the same
        // turn; the menu goes on the next one.
        g_signal_connect(menu_widget, "deactivate",
                         G_CALLBACK(+[](GtkWidget* w, gpointer) noexcept {
                             g_idle_add(
                                 +[](gpointer data) noexcept -> gboolean {
                                     gtk_widget_destroy(GTK_WIDGET(data));
                                     return G_SOURCE_REMOVE;
                                 },
                                 w);
                         }),
                         nullptr);
        gtk_menu_popup_at_rect(GTK_MENU(menu_widget), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, trigger);
    }

    // Takes a closed node off the screen: its own views go, and it leaves
    // every menu that holds it.
    void closed(const NodePtr& node) {
        BRELQ_ASSERT_MAIN_THREAD();
        for (auto it = views_.begin(); it != views_.end();) {
            if (it->root == node) {
                drop_view(*it, shell_.windows().find(it->window));
                it = views_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& weak : node->parents)
            if (NodePtr parent = weak.lock())
                std::erase(parent->children, node);
        node->parents.clear();
        drop_handler(node->id());
        {
            std::lock_guard lock(app_menu_mutex_);
            if (app_menu_ == node)
                app_menu_.reset();
        }
        refresh();
    }

    NodePtr exchange_app_menu(NodePtr menu) {
        std::lock_guard lock(app_menu_mutex_);
        return std::exchange(app_menu_, std::move(menu));
    }

    void run_predefined(const MenuNode& node, window::WindowId window_id);

  private:
    void forget_dead_views() {
        std::erase_if(views_, [](const MenuView& v) { return !v.container.get(); });
    }

    void drop_view(MenuView& view, window::WindowRecord* record) {
        if (record && !view.popup)
            gtk_window_remove_accel_group(record->window.get(), view.accel_group.get());
        if (GtkWidget* widget = view.container.get())
            gtk_widget_destroy(widget);
    }

    void build_view(MenuView& view) {
        GtkWidget* container = view.container.get();
        if (!container)
            return;
        GList* old = gtk_container_get_children(GTK_CONTAINER(container));
        for (GList* l = old; l; l = l->next)
            gtk_widget_destroy(GTK_WIDGET(l->data));
        g_list_free(old);
        fill(GTK_MENU_SHELL(container), *view.root, view);
        gtk_widget_show_all(container);
    }

    void fill(GtkMenuShell* shell, const MenuNode& menu, const MenuView& view) {
        for (const NodePtr& child : menu.children)
            gtk_menu_shell_append(shell, item_widget(child, view));
    }

    GtkWidget* item_widget(const NodePtr& node, const MenuView& view) {
        const std::string label = gtk_mnemonic_text(node->text);
        GtkWidget* item = nullptr;
        switch (node->menu_kind()) {
            case MenuKind::Predefined:
                if (node->predefined == PredefinedItem::Separator)
                    return gtk_separator_menu_item_new();
                item = gtk_menu_item_new_with_mnemonic(label.c_str());
                break;
            case MenuKind::Check:
                item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
                break;
            case MenuKind::Icon:
            case MenuKind::Submenu:
                item = icon_item(*node, label);
                break;
            case MenuKind::MenuItem:
            case MenuKind::Menu:
                item = gtk_menu_item_new_with_mnemonic(label.c_str());
                break;
        }
        gtk_widget_set_sensitive(item, node->enabled);
        if (is_container(node->menu_kind())) {
            GtkWidget* submenu = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(submenu), view.accel_group.get());
            fill(GTK_MENU_SHELL(submenu), *node, view);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
            return item;
        }
        if (node->accelerator) {
            const guint key = gdk_keyval_from_name(node->accelerator->key.c_str());
            if (key != GDK_KEY_VoidSymbol && key != 0)
                gtk_widget_add_accelerator(item, "activate", view.accel_group.get(), key,
                                           modifiers_of(*node->accelerator), GTK_ACCEL_VISIBLE);
        }
        auto* activation = new Activation{node, weak_from_this(), view.window};
        g_signal_connect_data(
            item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) noexcept {
                const auto* a = static_cast<const Activation*>(data);
                NodePtr target = a->node.lock();
                std::shared_ptr<MenuHost> host = a->host.lock();
                if (!target || !host)
                    return;
                if (target->menu_kind() == MenuKind::Check)
                    target->checked =
                        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
                if (target->menu_kind() == MenuKind::Predefined)
                    host->run_predefined(*target, a->window);
                else
                    host->notify(target->id());
            }),
            activation,
            +[](gpointer data, GClosure*) noexcept { delete static_cast<Activation*>(data); },
            GConnectFlags(0));
        return item;
    }

    static GtkWidget* icon_item(const MenuNode& node, const std::string& label) {
        GtkWidget* item = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        if (node.icon)
            if (GRef<GdkPixbuf> pixbuf = pixbuf_of(*node.icon, kIconSize))
                gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE,
                                   FALSE, 0);
        GtkWidget* text = gtk_accel_label_new(label.c_str());
        gtk_label_set_use_underline(GTK_LABEL(text), TRUE);
        gtk_label_set_xalign(GTK_LABEL(text), 0.0F);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
        gtk_box_pack_end(GTK_BOX(box), text, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
        return item;
    }

    static GdkModifierType modifiers_of(const Accelerator& accelerator) {
        guint mods = 0;
        if (accelerator.modifiers & kAcceleratorCtrl)
            mods |= GDK_CONTROL_MASK;
        if (accelerator.modifiers & kAcceleratorShift)
            mods |= GDK_SHIFT_MASK;
        if (accelerator.modifiers & kAcceleratorAlt)
            mods |= GDK_MOD1_MASK;
        if (accelerator.modifiers & kAcceleratorSuper)
            mods |= GDK_SUPER_MASK;
        return GdkModifierType(mods);
    }

    shell::Shell& shell_;
    std::list<MenuView> views_;
    std::mutex handlers_mutex_;
    std::map<std::string, std::shared_ptr<bridge::Channel>> handlers_;
    std::mutex app_menu_mutex_;
    NodePtr app_menu_;
};

void MenuNode::close() {
    std::shared_ptr<MenuHost> host = host_.lock();
    if (!host)
        return;
    // At exit the loop is gone with the windows and their widgets; nothing
    // is left to take down then.
    (void)host->shell().post(
        [host, self = shared_from_this()](shell::Shell&) { host->closed(self); });
}

void show_about(const MenuNode& node, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    if (node.about) {
        const AboutMetadata& m = *node.about;
        if (m.name)
            gtk_about_dialog_set_program_name(about, m.name->c_str());
        if (m.version)
            gtk_about_dialog_set_version(about, m.version->c_str());
        if (m.authors) {
            std::vector<const char*> authors;
            for (const std::string& a : *m.authors)
                authors.push_back(a.c_str());
            authors.push_back(nullptr);
            gtk_about_dialog_set_authors(about, authors.data());
        }
        if (m.comments)
            gtk_about_dialog_set_comments(about, m.comments->c_str());
        if (m.copyright)
            gtk_about_dialog_set_copyright(about, m.copyright->c_str());
        if (m.license)
            gtk_about_dialog_set_license(about, m.license->c_str());
        if (m.website)
            gtk_about_dialog_set_website(about, m.website->c_str());
        if (m.website_label)
            gtk_about_dialog_set_website_label(about, m.website_label->c_str());
    }
    if (node.about_logo)
        if (GRef<GdkPixbuf> logo = pixbuf_of(*node.about_logo, std::nullopt))
            gtk_about_dialog_set_logo(about, logo.get());
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void MenuHost::run_predefined(const MenuNode& node, window::WindowId window_id) {
    window::WindowRecord* record = shell_.windows().find(window_id);
    if (node.predefined == PredefinedItem::Quit) {
        shell_.request_exit(0);
        return;
    }
    if (node.predefined == PredefinedItem::About) {
        show_about(node, record ? record->window.get() : nullptr);
        return;
    }
    if (!record)
        return;
    GtkWindow* window = record->window.get();
    auto edit = [record](const char* command) {
        if (GtkWidget* view = record->webview.get(); view && WEBKIT_IS_WEB_VIEW(view))
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
    };
    switch (node.predefined) {
        case PredefinedItem::Copy:
            edit(WEBKIT_EDITING_COMMAND_COPY);
            break;
        case PredefinedItem::Cut:
            edit(WEBKIT_EDITING_COMMAND_CUT);
            break;
        case PredefinedItem::Paste:
            edit(WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case PredefinedItem::SelectAll:
            edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case PredefinedItem::Undo:
            edit(WEBKIT_EDITING_COMMAND_UNDO);
            break;
        case PredefinedItem::Redo:
            edit(WEBKIT_EDITING_COMMAND_REDO);
            break;
        case PredefinedItem::Minimize:
            gtk_window_iconify(window);
            break;
        case PredefinedItem::Maximize:
            if (gtk_window_is_maximized(window))
                gtk_window_unmaximize(window);
            else
                gtk_window_maximize(window);
            break;
        case PredefinedItem::Fullscreen:
            if (record->fullscreen)
                gtk_window_unfullscreen(window);
            else
                gtk_window_fullscreen(window);
            break;
        case PredefinedItem::Hide:
            gtk_widget_hide(GTK_WIDGET(window));
            break;
        case PredefinedItem::CloseWindow:
            shell_.windows().post_event(window_id, window::CloseRequested{});
            break;
        // Nothing on this platform answers to these.
        case PredefinedItem::HideOthers:
        case PredefinedItem::ShowAll:
        case PredefinedItem::Services:
        case PredefinedItem::BringAllToFront:
        case PredefinedItem::Separator:
        case PredefinedItem::Quit:
        case PredefinedItem::About:
            break;
    }
}

// --- building nodes, on the main thread ---

struct Builder {
    std::shared_ptr<MenuHost> host;
    ResourceTable& table;
    bridge::ChannelRoute route;

    NodePtr make(MenuKind kind, const std::optional<std::string>& id) {
        auto node = std::make_shared<MenuNode>(kind, id ? *id : menu_ids().next(), host);
        node->rid = table.add(node);
        return node;
    }

    void handler(const NodePtr& node, const std::optional<std::uint32_t>& callback) {
        if (callback)
            host->set_handler(node->id(), bridge::Channel(*callback, route));
    }

    Status<> set_accelerator(MenuNode& node, const std::optional<std::string>& text) {
        if (!text) {
            node.accelerator.reset();
            return ok();
        }
        auto parsed = parse_accelerator(*text);
        if (!parsed)
            return unexpected(std::move(parsed).error());
        node.accelerator = std::move(*parsed);
        return ok();
    }

    Status<> set_icon(MenuNode& node, const std::optional<MenuIcon>& icon) {
        node.icon.reset();
        if (!icon)
            return ok();
        if (const auto* image = std::get_if<JsImage>(&*icon)) {
            auto resolved = image_from_js(*image, table);
            if (!resolved)
                return unexpected(std::move(resolved).error());
            node.icon = *resolved;
        }
        return ok();
    }

    Status<> set_about(MenuNode& node, std::optional<AboutMetadata> about) {
        node.about = std::move(about);
        if (node.about && node.about->icon) {
            auto logo = image_from_js(*node.about->icon, table);
            if (!logo)
                return unexpected(std::move(logo).error());
            node.about_logo = *logo;
        }
        return ok();
    }

    // Whether `node` is `target` or holds it at any depth.
    static bool reaches(const MenuNode& node, const MenuNode& target) {
        if (&node == &target)
            return true;
        return std::ranges::any_of(node.children,
                                   [&target](const NodePtr& c) { return reaches(*c, target); });
    }

    static void adopt(const NodePtr& parent, const NodePtr& child, std::size_t position) {
        position = std::min(position, parent->children.size());
        parent->children.insert(parent->children.begin() + std::ptrdiff_t(position), child);
        child->parents.push_back(parent);
    }

    Expected<NodePtr> from_payload(const MenuItemPayload& payload) {
        return std::visit([this](const auto& form) { return build(form); }, payload.form);
    }

    Expected<NodePtr> build(const ItemRef& ref) {
        auto node = table.get_as<MenuNode>(ref.rid);
        if (!node || (*node)->menu_kind() != ref.kind)
            return unexpected(invalid_resource_id(ref.rid));
        return *node;
    }
    Expected<NodePtr> build(const PredefinedPayload& p) {
        NodePtr node = make(MenuKind::Predefined, std::nullopt);
        node->predefined = p.item;
        node->text =
            p.text ? *p.text : std::string(predefined_item_default_text(p.item).value_or(""));
        if (auto about = set_about(*node, p.about); !about)
            return unexpected(std::move(about).error());
        return node;
    }
    Expected<NodePtr> build(const CheckPayload& p) {
        NodePtr node = make(MenuKind::Check, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        node->checked = p.checked;
        if (auto a = set_accelerator(*node, p.accelerator); !a)
            return unexpected(std::move(a).error());
        handler(node, p.handler);
        return node;
    }
    Expected<NodePtr> build(const SubmenuPayload& p) {
        NodePtr node = make(MenuKind::Submenu, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        if (auto i = set_icon(*node, p.icon); !i)
            return unexpected(std::move(i).error());
        if (auto added = add_all(node, p.items, 0); !added)
            return unexpected(std::move(added).error());
        return node;
    }
    Expected<NodePtr> build(const IconPayload& p) {
        NodePtr node = make(MenuKind::Icon, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        if (auto i = set_icon(*node, p.icon); !i)
            return unexpected(std::move(i).error());
        if (auto a = set_accelerator(*node, p.accelerator); !a)
            return unexpected(std::move(a).error());
        handler(node, p.handler);
        return node;
    }
    Expected<NodePtr> build(const PlainPayload& p) {
        NodePtr node = make(MenuKind::MenuItem, p.id);
        node->text = p.text;
        node->enabled = p.enabled.value_or(true);
        if (auto a = set_accelerator(*node, p.accelerator); !a)
            return unexpected(std::move(a).error());
        handler(node, p.handler);
        return node;
    }

    // Builds the payloads and puts them into `parent` from `position` on, in
    // their order.
    Status<> add_all(const NodePtr& parent, const std::vector<MenuItemPayload>& items,
                     std::size_t position) {
        for (const MenuItemPayload& payload : items) {
            auto child = from_payload(payload);
            if (!child)
                return unexpected(std::move(child).error());
            // A menu shown inside itself would never end.
            if (reaches(**child, *parent))
                return unexpected(std::string(kHoldsItself));
            adopt(parent, *child, position++);
        }
        return ok();
    }

    Expected<NodePtr> create(MenuKind kind, NewOptions o) {
        NodePtr node = make(kind, o.id);
        node->text = o.text.value_or("");
        node->enabled = o.enabled.value_or(true);
        node->checked = o.checked.value_or(false);
        if (kind == MenuKind::Predefined) {
            node->predefined = o.item.value_or(PredefinedItem::Separator);
            if (!o.text)
                node->text =
                    std::string(predefined_item_default_text(node->predefined).value_or(""));
            if (auto about = set_about(*node, std::move(o.about)); !about)
                return unexpected(std::move(about).error());
        }
        if (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon)
            if (auto a = set_accelerator(*node, o.accelerator); !a)
                return unexpected(std::move(a).error());
        if (kind == MenuKind::Icon || kind == MenuKind::Submenu)
            if (auto i = set_icon(*node, o.icon); !i)
                return unexpected(std::move(i).error());
        if (is_container(kind) && o.items)
            if (auto added = add_all(node, *o.items, 0); !added)
                return unexpected(std::move(added).error());
        return node;
    }
};

// --- the commands ---

struct Context {
    shell::Shell& shell;
    std::shared_ptr<ResourceTables> tables;
    std::shared_ptr<MenuHost> host;
};

// The node `rid` names in the caller's table as `kind`.
Expected<NodePtr> node_named(const Context& c, const CommandCall& call, ResourceId rid,
                             MenuKind kind) {
    auto node = c.tables->webview(call.webview_label)->get_as<MenuNode>(rid);
    if (!node || (*node)->menu_kind() != kind)
        return unexpected(invalid_resource_id(rid));
    return *node;
}

using Work = std::function<Expected<nlohmann::json>(MenuHost&, MenuNode&)>;

// Whether a command changes what menus show.
enum class Effect { reads, changes };

// Runs `work` on the main thread with the node; after a change, every view
// is rebuilt (a read leaves them alone, so an open menu stays open).
CommandResult on_node(const Context& c, const CommandCall& call, ResourceId rid, MenuKind kind,
                      bool accepted, Work work, Effect effect = Effect::changes) {
    if (!accepted)
        return failed(kUnexpectedKind);
    auto node = node_named(c, call, rid, kind);
    if (!node)
        return failed(std::move(node).error());
    auto answer = c.shell.ask<nlohmann::json>([host = c.host, node = *node, work = std::move(work),
                                               effect](shell::Shell&) -> Expected<nlohmann::json> {
        auto result = work(*host, *node);
        if (effect == Effect::changes)
            host->refresh();
        return result;
    });
    if (!answer)
        return failed(std::move(answer).error());
    return bridge::json_result(*answer);
}

bool one_of(MenuKind kind, std::initializer_list<MenuKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

window::WindowRecord* window_named(shell::Shell& s, const CommandCall& call,
                                   const std::optional<std::string>& label) {
    return s.windows().find_by_label(label && !label->empty() ? *label : call.window_label);
}

nlohmann::json pair_of(const MenuNode& node) {
    return nlohmann::json::array({node.rid, node.id()});
}

void add_creation(bridge::CommandSet& set, const Context& c, AboutMetadata app_about) {
    set.add("new",
            Args<MenuKind, std::optional<NewOptions>, std::optional<std::string>>{"kind", "options",
                                                                                  "handler"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, MenuKind kind, std::optional<NewOptions> options,
                const std::optional<std::string>& handler) -> CommandResult {
                std::optional<std::uint32_t> callback;
                if (handler) {
                    auto id = bridge::parse_channel_id(*handler);
                    if (!id)
                        return failed("invalid args `handler` for command `new`: " + id.error());
                    callback = *id;
                }
                auto table = c.tables->webview(call.webview_label);
                auto answer = c.shell.ask<nlohmann::json>(
                    [c, table, route = call.channels, kind, callback,
                     options = options.value_or(NewOptions{})](
                        shell::Shell&) mutable -> Expected<nlohmann::json> {
                        Builder builder{c.host, *table, route};
                        auto node = builder.create(kind, std::move(options));
                        if (!node)
                            return unexpected(std::move(node).error());
                        builder.handler(*node, callback);
                        return pair_of(**node);
                    });
                if (!answer)
                    return failed(std::move(answer).error());
                return bridge::json_result(*answer);
            });

    set.add(
        "create_default", Runs::on_task_runtime,
        [c, app_about](const CommandCall& call) -> CommandResult {
            auto table = c.tables->webview(call.webview_label);
            auto answer =
                c.shell.ask<nlohmann::json>([c, table, app_about, route = call.channels](
                                                shell::Shell&) -> Expected<nlohmann::json> {
                    Builder b{c.host, *table, route};
                    auto predefined = [](PredefinedItem item) {
                        return MenuItemPayload{PredefinedPayload{item, std::nullopt, {}}};
                    };
                    NewOptions o;
                    o.items = std::vector<MenuItemPayload>{
                        {SubmenuPayload{
                            std::nullopt,
                            "Edit",
                            std::nullopt,
                            {predefined(PredefinedItem::Undo), predefined(PredefinedItem::Redo),
                             predefined(PredefinedItem::Separator), predefined(PredefinedItem::Cut),
                             predefined(PredefinedItem::Copy), predefined(PredefinedItem::Paste),
                             predefined(PredefinedItem::SelectAll)},
                            std::nullopt}},
                        {SubmenuPayload{std::string("__quarn_window_menu__"),
                                        "Window",
                                        std::nullopt,
                                        {predefined(PredefinedItem::Minimize),
                                         predefined(PredefinedItem::Maximize),
                                         predefined(PredefinedItem::CloseWindow)},
                                        std::nullopt}},
                        {SubmenuPayload{std::string("__quarn_help_menu__"),
                                        "Help",
                                        std::nullopt,
                                        {MenuItemPayload{PredefinedPayload{
                                            PredefinedItem::About, std::nullopt, app_about}}},
                                        std::nullopt}},
                    };
                    auto node = b.create(MenuKind::Menu, std::move(o));
                    if (!node)
                        return unexpected(std::move(node).error());
                    return pair_of(**node);
                });
            if (!answer)
                return failed(std::move(answer).error());
            return bridge::json_result(*answer);
        });
}

void add_children(bridge::CommandSet& set, const Context& c) {
    auto adder = [&set, c](const char* name, bool at_start) {
        set.add(name, Args<ResourceId, MenuKind, PayloadList>{"rid", "kind", "items"},
                Runs::on_task_runtime,
                [c, at_start](const CommandCall& call, ResourceId rid, MenuKind kind,
                              PayloadList items) -> CommandResult {
                    auto table = c.tables->webview(call.webview_label);
                    return on_node(
                        c, call, rid, kind, is_container(kind),
                        [c, table, route = call.channels, at_start, items = std::move(items)](
                            MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                            Builder b{c.host, *table, route};
                            const std::size_t at = at_start ? 0 : menu.children.size();
                            if (auto s = b.add_all(menu.shared_from_this(), items.items, at); !s)
                                return unexpected(std::move(s).error());
                            return nlohmann::json(nullptr);
                        });
                });
    };
    adder("append", false);
    adder("prepend", true);
    set.add(
        "insert",
        Args<ResourceId, MenuKind, PayloadList, std::uint32_t>{"rid", "kind", "items", "position"},
        Runs::on_task_runtime,
        [c](const CommandCall& call, ResourceId rid, MenuKind kind, PayloadList items,
            std::uint32_t position) -> CommandResult {
            auto table = c.tables->webview(call.webview_label);
            return on_node(
                c, call, rid, kind, is_container(kind),
                [c, table, route = call.channels, position, items = std::move(items)](
                    MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                    Builder b{c.host, *table, route};
                    if (auto s = b.add_all(menu.shared_from_this(), items.items, position); !s)
                        return unexpected(std::move(s).error());
                    return nlohmann::json(nullptr);
                });
        });
    set.add(
        "remove", Args<ResourceId, MenuKind, ItemRef>{"rid", "kind", "item"}, Runs::on_task_runtime,
        [c](const CommandCall& call, ResourceId rid, MenuKind kind, ItemRef item) -> CommandResult {
            if (!is_container(kind))
                return failed(kUnexpectedKind);
            auto child = node_named(c, call, item.rid, item.kind);
            if (!child)
                return failed(std::move(child).error());
            return on_node(
                c, call, rid, kind, true,
                [child = *child](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                    auto it = std::find(menu.children.begin(), menu.children.end(), child);
                    if (it == menu.children.end())
                        return unexpected(std::string(kNotAChild));
                    menu.children.erase(it);
                    std::erase_if(child->parents,
                                  [&menu](const auto& w) { return w.lock().get() == &menu; });
                    return nlohmann::json(nullptr);
                });
        });
    set.add("remove_at", Args<ResourceId, MenuKind, std::uint32_t>{"rid", "kind", "position"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::uint32_t position) -> CommandResult {
                return on_node(c, call, rid, kind, is_container(kind),
                               [position](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                                   if (position >= menu.children.size())
                                       return nlohmann::json(nullptr);
                                   NodePtr child = menu.children[position];
                                   menu.children.erase(menu.children.begin() + position);
                                   std::erase_if(child->parents, [&menu](const auto& w) {
                                       return w.lock().get() == &menu;
                                   });
                                   return child->reference();
                               });
            });
    set.add("items", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(
                    c, call, rid, kind, is_container(kind),
                    [](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                        nlohmann::json all = nlohmann::json::array();
                        for (const NodePtr& child : menu.children)
                            all.push_back(child->reference());
                        return all;
                    },
                    Effect::reads);
            });
    set.add("get", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "id"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::string id) -> CommandResult {
                return on_node(
                    c, call, rid, kind, is_container(kind),
                    [id](MenuHost&, MenuNode& menu) -> Expected<nlohmann::json> {
                        for (const NodePtr& child : menu.children)
                            if (child->id() == id)
                                return child->reference();
                        return nlohmann::json(nullptr);
                    },
                    Effect::reads);
            });
}

void add_placement(bridge::CommandSet& set, const Context& c) {
    set.add(
        "popup",
        Args<ResourceId, MenuKind, std::optional<std::string>, std::optional<Position>>{
            "rid", "kind", "window", "at"},
        Runs::on_task_runtime,
        [c](const CommandCall& call, ResourceId rid, MenuKind kind,
            std::optional<std::string> window, std::optional<Position> at) -> CommandResult {
            return on_node(
                c, call, rid, kind, is_container(kind),
                [&c, call, window, at](MenuHost& host, MenuNode& menu) -> Expected<nlohmann::json> {
                    window::WindowRecord* r = window_named(c.shell, call, window);
                    if (!r)
                        return unexpected(std::string(kWindowNotFound));
                    host.popup(menu.shared_from_this(), *r, at);
                    return nlohmann::json(nullptr);
                },
                Effect::reads);
        });
    set.add("set_as_window_menu", Args<ResourceId, std::optional<std::string>>{"rid", "window"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid,
                std::optional<std::string> window) -> CommandResult {
                return on_node(
                    c, call, rid, MenuKind::Menu, true,
                    [&c, call, window](MenuHost& host, MenuNode& menu) -> Expected<nlohmann::json> {
                        window::WindowRecord* r = window_named(c.shell, call, window);
                        if (!r)
                            return unexpected(std::string(kWindowNotFound));
                        NodePtr previous = host.set_window_menu(menu.shared_from_this(), *r);
                        return previous ? pair_of(*previous) : nlohmann::json(nullptr);
                    },
                    Effect::reads);
            });
    // GTK has no application-wide menu bar of its own: the menu is kept as
    // the application's, and answered back when another replaces it.
    set.add("set_as_app_menu", Args<ResourceId>{"rid"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                return on_node(
                    c, call, rid, MenuKind::Menu, true,
                    [](MenuHost& host, MenuNode& menu) -> Expected<nlohmann::json> {
                        NodePtr previous = host.exchange_app_menu(menu.shared_from_this());
                        return previous ? pair_of(*previous) : nlohmann::json(nullptr);
                    },
                    Effect::reads);
            });
    for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"})
        set.add(name, Args<ResourceId>{"rid"}, Runs::on_task_runtime,
                [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                    return on_node(
                        c, call, rid, MenuKind::Submenu, true,
                        [](MenuHost&, MenuNode&) -> Expected<nlohmann::json> {
                            return nlohmann::json(nullptr);
                        },
                        Effect::reads);
                });
}

void add_properties(bridge::CommandSet& set, const Context& c) {
    using enum MenuKind;
    set.add("text", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(
                    c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Predefined, Check, Icon}),
                    [](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                        return nlohmann::json(n.text);
                    },
                    Effect::reads);
            });
    set.add("set_text", Args<ResourceId, MenuKind, std::string>{"rid", "kind", "text"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::string text) -> CommandResult {
                return on_node(c, call, rid, kind,
                               one_of(kind, {Submenu, MenuItem, Predefined, Check, Icon}),
                               [text](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   n.text = text;
                                   return nlohmann::json(nullptr);
                               });
            });
    set.add("is_enabled", Args<ResourceId, MenuKind>{"rid", "kind"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind) -> CommandResult {
                return on_node(
                    c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Check, Icon}),
                    [](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                        return nlohmann::json(n.enabled);
                    },
                    Effect::reads);
            });
    set.add(
        "set_enabled", Args<ResourceId, MenuKind, bool>{"rid", "kind", "enabled"},
        Runs::on_task_runtime,
        [c](const CommandCall& call, ResourceId rid, MenuKind kind, bool enabled) -> CommandResult {
            return on_node(c, call, rid, kind, one_of(kind, {Submenu, MenuItem, Check, Icon}),
                           [enabled](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                               n.enabled = enabled;
                               return nlohmann::json(nullptr);
                           });
        });
    set.add("set_accelerator",
            Args<ResourceId, MenuKind, std::optional<std::string>>{"rid", "kind", "accelerator"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, MenuKind kind,
                std::optional<std::string> accelerator) -> CommandResult {
                // The kind and the id are checked before the text is read.
                return on_node(c, call, rid, kind, one_of(kind, {MenuItem, Check, Icon}),
                               [accelerator](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   if (!accelerator) {
                                       n.accelerator.reset();
                                       return nlohmann::json(nullptr);
                                   }
                                   auto parsed = parse_accelerator(*accelerator);
                                   if (!parsed)
                                       return unexpected(std::move(parsed).error());
                                   n.accelerator = std::move(*parsed);
                                   return nlohmann::json(nullptr);
                               });
            });
    set.add("is_checked", Args<ResourceId>{"rid"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid) -> CommandResult {
                return on_node(
                    c, call, rid, Check, true,
                    [](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                        return nlohmann::json(n.checked);
                    },
                    Effect::reads);
            });
    set.add("set_checked", Args<ResourceId, bool>{"rid", "checked"}, Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid, bool checked) -> CommandResult {
                return on_node(c, call, rid, Check, true,
                               [checked](MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   n.checked = checked;
                                   return nlohmann::json(nullptr);
                               });
            });
    set.add("set_icon", Args<ResourceId, std::optional<MenuIcon>>{"rid", "icon"},
            Runs::on_task_runtime,
            [c](const CommandCall& call, ResourceId rid,
                std::optional<MenuIcon> icon) -> CommandResult {
                auto table = c.tables->webview(call.webview_label);
                return on_node(c, call, rid, Icon, true,
                               [c, table, icon, route = call.channels](
                                   MenuHost&, MenuNode& n) -> Expected<nlohmann::json> {
                                   Builder b{c.host, *table, route};
                                   if (auto s = b.set_icon(n, icon); !s)
                                       return unexpected(std::move(s).error());
                                   return nlohmann::json(nullptr);
                               });
            });
}

}  // namespace

bridge::CommandSet menu_command_set(shell::Shell& shell, std::shared_ptr<ResourceTables> tables,
                                    std::string app_name, std::string app_version) {
    bridge::CommandSet set{"menu", {}};
    Context c{shell, std::move(tables), std::make_shared<MenuHost>(shell)};
    AboutMetadata about;
    about.name = std::move(app_name);
    about.version = std::move(app_version);
    add_creation(set, c, std::move(about));
    add_children(set, c);
    add_placement(set, c);
    add_properties(set, c);
    return set;
}

}  // namespace brelq::commands
