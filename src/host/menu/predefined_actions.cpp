// What the predefined items do to the window that holds their menu: edit
// the page, change the window, show the About dialog, close or quit.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "base/rgba_pixbuf.h"
#include "host/menu/menu_views.h"
#include "host/menu/pixbuf.h"

namespace brelq::menu {

// Menu items ask for a fixed small size, while the About logo passes none and keeps its own.
GRef<GdkPixbuf> pixbuf_of(const IconPixels& pixels, std::optional<int> size) {
    GRef<GdkPixbuf> full = pixbuf_from_rgba(pixels.width, pixels.height, pixels.rgba);
    if (!size || !full)
        return full;
    // Proportions are not kept: a 32 x 16 image at size 16 is squeezed to 16 x 16. The scaled
    // pixbuf is a new reference, so it is adopted without adding another.
    return GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(full.get(), *size, *size, GDK_INTERP_BILINEAR));
}

namespace {

// A field that is not set is skipped, which leaves GTK's default for it in place.
void set_about_texts(GtkAboutDialog* about, const AboutRecord& m) {
    if (m.name)
        gtk_about_dialog_set_program_name(about, m.name->c_str());
    if (m.version)
        gtk_about_dialog_set_version(about, m.version->c_str());
    if (m.authors) {
        // GTK expects a null-terminated array, so two authors make three entries. The pointers
        // borrow from the record, which is enough because GTK copies the strings.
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

// The dialog is shown without a nested loop, so this returns at once and the dialog lives on by
// itself.
void show_about(const MenuNode& node, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    if (node.about)
        set_about_texts(about, *node.about);
    if (node.about_logo)
        if (GRef<GdkPixbuf> logo = pixbuf_of(*node.about_logo, std::nullopt))
            gtk_about_dialog_set_logo(about, logo.get());
    // The parent is null when the window is already gone; the dialog then opens on its own.
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Any response, closing included, destroys the dialog. Nothing else here does.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// The WebKit editing command of an editing item; null for the others.
const char* editing_command(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::Copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedItem::Cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedItem::Paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedItem::SelectAll:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        case PredefinedItem::Undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case PredefinedItem::Redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        // Null sends run_predefined on to the window actions.
        default:
            return nullptr;
    }
}

}  // namespace

void MenuViews::run_predefined(const MenuNode& node, WindowId window_id) {
    GtkWindow* window = windows_->gtk_window(window_id);
    // Quit and About come before the check for a window because they work without one.
    if (node.predefined == PredefinedItem::Quit) {
        windows_->request_exit(0);
        return;
    }
    if (node.predefined == PredefinedItem::About) {
        show_about(node, window);
        return;
    }
    if (!window)
        return;
    if (const char* command = editing_command(node.predefined)) {
        // The web view that has the focus in the window, else the window's own.
        GtkWidget* view = gtk_window_get_focus(window);
        // The focus may be nowhere, or on a widget that is not a web view.
        if (!view || !WEBKIT_IS_WEB_VIEW(view))
            view = windows_->webview(window_id);
        // Checked again, since the window may have no web view of its own. The command is then
        // dropped.
        if (view && WEBKIT_IS_WEB_VIEW(view))
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
        return;
    }
    switch (node.predefined) {
        case PredefinedItem::Minimize:
            gtk_window_iconify(window);
            break;
        case PredefinedItem::Maximize:
            // The item is a toggle: a maximized window goes back to its former size.
            if (gtk_window_is_maximized(window))
                gtk_window_unmaximize(window);
            else
                gtk_window_maximize(window);
            break;
        case PredefinedItem::Fullscreen:
            // GTK 3 has no getter for this state, so it comes from the window layer.
            if (windows_->is_fullscreen(window_id))
                gtk_window_unfullscreen(window);
            else
                gtk_window_fullscreen(window);
            break;
        case PredefinedItem::Hide:
            // The window is only hidden, not destroyed, so its menu bar and view remain.
            gtk_widget_hide(GTK_WIDGET(window));
            break;
        case PredefinedItem::CloseWindow:
            // This is a request to the window layer; nothing is destroyed here.
            windows_->request_close(window_id);
            break;
        // Nothing on this platform answers to these (the editing items and
        // Quit and About are done above).
        default:
            break;
    }
}

}  // namespace brelq::menu
