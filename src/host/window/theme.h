// The desktop's light/dark preference applied to GTK: read from the portal at
// each window creation, followed for the whole run, overridable by the
// application, and answered to theme queries. Main thread only, except
// query_theme().
#pragma once

#include <glib.h>

#include <atomic>
#include <memory>
#include <optional>

#include "base/expected.h"
#include "host/window/theme_query.h"
#include "host/window/theme_watch.h"
#include "host/window/window_event.h"

namespace brelq::window {

// Sets GtkSettings "gtk-application-prefer-dark-theme" on the default
// settings: TRUE for dark, FALSE for light. Nothing without a display.
void apply_theme(Theme theme);

class DesktopTheme {
  public:
    // Changes seen on the bus are reported to `events` as a ThemeChanged for
    // kNoWindow, which names no window.
    explicit DesktopTheme(WindowEventSink& events) : events_(events) {}

    // Starts the change listener; called once, when the event loop is
    // created. Blocks for the subscription (at most 5 s). When the bus cannot
    // be reached the reason is returned and the shell only sees the
    // preference at window creation.
    Status<> watch(GMainContext* context);

    // At window creation: a portal read (at most 5 s) whose theme is applied;
    // a failed read applies nothing.
    void apply_desktop_preference();

    // Stores the application's override and applies it (dark turns the GTK
    // setting on; light and none turn it off). Portal changes still apply
    // over it, and leave it as it is.
    void set_application_theme(std::optional<Theme> theme);
    std::optional<Theme> application_theme() const;

    // A page's theme for its window: applied (dark turns the GTK setting
    // on; light and none turn it off) and answered by query_theme() until the
    // desktop's preference applies again, at its next change or the next
    // window creation. None answers the desktop's preference at once.
    void set_window_theme(std::optional<Theme> theme);

    // The override when one is set; otherwise the page's theme while it is
    // in force (set_window_theme); otherwise a portal read, light when it
    // fails. The read waits for the portal briefly (DesktopPreferenceQuery),
    // then answers the preference seen last. Any thread: the shell's
    // commands ask off the main thread, which never waits for a query.
    Theme query_theme() const;

  private:
    void changed(Theme theme);

    // The override as -1 (none) or the Theme's value: query_theme() reads it
    // on other threads.
    static constexpr int kNoOverride = -1;

    WindowEventSink& events_;
    std::atomic<int> override_{kNoOverride};
    std::atomic<int> window_theme_{kNoOverride};
    DesktopPreferenceQuery desktop_;
    std::unique_ptr<ThemeWatch> watch_;
};

}  // namespace brelq::window
