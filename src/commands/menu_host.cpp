// The menu host: views built from menu trees, activations, and what the
// predefined items do to their window.
#include "commands/menu_host.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/main_loop.h"
#include "base/main_thread.h"
#include "host/shell/shell.h"

namespace brelq::commands {
namespace {

// Turns trees of menu nodes into GTK menu bars and popups and carries item activations back.
// add_bar and popup each create a container and an accelerator group, record them as a view, and
// let build_view fill the container, with fill and item_widget recursing through submenus. An
// activated item goes either to run_predefined, which acts on the window, or to notify, which
// sends the menu id over the handler's channel. The views and the application menu belong to the
// main thread, while the handler map has its own mutex. GTK may destroy a view's widget on its
// own, so the entry points first forget views whose widget is gone.
constexpr int kIconSize = 16;

// What one activation needs; owned by the widget's signal connection.
struct Activation {
    // Weak, so a widget still on screen keeps neither the node nor the host alive; the activation
    // does nothing once either is gone.
    std::weak_ptr<MenuNode> node;
    std::weak_ptr<MenuHost> host;
    // An id rather than a record pointer: the window is looked up again at activation and may be
    // gone by then.
    window::WindowId window = 0;
};

// The GdkPixbuf of an RGBA image, scaled to the menu icon size; none when
// the pixels do not fill the image.
GRef<GdkPixbuf> pixbuf_of(const Image& image, std::optional<int> size) {
    const auto width = static_cast<int>(image.width());
    const auto height = static_cast<int>(image.height());
    // GdkPixbuf would read past a short buffer. A 16 by 16 image needs 16 * 16 * 4 = 1024 bytes;
    // the product is taken in size_t so that large sides do not overflow int.
    if (width <= 0 || height <= 0 ||
        image.rgba().size() < std::size_t(width) * std::size_t(height) * 4)
        return nullptr;
    // g_bytes_new copies the pixels and the pixbuf takes its own reference to the copy, so the
    // result outlives both the image and this local.
    GUnique<GBytes> bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
    auto full = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    // Without a size the image keeps its own dimensions, as the about logo does. With one, both
    // sides become that size: 32 by 32 turns into 16 by 16 for a menu icon.
    if (!size || !full)
        return full;
    return GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(full.get(), *size, *size, GDK_INTERP_BILINEAR));
}

// Shows the dialog and returns at once instead of running a nested main loop; the response handler
// destroys it later. Fields missing from the metadata are left at GTK's defaults.
void show_about(const MenuNode& node, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    if (node.about) {
        const AboutMetadata& m = *node.about;
        if (m.name)
            gtk_about_dialog_set_program_name(about, m.name->c_str());
        if (m.version)
            gtk_about_dialog_set_version(about, m.version->c_str());
        // GTK expects a null-terminated array. The pointers borrow the node's strings, which is
        // enough because the setter copies the whole array.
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
    // Closing the dialog also emits "response", so this one connection covers each way out. The
    // dialog is the signal's first argument, which lets gtk_widget_destroy serve as the handler
    // directly.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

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
    // Reached only by a value that none of the cases names.
    return ResourceKind::menu_item;
}

MenuHost::~MenuHost() {
    // On the main thread, or with no views, ordinary member destruction is enough. The application
    // menu needs no such care, since nodes hold no GTK object.
    if (views_.empty() || on_main_thread())
        return;
    // Moving the list out leaves nothing for this thread to destroy. The shared pointer keeps the
    // closure copyable without copying views, and the explicit reset frees them inside the
    // main-thread call, wherever the closure itself ends up being destroyed.
    queue_on_main_thread([views = std::make_shared<std::list<MenuView>>(
                              std::move(views_))]() mutable { views.reset(); });
}

// The host must be owned by a shared_ptr, because item_widget hands out weak_from_this. The window
// watcher holds only a weak reference, so the shell's callback does not prolong the host's life.
std::shared_ptr<MenuHost> MenuHost::create(shell::Shell& shell) {
    auto host = std::make_shared<MenuHost>(shell);
    shell.watch_windows([weak = std::weak_ptr<MenuHost>(host)](window::WindowRecord& record) {
        if (std::shared_ptr<MenuHost> h = weak.lock())
            h->window_built(record);
    });
    return host;
}

void MenuHost::set_handler(const MenuNode& node, bridge::Channel channel) {
    std::lock_guard lock(handlers_mutex_);
    // The node's address is kept purely as a mark of who set the handler; drop_handler compares it
    // and nothing reads through it.
    handlers_.insert_or_assign(
        node.id(), Handler{&node, std::make_shared<bridge::Channel>(std::move(channel))});
}

void MenuHost::drop_handler(const MenuNode& node) {
    std::lock_guard lock(handlers_mutex_);
    // If node A and then node B set a handler for the same id, the entry belongs to B, and A's
    // destruction must leave it in place.
    if (auto it = handlers_.find(node.id()); it != handlers_.end() && it->second.owner == &node)
        handlers_.erase(it);
}

void MenuHost::notify(const std::string& id) {
    std::shared_ptr<bridge::Channel> channel;
    {
        std::lock_guard lock(handlers_mutex_);
        auto it = handlers_.find(id);
        if (it == handlers_.end())
            return;
        // Taking a reference under the lock lets the send happen outside it. The channel stays
        // alive even if another thread replaces or drops the handler meanwhile.
        channel = it->second.channel;
    }
    (void)channel->send_json(id);
}

void MenuHost::refresh() {
    BRELQ_ASSERT_MAIN_THREAD();
    forget_dead_views();
    for (MenuView& view : views_)
        build_view(view);
}

NodePtr MenuHost::set_window_menu(const NodePtr& menu, window::WindowRecord& record) {
    forget_dead_views();
    NodePtr previous;
    for (auto it = views_.begin(); it != views_.end();) {
        // Both kinds of bar go, so the window ends up with exactly the new one; open popups stay.
        // Only a window menu is reported as previous, since the application menu is still held by
        // the host.
        if (it->kind != ViewKind::popup && it->window == record.id) {
            if (it->kind == ViewKind::window_menu)
                previous = it->root;
            // Must come before the erase: the view holds the accelerator group and the widget
            // pointer that drop_view needs.
            drop_view(*it, &record);
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    add_bar(menu, record, ViewKind::window_menu);
    return previous;
}

void MenuHost::add_bar(const NodePtr& root, window::WindowRecord& record, ViewKind kind) {
    GtkWidget* bar = gtk_menu_bar_new();
    gtk_box_pack_start(record.content_box, bar, FALSE, FALSE, 0);
    // pack_start places the bar after the children already there; moving it to position 0 puts it
    // above the web content.
    gtk_box_reorder_child(record.content_box, bar, 0);
    // A std::list keeps this reference valid while other views are added or erased.
    MenuView& view = views_.emplace_back();
    view.root = root;
    view.window = record.id;
    view.kind = kind;
    view.container.set(bar);
    view.accel_group = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
    // Shortcuts fire only through a group attached to the window. The group must also exist before
    // build_view, because the items register their accelerators in it.
    gtk_window_add_accel_group(record.window.get(), view.accel_group.get());
    build_view(view);
    gtk_widget_show_all(bar);
}

void MenuHost::popup(const NodePtr& menu, window::WindowRecord& record,
                     const std::optional<Position>& at) {
    forget_dead_views();
    GtkWidget* widget = GTK_WIDGET(record.window.get());
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // A window that is not yet realized has no GdkWindow to place the menu against, so the request
    // is dropped.
    if (!gdk_window)
        return;
    // With neither a position nor a pointer device, the menu opens at the window's top left
    // corner.
    GdkRectangle rect{0, 0, 1, 1};
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (at) {
        // The position is brought to device pixels first and then to GTK's logical ones: 300
        // device pixels at scale 2 give 150.
        const int scale = gtk_widget_get_scale_factor(widget);
        const PhysicalPosition device = to_physical(*at, scale);
        rect.x = round_to_i32(device.x / scale);
        rect.y = round_to_i32(device.y / scale);
    } else if (pointer) {
        gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
    }
    // A command is no input event, but GTK places and grabs for a popup
    // from the event that triggered it: a press at the place stands in.
    Owned<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_BUTTON_PRESS));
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
    view.kind = ViewKind::popup;
    // Unlike a bar's group, this one is not added to the window, which is why drop_view does not
    // remove it for popups.
    gtk_menu_set_accel_group(GTK_MENU(menu_widget), view.accel_group.get());
    build_view(view);
    gtk_widget_show_all(menu_widget);
    // An item's activation comes after the menu is hidden, in the same
    // turn; the menu goes on the next one.
    g_signal_connect(
        menu_widget, "deactivate", G_CALLBACK(+[](GtkWidget* w, gpointer) noexcept {
            // The captured reference keeps the widget valid until the queued call. Once it is
            // destroyed, the next forget_dead_views removes the view's record.
            queue_on_main_thread([menu = retain_ref(w)] { gtk_widget_destroy(menu.get()); });
        }),
        nullptr);
    // Matching north-west corners make the menu open down and to the right of the place.
    gtk_menu_popup_at_rect(GTK_MENU(menu_widget), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
}

NodePtr MenuHost::exchange_app_menu(NodePtr menu) {
    BRELQ_ASSERT_MAIN_THREAD();
    forget_dead_views();
    for (auto it = views_.begin(); it != views_.end();) {
        if (it->kind == ViewKind::app_menu) {
            // The lookup may find no window any more; drop_view accepts null and then only
            // destroys the widget.
            drop_view(*it, shell_.windows().find(it->window));
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    // The swap must precede the loop, as window_built shows whatever app_menu_ holds. A null menu
    // makes it return at once, leaving no application bars.
    NodePtr previous = std::exchange(app_menu_, std::move(menu));
    for (window::WindowId id : shell_.windows().window_ids())
        if (window::WindowRecord* record = shell_.windows().find(id))
            window_built(*record);
    return previous;
}

void MenuHost::window_built(window::WindowRecord& record) {
    BRELQ_ASSERT_MAIN_THREAD();
    if (!app_menu_)
        return;
    // A bar whose widget is gone would otherwise still count as the window's bar and keep the new
    // one from being added.
    forget_dead_views();
    const bool has_bar = std::ranges::any_of(views_, [&record](const MenuView& v) {
        return v.kind != ViewKind::popup && v.window == record.id;
    });
    if (!has_bar)
        add_bar(app_menu_, record, ViewKind::app_menu);
}

void MenuHost::forget_dead_views() {
    // The weak pointer reads null once the widget is gone. Erasing the view also releases its hold
    // on the root node and the accelerator group.
    std::erase_if(views_, [](const MenuView& v) { return !v.container.get(); });
}

// Takes the view off the screen but leaves its list entry for the caller to erase.
void MenuHost::drop_view(MenuView& view, window::WindowRecord* record) {
    if (record && view.kind != ViewKind::popup)
        gtk_window_remove_accel_group(record->window.get(), view.accel_group.get());
    if (GtkWidget* widget = view.container.get())
        gtk_widget_destroy(widget);
}

void MenuHost::build_view(MenuView& view) {
    GtkWidget* container = view.container.get();
    if (!container)
        return;
    // GTK returns a fresh list, so destroying children does not disturb the walk; only the list
    // cells are freed with it. The container itself survives, which keeps a bar in its place and
    // the view's weak pointer valid.
    const GUnique<GList> old(gtk_container_get_children(GTK_CONTAINER(container)));
    for (GList* l = old.get(); l; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    fill(GTK_MENU_SHELL(container), *view.root, view);
    gtk_widget_show_all(container);
}

void MenuHost::fill(GtkMenuShell* shell, const MenuNode& menu, const MenuView& view) {
    // New widgets come with a floating reference, which the append takes over, so the menu shell
    // owns its items.
    for (const NodePtr& child : menu.children)
        gtk_menu_shell_append(shell, item_widget(child, view));
}

GtkWidget* MenuHost::item_widget(const NodePtr& node, const MenuView& view) {
    const std::string label = menu::gtk_mnemonic_text(node->text);
    GtkWidget* item = nullptr;
    switch (node->menu_kind()) {
        case MenuKind::Predefined:
            // A separator returns early and so gets no label, accelerator or activation.
            if (node->predefined == PredefinedItem::Separator)
                return gtk_separator_menu_item_new();
            item = gtk_menu_item_new_with_mnemonic(label.c_str());
            break;
        case MenuKind::Check:
            item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
            // Setting the mark can itself emit "activate". The handler is connected further down,
            // so a rebuild is not mistaken for a click.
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
    // Containers share the view's accelerator group with their whole subtree. They return before
    // the activation is connected, so opening a submenu notifies nobody.
    if (is_container(node->menu_kind())) {
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), view.accel_group.get());
        fill(GTK_MENU_SHELL(submenu), *node, view);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        return item;
    }
    if (node->accelerator) {
        const guint key = gdk_keyval_from_name(node->accelerator->key.c_str());
        // A key name GDK does not know yields GDK_KEY_VoidSymbol; the item then works without a
        // shortcut. A valid shortcut emits "activate" too, so it takes the same path as a click.
        if (key != GDK_KEY_VoidSymbol && key != 0)
            gtk_widget_add_accelerator(item, "activate", view.accel_group.get(), key,
                                       modifiers_of(*node->accelerator), GTK_ACCEL_VISIBLE);
    }
    // The signal connection owns this allocation and deletes it through the destroy notify when
    // the item goes away.
    auto* activation = new Activation{node, weak_from_this(), view.window};
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) noexcept {
            const auto* a = static_cast<const Activation*>(data);
            NodePtr target = a->node.lock();
            std::shared_ptr<MenuHost> host = a->host.lock();
            if (!target || !host)
                return;
            // GTK has already flipped the mark when this handler runs. The node must follow, or
            // the next rebuild would bring back the old state from node->checked.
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

// Builds the item's content by hand, since a plain GtkMenuItem has no room for an image. A node
// without a usable icon gets the text alone.
GtkWidget* MenuHost::icon_item(const MenuNode& node, const std::string& label) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (node.icon)
        if (GRef<GdkPixbuf> pixbuf = pixbuf_of(*node.icon, kIconSize))
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE,
                               0);
    // The mnemonic underline, left alignment and shortcut display have to be set explicitly for a
    // label made by hand. The accel widget is the item, because that is where the accelerator is
    // registered.
    GtkWidget* text = gtk_accel_label_new(label.c_str());
    gtk_label_set_use_underline(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0F);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
    gtk_box_pack_end(GTK_BOX(box), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

// Each flag adds its GDK mask: Ctrl with Shift gives 4 | 1 = 5. No flags give 0, a shortcut on the
// bare key.
GdkModifierType MenuHost::modifiers_of(const Accelerator& accelerator) {
    guint mods = 0;
    if (accelerator.modifiers & menu::kAcceleratorCtrl)
        mods |= GDK_CONTROL_MASK;
    if (accelerator.modifiers & menu::kAcceleratorShift)
        mods |= GDK_SHIFT_MASK;
    if (accelerator.modifiers & menu::kAcceleratorAlt)
        mods |= GDK_MOD1_MASK;
    if (accelerator.modifiers & menu::kAcceleratorSuper)
        mods |= GDK_SUPER_MASK;
    return GdkModifierType(mods);
}

MenuNode::~MenuNode() {
    // The lock fails once the host's last owner is gone, so nodes released by the host's own
    // destruction do not reach back into its handler map.
    if (std::shared_ptr<MenuHost> host = host_.lock())
        host->drop_handler(*this);
}

void MenuHost::run_predefined(const MenuNode& node, window::WindowId window_id) {
    window::WindowRecord* record = shell_.windows().find(window_id);
    // Quit and About come before the record check because they work even when the window is gone;
    // everything after it needs the window.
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
    // The web view that has the focus in the window, else the window's own.
    auto edit = [record, window](const char* command) {
        GtkWidget* view = gtk_window_get_focus(window);
        // Focus may be nowhere or on a widget that is no web view; the command then goes to the
        // window's main one.
        if (!view || !WEBKIT_IS_WEB_VIEW(view))
            view = record->webview.get();
        if (view && WEBKIT_IS_WEB_VIEW(view))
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
            // The state comes from the record, as GTK 3 has no fullscreen counterpart to
            // gtk_window_is_maximized.
            if (record->fullscreen)
                gtk_window_unfullscreen(window);
            else
                gtk_window_fullscreen(window);
            break;
        case PredefinedItem::Hide:
            gtk_widget_hide(GTK_WIDGET(window));
            break;
        case PredefinedItem::CloseWindow:
            // Posts a close request as an event instead of destroying the window here.
            shell_.windows().post_event(window_id, window::CloseRequested{});
            break;
        // Nothing on this platform answers to these.
        case PredefinedItem::HideOthers:
        case PredefinedItem::ShowAll:
        case PredefinedItem::Services:
        case PredefinedItem::BringAllToFront:
        // Separators never get an activation, and Quit and About have returned above; they are
        // listed so that the switch needs no default.
        case PredefinedItem::Separator:
        case PredefinedItem::Quit:
        case PredefinedItem::About:
            break;
    }
}

}  // namespace brelq::commands
