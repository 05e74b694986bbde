// The portal change listener: one background thread that owns a private
// session-bus connection, reads SettingChanged signals and queues the themes
// they announce for the main thread, where a GSource hands them on in order.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/expected.h"
#include "base/gobject_ptr.h"
#include "host/window/window_event.h"

namespace brelq::window {

class ThemeWatch {
  public:
    // Runs on the thread that owns `context` (the GTK main thread).
    using OnTheme = std::function<void(Theme)>;

    // Opens the connection, adds the SettingChanged match rule (waiting at
    // most 5 s for the bus's answer) and starts the thread. Fails with the
    // reason when the bus cannot be reached or refuses the rule; nothing is
    // left running then.
    static Expected<std::unique_ptr<ThemeWatch>> start(GMainContext* context, OnTheme on_theme);

    // The shell listens for the whole run and never gets here; tests do.
    // Stops the deliveries at once, wakes the thread and joins it.
    ~ThemeWatch();
    ThemeWatch(const ThemeWatch&) = delete;
    ThemeWatch& operator=(const ThemeWatch&) = delete;

    struct Shared;  // what the thread and the main thread both touch

  private:
    ThemeWatch() = default;
    void deliver();
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) noexcept;

    OnTheme on_theme_;
    std::shared_ptr<Shared> shared_;
    GUnique<GSource> source_;
    std::string unique_name_;  // the thread's connection, for the wake-up at the end
    std::thread thread_;
};

}  // namespace brelq::window
