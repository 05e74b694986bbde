// The "window" command set. Windows belong to the GTK main thread, so every
// command runs on the task runtime and reaches them through the shell: a
// getter waits for the main thread's answer, a setter finds its window there,
// posts its change and answers null without waiting for the change (see
// command_targets.h). This file holds the getters and the set itself; the
// setters are in window_setters.cpp.
#include <optional>
#include <string>
#include <utility>

#include "base/json_text.h"
#include "commands/command_sets.h"
#include "commands/window_arguments.h"
#include "commands/window_command_parts.h"
#include "commands/window_values.h"
#include "host/shell/host_lane.h"
#include "host/window/window_event.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using window::WindowControl;

constexpr std::string_view kNoMonitor = window::kNoMonitor;
constexpr std::string_view kNoCursorPosition = window::kNoCursorPosition;

// How the answers of these commands look.
constexpr const char* kPositionAnswer = "{\"x\": i32, \"y\": i32} in device pixels";
constexpr const char* kSizeAnswer = "{\"width\": u32, \"height\": u32} in device pixels";
constexpr const char* kMonitorAnswer =
    "{\"name\", \"size\", \"position\", \"workArea\": {\"position\", \"size\"}, \"scaleFactor\"}, "
    "or null for none";

std::string json_text(bool value) {
    return value ? "true" : "false";
}

// A monitor answer, or the failure to find the display.
Expected<std::string> monitor_answer(const Expected<std::optional<Monitor>>& monitor) {
    if (!monitor)
        return unexpected(monitor.error());
    return monitor_json(*monitor);
}

struct FlagGetter {
    const char* name;
    bool (WindowControl::*read)() const;
};

const FlagGetter kFlagGetters[] = {
    {"is_fullscreen", &WindowControl::is_fullscreen},
    {"is_minimized", &WindowControl::is_minimized},
    {"is_maximized", &WindowControl::is_maximized},
    {"is_focused", &WindowControl::is_focused},
    {"is_decorated", &WindowControl::is_decorated},
    {"is_resizable", &WindowControl::is_resizable},
    {"is_maximizable", &WindowControl::is_maximizable},
    {"is_minimizable", &WindowControl::is_minimizable},
    {"is_closable", &WindowControl::is_closable},
    {"is_visible", &WindowControl::is_visible},
    {"is_enabled", &WindowControl::is_enabled},
    {"is_always_on_top", &WindowControl::is_always_on_top},
};

// scale_factor, positions, sizes and the title.
void add_geometry_getters(WindowCommands& windows) {
    windows.getter("scale_factor", Args<Label>{"label"}, "the window's scale factor (number)",
                   [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                       return brelq::json_text(nlohmann::json(double(w.scale_factor())));
                   });
    windows.getter("inner_position", Args<Label>{"label"}, kPositionAnswer,
                   [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                       return physical_position_json(w.inner_position());
                   });
    windows.getter("outer_position", Args<Label>{"label"}, kPositionAnswer,
                   [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                       return physical_position_json(w.outer_position());
                   });
    windows.getter("inner_size", Args<Label>{"label"}, kSizeAnswer,
                   [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                       return physical_size_json(w.inner_size());
                   });
    windows.getter("outer_size", Args<Label>{"label"}, kSizeAnswer,
                   [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                       return physical_size_json(w.outer_size());
                   });
    windows.getter("title", Args<Label>{"label"}, "the title (string)",
                   [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                       return brelq::json_text(nlohmann::json(w.title()));
                   });
}

// The monitors and the pointer, which need the window's display.
void add_display_getters(WindowCommands& windows) {
    windows
        .getter(
            "current_monitor", Args<Label>{"label"}, kMonitorAnswer,
            [](shell::Desktop&, WindowControl& w) { return monitor_answer(w.current_monitor()); })
        .fails_with({kNoMonitor});
    windows
        .getter(
            "primary_monitor", Args<Label>{"label"}, kMonitorAnswer,
            [](shell::Desktop&, WindowControl& w) { return monitor_answer(w.primary_monitor()); })
        .fails_with({kNoMonitor});
    windows
        .getter("available_monitors", Args<Label>{"label"},
                "an array of monitors, each as current_monitor answers one",
                [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                    auto monitors = w.available_monitors();
                    if (!monitors)
                        return unexpected(std::move(monitors).error());
                    return monitors_json(*monitors);
                })
        .fails_with({kNoMonitor});
    windows
        .getter("cursor_position", Args<Label>{"label"},
                "{\"x\": f64, \"y\": f64} in device pixels",
                [](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                    auto pointer = w.cursor_position();
                    if (!pointer)
                        return unexpected(std::move(pointer).error());
                    return cursor_position_json(pointer->x, pointer->y);
                })
        .fails_with({kNoCursorPosition});
    windows
        .getter("monitor_from_point", Args<Label, double, double>{"label", "x", "y"},
                kMonitorAnswer,
                [](shell::Desktop&, WindowControl& w, double x, double y) {
                    return monitor_answer(w.monitor_at(x, y));
                })
        .fails_with({kNoMonitor});
}

}  // namespace

void add_window_getters(WindowCommands& windows, bridge::CommandSet& set, shell::HostLane host) {
    // The window is found on the main thread; the theme is asked for here,
    // off it, as the desktop's preference comes from the portal, which may
    // take its time or never answer.
    windows
        .declare(
            "theme", Args<Label>{"label"},
            [](const shell::HostLane& host, const CommandCall& call, Label label) -> CommandResult {
                CommandResult found = WindowCommands::read_target(
                    host, call, label,
                    [](shell::Desktop&, WindowControl&) { return Expected<std::string>("null"); });
                if (!found)
                    return found;
                return bridge::json_result(host.query_theme() == window::Theme::Dark ? "dark"
                                                                                     : "light");
            })
        .answers("\"light\" or \"dark\"")
        .fails_with({kWindowNotFound});
    for (const FlagGetter& flag : kFlagGetters)
        windows.getter(
            flag.name, Args<Label>{"label"}, "boolean",
            [read = flag.read](shell::Desktop&, WindowControl& w) -> Expected<std::string> {
                return json_text((w.*read)());
            });
    add_geometry_getters(windows);
    add_display_getters(windows);

    set.add("get_all_windows", bridge::Runs::on_task_runtime,
            [host](const CommandCall&) -> CommandResult {
                auto labels = host.ask<std::string>([](shell::Desktop& d) -> Expected<std::string> {
                    return brelq::json_text(nlohmann::json(d.window_labels()));
                });
                if (!labels)
                    return WindowCommands::failed(std::move(labels).error());
                return bridge::ResultBody(bridge::JsonText{std::move(*labels)});
            })
        .answers("the labels of all windows (array of strings)");
}

bridge::CommandSet window_command_set(shell::HostLane host, std::shared_ptr<ResourceTables> tables,
                                      std::string launcher_id) {
    bridge::CommandSet set{"window", {}};
    WindowCommands windows(set, host);
    add_window_getters(windows, set, host);
    add_window_setters(windows, std::move(tables), std::move(launcher_id));

    windows
        .declare("create", Args<config::WindowConfig>{"options"},
                 [](const shell::HostLane& host, const CommandCall&,
                    config::WindowConfig options) -> CommandResult {
                     auto built = host.ask<Unit>(
                         [options = std::move(options)](shell::Desktop& d) -> Status<> {
                             return d.create_window(options);
                         });
                     if (!built)
                         return WindowCommands::failed(std::move(built).error());
                     return bridge::json_result(nullptr);
                 })
        .answers("null, once the window is built")
        .fails_with({shell::kEmptyWindowLabel, shell::kWindowExists, shell::kWebviewExists,
                     shell::kWebviewFailed});

    // activity_name, scene_identifier, set_badge_label and set_overlay_icon
    // stay unregistered: this platform has none of them, so the gate answers
    // them as unknown commands.
    return set;
}

}  // namespace brelq::commands
