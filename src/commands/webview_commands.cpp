// The "webview" command set. Web views belong to the GTK main thread: every
// command runs on the task runtime and reaches them through the shell, as the
// window set does, and a lost way there is told in the web view's words.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/json_text.h"
#include "commands/command_sets.h"
#include "commands/command_targets.h"
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "host/shell/host_lane.h"
#include "host/webview/webview_control.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::Runs;
using webview::WebviewControl;
using WebviewCommands = TargetedCommands<WebviewTarget>;

constexpr const char* kNotEnabled = "create_webview is not enabled in this build";

// The print dialog runs a nested main loop until the user closes it, which
// may take minutes; the loop's queue goes on being served meanwhile. Nothing
// waits for the dialog: the call is answered from the main thread once the
// dialog has run, so no worker is held while it is open.
class PrintJob {
  public:
    explicit PrintJob(bridge::CommandCompletion done) : done_(std::move(done)) {}
    // A job dropped unanswered (the loop ended before it ran) says so.
    ~PrintJob() {
        if (!answered_)
            done_.complete(WebviewCommands::failed(std::string(shell::kReplyLost)));
    }
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    void answer(CommandResult result) {
        answered_ = true;
        done_.complete(std::move(result));
    }

  private:
    bridge::CommandCompletion done_;
    bool answered_ = false;
};

bridge::CommandHandler print_handler(shell::HostLane host) {
    return [host](CommandCall call, bridge::CommandCompletion done) {
        auto label = bridge::CommandArgs(call).optional<std::string>("label");
        if (!label) {
            done.fail(std::move(label).error());
            return;
        }
        auto job = std::make_shared<PrintJob>(std::move(done));
        Status<> sent =
            host.post([job, target = WebviewTarget::label(call, *label)](shell::Desktop& s) {
                std::optional<WebviewControl> view = WebviewTarget::find(s, target);
                if (!view) {
                    job->answer(WebviewCommands::failed(std::string(kWebviewNotFound)));
                    return;
                }
                view->run_print_dialog();
                job->answer(bridge::json_result(nullptr));
            });
        if (!sent)
            job->answer(WebviewCommands::failed(std::move(sent).error()));
    };
}

void add_getters(WebviewCommands& webviews, bridge::CommandSet& set, shell::HostLane host) {
    set.add("get_all_webviews", Runs::on_task_runtime,
            [host](const CommandCall&) -> CommandResult {
                auto all = host.ask<std::vector<shell::WebviewPlace>>(
                    [](shell::Desktop& s) -> Expected<std::vector<shell::WebviewPlace>> {
                        return s.webviews();
                    });
                if (!all)
                    return WebviewCommands::failed(std::move(all).error());
                // Keys in this order, which pages see.
                nlohmann::ordered_json refs = nlohmann::ordered_json::array();
                for (const shell::WebviewPlace& ref : *all)
                    refs.push_back({{"window_label", ref.window_label}, {"label", ref.label}});
                return bridge::ResultBody(bridge::JsonText{json_text(refs)});
            })
        .answers("an array of {\"window_label\": string, \"label\": string}, one per web view");
    webviews.getter(
        "webview_position", Args<Label>{"label"},
        "{\"x\": i32, \"y\": i32} in device pixels, in its window",
        [](shell::Desktop&, WebviewControl& view) { return view.position(); },
        physical_position_json);
    webviews.getter(
        "webview_size", Args<Label>{"label"}, "{\"width\": u32, \"height\": u32} in device pixels",
        [](shell::Desktop&, WebviewControl& view) { return view.size(); }, physical_size_json);
}

struct Action {
    const char* name;
    void (*apply)(shell::Desktop&, WebviewControl&);
};

const Action kActions[] = {
    {"webview_show", [](shell::Desktop&, WebviewControl& v) { v.show(); }},
    {"webview_hide", [](shell::Desktop&, WebviewControl& v) { v.hide(); }},
    {"set_webview_focus", [](shell::Desktop&, WebviewControl& v) { v.focus(); }},
    {"clear_all_browsing_data",
     [](shell::Desktop&, WebviewControl& v) { v.clear_browsing_data(); }},
};

void add_setters(WebviewCommands& webviews) {
    for (const Action& action : kActions)
        webviews.setter(
            action.name, Args<Label>{"label"},
            [apply = action.apply](shell::Desktop& s, WebviewControl& v) { apply(s, v); });

    // Closing is not waited for either; the web view's resources go with it.
    webviews
        .declare("webview_close", Args<Label>{"label"},
                 [](const shell::HostLane& host, const CommandCall& call, Label label) {
                     return WebviewCommands::change_target(
                         host, call, label,
                         [target = WebviewTarget::label(call, label)](
                             shell::Desktop& s, WebviewControl&) { s.close_webview(target); });
                 })
        .answers(std::string(kChangeAnswer))
        .fails_with({kWebviewNotFound});

    webviews.setter(
        "set_webview_size", Args<Label, Size>{"label", "value"},
        [](shell::Desktop&, WebviewControl& view, const Size& size) { view.set_size(size); });
    webviews.setter("set_webview_position", Args<Label, Position>{"label", "value"},
                    [](shell::Desktop&, WebviewControl& view, const Position& position) {
                        view.set_position(position);
                    });
    webviews.setter(
        "set_webview_auto_resize", Args<Label, bool>{"label", "value"},
        [](shell::Desktop&, WebviewControl& view, bool follow) { view.set_auto_resize(follow); });
    webviews.setter(
        "set_webview_zoom", Args<Label, ZoomFactor>{"label", "value"},
        [](shell::Desktop&, WebviewControl& view, ZoomFactor zoom) { view.set_zoom(zoom.value); });
    webviews.setter(
        "set_webview_background_color",
        Args<Label, bridge::Nullable<config::Color>>{"label", "value"},
        [](shell::Desktop&, WebviewControl& view, const std::optional<config::Color>& color) {
            std::optional<Rgba> rgba;
            if (color)
                rgba = Rgba{color->r, color->g, color->b, color->a};
            view.set_background_color(rgba);
        });
}

// The print dialog, and moving a web view to another window.
void add_window_commands(WebviewCommands& webviews, bridge::CommandSet& set, shell::HostLane host) {
    set.add("print", print_handler(host))
        .takes({"label", bridge::ArgumentReader<std::string>::kForm, bridge::Presence::optional},
               Runs::on_main_thread)
        .answers("null, once the print dialog has closed")
        .fails_with({kWebviewNotFound});

    // The move is waited for, so that the page hears of an unknown window.
    webviews
        .declare("reparent", Args<Label, std::string>{"label", "window"},
                 [](const shell::HostLane& host, const CommandCall& call, Label label,
                    std::string window) -> CommandResult {
                     auto moved = host.ask<Unit>([target = WebviewTarget::label(call, label),
                                                  window](shell::Desktop& s) -> Status<> {
                         return s.reparent_webview(target, window);
                     });
                     if (!moved)
                         return WebviewCommands::failed(std::move(moved).error());
                     return bridge::json_result(nullptr);
                 })
        .answers("null, once the web view is in the window")
        .fails_with({kWebviewNotFound, kWindowNotFound});
}

}  // namespace

bridge::CommandSet webview_command_set(shell::HostLane host) {
    bridge::CommandSet set{"webview", {}};
    WebviewCommands webviews(set, host);
    add_getters(webviews, set, host);
    add_setters(webviews);
    add_window_commands(webviews, set, host);

    webviews
        .declare("create_webview_window", Args<config::WindowConfig>{"options"},
                 [](const shell::HostLane& host, const CommandCall&,
                    config::WindowConfig options) -> CommandResult {
                     auto built = host.ask<Unit>(
                         [options = std::move(options)](shell::Desktop& s) -> Status<> {
                             return s.create_window(options);
                         });
                     if (!built)
                         return WebviewCommands::failed(std::move(built).error());
                     return bridge::json_result(nullptr);
                 })
        .answers("null, once the window and its web view are built")
        .fails_with({shell::kEmptyWindowLabel, shell::kWindowExists, shell::kWebviewExists,
                     shell::kWebviewFailed});
    // Adding web views to an existing window is not part of this build; the
    // arguments are not read.
    set.add("create_webview", Runs::immediately,
            [](const CommandCall&) -> CommandResult { return bridge::command_error(kNotEnabled); })
        .answers("nothing: always fails")
        .fails_with({kNotEnabled});

    // internal_toggle_devtools stays unregistered: this build has no developer
    // tools, so the gate answers it as an unknown command.
    return set;
}

}  // namespace brelq::commands
