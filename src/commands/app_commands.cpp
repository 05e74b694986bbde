// The "app" command set.
#include <memory>
#include <optional>
#include <utility>

#include "assets/default_icon.h"
#include "base/task_runtime.h"
#include "commands/app_info.h"
#include "commands/command_sets.h"

namespace brelq::commands {
namespace {

using bridge::command_error;
using bridge::CommandArgs;
using bridge::CommandCall;
using bridge::CommandCompletion;
using bridge::CommandHandler;
using bridge::CommandResult;
using bridge::json_result;

CommandHandler answer(nlohmann::json value) {
    return bridge::immediate([value = std::move(value)](const CommandCall&) -> CommandResult {
        return json_result(value);
    });
}

// Runs `work` on the task runtime; the call is answered with its result
// there. (The completion is move-only and a task must be copyable, hence the
// shared pointer; the task runs once.)
void on_task_runtime(CommandCompletion done, std::function<CommandResult()> work) {
    auto pending = std::make_shared<CommandCompletion>(std::move(done));
    tasks::spawn([pending, work = std::move(work)] { pending->complete(work()); });
}

}  // namespace

bridge::CommandSet app_command_set(const config::Context& context,
                                   std::shared_ptr<ResourceTables> tables, AppCommandHost host) {
    const AppFacts facts = app_facts(context);
    const auto bundle = executable_bundle_type();
    bridge::CommandTable commands;

    commands.emplace("version", answer(facts.version));
    commands.emplace("name", answer(facts.name));
    commands.emplace("quarn_version", answer(std::string(kQuarnVersion)));
    commands.emplace("identifier", answer(facts.identifier));
    commands.emplace("bundle_type", answer(bundle ? nlohmann::json(bundle_type_name(*bundle))
                                                  : nlohmann::json(nullptr)));
    commands.emplace("supports_multiple_windows", answer(true));
    // Neither has an effect on Linux.
    commands.emplace("app_show", answer(nullptr));
    commands.emplace("app_hide", answer(nullptr));

    commands.emplace(
        "default_window_icon",
        bridge::immediate([tables](const CommandCall& call) -> CommandResult {
            const ResourceId id =
                tables->webview(call.webview_label)->add(image_from_icon(assets::default_icon()));
            return json_result(id);
        }));

    commands.emplace("set_app_theme", [set_theme = std::move(host.set_app_theme)](
                                          CommandCall call, CommandCompletion done) {
        auto theme = CommandArgs(call).optional<AppTheme>("theme");
        if (!theme) {
            done.fail(std::move(theme).error());
            return;
        }
        on_task_runtime(std::move(done), [set_theme, theme = *theme]() -> CommandResult {
            set_theme(theme);
            return json_result(nullptr);
        });
    });

    commands.emplace("fetch_data_store_identifiers", [](CommandCall, CommandCompletion done) {
        on_task_runtime(std::move(done),
                        []() -> CommandResult { return json_result(nlohmann::json::array()); });
    });

    // No effect on Linux: the web data lives in one directory.
    commands.emplace("remove_data_store", [](CommandCall call, CommandCompletion done) {
        auto uuid = CommandArgs(call).required<Uuid>("uuid");
        if (!uuid) {
            done.fail(std::move(uuid).error());
            return;
        }
        on_task_runtime(std::move(done), []() -> CommandResult { return json_result(nullptr); });
    });

    // No effect on Linux.
    commands.emplace("set_dock_visibility", [](CommandCall call, CommandCompletion done) {
        auto visible = CommandArgs(call).required<bool>("visible");
        if (!visible) {
            done.fail(std::move(visible).error());
            return;
        }
        on_task_runtime(std::move(done), []() -> CommandResult { return json_result(nullptr); });
    });

    return {"app", std::move(commands)};
}

}  // namespace brelq::commands
