/*
 * Decides between light and dark and passes the choice to GTK's settings. The theme comes from the
 * application, from a window or from the desktop, and query_theme() asks them in that order. A
 * theme read from the desktop or announced by it clears the window's choice but leaves the
 * application's in place.
 */
#include "host/window/theme.h"

#include <gtk/gtk.h>

#include "base/main_thread.h"
#include "host/window/portal.h"

namespace brelq::window {

void apply_theme(Theme theme) {
    BRELQ_ASSERT_MAIN_THREAD();
    // Null when there is no default display to hold settings.
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_BOOLEAN);
    g_value_set_boolean(&value, theme == Theme::Dark);
    g_object_set_property(G_OBJECT(settings), "gtk-application-prefer-dark-theme", &value);
    g_value_unset(&value);
}

Status<> DesktopTheme::watch(GMainContext* context) {
    BRELQ_ASSERT_MAIN_THREAD();
    // A second call keeps the running watch. A failed start leaves watch_ empty, so a later call
    // tries again.
    if (watch_)
        return ok();
    // The callback keeps a plain pointer to this object, which must stay alive and in place while
    // the watch can call it.
    Expected<std::unique_ptr<ThemeWatch>> started =
        ThemeWatch::start(context, [this](Theme theme) { changed(theme); });
    if (!started)
        return unexpected(started.error());
    watch_ = std::move(*started);
    return ok();
}

void DesktopTheme::changed(Theme theme) {
    window_theme_.store(kNoOverride);
    desktop_.remember(theme);
    apply_theme(theme);
    events_.post_window_event(kNoWindow, ThemeChanged{theme});
}

void DesktopTheme::apply_desktop_preference() {
    // A failed read changes nothing: the theme shown and the remembered one stay.
    if (Expected<Theme> theme = portal::read_theme()) {
        window_theme_.store(kNoOverride);
        desktop_.remember(*theme);
        apply_theme(*theme);
    }
}

void DesktopTheme::set_application_theme(std::optional<Theme> theme) {
    // The theme is stored as an int, so kNoOverride must differ from every Theme value. None
    // clears the override and gives GTK Light.
    override_.store(theme ? static_cast<int>(*theme) : kNoOverride);
    apply_theme(theme.value_or(Theme::Light));
}

std::optional<Theme> DesktopTheme::application_theme() const {
    const int value = override_.load();
    if (value == kNoOverride)
        return std::nullopt;
    return static_cast<Theme>(value);
}

void DesktopTheme::set_window_theme(std::optional<Theme> theme) {
    BRELQ_ASSERT_MAIN_THREAD();
    window_theme_.store(theme ? static_cast<int>(*theme) : kNoOverride);
    apply_theme(theme.value_or(Theme::Light));
}

Theme DesktopTheme::query_theme() const {
    if (const std::optional<Theme> theme = application_theme())
        return *theme;
    if (const int shown = window_theme_.load(); shown != kNoOverride)
        return static_cast<Theme>(shown);
    return desktop_.query();
}

}  // namespace brelq::window
