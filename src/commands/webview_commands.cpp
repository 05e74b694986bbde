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
#include "commands/window_arguments.h"
#include "commands/window_values.h"
#include "host/shell/shell.h"
#include "host/webview/webview_control.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::Runs;
using webview::WebviewControl;

// The `label` argument: absent, null or empty names the calling web view.
using Label = std::optional<std::string>;

constexpr const char* kWebviewNotFound = "webview not found";
constexpr const char* kNotEnabled = "create_webview is not enabled in this build";
constexpr const char* kNull = "null; the change is made on the main thread, not waited for";

std::string target_label(const CommandCall& call, const Label& label) {
    return label && !label->empty() ? *label : call.webview_label;
}

// The shell's channel texts as the web view set words them.
CommandResult failed(std::string error) {
    if (error == shell::kLoopClosed)
        error = "failed to send message to the webview";
    else if (error == shell::kReplyLost)
        error = "failed to receive message from webview";
    return bridge::command_error(std::move(error));
}

using Reader = std::function<Expected<std::string>(shell::Shell&, WebviewControl&)>;
using Change = std::function<void(shell::Shell&, WebviewControl&)>;

CommandResult read_webview(shell::Shell& shell, const CommandCall& call, const Label& label,
                           Reader read) {
    auto text = shell.ask<std::string>([target = target_label(call, label), read = std::move(read)](
                                           shell::Shell& s) -> Expected<std::string> {
        WebKitWebView* view = s.webviews()->find(target);
        if (!view)
            return unexpected(std::string(kWebviewNotFound));
        WebviewControl control(view);
        return read(s, control);
    });
    if (!text)
        return failed(std::move(text).error());
    return bridge::ResultBody(bridge::JsonText{std::move(*text)});
}

// As the window set's setters: the label is looked up first so that a page
// hears of a wrong one; the change is posted and not waited for.
CommandResult change_webview(shell::Shell& shell, const CommandCall& call, const Label& label,
                             Change change) {
    const std::string target = target_label(call, label);
    auto found = shell.ask<Unit>([target](shell::Shell& s) -> Status<> {
        if (!s.webviews()->find(target))
            return unexpected(std::string(kWebviewNotFound));
        return ok();
    });
    if (!found)
        return failed(std::move(found).error());
    Status<> sent = shell.post([target, change = std::move(change)](shell::Shell& s) {
        if (WebKitWebView* view = s.webviews()->find(target)) {
            WebviewControl control(view);
            change(s, control);
        }
    });
    if (!sent)
        return failed(std::move(sent).error());
    return bridge::json_result(nullptr);
}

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
            done_.complete(failed(std::string(shell::kReplyLost)));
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

bridge::CommandHandler print_handler(shell::Shell& shell) {
    return [&shell](CommandCall call, bridge::CommandCompletion done) {
        auto label = bridge::CommandArgs(call).optional<std::string>("label");
        if (!label) {
            done.fail(std::move(label).error());
            return;
        }
        auto job = std::make_shared<PrintJob>(std::move(done));
        Status<> sent = shell.post([job, target = target_label(call, *label)](shell::Shell& s) {
            WebKitWebView* view = s.webviews()->find(target);
            if (!view) {
                job->answer(failed(kWebviewNotFound));
                return;
            }
            WebviewControl(view).run_print_dialog();
            job->answer(bridge::json_result(nullptr));
        });
        if (!sent)
            job->answer(failed(std::move(sent).error()));
    };
}

void add_getters(bridge::CommandSet& set, shell::Shell& shell) {
    set.add("get_all_webviews", Runs::on_task_runtime,
            [&shell](const CommandCall&) -> CommandResult {
                auto all = shell.ask<std::string>([](shell::Shell& s) -> Expected<std::string> {
                    // Keys in this order, which pages see.
                    nlohmann::ordered_json refs = nlohmann::ordered_json::array();
                    for (const shell::WebviewRef& ref : s.webviews()->all())
                        refs.push_back({{"window_label", ref.window_label}, {"label", ref.label}});
                    return json_text(refs);
                });
                if (!all)
                    return failed(std::move(all).error());
                return bridge::ResultBody(bridge::JsonText{std::move(*all)});
            })
        .answers("an array of {\"window_label\": string, \"label\": string}, one per web view");
    const auto getter = [&set, &shell](const char* name, const char* answer, Reader read) {
        set.add(name, Args<Label>{"label"}, Runs::on_task_runtime,
                [&shell, read = std::move(read)](const CommandCall& call, Label label) {
                    return read_webview(shell, call, label, read);
                })
            .answers(answer)
            .fails_with({kWebviewNotFound});
    };
    getter("webview_position", "{\"x\": i32, \"y\": i32} in device pixels, in its window",
           [](shell::Shell&, WebviewControl& view) -> Expected<std::string> {
               return physical_position_json(view.position());
           });
    getter("webview_size", "{\"width\": u32, \"height\": u32} in device pixels",
           [](shell::Shell&, WebviewControl& view) -> Expected<std::string> {
               return physical_size_json(view.size());
           });
}

struct Action {
    const char* name;
    void (*apply)(shell::Shell&, WebviewControl&);
};

const Action kActions[] = {
    {"webview_show", [](shell::Shell&, WebviewControl& v) { v.show(); }},
    {"webview_hide", [](shell::Shell&, WebviewControl& v) { v.hide(); }},
    {"set_webview_focus", [](shell::Shell&, WebviewControl& v) { v.focus(); }},
    {"clear_all_browsing_data", [](shell::Shell&, WebviewControl& v) { v.clear_browsing_data(); }},
};

template <class Value, class Apply>
void add_setter(bridge::CommandSet& set, shell::Shell& shell, const char* name, Apply apply) {
    set.add(name, Args<Label, Value>{"label", "value"}, Runs::on_task_runtime,
            [&shell, apply](const CommandCall& call, Label label, Value value) {
                return change_webview(
                    shell, call, label,
                    [apply, value = std::move(value)](shell::Shell& s, WebviewControl& view) {
                        apply(s, view, value);
                    });
            })
        .answers(kNull)
        .fails_with({kWebviewNotFound});
}

void add_setters(bridge::CommandSet& set, shell::Shell& shell) {
    for (const Action& action : kActions)
        set.add(action.name, Args<Label>{"label"}, Runs::on_task_runtime,
                [&shell, apply = action.apply](const CommandCall& call, Label label) {
                    return change_webview(shell, call, label, apply);
                })
            .answers(kNull)
            .fails_with({kWebviewNotFound});

    // Closing is not waited for either; the web view's resources go with it.
    set.add("webview_close", Args<Label>{"label"}, Runs::on_task_runtime,
            [&shell](const CommandCall& call, Label label) {
                return change_webview(
                    shell, call, label,
                    [target = target_label(call, label)](shell::Shell& s, WebviewControl&) {
                        s.close_webview(target);
                    });
            })
        .answers(kNull)
        .fails_with({kWebviewNotFound});

    add_setter<Size>(
        set, shell, "set_webview_size",
        [](shell::Shell&, WebviewControl& view, const Size& size) { view.set_size(size); });
    add_setter<Position>(set, shell, "set_webview_position",
                         [](shell::Shell&, WebviewControl& view, const Position& position) {
                             view.set_position(position);
                         });
    add_setter<bool>(
        set, shell, "set_webview_auto_resize",
        [](shell::Shell&, WebviewControl& view, bool follow) { view.set_auto_resize(follow); });
    add_setter<ZoomFactor>(
        set, shell, "set_webview_zoom",
        [](shell::Shell&, WebviewControl& view, ZoomFactor zoom) { view.set_zoom(zoom.value); });
    add_setter<bridge::Nullable<config::Color>>(
        set, shell, "set_webview_background_color",
        [](shell::Shell&, WebviewControl& view, const std::optional<config::Color>& color) {
            std::optional<Rgba> rgba;
            if (color)
                rgba = Rgba{color->r, color->g, color->b, color->a};
            view.set_background_color(rgba);
        });

    set.add("print", print_handler(shell))
        .takes({"label", bridge::ArgumentReader<std::string>::kForm, bridge::Presence::optional},
               Runs::on_main_thread)
        .answers("null, once the print dialog has closed")
        .fails_with({kWebviewNotFound});

    // The move is waited for, so that the page hears of an unknown window.
    set.add("reparent", Args<Label, std::string>{"label", "window"}, Runs::on_task_runtime,
            [&shell](const CommandCall& call, Label label, std::string window) -> CommandResult {
                auto moved = shell.ask<Unit>(
                    [target = target_label(call, label), window](shell::Shell& s) -> Status<> {
                        return s.reparent_webview(target, window);
                    });
                if (!moved)
                    return failed(std::move(moved).error());
                return bridge::json_result(nullptr);
            })
        .answers("null, once the web view is in the window")
        .fails_with({kWebviewNotFound, "window not found"});
}

}  // namespace

bridge::CommandSet webview_command_set(shell::Shell& shell) {
    bridge::CommandSet set{"webview", {}};
    add_getters(set, shell);
    add_setters(set, shell);

    set.add("create_webview_window", Args<config::WindowConfig>{"options"}, Runs::on_task_runtime,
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
