/*
 * Turns trees of menu nodes into GTK menu bars and popups and keeps a list of those on screen.
 * Bars and popups alike are filled by build_view, where fill and item_widget call each other down
 * the tree. Non-container items other than separators carry weak pointers to their node and to the
 * host, and activating one leads back to the host through them. The list only watches its widgets,
 * so each operation that reads or extends it first sweeps out entries whose widget is gone. A bar
 * is removed before its replacement is added, so a window shows one bar at a time.
 */
#include "host/menu/menu_views.h"

#include <gtk/gtk.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/main_loop.h"
#include "base/main_thread.h"
#include "base/pixel_rounding.h"
#include "base/signal_data.h"
#include "host/menu/pixbuf.h"

namespace brelq::menu {
namespace {

constexpr int kIconSize = 16;

// What one activation needs; owned by the widget's signal connection.
struct Activation {
    // Weak, so that a menu still on screen does not keep a removed node or a closed host alive.
    std::weak_ptr<MenuNode> node;
    std::weak_ptr<MenuHost> host;
    WindowId window = 0;
};

// Icon and submenu items are put together by hand from a box with an image and a label. When there
// is no icon, or its pixels give no pixbuf, the label stands alone.
GtkWidget* icon_item(const MenuNode& node, const std::string& label) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (node.icon)
        if (GRef<GdkPixbuf> pixbuf = pixbuf_of(*node.icon, kIconSize))
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE,
                               0);
    GtkWidget* text = gtk_accel_label_new(label.c_str());
    // A label made by hand shows underscores literally unless told that they mark mnemonics.
    gtk_label_set_use_underline(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0F);
    // The label finds the shortcut text to draw through this link to the item that holds the
    // accelerator.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
    gtk_box_pack_end(GTK_BOX(box), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

// Each modifier bit is translated by itself, so Ctrl and Shift together give GDK_CONTROL_MASK |
// GDK_SHIFT_MASK, and no modifiers give 0.
GdkModifierType modifiers_of(const Accelerator& accelerator) {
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

// The widget of one item, before its submenu, accelerator and activation.
GtkWidget* bare_item(const MenuNode& node) {
    const std::string label = gtk_mnemonic_text(node.text);
    switch (node.kind()) {
        case MenuKind::Predefined:
            // A separator is the one predefined item without text; the others look like plain
            // items.
            if (node.predefined == PredefinedItem::Separator)
                return gtk_separator_menu_item_new();
            return gtk_menu_item_new_with_mnemonic(label.c_str());
        case MenuKind::Check: {
            GtkWidget* item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
            // Setting the state emits "activate" when it changes, so this must come before
            // item_widget connects the handler. Otherwise every rebuild would activate checked
            // items in the host.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
            return item;
        }
        case MenuKind::Icon:
        case MenuKind::Submenu:
            return icon_item(node, label);
        case MenuKind::MenuItem:
        case MenuKind::Menu:
            break;
    }
    return gtk_menu_item_new_with_mnemonic(label.c_str());
}

// A press at `rect` of `gdk_window`, by the pointer when there is one: GTK
// places and grabs for a popup from the event that triggered it, and a
// command is no input event.
Owned<GdkEvent, gdk_event_free> stand_in_press(GdkWindow* gdk_window, const GdkRectangle& rect,
                                               GdkDevice* pointer) {
    Owned<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_BUTTON_PRESS));
    GdkEvent* trigger = event.get();
    // The event holds a reference to its window, which it drops when freed.
    trigger->button.window = retain_ref(gdk_window).release();
    trigger->button.send_event = TRUE;
    // Outside the handling of an event this is GDK_CURRENT_TIME.
    trigger->button.time = gtk_get_current_event_time();
    trigger->button.x = rect.x;
    trigger->button.y = rect.y;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    if (pointer)
        gdk_event_set_device(trigger, pointer);
    return event;
}

// Activating `item` activates `node` in `host`; a check item first takes the
// state the user gave it.
void connect_activation(GtkWidget* item, const NodePtr& node, std::weak_ptr<MenuHost> host,
                        WindowId window) {
    connect_with_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) noexcept {
            const auto* a = static_cast<const Activation*>(data);
            // Both strong pointers are held until the handler returns, so the node and the host
            // outlive whatever the activation does to the tree.
            NodePtr target = a->node.lock();
            std::shared_ptr<MenuHost> host = a->host.lock();
            if (!target || !host)
                return;
            // GTK's own handler runs first and has already flipped the widget, so this reads the
            // new state. It is stored before the host is called, so the host sees the node as the
            // user left it.
            if (target->kind() == MenuKind::Check)
                target->checked =
                    gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
            host->activate(*target, a->window);
        }),
        Activation{node, std::move(host), window});
}

}  // namespace

// The containers and accelerator groups stay; only the items inside them are replaced.
void MenuViews::refresh() {
    forget_dead_views();
    for (MenuView& view : views_)
        build_view(view);
}

Status<> MenuViews::popup(const NodePtr& menu, const std::string& window_label,
                          const std::optional<PopupAt>& at) {
    const std::optional<WindowId> window = windows_->find(window_label);
    if (!window)
        return unexpected(std::string(kWindowNotFound));
    show_popup(menu, *window, at);
    return ok();
}

// Returns the window's own former menu. If the window showed the application menu's bar, or none,
// the result is null.
Expected<NodePtr> MenuViews::set_window_menu(const NodePtr& menu, const std::string& window_label) {
    const std::optional<WindowId> window = windows_->find(window_label);
    if (!window)
        return unexpected(std::string(kWindowNotFound));
    forget_dead_views();
    NodePtr previous;
    for (auto it = views_.begin(); it != views_.end();) {
        // Popups over this window are left alone, as they do not compete for the place of its bar.
        if (it->kind != ViewKind::popup && it->window == *window) {
            // The root is copied out first, because erasing the view drops its reference to it.
            if (it->kind == ViewKind::window_menu)
                previous = it->root;
            drop_view(*it);
            // erase already yields the next element, so the iterator is advanced only in the other
            // branch.
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    add_bar(menu, *window, ViewKind::window_menu);
    return previous;
}

NodePtr MenuViews::exchange_app_menu(NodePtr menu) {
    forget_dead_views();
    for (auto it = views_.begin(); it != views_.end();) {
        if (it->kind == ViewKind::app_menu) {
            drop_view(*it);
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    // The new menu must be in place before the loop below, since window_built reads it from
    // app_menu_. With a null menu the loop adds nothing, and the old bars are simply gone.
    NodePtr previous = std::exchange(app_menu_, std::move(menu));
    for (WindowId window : windows_->windows())
        window_built(window);
    return previous;
}

void MenuViews::window_built(WindowId window) {
    BRELQ_ASSERT_MAIN_THREAD();
    if (!app_menu_)
        return;
    // Without this sweep, a bar that GTK has already destroyed would still count and the window
    // would get no new one.
    forget_dead_views();
    // A window with its own menu keeps it, and an open popup does not count as a bar.
    const bool has_bar = std::ranges::any_of(views_, [window](const MenuView& v) {
        return v.kind != ViewKind::popup && v.window == window;
    });
    if (!has_bar)
        add_bar(app_menu_, window, ViewKind::app_menu);
}

void MenuViews::forget_dead_views() {
    std::erase_if(views_, [](const MenuView& v) { return !v.container.get(); });
}

// Takes the view off the screen but leaves its list entry, which the caller erases.
void MenuViews::drop_view(MenuView& view) {
    // Only bars put their accelerator group on the window, so only they have one to take off.
    if (view.kind != ViewKind::popup)
        if (GtkWindow* window = windows_->gtk_window(view.window))
            gtk_window_remove_accel_group(window, view.accel_group.get());
    if (GtkWidget* widget = view.container.get())
        gtk_widget_destroy(widget);
}

void MenuViews::add_bar(const NodePtr& root, WindowId window, ViewKind kind) {
    GtkWidget* bar = gtk_menu_bar_new();
    windows_->attach_menu_bar(window, bar);
    // The views are in a std::list, so this reference stays valid when others are added or erased.
    MenuView& view = views_.emplace_back();
    view.root = root;
    view.window = window;
    view.kind = kind;
    view.container.set(bar);
    view.accel_group = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
    // With the group on the window, the shortcuts work while the menu is closed.
    gtk_window_add_accel_group(windows_->gtk_window(window), view.accel_group.get());
    // The container and the group must be set by now: build_view fills the one and registers
    // shortcuts in the other. The root must not be null.
    build_view(view);
    gtk_widget_show_all(bar);
}

void MenuViews::show_popup(const NodePtr& menu, WindowId window, const std::optional<PopupAt>& at) {
    forget_dead_views();
    GtkWidget* widget = GTK_WIDGET(windows_->gtk_window(window));
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // A window that is not realized has no GdkWindow to place the menu against.
    if (!gdk_window)
        return;
    // The window's top left corner, used when neither a position nor a pointer is known.
    GdkRectangle rect{0, 0, 1, 1};
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // GDK wants logical pixels, so both kinds of input go through device pixels and are divided by
    // the scale. At scale 2, a device x of 200 and a logical x of 100 both end at 100.
    if (at) {
        const int scale = gtk_widget_get_scale_factor(widget);
        check_scale(scale);
        const std::int32_t x =
            at->device_pixels ? std::int32_t(at->x) : round_to_i32(at->x * scale);
        const std::int32_t y =
            at->device_pixels ? std::int32_t(at->y) : round_to_i32(at->y * scale);
        rect.x = round_to_i32(x / scale);
        rect.y = round_to_i32(y / scale);
    } else if (pointer) {
        gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
    }
    const auto trigger = stand_in_press(gdk_window, rect, pointer);
    GtkWidget* menu_widget = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(menu_widget), widget, nullptr);
    MenuView& view = views_.emplace_back();
    view.root = menu;
    view.window = window;
    view.container.set(menu_widget);
    view.accel_group = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
    view.kind = ViewKind::popup;
    // The group goes on the menu and not on the window, so a popup adds no shortcuts to the
    // window.
    gtk_menu_set_accel_group(GTK_MENU(menu_widget), view.accel_group.get());
    build_view(view);
    gtk_widget_show_all(menu_widget);
    // An item's activation comes after the menu is hidden, in the same
    // turn; the menu goes on the next one.
    g_signal_connect(
        menu_widget, "deactivate", G_CALLBACK(+[](GtkWidget* w, gpointer) noexcept {
            // The reference keeps the widget alive until the task runs. After that the view's weak
            // pointer is empty, and the next sweep removes the entry.
            queue_on_main_thread([menu = retain_ref(w)] { gtk_widget_destroy(menu.get()); });
        }),
        nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(menu_widget), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger.get());
}

void MenuViews::build_view(MenuView& view) {
    GtkWidget* container = view.container.get();
    if (!container)
        return;
    // GTK returns a fresh list, so destroying the children does not disturb the walk. Only the
    // list is freed here, not the widgets.
    const GUnique<GList> old(gtk_container_get_children(GTK_CONTAINER(container)));
    for (GList* l = old.get(); l; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    // The old items took their accelerators out of the group when they were destroyed, so a
    // rebuild does not register a shortcut twice.
    fill(GTK_MENU_SHELL(container), *view.root, view);
    gtk_widget_show_all(container);
}

// Children are appended in tree order. The recursion through item_widget ends only because a node
// is never its own descendant.
void MenuViews::fill(GtkMenuShell* shell, const MenuNode& menu, const MenuView& view) {
    for (const NodePtr& child : menu.children)
        gtk_menu_shell_append(shell, item_widget(child, view));
}

GtkWidget* MenuViews::item_widget(const NodePtr& node, const MenuView& view) {
    GtkWidget* item = bare_item(*node);
    if (node->kind() == MenuKind::Predefined && node->predefined == PredefinedItem::Separator)
        return item;
    gtk_widget_set_sensitive(item, node->enabled);
    // Containers return before the accelerator and activation steps, so choosing one only opens
    // its submenu.
    if (is_container(node->kind())) {
        GtkWidget* submenu = gtk_menu_new();
        // Nested menus share the view's one group, so a shortcut at any depth reaches its item.
        gtk_menu_set_accel_group(GTK_MENU(submenu), view.accel_group.get());
        fill(GTK_MENU_SHELL(submenu), *node, view);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        return item;
    }
    if (node->accelerator) {
        const guint key = gdk_keyval_from_name(node->accelerator->key.c_str());
        // An unknown key name gives GDK_KEY_VoidSymbol. The item then has no shortcut but can
        // still be chosen.
        if (key != GDK_KEY_VoidSymbol && key != 0)
            gtk_widget_add_accelerator(item, "activate", view.accel_group.get(), key,
                                       modifiers_of(*node->accelerator), GTK_ACCEL_VISIBLE);
    }
    // The window is stored with the item, so the same node shown in two windows reports the one it
    // was chosen in.
    connect_activation(item, node, host_, view.window);
    return item;
}

}  // namespace brelq::menu
