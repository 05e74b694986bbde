// The "window" commands that change a window. Each finds its window on the
// main thread first, so that a page hears of a wrong label, then posts its
// change there and answers null without waiting for it.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/argument_readers.h"
#include "commands/image.h"
#include "commands/window_arguments.h"
#include "commands/window_command_parts.h"
#include "commands/window_values.h"
#include "host/window/launcher.h"
#include "host/window/window_event.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using window::WindowControl;

// The switch has no default, so a compiler can warn when a new direction lacks a case. `west`
// leaves through the final return, which also gives the function a value on every path; an
// unhandled direction would therefore come out as West.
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

// Built like `edge_of`: `error` breaks out to the final return, so a status added to the enum
// without a case here would be shown as an error. The caller must have checked that the request
// carries a status at all.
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

struct FlagSetter {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. A
    // setter that needs outside state, as the launcher's do, cannot be a row and is registered on
    // its own.
    void (*apply)(WindowControl&, bool);
};

// Each row becomes a command taking a label and a boolean, which is passed on unchanged. Rows with
// an empty body are registered like the others, so they still look up their window and a wrong
// label is still reported.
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

// Takes the desktop as well as the window, to match what a setter's change is called with. The
// rows below use the window alone.
struct Action {
    const char* name;
    void (*apply)(shell::Desktop&, WindowControl&);
};

// Commands that take nothing but a label. "close" goes through `request_close` and "destroy"
// through `destroy`; they are separate operations of the window and must stay separate rows.
const Action kActions[] = {
    {"center", [](shell::Desktop&, WindowControl& w) { w.center(); }},
    {"maximize", [](shell::Desktop&, WindowControl& w) { w.maximize(); }},
    {"unmaximize", [](shell::Desktop&, WindowControl& w) { w.unmaximize(); }},
    {"toggle_maximize", [](shell::Desktop&, WindowControl& w) { w.toggle_maximize(); }},
    // What a double click on a drag region does: a window the user may not
    // resize stays as it is.
    {"internal_toggle_maximize",
     [](shell::Desktop&, WindowControl& w) {
         // Read inside the posted change, so what counts is whether the window is resizable when
         // the main thread gets to it, not when the page made the call.
         if (w.is_resizable())
             w.toggle_maximize();
     }},
    {"minimize", [](shell::Desktop&, WindowControl& w) { w.minimize(); }},
    {"unminimize", [](shell::Desktop&, WindowControl& w) { w.unminimize(); }},
    {"show", [](shell::Desktop&, WindowControl& w) { w.show(); }},
    {"hide", [](shell::Desktop&, WindowControl& w) { w.hide(); }},
    {"close", [](shell::Desktop&, WindowControl& w) { w.request_close(); }},
    {"destroy", [](shell::Desktop&, WindowControl& w) { w.destroy(); }},
    {"set_focus", [](shell::Desktop&, WindowControl& w) { w.focus(); }},
    {"start_dragging", [](shell::Desktop&, WindowControl& w) { w.start_move_drag(); }},
};

// Sizes and positions are handed to the window as the page gave them; no unit is converted and no
// limit applied at this level.
void add_geometry_setters(WindowCommands& windows) {
    windows.setter(
        "set_title", Args<Label, std::string>{"label", "value"},
        [](shell::Desktop&, WindowControl& w, const std::string& title) { w.set_title(title); });
    windows.setter("set_size", Args<Label, Size>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, const Size& size) { w.set_size(size); });
    // A null from the page arrives as an empty optional and is passed on as such, here and in
    // `set_max_size`. It must not be turned into a zero size, which would be a limit of its own.
    windows.setter("set_min_size", Args<Label, bridge::Nullable<Size>>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, const std::optional<Size>& size) {
                       w.set_min_size(size);
                   });
    windows.setter("set_max_size", Args<Label, bridge::Nullable<Size>>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, const std::optional<Size>& size) {
                       w.set_max_size(size);
                   });
    // Carries the limits in one value and so in one posted change, where `set_min_size` and
    // `set_max_size` post one each.
    windows.setter("set_size_constraints", Args<Label, WindowSizeConstraints>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, const WindowSizeConstraints& c) {
                       w.set_size_constraints(c);
                   });
    windows.setter("set_position", Args<Label, Position>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, const Position& position) {
                       w.set_position(position);
                   });
    windows.setter("set_cursor_position", Args<Label, Position>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, const Position& position) {
                       w.set_cursor_position(position);
                   });
    // The window is given the CSS name, not the page's: for the "hand" entry of the cursor table
    // that is "pointer".
    windows.setter("set_cursor_icon", Args<Label, CursorIcon>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, const CursorIcon& icon) {
                       w.set_cursor_icon(icon.css_name);
                   });
    // The page's direction is one of this command set's own values, so `edge_of` translates it
    // into the window layer's edge before the drag starts.
    windows.setter("start_resize_dragging", Args<Label, ResizeDirection>{"label", "value"},
                   [](shell::Desktop&, WindowControl& w, ResizeDirection direction) {
                       w.start_resize_drag(edge_of(direction));
                   });
}

void add_appearance_setters(WindowCommands& windows) {
    // Only the presence of a value counts: critical and informational both set the urgent mark,
    // and null takes it away.
    windows.setter(
        "request_user_attention",
        Args<Label, bridge::Nullable<UserAttentionType>>{"label", "value"},
        [](shell::Desktop&, WindowControl& w, const std::optional<UserAttentionType>& request) {
            w.set_urgent(request.has_value());
        });
    // The desktop's own preference comes back at its next change or the
    // next window creation.
    windows.setter("set_theme", Args<Label, bridge::Nullable<AppTheme>>{"label", "value"},
                   [](shell::Desktop& s, WindowControl&, const std::optional<AppTheme>& theme) {
                       // The theme is set on the desktop and the window argument is ignored, so
                       // the label only has to name an existing window. For null, `chosen` stays
                       // empty and is passed on that way, which means no forced theme rather than
                       // a light one.
                       std::optional<window::Theme> chosen;
                       if (theme)
                           chosen = *theme == AppTheme::dark ? window::Theme::Dark
                                                             : window::Theme::Light;
                       s.set_window_theme(chosen);
                   });
    windows.setter(
        "set_background_color", Args<Label, bridge::Nullable<config::Color>>{"label", "value"},
        [](shell::Desktop&, WindowControl& w, const std::optional<config::Color>& color) {
            // Null leaves this empty and is passed on as no colour. Otherwise the four channels
            // are copied in order, alpha last, without scaling.
            std::optional<Rgba> rgba;
            if (color)
                rgba = Rgba{color->r, color->g, color->b, color->a};
            w.set_background_color(rgba);
        });
    // Nothing in GTK 3 does these; the values are accepted and dropped.
    windows.setter("set_effects", Args<Label, config::WindowEffects>{"label", "value"},
                   [](shell::Desktop&, WindowControl&, const config::WindowEffects&) {});
    windows.setter("set_title_bar_style", Args<Label, config::TitleBarStyle>{"label", "value"},
                   [](shell::Desktop&, WindowControl&, config::TitleBarStyle) {});
}

// The launcher entry is the application's, whichever window asks; the
// launcher itself lives on the main thread.
void add_launcher_setters(WindowCommands& windows, std::string launcher_id) {
    // Both commands share this one object, so progress and badge act on the same launcher entry.
    // Each closure holds a reference, which keeps it alive for as long as either command is
    // registered. It is used only inside the posted changes, hence only on the main thread.
    auto launcher = std::make_shared<window::Launcher>();
    windows.setter(
        "set_progress_bar", Args<Label, ProgressBarState>{"label", "value"},
        [launcher, launcher_id](shell::Desktop&, WindowControl&, const ProgressBarState& state) {
            // Starts from an empty request and fills in what the page sent. With a progress of 40
            // and no status, `progress` is 40 and `status` is left untouched, so the launcher can
            // tell a missing member from a given one.
            window::ProgressRequest request;
            if (state.status)
                request.status = launcher_status(*state.status);
            // Still the page's percentage; it is neither capped nor turned into a fraction here.
            request.progress = state.progress;
            request.desktop_file_id = launcher_id;
            launcher->set_progress(request);
        });
    windows.setter("set_badge_count", Args<Label, bridge::Nullable<BadgeCount>>{"label", "value"},
                   [launcher, launcher_id](shell::Desktop&, WindowControl&,
                                           const std::optional<BadgeCount>& count) {
                       // Null leaves `count` at its default instead of writing a zero, so removing
                       // the badge and asking for a count of 0 remain different requests.
                       window::BadgeRequest request;
                       if (count)
                           request.count = count->count;
                       // Each of the two closures has its own copy of the id, and each request
                       // gets one in turn, since a command may run many times.
                       request.desktop_file_id = launcher_id;
                       launcher->set_badge(request);
                   });
}

}  // namespace

// Registers the two tables first, then the groups that need typed arguments, and last "set_icon",
// which does not fit the plain setter form because it can fail before there is any change to post.
// The launcher id is moved on to its only user, while the icon handler shares ownership of
// `tables`.
void add_window_setters(WindowCommands& windows, std::shared_ptr<ResourceTables> tables,
                        std::string launcher_id) {
    // Copies the function pointer out of the row, so the closure does not hold on to the loop's
    // reference.
    for (const Action& action : kActions)
        windows.setter(
            action.name, Args<Label>{"label"},
            [apply = action.apply](shell::Desktop& s, WindowControl& w) { apply(s, w); });
    // The same pattern with one more argument: the boolean follows the label in `Args` and reaches
    // the row's function as its second parameter.
    for (const FlagSetter& flag : kFlagSetters)
        windows.setter(flag.name, Args<Label, bool>{"label", "value"},
                       [apply = flag.apply](shell::Desktop&, WindowControl& w, bool value) {
                           apply(w, value);
                       });
    add_geometry_setters(windows);
    add_appearance_setters(windows);
    add_launcher_setters(windows, std::move(launcher_id));

    // The image is looked up in the caller's table here, so that a wrong id
    // is answered; the window gets its own copy of the pixels.
    windows
        .declare("set_icon", Args<Label, JsImage>{"label", "value"},
                 [tables](const shell::HostLane& host, const CommandCall& call, Label label,
                          const JsImage& value) -> CommandResult {
                     // The table is chosen by the webview that makes the call, not by `label`,
                     // which names the window to change; the two may differ. As this comes before
                     // the window lookup, a call with both a bad image and a bad label is answered
                     // with the image's failure.
                     auto image = image_from_js(value, *tables->webview(call.webview_label));
                     if (!image)
                         return WindowCommands::failed(std::move(image).error());
                     // Has to happen before the change is posted: `change_target` answers without
                     // waiting for it, so a problem found on the main thread could no longer reach
                     // the page.
                     if (Status<> usable = check_icon_pixels(**image); !usable)
                         return WindowCommands::failed(std::move(usable).error());
                     // The closure copies the handle out of `image`, which is local to this
                     // handler and may be gone by the time the main thread runs the change.
                     return WindowCommands::change_target(
                         host, call, label, [image = *image](shell::Desktop&, WindowControl& w) {
                             w.set_icon({image->width(), image->height(), image->rgba()});
                         });
                 })
        .answers(std::string(kChangeAnswer))
        .fails_with({kImageIsPath, kImageIsBytes, kInvalidResourceId, kImageWithoutPixels,
                     kImageTooShort, kWindowNotFound});
}

}  // namespace brelq::commands
