// The "window" command set. Windows belong to the GTK main thread, so every
// command runs on the task runtime and reaches them through the shell: a
// getter waits for the main thread's answer, a setter finds its window there,
// posts its change and answers null without waiting for the change.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cairo.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/gobject_ptr.h"
#include "base/json_text.h"
#include "base/priorities.h"
#include "commands/command_sets.h"
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "host/shell/shell.h"
#include "host/window/launcher.h"
#include "host/window/theme.h"
#include "host/window/window_functions.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::Runs;
using window::WindowId;
using window::WindowRecord;

// The `label` argument: absent, null or empty names the caller's window.
using Label = std::optional<std::string>;

constexpr const char* kWindowNotFound = "window not found";
constexpr const char* kNoMonitor = "failed to get monitor";
constexpr const char* kNoCursorPosition = "failed to get cursor position";

// How the answers of these commands look.
constexpr const char* kNull = "null; the change is made on the main thread, not waited for";
constexpr const char* kPositionAnswer = "{\"x\": i32, \"y\": i32} in device pixels";
constexpr const char* kSizeAnswer = "{\"width\": u32, \"height\": u32} in device pixels";
constexpr const char* kMonitorAnswer =
    "{\"name\", \"size\", \"position\", \"workArea\": {\"position\", \"size\"}, \"scaleFactor\"}, "
    "or null for none";

WindowRecord* find_target(shell::Shell& shell, const std::string& caller_window,
                          const Label& label) {
    return shell.windows().find_by_label(label && !label->empty() ? *label : caller_window);
}

CommandResult failed(std::string message) {
    return bridge::command_error(std::move(message));
}

// Runs on the main thread with the target window; the result as JSON text.
using Reader = std::function<Expected<std::string>(shell::Shell&, WindowRecord&)>;
// Runs on the main thread with the target window, if it still exists then.
using Change = std::function<void(shell::Shell&, WindowRecord&)>;

CommandResult read_window(shell::Shell& shell, const CommandCall& call, const Label& label,
                          Reader read) {
    auto text = shell.ask<std::string>([caller = call.window_label, label, read = std::move(read)](
                                           shell::Shell& s) -> Expected<std::string> {
        WindowRecord* record = find_target(s, caller, label);
        if (!record)
            return unexpected(std::string(kWindowNotFound));
        return read(s, *record);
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
            WindowRecord* record = find_target(s, caller, label);
            if (!record)
                return unexpected(std::string(kWindowNotFound));
            return record->id;
        });
    if (!id)
        return failed(std::move(id).error());
    Status<> sent = shell.post([id = *id, change = std::move(change)](shell::Shell& s) {
        if (WindowRecord* record = s.windows().find(id))
            change(s, *record);
    });
    if (!sent)
        return failed(std::move(sent).error());
    return bridge::json_result(nullptr);
}

std::string json_text(bool value) {
    return value ? "true" : "false";
}

// --- geometry, on the main thread ---

GtkWidget* widget_of(WindowRecord& r) {
    return GTK_WIDGET(r.window.get());
}

int scale_of(WindowRecord& r) {
    return gtk_widget_get_scale_factor(widget_of(r));
}

PhysicalPosition physical(int x, int y, int scale) {
    return to_physical(Position(LogicalPosition{double(x), double(y)}), scale);
}

PhysicalSize physical_size(int width, int height, int scale) {
    return to_physical(Size(LogicalSize{double(width), double(height)}), scale);
}

// GTK takes logical pixels: a page's logical value goes through device
// pixels at the window's scale, as a physical one does.
int to_gtk(double device_pixels, int scale) {
    return round_to_i32(device_pixels / scale);
}

PhysicalPosition inner_position(WindowRecord& r) {
    int x = 0, y = 0;
    if (GdkWindow* gw = gtk_widget_get_window(widget_of(r)))
        gdk_window_get_origin(gw, &x, &y);
    else
        gtk_window_get_position(r.window.get(), &x, &y);
    return physical(x, y, scale_of(r));
}

PhysicalPosition outer_position(WindowRecord& r) {
    if (GdkWindow* gw = gtk_widget_get_window(widget_of(r))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        return physical(frame.x, frame.y, scale_of(r));
    }
    int x = 0, y = 0;
    gtk_window_get_position(r.window.get(), &x, &y);
    return physical(x, y, scale_of(r));
}

PhysicalSize inner_size(WindowRecord& r) {
    int width = 0, height = 0;
    gtk_window_get_size(r.window.get(), &width, &height);
    return physical_size(width, height, scale_of(r));
}

PhysicalSize outer_size(WindowRecord& r) {
    if (GdkWindow* gw = gtk_widget_get_window(widget_of(r))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        return physical_size(frame.width, frame.height, scale_of(r));
    }
    return inner_size(r);
}

Monitor monitor_of(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    Monitor m;
    if (const char* model = gdk_monitor_get_model(monitor))
        m.name = model;
    m.size = physical_size(geometry.width, geometry.height, scale);
    m.position = physical(geometry.x, geometry.y, scale);
    m.work_area = {physical(work.x, work.y, scale), physical_size(work.width, work.height, scale)};
    m.scale_factor = scale;
    return m;
}

// The monitor that holds most of the window; none before it is realized.
GdkMonitor* current_monitor(WindowRecord& r) {
    GtkWidget* widget = widget_of(r);
    GdkWindow* gw = gtk_widget_get_window(widget);
    return gw ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gw) : nullptr;
}

GdkDevice* pointer_of(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

void set_hints(WindowRecord& r) {
    gtk_window_set_geometry_hints(r.window.get(), nullptr, &r.geometry, r.geometry_mask);
}

void set_size_limit(WindowRecord& r, GdkWindowHints hint, const std::optional<Size>& size) {
    if (!size) {
        r.geometry_mask = GdkWindowHints(r.geometry_mask & ~hint);
    } else {
        const int scale = scale_of(r);
        const PhysicalSize device = to_physical(*size, scale);
        const int width = to_gtk(device.width, scale);
        const int height = to_gtk(device.height, scale);
        if (hint == GDK_HINT_MIN_SIZE) {
            r.geometry.min_width = width;
            r.geometry.min_height = height;
        } else {
            r.geometry.max_width = width;
            r.geometry.max_height = height;
        }
        r.geometry_mask = GdkWindowHints(r.geometry_mask | hint);
    }
    set_hints(r);
}

int limit_to_gtk(const PixelUnit& limit, int scale) {
    if (const auto* logical = std::get_if<LogicalPixels>(&limit))
        return round_to_i32(logical->value);
    return to_gtk(std::get<PhysicalPixels>(limit).value, scale);
}

// As at creation: a side without a limit is unbounded, and a hint is set
// when either of its sides has one.
void set_constraints(WindowRecord& r, const WindowSizeConstraints& c) {
    const int scale = scale_of(r);
    constexpr int lowest = std::numeric_limits<int32_t>::min();
    constexpr int highest = std::numeric_limits<int32_t>::max();
    r.geometry.min_width = c.min_width ? limit_to_gtk(*c.min_width, scale) : lowest;
    r.geometry.min_height = c.min_height ? limit_to_gtk(*c.min_height, scale) : lowest;
    r.geometry.max_width = c.max_width ? limit_to_gtk(*c.max_width, scale) : highest;
    r.geometry.max_height = c.max_height ? limit_to_gtk(*c.max_height, scale) : highest;
    int mask = r.geometry_mask & ~(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
    if (c.min_width || c.min_height)
        mask |= GDK_HINT_MIN_SIZE;
    if (c.max_width || c.max_height)
        mask |= GDK_HINT_MAX_SIZE;
    r.geometry_mask = GdkWindowHints(mask);
    set_hints(r);
}

void center(WindowRecord& r) {
    GdkMonitor* monitor = current_monitor(r);
    if (!monitor)
        return;
    const int monitor_scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const WorkArea area{physical(work.x, work.y, monitor_scale),
                        physical_size(work.width, work.height, monitor_scale)};
    const PhysicalPosition at = centred_in(area, outer_size(r));
    const int scale = scale_of(r);
    gtk_window_move(r.window.get(), to_gtk(at.x, scale), to_gtk(at.y, scale));
}

void maximize(WindowRecord& r) {
    window::maximize_window(r.window.get(), std::nullopt, priority::kMaximizeCommand);
}

void toggle_maximize(WindowRecord& r) {
    if (gtk_window_is_maximized(r.window.get()))
        gtk_window_unmaximize(r.window.get());
    else
        maximize(r);
}

void set_fullscreen(WindowRecord& r, bool on) {
    GtkWindow* window = r.window.get();
    if (!on) {
        gtk_window_unfullscreen(window);
        return;
    }
    if (GdkMonitor* monitor = current_monitor(r)) {
        GdkDisplay* display = gdk_monitor_get_display(monitor);
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
            if (gdk_display_get_monitor(display, i) == monitor) {
                gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(widget_of(r)), i);
                return;
            }
        }
    }
    gtk_window_fullscreen(window);
}

// The record's cursor, or a blank one while the pointer is hidden.
void apply_cursor(WindowRecord& r) {
    GdkWindow* gw = gtk_widget_get_window(widget_of(r));
    if (!gw)
        return;
    GRef<GdkCursor> blank;
    if (r.cursor_hidden)
        blank = adopt_ref(
            gdk_cursor_new_for_display(gtk_widget_get_display(widget_of(r)), GDK_BLANK_CURSOR));
    gdk_window_set_cursor(gw, r.cursor_hidden ? blank.get() : r.cursor.get());
}

// A cursor chosen while the pointer is hidden shows when it is shown again.
void set_cursor_icon(WindowRecord& r, std::string_view css_name) {
    // A theme without the cursor gives none: the default one then.
    r.cursor = adopt_ref(gdk_cursor_new_from_name(gtk_widget_get_display(widget_of(r)),
                                                  std::string(css_name).c_str()));
    apply_cursor(r);
}

void set_cursor_visible(WindowRecord& r, bool visible) {
    r.cursor_hidden = !visible;
    apply_cursor(r);
}

void set_cursor_grab(WindowRecord& r, bool grab) {
    GtkWidget* widget = widget_of(r);
    GdkWindow* gw = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (!gw || !seat)
        return;
    if (grab)
        gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr,
                      nullptr);
    else
        gdk_seat_ungrab(seat);
}

void set_cursor_position(WindowRecord& r, const Position& position) {
    GtkWidget* widget = widget_of(r);
    GdkWindow* gw = gtk_widget_get_window(widget);
    GdkDevice* pointer = pointer_of(widget);
    if (!gw || !pointer)
        return;
    const int scale = scale_of(r);
    const PhysicalPosition inside = to_physical(position, scale);
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    gdk_device_warp(pointer, gtk_widget_get_screen(widget), x + to_gtk(inside.x, scale),
                    y + to_gtk(inside.y, scale));
}

void set_ignore_cursor_events(WindowRecord& r, bool ignore) {
    GtkWidget* widget = widget_of(r);
    if (!ignore) {
        gtk_widget_input_shape_combine_region(widget, nullptr);
        return;
    }
    GdkWindow* gw = gtk_widget_get_window(widget);
    if (!gw)
        return;
    // An empty shape would be taken as no shape; one pixel is the least
    // that still lets everything else through.
    const cairo_rectangle_int_t pixel{0, 0, 1, 1};
    Owned<cairo_region_t, cairo_region_destroy> region(cairo_region_create_rectangle(&pixel));
    gdk_window_input_shape_combine_region(gw, region.get(), 0, 0);
}

GdkWindowEdge edge_of(ResizeDirection direction) {
    switch (direction) {
        case ResizeDirection::east:
            return GDK_WINDOW_EDGE_EAST;
        case ResizeDirection::north:
            return GDK_WINDOW_EDGE_NORTH;
        case ResizeDirection::north_east:
            return GDK_WINDOW_EDGE_NORTH_EAST;
        case ResizeDirection::north_west:
            return GDK_WINDOW_EDGE_NORTH_WEST;
        case ResizeDirection::south:
            return GDK_WINDOW_EDGE_SOUTH;
        case ResizeDirection::south_east:
            return GDK_WINDOW_EDGE_SOUTH_EAST;
        case ResizeDirection::south_west:
            return GDK_WINDOW_EDGE_SOUTH_WEST;
        case ResizeDirection::west:
            break;
    }
    return GDK_WINDOW_EDGE_WEST;
}

// The drags start where the pointer is now; without a pointer there is
// nothing to drag with.
void start_drag(WindowRecord& r, std::optional<ResizeDirection> resize) {
    GdkDevice* pointer = pointer_of(widget_of(r));
    if (!pointer)
        return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (resize)
        gtk_window_begin_resize_drag(r.window.get(), edge_of(*resize), 1, x, y, 0);
    else
        gtk_window_begin_move_drag(r.window.get(), 1, x, y, 0);
}

// The command has checked the pixels (check_icon_pixels).
void set_icon(WindowRecord& r, const Image& image) {
    const std::size_t needed = std::size_t(image.width()) * image.height() * 4;
    GUnique<GBytes> bytes(g_bytes_new(image.rgba().data(), needed));
    GRef<GdkPixbuf> pixbuf = adopt_ref(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width()),
                                  int(image.height()), int(image.width()) * 4));
    gtk_window_set_icon(r.window.get(), pixbuf.get());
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
    bool (*read)(WindowRecord&);
};

const FlagGetter kFlagGetters[] = {
    {"is_fullscreen", [](WindowRecord& r) { return r.fullscreen; }},
    {"is_minimized", [](WindowRecord& r) { return r.minimized; }},
    {"is_maximized",
     [](WindowRecord& r) -> bool { return gtk_window_is_maximized(r.window.get()); }},
    {"is_focused", [](WindowRecord& r) -> bool { return gtk_window_is_active(r.window.get()); }},
    {"is_decorated",
     [](WindowRecord& r) -> bool { return gtk_window_get_decorated(r.window.get()); }},
    {"is_resizable",
     [](WindowRecord& r) -> bool { return gtk_window_get_resizable(r.window.get()); }},
    {"is_maximizable", [](WindowRecord& r) { return r.maximizable; }},
    {"is_minimizable", [](WindowRecord& r) { return r.minimizable; }},
    {"is_closable",
     [](WindowRecord& r) -> bool { return gtk_window_get_deletable(r.window.get()); }},
    {"is_visible", [](WindowRecord& r) -> bool { return gtk_widget_is_visible(widget_of(r)); }},
    {"is_enabled", [](WindowRecord& r) -> bool { return gtk_widget_is_sensitive(widget_of(r)); }},
    {"is_always_on_top", [](WindowRecord& r) { return r.always_on_top; }},
};

struct FlagSetter {
    const char* name;
    void (*apply)(WindowRecord&, bool);
};

const FlagSetter kFlagSetters[] = {
    {"set_resizable", [](WindowRecord& r, bool v) { gtk_window_set_resizable(r.window.get(), v); }},
    {"set_decorations",
     [](WindowRecord& r, bool v) { gtk_window_set_decorated(r.window.get(), v); }},
    {"set_closable", [](WindowRecord& r, bool v) { gtk_window_set_deletable(r.window.get(), v); }},
    {"set_maximizable",
     [](WindowRecord& r, bool v) {
         r.maximizable = v;
         window::set_window_functions(r.window.get(), r.maximizable, r.minimizable);
     }},
    {"set_minimizable",
     [](WindowRecord& r, bool v) {
         r.minimizable = v;
         window::set_window_functions(r.window.get(), r.maximizable, r.minimizable);
     }},
    // The request is the state in force until the window manager reports
    // another.
    {"set_always_on_top",
     [](WindowRecord& r, bool v) {
         r.always_on_top = v;
         gtk_window_set_keep_above(r.window.get(), v);
     }},
    {"set_always_on_bottom",
     [](WindowRecord& r, bool v) { gtk_window_set_keep_below(r.window.get(), v); }},
    {"set_focusable",
     [](WindowRecord& r, bool v) { gtk_window_set_accept_focus(r.window.get(), v); }},
    {"set_skip_taskbar",
     [](WindowRecord& r, bool v) {
         gtk_window_set_skip_taskbar_hint(r.window.get(), v);
         gtk_window_set_skip_pager_hint(r.window.get(), v);
     }},
    {"set_enabled", [](WindowRecord& r, bool v) { gtk_widget_set_sensitive(widget_of(r), v); }},
    {"set_visible_on_all_workspaces",
     [](WindowRecord& r, bool v) {
         v ? gtk_window_stick(r.window.get()) : gtk_window_unstick(r.window.get());
     }},
    {"set_fullscreen", &set_fullscreen},
    // There is no other kind of full screen here.
    {"set_simple_fullscreen", &set_fullscreen},
    {"set_cursor_grab", &set_cursor_grab},
    {"set_cursor_visible", &set_cursor_visible},
    {"set_ignore_cursor_events", &set_ignore_cursor_events},
    // Nothing in GTK 3 does these; the values are accepted and dropped.
    {"set_shadow", [](WindowRecord&, bool) {}},
    {"set_content_protected", [](WindowRecord&, bool) {}},
};

struct Action {
    const char* name;
    void (*apply)(shell::Shell&, WindowRecord&);
};

const Action kActions[] = {
    {"center", [](shell::Shell&, WindowRecord& r) { center(r); }},
    {"maximize", [](shell::Shell&, WindowRecord& r) { maximize(r); }},
    {"unmaximize", [](shell::Shell&, WindowRecord& r) { gtk_window_unmaximize(r.window.get()); }},
    {"toggle_maximize", [](shell::Shell&, WindowRecord& r) { toggle_maximize(r); }},
    // What a double click on a drag region does: a window the user may not
    // resize stays as it is.
    {"internal_toggle_maximize",
     [](shell::Shell&, WindowRecord& r) {
         if (gtk_window_get_resizable(r.window.get()))
             toggle_maximize(r);
     }},
    {"minimize", [](shell::Shell&, WindowRecord& r) { gtk_window_iconify(r.window.get()); }},
    {"unminimize", [](shell::Shell&, WindowRecord& r) { gtk_window_deiconify(r.window.get()); }},
    {"show", [](shell::Shell&, WindowRecord& r) { gtk_widget_show_all(widget_of(r)); }},
    {"hide", [](shell::Shell&, WindowRecord& r) { gtk_widget_hide(widget_of(r)); }},
    // As the close button does, so a close-requested listener can still
    // keep the window.
    {"close", [](shell::Shell& s,
                 WindowRecord& r) { s.windows().post_event(r.id, window::CloseRequested{}); }},
    {"destroy", [](shell::Shell& s, WindowRecord& r) { s.windows().destroy_window(r); }},
    {"set_focus",
     [](shell::Shell&, WindowRecord& r) { gtk_window_present_with_time(r.window.get(), 0); }},
    {"start_dragging", [](shell::Shell&, WindowRecord& r) { start_drag(r, std::nullopt); }},
};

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
                    [](shell::Shell&, WindowRecord&) { return Expected<std::string>("null"); });
                if (!found)
                    return found;
                return bridge::json_result(shell.query_theme() == window::Theme::Dark ? "dark"
                                                                                      : "light");
            })
        .answers("\"light\" or \"dark\"")
        .fails_with({kWindowNotFound});
    for (const FlagGetter& flag : kFlagGetters)
        getter(flag.name, "boolean",
               [read = flag.read](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
                   return json_text(read(r));
               });

    getter("scale_factor", "the window's scale factor (number)",
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               return brelq::json_text(nlohmann::json(double(scale_of(r))));
           });
    getter("inner_position", kPositionAnswer,
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               return physical_position_json(inner_position(r));
           });
    getter("outer_position", kPositionAnswer,
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               return physical_position_json(outer_position(r));
           });
    getter("inner_size", kSizeAnswer, [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
        return physical_size_json(inner_size(r));
    });
    getter("outer_size", kSizeAnswer, [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
        return physical_size_json(outer_size(r));
    });
    getter("title", "the title (string)",
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               const char* title = gtk_window_get_title(r.window.get());
               return brelq::json_text(nlohmann::json(title ? title : ""));
           });
    getter("current_monitor", kMonitorAnswer,
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               if (!gtk_widget_get_display(widget_of(r)))
                   return unexpected(std::string(kNoMonitor));
               GdkMonitor* monitor = current_monitor(r);
               return monitor_json(monitor ? std::optional<Monitor>(monitor_of(monitor))
                                           : std::nullopt);
           })
        .fails_with({kNoMonitor});
    getter("primary_monitor", kMonitorAnswer,
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               GdkDisplay* display = gtk_widget_get_display(widget_of(r));
               if (!display)
                   return unexpected(std::string(kNoMonitor));
               GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
               return monitor_json(monitor ? std::optional<Monitor>(monitor_of(monitor))
                                           : std::nullopt);
           })
        .fails_with({kNoMonitor});
    getter("available_monitors", "an array of monitors, each as current_monitor answers one",
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               GdkDisplay* display = gtk_widget_get_display(widget_of(r));
               if (!display)
                   return unexpected(std::string(kNoMonitor));
               std::vector<Monitor> monitors;
               for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
                   monitors.push_back(monitor_of(gdk_display_get_monitor(display, i)));
               return monitors_json(monitors);
           })
        .fails_with({kNoMonitor});
    getter("cursor_position", "{\"x\": f64, \"y\": f64} in device pixels",
           [](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
               GdkDevice* pointer = pointer_of(widget_of(r));
               if (!pointer)
                   return unexpected(std::string(kNoCursorPosition));
               double x = 0, y = 0;
               gdk_device_get_position_double(pointer, nullptr, &x, &y);
               const int scale = scale_of(r);
               return cursor_position_json(x * scale, y * scale);
           })
        .fails_with({kNoCursorPosition});

    set.add("monitor_from_point", Args<Label, double, double>{"label", "x", "y"},
            Runs::on_task_runtime,
            [&shell](const CommandCall& call, Label label, double x, double y) {
                return read_window(
                    shell, call, label,
                    [x, y](shell::Shell&, WindowRecord& r) -> Expected<std::string> {
                        GdkDisplay* display = gtk_widget_get_display(widget_of(r));
                        if (!display)
                            return unexpected(std::string(kNoMonitor));
                        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
                            const Monitor m = monitor_of(gdk_display_get_monitor(display, i));
                            if (x >= m.position.x && x < double(m.position.x) + m.size.width &&
                                y >= m.position.y && y < double(m.position.y) + m.size.height)
                                return monitor_json(m);
                        }
                        return monitor_json(std::nullopt);
                    });
            })
        .answers(kMonitorAnswer)
        .fails_with({kWindowNotFound, kNoMonitor});

    set.add("get_all_windows", Runs::on_task_runtime,
            [&shell](const CommandCall&) -> CommandResult {
                auto labels = shell.ask<std::string>([](shell::Shell& s) -> Expected<std::string> {
                    nlohmann::json all = nlohmann::json::array();
                    for (WindowId id : s.windows().window_ids())
                        if (WindowRecord* r = s.windows().find(id))
                            all.push_back(r->label);
                    return brelq::json_text(all);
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
                return change_window(shell, call, label,
                                     [apply, value = std::move(value)](
                                         shell::Shell& s, WindowRecord& r) { apply(s, r, value); });
            })
        .answers(kNull)
        .fails_with({kWindowNotFound});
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
            [apply = flag.apply](shell::Shell&, WindowRecord& r, bool value) { apply(r, value); });

    add_setter<std::string>(set, shell, "set_title",
                            [](shell::Shell&, WindowRecord& r, const std::string& title) {
                                gtk_window_set_title(r.window.get(), title.c_str());
                            });
    add_setter<Size>(set, shell, "set_size", [](shell::Shell&, WindowRecord& r, const Size& size) {
        const int scale = scale_of(r);
        const PhysicalSize device = to_physical(size, scale);
        gtk_window_resize(r.window.get(), to_gtk(device.width, scale),
                          to_gtk(device.height, scale));
    });
    add_setter<bridge::Nullable<Size>>(
        set, shell, "set_min_size",
        [](shell::Shell&, WindowRecord& r, const std::optional<Size>& size) {
            set_size_limit(r, GDK_HINT_MIN_SIZE, size);
        });
    add_setter<bridge::Nullable<Size>>(
        set, shell, "set_max_size",
        [](shell::Shell&, WindowRecord& r, const std::optional<Size>& size) {
            set_size_limit(r, GDK_HINT_MAX_SIZE, size);
        });
    add_setter<WindowSizeConstraints>(
        set, shell, "set_size_constraints",
        [](shell::Shell&, WindowRecord& r, const WindowSizeConstraints& c) {
            set_constraints(r, c);
        });
    add_setter<Position>(
        set, shell, "set_position", [](shell::Shell&, WindowRecord& r, const Position& position) {
            const int scale = scale_of(r);
            const PhysicalPosition device = to_physical(position, scale);
            gtk_window_move(r.window.get(), to_gtk(device.x, scale), to_gtk(device.y, scale));
        });
    add_setter<Position>(set, shell, "set_cursor_position",
                         [](shell::Shell&, WindowRecord& r, const Position& position) {
                             set_cursor_position(r, position);
                         });
    add_setter<CursorIcon>(set, shell, "set_cursor_icon",
                           [](shell::Shell&, WindowRecord& r, const CursorIcon& icon) {
                               set_cursor_icon(r, icon.css_name);
                           });
    add_setter<ResizeDirection>(set, shell, "start_resize_dragging",
                                [](shell::Shell&, WindowRecord& r, ResizeDirection direction) {
                                    start_drag(r, direction);
                                });
    add_setter<bridge::Nullable<UserAttentionType>>(
        set, shell, "request_user_attention",
        [](shell::Shell&, WindowRecord& r, const std::optional<UserAttentionType>& request) {
            gtk_window_set_urgency_hint(r.window.get(), request.has_value());
        });
    // The desktop's own preference comes back at its next change or the
    // next window creation.
    add_setter<bridge::Nullable<AppTheme>>(
        set, shell, "set_theme",
        [](shell::Shell& s, WindowRecord&, const std::optional<AppTheme>& theme) {
            std::optional<window::Theme> chosen;
            if (theme)
                chosen = *theme == AppTheme::dark ? window::Theme::Dark : window::Theme::Light;
            s.theme().set_window_theme(chosen);
        });
    add_setter<bridge::Nullable<config::Color>>(
        set, shell, "set_background_color",
        [](shell::Shell& s, WindowRecord& r, const std::optional<config::Color>& color) {
            std::optional<window::Rgba> rgba;
            if (color)
                rgba = window::Rgba{color->r, color->g, color->b, color->a};
            s.windows().set_background_color(r, rgba);
        });
    // Nothing in GTK 3 does these; the values are accepted and dropped.
    add_setter<config::WindowEffects>(
        set, shell, "set_effects",
        [](shell::Shell&, WindowRecord&, const config::WindowEffects&) {});
    add_setter<config::TitleBarStyle>(set, shell, "set_title_bar_style",
                                      [](shell::Shell&, WindowRecord&, config::TitleBarStyle) {});

    // The launcher entry is the application's, whichever window asks; the
    // launcher itself lives on the main thread.
    auto launcher = std::make_shared<window::Launcher>();
    add_setter<ProgressBarState>(
        set, shell, "set_progress_bar",
        [launcher, launcher_id](shell::Shell&, WindowRecord&, const ProgressBarState& state) {
            window::ProgressRequest request;
            if (state.status)
                request.status = launcher_status(*state.status);
            request.progress = state.progress;
            request.desktop_file_id = launcher_id;
            launcher->set_progress(request);
        });
    add_setter<bridge::Nullable<BadgeCount>>(
        set, shell, "set_badge_count",
        [launcher, launcher_id](shell::Shell&, WindowRecord&,
                                const std::optional<BadgeCount>& count) {
            window::BadgeRequest request;
            if (count)
                request.count = count->count;
            request.desktop_file_id = launcher_id;
            launcher->set_badge(request);
        });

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
                    shell, call, label,
                    [image = *image](shell::Shell&, WindowRecord& r) { set_icon(r, *image); });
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
