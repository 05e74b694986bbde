// The window registry, the requests served on a window and the window
// events handled on the main thread: the page events they become and the
// close flow. Window creation and the GTK signal handlers have their own
// sources.
#include "host/window/window_host.h"

#include "base/main_thread.h"
#include "host/window/window_host_internal.h"

namespace brelq::window {

using host_detail::kBackgroundColorKey;
using host_detail::scaled_size;

namespace {

// Positions are written as floating-point numbers (120.0, not 120).
nlohmann::json drag_position(const DragDrop& e) {
    return {{"x", e.x}, {"y", e.y}};
}

void emit_drag_drop(PageEventSink& pages, const std::string& label, const DragDrop& e) {
    switch (e.kind) {
        case DragDrop::Kind::Enter:
            pages.emit_to_window(label, kDragEnter,
                                 {{"paths", e.paths}, {"position", drag_position(e)}});
            break;
        case DragDrop::Kind::Over:
            pages.emit_to_window(label, kDragOver, {{"position", drag_position(e)}});
            break;
        case DragDrop::Kind::Drop:
            pages.emit_to_window(label, kDragDrop,
                                 {{"paths", e.paths}, {"position", drag_position(e)}});
            break;
        case DragDrop::Kind::Leave:
            pages.emit_to_window(label, kDragLeave, nullptr);
            break;
    }
}

}  // namespace

WindowHost::WindowHost(GtkApplication* application, WindowRequestQueue& requests,
                       WindowHostHooks hooks)
    : application_(application), requests_(requests), hooks_(std::move(hooks)) {}

WindowHost::~WindowHost() = default;

void WindowHost::post_event(WindowId id, WindowEvent event) {
    hooks_.events->post_window_event(id, std::move(event));
}

WindowRecord* WindowHost::find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<WindowId> WindowHost::window_ids() const {
    std::vector<WindowId> ids;
    for (const auto& [id, record] : windows_)
        ids.push_back(id);
    return ids;
}

WindowRecord* WindowHost::find_by_label(const std::string& label) {
    for (auto& [id, record] : windows_)
        if (record->label == label)
            return record.get();
    return nullptr;
}

void WindowHost::dispatch_request(WindowId id, WindowRequestQueue::Request& request) {
    if (find(id))
        request();
}

void WindowHost::set_background_color(WindowRecord& r, const std::optional<Rgba>& color) {
    GtkWidget* widget = GTK_WIDGET(r.window.get());
    auto* stored = static_cast<uint8_t*>(g_malloc(5));
    stored[0] = color.has_value();
    stored[1] = color ? color->r : 0;
    stored[2] = color ? color->g : 0;
    stored[3] = color ? color->b : 0;
    stored[4] = color ? color->a : 0;
    g_object_set_data_full(G_OBJECT(widget), kBackgroundColorKey, stored, g_free);

    if (!r.css_provider)
        r.css_provider = adopt_ref(gtk_css_provider_new());
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(r.css_provider.get()));
    if (!color)
        return;
    // gtk_init has set LC_NUMERIC from the desktop, where the decimal mark
    // may be a comma; CSS needs a point whatever the locale.
    char alpha[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(alpha, sizeof alpha, "%g", color->a / 255.0);
    std::string css = "window { background-color: rgba(" + std::to_string(color->r) + "," +
                      std::to_string(color->g) + "," + std::to_string(color->b) + "," + alpha +
                      "); }";
    gtk_css_provider_load_from_data(r.css_provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(r.css_provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void WindowHost::destroy_window(WindowRecord& r) {
    gtk_widget_destroy(GTK_WIDGET(r.window.get()));
}

void WindowHost::close_requested(WindowRecord& r) {
    // The hold-close slot: a page listening for the event holds the close;
    // so could an application handler, and this build installs none.
    bool held = hooks_.pages->has_window_listener(r.label, kCloseRequested);
    hooks_.pages->emit_to_window(r.label, kCloseRequested, nullptr);
    if (!held)
        destroy_window(r);
}

void WindowHost::handle_event(WindowId id, const WindowEvent& event) {
    BRELQ_ASSERT_MAIN_THREAD();
    WindowRecord* r = find(id);
    if (!r)
        return;  // e.g. ThemeChanged for kNoWindow, or a window already gone
    PageEventSink& pages = *hooks_.pages;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Resized>) {
                // Always the latest configure event's size, at the stored scale.
                const PhysicalSize size = scaled_size(r->width, r->height, r->scale_factor);
                pages.emit_to_window(r->label, kResize,
                                     {{"width", size.width}, {"height", size.height}});
            } else if constexpr (std::is_same_v<E, Moved>) {
                pages.emit_to_window(r->label, kMove, {{"x", e.position.x}, {"y", e.position.y}});
            } else if constexpr (std::is_same_v<E, CloseRequested>) {
                close_requested(*r);
            } else if constexpr (std::is_same_v<E, Destroyed>) {
                const std::string label = r->label;
                windows_.erase(id);
                pages.emit_to_window(label, kDestroyed, nullptr);
                if (windows_.empty() && hooks_.on_last_window_destroyed)
                    hooks_.on_last_window_destroyed();
                if (hooks_.window_destroyed)
                    hooks_.window_destroyed(label);
            } else if constexpr (std::is_same_v<E, Focused>) {
                pages.emit_to_window(r->label, e.gained ? kFocus : kBlur, nullptr);
            } else if constexpr (std::is_same_v<E, ThemeChanged>) {
                pages.emit_to_window(r->label, kThemeChanged,
                                     e.theme == Theme::Dark ? "dark" : "light");
            } else if constexpr (std::is_same_v<E, DragDrop>) {
                emit_drag_drop(pages, r->label, e);
            }
        },
        event);
}

}  // namespace brelq::window
