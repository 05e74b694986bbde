// The "window" command set. Windows belong to the GTK main thread, so every
// command runs on the task runtime and reaches them through the shell: a
// getter waits for the main thread's answer, a setter finds its window there,
// posts its change and answers null without waiting for the change.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "commands/command_sets.h"
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "host/shell/shell.h"
#include "host/window/launcher.h"
#include "host/window/theme.h"
#include "host/window/window_control.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::Runs;
using window::WindowControl;
using window::WindowId;

// The `label` argument: absent, null or empty names the caller's window.
using Label = std::optional<std::string>;

constexpr const char* kWindowNotFound = "window not found";
constexpr std::string_view kNoMonitor = window::kNoMonitor;
constexpr std::string_view kNoCursorPosition = window::kNoCursorPosition;

// How the answers of these commands look.
constexpr const char* kNull = "null; the change is made on the main thread, not waited for";
constexpr const char* kPositionAnswer = "{\"x\": i32, \"y\": i32} in device pixels";
constexpr const char* kSizeAnswer = "{\"width\": u32, \"height\": u32} in device pixels";
constexpr const char* kMonitorAnswer =
    "{\"name\", \"size\", \"position\", \"workArea\": {\"position\", \"size\"}, \"scaleFactor\"}, "
    "or null for none";

std::optional<WindowControl> find_target(shell::Shell& shell, const std::string& caller_window,
                                         const Label& label) {
    return window::window_named(shell.windows(), label && !label->empty() ? *label : caller_window);
}

CommandResult failed(std::string message) {
    return bridge::command_error(std::move(message));
}

// Runs on the main thread with the target window; the result as JSON text.
using Reader = std::function<Expected<std::string>(shell::Shell&, WindowControl&)>;
// Runs on the main thread with the target window, if it still exists then.
using Change = std::function<void(shell::Shell&, WindowControl&)>;

CommandResult read_window(shell::Shell& shell, const CommandCall& call, const Label& label,
                          Reader read) {
    auto text = shell.ask<std::string>([caller = call.window_label, label, read = std::move(read)](
                                           shell::Shell& s) -> Expected<std::string> {
        std::optional<WindowControl> target = find_target(s, caller, label);
        if (!target)
            return unexpected(std::string(kWindowNotFound));
        return read(s, *target);
    });
    if (!text)
        return failed(std::move(text).error());
    return bridge::ResultBody(bridge::JsonText{std::move(*text)});
}

CommandResult change_window(shell::Shell& shell, const CommandCall& call, const Label& label,
                            Change change) {
    // The label is looked up first, so that a page hears of a wrong one;
    // the change itself is not waited for.
    auto id = shell.ask<WindowId>(
        [caller = call.window_label, label](shell::Shell& s) -> Expected<WindowId> {
            std::optional<WindowControl> target = find_target(s, caller, label);
            if (!target)
                return unexpected(std::string(kWindowNotFound));
            return target->id();
        });
    if (!id)
        return failed(std::move(id).error());
    Status<> sent = shell.post([id = *id, change = std::move(change)](shell::Shell& s) {
        if (std::optional<WindowControl> target = window::window_with_id(s.windows(), id))
            change(s, *target);
    });
    if (!sent)
        return failed(std::move(sent).error());
    return bridge::json_result(nullptr);
}

std::string json_text(bool value) {
    return value ? "true" : "false";
}

window::ResizeEdge edge_of(ResizeDirection direction) {
    switch (direction) {
        case ResizeDirection::east:
            return window::ResizeEdge::East;
        case ResizeDirection::north:
            return window::ResizeEdge::North;
        case ResizeDirection::north_east:
            return window::ResizeEdge::NorthEast;
        case ResizeDirection::north_west:
            return window::ResizeEdge::NorthWest;
        case ResizeDirection::south:
            return window::ResizeEdge::South;
        case ResizeDirection::south_east:
            return window::ResizeEdge::SouthEast;
        case ResizeDirection::south_west:
            return window::ResizeEdge::SouthWest;
        case ResizeDirection::west:
            break;
    }
    return window::ResizeEdge::West;
}

window::ProgressStatus launcher_status(ProgressBarStatus status) {
    switch (status) {
        case ProgressBarStatus::none:
            return window::ProgressStatus::None;
        case ProgressBarStatus::normal:
            return window::ProgressStatus::Normal;
        case ProgressBarStatus::indeterminate:
            return window::ProgressStatus::Indeterminate;
        case ProgressBarStatus::paused:
            return window::ProgressStatus::Paused;
        case ProgressBarStatus::error:
            break;
    }
    return window::ProgressStatus::Error;
}

// --- tables of the simple commands ---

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

struct FlagSetter {
    const char* name;
    void (*apply)(WindowControl&, bool);
};

const FlagSetter kFlagSetters[] = {
    {"set_resizable", [](WindowControl& w, bool v) { w.set_resizable(v); }},
    {"set_decorations", [](WindowControl& w, bool v) { w.set_decorations(v); }},
    {"set_closable", [](WindowControl& w, bool v) { w.set_closable(v); }},
    {"set_maximizable", [](WindowControl& w, bool v) { w.set_maximizable(v); }},
    {"set_minimizable", [](WindowControl& w, bool v) { w.set_minimizable(v); }},
    {"set_always_on_top", [](WindowControl& w, bool v) { w.set_always_on_top(v); }},
    {"set_always_on_bottom", [](WindowControl& w, bool v) { w.set_always_on_bottom(v); }},
    {"set_focusable", [](WindowControl& w, bool v) { w.set_focusable(v); }},
    {"set_skip_taskbar", [](WindowControl& w, bool v) { w.set_skip_taskbar(v); }},
    {"set_enabled", [](WindowControl& w, bool v) { w.set_enabled(v); }},
    {"set_visible_on_all_workspaces",
     [](WindowControl& w, bool v) { w.set_visible_on_all_workspaces(v); }},
    {"set_fullscreen", [](WindowControl& w, bool v) { w.set_fullscreen(v); }},
    // There is no other kind of full screen here.
    {"set_simple_fullscreen", [](WindowControl& w, bool v) { w.set_fullscreen(v); }},
    {"set_cursor_grab", [](WindowControl& w, bool v) { w.set_cursor_grab(v); }},
    {"set_cursor_visible", [](WindowControl& w, bool v) { w.set_cursor_visible(v); }},
    {"set_ignore_cursor_events", [](WindowControl& w, bool v) { w.set_ignore_cursor_events(v); }},
    // Nothing in GTK 3 does these; the values are accepted and dropped.
    {"set_shadow", [](WindowControl&, bool) {}},
    {"set_content_protected", [](WindowControl&, bool) {}},
};

struct Action {
    const char* name;
    void (*apply)(shell::Shell&, WindowControl&);
};

const Action kActions[] = {
    {"center", [](shell::Shell&, WindowControl& w) { w.center(); }},
    {"maximize", [](shell::Shell&, WindowControl& w) { w.maximize(); }},
    {"unmaximize", [](shell::Shell&, WindowControl& w) { w.unmaximize(); }},
    {"toggle_maximize", [](shell::Shell&, WindowControl& w) { w.toggle_maximize(); }},
    // What a double click on a drag region does: a window the user may not
    // resize stays as it is.
    {"internal_toggle_maximize",
     [](shell::Shell&, WindowControl& w) {
         if (w.is_resizable())
             w.toggle_maximize();
     }},
    {"minimize", [](shell::Shell&, WindowControl& w) { w.minimize(); }},
    {"unminimize", [](shell::Shell&, WindowControl& w) { w.unminimize(); }},
    {"show", [](shell::Shell&, WindowControl& w) { w.show(); }},
    {"hide", [](shell::Shell&, WindowControl& w) { w.hide(); }},
    {"close", [](shell::Shell&, WindowControl& w) { w.request_close(); }},
    {"destroy", [](shell::Shell&, WindowControl& w) { w.destroy(); }},
    {"set_focus", [](shell::Shell&, WindowControl& w) { w.focus(); }},
    {"start_dragging", [](shell::Shell&, WindowControl& w) { w.start_move_drag(); }},
};

// A monitor answer, or the failure to find the display.
Expected<std::string> monitor_answer(const Expected<std::optional<Monitor>>& monitor) {
    if (!monitor)
        return unexpected(monitor.error());
    return monitor_json(*monitor);
}

void add_getters(bridge::CommandSet& set, shell::Shell& shell) {
    const auto getter = [&set, &shell](const char* name, const char* answer,
                                       Reader read) -> bridge::CommandDeclaration& {
        return set
            .add(name, Args<Label>{"label"}, Runs::on_task_runtime,
                 [&shell, read = std::move(read)](const CommandCall& call, Label label) {
                     return read_window(shell, call, label, read);
                 })
            .answers(answer)
            .fails_with({kWindowNotFound});
    };

    // The window is found on the main thread; the theme is asked for here,
    // off it, as the desktop's preference comes from the portal, which may
    // take its time or never answer.
    set.add("theme", Args<Label>{"label"}, Runs::on_task_runtime,
            [&shell](const CommandCall& call, Label label) -> CommandResult {
                CommandResult found = read_window(
                    shell, call, label,
                    [](shell::Shell&, WindowControl&) { return Expected<std::string>("null"); });
                if (!found)
                    return found;
                return bridge::json_result(shell.query_theme() == window::Theme::Dark ? "dark"
                                                                                      : "light");
            })
        .answers("\"light\" or \"dark\"")
        .fails_with({kWindowNotFound});
    for (const FlagGetter& flag : kFlagGetters)
        getter(flag.name, "boolean",
               [read = flag.read](shell::Shell&, WindowControl& w) -> Expected<std::string> {
                   return json_text((w.*read)());
               });

    getter("scale_factor", "the window's scale factor (number)",
           [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
               return brelq::json_text(nlohmann::json(double(w.scale_factor())));
           });
    getter("inner_position", kPositionAnswer,
           [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
               return physical_position_json(w.inner_position());
           });
    getter("outer_position", kPositionAnswer,
           [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
               return physical_position_json(w.outer_position());
           });
    getter("inner_size", kSizeAnswer, [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
        return physical_size_json(w.inner_size());
    });
    getter("outer_size", kSizeAnswer, [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
        return physical_size_json(w.outer_size());
    });
    getter("title", "the title (string)",
           [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
               return brelq::json_text(nlohmann::json(w.title()));
           });
    getter("current_monitor", kMonitorAnswer, [](shell::Shell&, WindowControl& w) {
        return monitor_answer(w.current_monitor());
    }).fails_with({kNoMonitor});
    getter("primary_monitor", kMonitorAnswer, [](shell::Shell&, WindowControl& w) {
        return monitor_answer(w.primary_monitor());
    }).fails_with({kNoMonitor});
    getter("available_monitors", "an array of monitors, each as current_monitor answers one",
           [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
               auto monitors = w.available_monitors();
               if (!monitors)
                   return unexpected(std::move(monitors).error());
               return monitors_json(*monitors);
           })
        .fails_with({kNoMonitor});
    getter("cursor_position", "{\"x\": f64, \"y\": f64} in device pixels",
           [](shell::Shell&, WindowControl& w) -> Expected<std::string> {
               auto pointer = w.cursor_position();
               if (!pointer)
                   return unexpected(std::move(pointer).error());
               return cursor_position_json(pointer->x, pointer->y);
           })
        .fails_with({kNoCursorPosition});

    set.add("monitor_from_point", Args<Label, double, double>{"label", "x", "y"},
            Runs::on_task_runtime,
            [&shell](const CommandCall& call, Label label, double x, double y) {
                return read_window(shell, call, label, [x, y](shell::Shell&, WindowControl& w) {
                    return monitor_answer(w.monitor_at(x, y));
                });
            })
        .answers(kMonitorAnswer)
        .fails_with({kWindowNotFound, kNoMonitor});

    set.add("get_all_windows", Runs::on_task_runtime,
            [&shell](const CommandCall&) -> CommandResult {
                auto labels = shell.ask<std::string>([](shell::Shell& s) -> Expected<std::string> {
                    return brelq::json_text(nlohmann::json(window::window_labels(s.windows())));
                });
                if (!labels)
                    return failed(std::move(labels).error());
                return bridge::ResultBody(bridge::JsonText{std::move(*labels)});
            })
        .answers("the labels of all windows (array of strings)");
}

// A setter whose `value` is applied by `apply` on the main thread.
template <class Value, class Apply>
void add_setter(bridge::CommandSet& set, shell::Shell& shell, const char* name, Apply apply) {
    set.add(name, Args<Label, Value>{"label", "value"}, Runs::on_task_runtime,
            [&shell, apply](const CommandCall& call, Label label, Value value) {
                return change_window(
                    shell, call, label,
                    [apply, value = std::move(value)](shell::Shell& s, WindowControl& w) {
                        apply(s, w, value);
                    });
            })
        .answers(kNull)
        .fails_with({kWindowNotFound});
}

void add_geometry_setters(bridge::CommandSet& set, shell::Shell& shell) {
    add_setter<std::string>(
        set, shell, "set_title",
        [](shell::Shell&, WindowControl& w, const std::string& title) { w.set_title(title); });
    add_setter<Size>(set, shell, "set_size",
                     [](shell::Shell&, WindowControl& w, const Size& size) { w.set_size(size); });
    add_setter<bridge::Nullable<Size>>(
        set, shell, "set_min_size",
        [](shell::Shell&, WindowControl& w, const std::optional<Size>& size) {
            w.set_min_size(size);
        });
    add_setter<bridge::Nullable<Size>>(
        set, shell, "set_max_size",
        [](shell::Shell&, WindowControl& w, const std::optional<Size>& size) {
            w.set_max_size(size);
        });
    add_setter<WindowSizeConstraints>(
        set, shell, "set_size_constraints",
        [](shell::Shell&, WindowControl& w, const WindowSizeConstraints& c) {
            w.set_size_constraints(c);
        });
    add_setter<Position>(set, shell, "set_position",
                         [](shell::Shell&, WindowControl& w, const Position& position) {
                             w.set_position(position);
                         });
    add_setter<Position>(set, shell, "set_cursor_position",
                         [](shell::Shell&, WindowControl& w, const Position& position) {
                             w.set_cursor_position(position);
                         });
    add_setter<CursorIcon>(set, shell, "set_cursor_icon",
                           [](shell::Shell&, WindowControl& w, const CursorIcon& icon) {
                               w.set_cursor_icon(icon.css_name);
                           });
    add_setter<ResizeDirection>(set, shell, "start_resize_dragging",
                                [](shell::Shell&, WindowControl& w, ResizeDirection direction) {
                                    w.start_resize_drag(edge_of(direction));
                                });
}

void add_appearance_setters(bridge::CommandSet& set, shell::Shell& shell) {
    add_setter<bridge::Nullable<UserAttentionType>>(
        set, shell, "request_user_attention",
        [](shell::Shell&, WindowControl& w, const std::optional<UserAttentionType>& request) {
            w.set_urgent(request.has_value());
        });
    // The desktop's own preference comes back at its next change or the
    // next window creation.
    add_setter<bridge::Nullable<AppTheme>>(
        set, shell, "set_theme",
        [](shell::Shell& s, WindowControl&, const std::optional<AppTheme>& theme) {
            std::optional<window::Theme> chosen;
            if (theme)
                chosen = *theme == AppTheme::dark ? window::Theme::Dark : window::Theme::Light;
            s.theme().set_window_theme(chosen);
        });
    add_setter<bridge::Nullable<config::Color>>(
        set, shell, "set_background_color",
        [](shell::Shell&, WindowControl& w, const std::optional<config::Color>& color) {
            std::optional<Rgba> rgba;
            if (color)
                rgba = Rgba{color->r, color->g, color->b, color->a};
            w.set_background_color(rgba);
        });
    // Nothing in GTK 3 does these; the values are accepted and dropped.
    add_setter<config::WindowEffects>(
        set, shell, "set_effects",
        [](shell::Shell&, WindowControl&, const config::WindowEffects&) {});
    add_setter<config::TitleBarStyle>(set, shell, "set_title_bar_style",
                                      [](shell::Shell&, WindowControl&, config::TitleBarStyle) {});
}

// The launcher entry is the application's, whichever window asks; the
// launcher itself lives on the main thread.
void add_launcher_setters(bridge::CommandSet& set, shell::Shell& shell, std::string launcher_id) {
    auto launcher = std::make_shared<window::Launcher>();
    add_setter<ProgressBarState>(
        set, shell, "set_progress_bar",
        [launcher, launcher_id](shell::Shell&, WindowControl&, const ProgressBarState& state) {
            window::ProgressRequest request;
            if (state.status)
                request.status = launcher_status(*state.status);
            request.progress = state.progress;
            request.desktop_file_id = launcher_id;
            launcher->set_progress(request);
        });
    add_setter<bridge::Nullable<BadgeCount>>(
        set, shell, "set_badge_count",
        [launcher, launcher_id](shell::Shell&, WindowControl&,
                                const std::optional<BadgeCount>& count) {
            window::BadgeRequest request;
            if (count)
                request.count = count->count;
            request.desktop_file_id = launcher_id;
            launcher->set_badge(request);
        });
}

void add_setters(bridge::CommandSet& set, shell::Shell& shell,
                 std::shared_ptr<ResourceTables> tables, std::string launcher_id) {
    for (const Action& action : kActions)
        set.add(action.name, Args<Label>{"label"}, Runs::on_task_runtime,
                [&shell, apply = action.apply](const CommandCall& call, Label label) {
                    return change_window(shell, call, label, apply);
                })
            .answers(kNull)
            .fails_with({kWindowNotFound});
    for (const FlagSetter& flag : kFlagSetters)
        add_setter<bool>(
            set, shell, flag.name,
            [apply = flag.apply](shell::Shell&, WindowControl& w, bool value) { apply(w, value); });
    add_geometry_setters(set, shell);
    add_appearance_setters(set, shell);
    add_launcher_setters(set, shell, std::move(launcher_id));

    // The image is looked up in the caller's table here, so that a wrong id
    // is answered; the window gets its own copy of the pixels.
    set.add("set_icon", Args<Label, JsImage>{"label", "value"}, Runs::on_task_runtime,
            [&shell, tables](const CommandCall& call, Label label,
                             const JsImage& value) -> CommandResult {
                auto image = image_from_js(value, *tables->webview(call.webview_label));
                if (!image)
                    return failed(std::move(image).error());
                if (Status<> usable = check_icon_pixels(**image); !usable)
                    return failed(std::move(usable).error());
                return change_window(
                    shell, call, label, [image = *image](shell::Shell&, WindowControl& w) {
                        w.set_icon({image->width(), image->height(), image->rgba()});
                    });
            })
        .answers(kNull)
        .fails_with({kImageIsPath, kImageIsBytes, kInvalidResourceId, kImageWithoutPixels,
                     kImageTooShort, kWindowNotFound});
}

}  // namespace

bridge::CommandSet window_command_set(shell::Shell& shell, std::shared_ptr<ResourceTables> tables,
                                      std::string launcher_id) {
    bridge::CommandSet set{"window", {}};
    add_getters(set, shell);
    add_setters(set, shell, std::move(tables), std::move(launcher_id));

    set.add("create", Args<config::WindowConfig>{"options"}, Runs::on_task_runtime,
            [&shell](const CommandCall&, config::WindowConfig options) -> CommandResult {
                auto built =
                    shell.ask<Unit>([options = std::move(options)](shell::Shell& s) -> Status<> {
                        auto record = s.create_window(options);
                        if (!record)
                            return unexpected(std::move(record).error());
                        return ok();
                    });
                if (!built)
                    return failed(std::move(built).error());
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
