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

// Shorter names for the window layer's own failure texts, so the reasons declared with
// `fails_with` below cannot drift from that layer's constants.
constexpr std::string_view kNoMonitor = window::kNoMonitor;
constexpr std::string_view kNoCursorPosition = window::kNoCursorPosition;

// How the answers of these commands look.
constexpr const char* kPositionAnswer = "{\"x\": i32, \"y\": i32} in device pixels";
constexpr const char* kSizeAnswer = "{\"width\": u32, \"height\": u32} in device pixels";
// Shared by the three commands that answer one monitor. The keys stand in the order in which
// `monitor_json` writes them, so a change to one belongs in the other.
constexpr const char* kMonitorAnswer =
    "{\"name\", \"size\", \"position\", \"workArea\": {\"position\", \"size\"}, \"scaleFactor\"}, "
    "or null for none";

// Inside this namespace the overload hides `brelq::json_text` from unqualified calls, which is why
// the helpers below spell out the qualifier. Without it they would be matched against this `bool`
// version.
std::string json_text(bool value) {
    return value ? "true" : "false";
}

// Building a JSON value first adds the quotes and escapes what a title may contain, such as a
// quotation mark or a backslash, which plain concatenation would leave raw.
std::string string_json(const std::string& text) {
    return brelq::json_text(nlohmann::json(text));
}

std::string number_json(double value) {
    return brelq::json_text(nlohmann::json(value));
}

// A getter's formatter takes one argument, the value that was read, so this unpacks the pair for
// the two-argument `cursor_position_json`.
std::string pointer_json(const window::PointerPosition& pointer) {
    return cursor_position_json(pointer.x, pointer.y);
}

// Gives the getter a formatter whose parameter is the vector that was read. The span that
// `monitors_json` wants is made for the call and views this same vector.
std::string all_monitors_json(const std::vector<Monitor>& monitors) {
    return monitors_json(monitors);
}

// One row per yes-or-no command. A single member pointer type serves the whole table because the
// methods named there are const, take nothing and return `bool`.
struct FlagGetter {
    const char* name;
    bool (WindowControl::*read)() const;
};

// The first column is the command name as pages call it. `add_window_getters` walks the table, so
// another flag of the same signature needs only a row here.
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
    // The cast brings the window's value to the type `number_json` takes, so the factor is
    // answered as a floating-point number.
    windows.getter(
        "scale_factor", Args<Label>{"label"}, "the window's scale factor (number)",
        [](shell::Desktop&, WindowControl& w) { return double(w.scale_factor()); }, number_json);
    windows.getter(
        "inner_position", Args<Label>{"label"}, kPositionAnswer,
        [](shell::Desktop&, WindowControl& w) { return w.inner_position(); },
        physical_position_json);
    windows.getter(
        "outer_position", Args<Label>{"label"}, kPositionAnswer,
        [](shell::Desktop&, WindowControl& w) { return w.outer_position(); },
        physical_position_json);
    windows.getter(
        "inner_size", Args<Label>{"label"}, kSizeAnswer,
        [](shell::Desktop&, WindowControl& w) { return w.inner_size(); }, physical_size_json);
    windows.getter(
        "outer_size", Args<Label>{"label"}, kSizeAnswer,
        [](shell::Desktop&, WindowControl& w) { return w.outer_size(); }, physical_size_json);
    windows.getter(
        "title", Args<Label>{"label"}, "the title (string)",
        [](shell::Desktop&, WindowControl& w) { return w.title(); }, string_json);
}

// The monitors and the pointer, which need the window's display.
void add_display_getters(WindowCommands& windows) {
    // Two outcomes without a monitor are kept apart: an empty optional is a successful answer and
    // becomes null, while `kNoMonitor` is a failure the page receives as an error.
    windows
        .getter(
            "current_monitor", Args<Label>{"label"}, kMonitorAnswer,
            [](shell::Desktop&, WindowControl& w) { return w.current_monitor(); }, monitor_json)
        .fails_with({kNoMonitor});
    windows
        .getter(
            "primary_monitor", Args<Label>{"label"}, kMonitorAnswer,
            [](shell::Desktop&, WindowControl& w) { return w.primary_monitor(); }, monitor_json)
        .fails_with({kNoMonitor});
    // A list has no null form: if the read succeeds with no monitors, `monitors_json` answers an
    // empty array.
    windows
        .getter(
            "available_monitors", Args<Label>{"label"},
            "an array of monitors, each as current_monitor answers one",
            [](shell::Desktop&, WindowControl& w) { return w.available_monitors(); },
            all_monitors_json)
        .fails_with({kNoMonitor});
    windows
        .getter(
            "cursor_position", Args<Label>{"label"}, "{\"x\": f64, \"y\": f64} in device pixels",
            [](shell::Desktop&, WindowControl& w) { return w.cursor_position(); }, pointer_json)
        .fails_with({kNoCursorPosition});
    // The names and types in `Args` pair up by position, and the lambda takes the values in that
    // same order after the desktop and the window. The point stays in doubles; nothing is rounded
    // here.
    windows
        .getter(
            "monitor_from_point", Args<Label, double, double>{"label", "x", "y"}, kMonitorAnswer,
            [](shell::Desktop&, WindowControl& w, double x, double y) {
                return w.monitor_at(x, y);
            },
            monitor_json)
        .fails_with({kNoMonitor});
}

}  // namespace

// `windows` must have been built over the same `set`: most commands are registered through it, but
// the one that names no window is added to `set` directly.
void add_window_getters(WindowCommands& windows, bridge::CommandSet& set, shell::HostLane host) {
    // The window is found on the main thread; the theme is asked for here,
    // off it, as the desktop's preference comes from the portal, which may
    // take its time or never answer.
    windows
        .declare(
            "theme", Args<Label>{"label"},
            [](const shell::HostLane& host, const CommandCall& call, Label label) -> CommandResult {
                // Reads nothing from the window; the empty `Unit` answer only proves that the
                // label names one. A wrong label is thus refused before the theme query, which may
                // be slow, is started.
                auto found = WindowCommands::read_target(
                    host, call, label, [](shell::Desktop&, WindowControl&) { return Unit{}; });
                if (!found)
                    return WindowCommands::failed(std::move(found).error());
                // Only `Theme::Dark` gives "dark"; any other value the query returns is answered
                // as "light".
                return bridge::json_result(host.query_theme() == window::Theme::Dark ? "dark"
                                                                                     : "light");
            })
        .answers("\"light\" or \"dark\"")
        .fails_with({kWindowNotFound});
    // The member pointer is copied into the closure, because the handler runs long after this loop
    // and its `flag` reference have ended.
    for (const FlagGetter& flag : kFlagGetters)
        windows.getter(
            flag.name, Args<Label>{"label"}, "boolean",
            [read = flag.read](shell::Desktop&, WindowControl& w) { return (w.*read)(); },
            json_text);
    add_geometry_getters(windows);
    add_display_getters(windows);

    // There is no label to look up, so this bypasses the `WindowCommands` helpers and has to name
    // its own runtime and capture the host itself.
    set.add("get_all_windows", bridge::Runs::on_task_runtime,
            [host](const CommandCall&) -> CommandResult {
                // Waits for the main thread, where the list of windows lives. The answer type is a
                // vector by value, so the handler works on its own labels afterwards, whatever
                // happens to the windows.
                auto labels = host.ask<std::vector<std::string>>(
                    [](shell::Desktop& d) -> Expected<std::vector<std::string>> {
                        return d.window_labels();
                    });
                if (!labels)
                    return WindowCommands::failed(std::move(labels).error());
                return bridge::ResultBody(
                    bridge::JsonText{brelq::json_text(nlohmann::json(*labels))});
            })
        .answers("the labels of all windows (array of strings)");
}

// The order matters only at the ends: `windows` registers into `set`, so it is made right after
// it, and every declaration must be done before `set` is returned. `host` is copied to each user,
// while `tables` and `launcher_id` are handed over to the setters, their only users.
bridge::CommandSet window_command_set(shell::HostLane host, std::shared_ptr<ResourceTables> tables,
                                      std::string launcher_id) {
    bridge::CommandSet set{"window", {}};
    WindowCommands windows(set, host);
    add_window_getters(windows, set, host);
    add_window_setters(windows, std::move(tables), std::move(launcher_id));

    // Unlike the setters, this waits for the main thread to finish, because building can fail and
    // the page has to hear why. It takes options instead of a label, so no existing window is
    // looked up first.
    windows
        .declare("create", Args<config::WindowConfig>{"options"},
                 [](const shell::HostLane& host, const CommandCall&,
                    config::WindowConfig options) -> CommandResult {
                     // The configuration moves into the closure, so the main thread works from the
                     // closure's copy and the handler keeps nothing of it.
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
