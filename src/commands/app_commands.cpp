// The "app" command set.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "assets/default_icon.h"
#include "commands/app_info.h"
#include "commands/command_sets.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::json_result;
using bridge::Runs;

// The body of a command that always answers `value`.
auto answer(nlohmann::json value) {
    // The value is fixed when the command is registered and kept inside the closure, so calls
    // neither recompute it nor use it up.
    return [value = std::move(value)](const CommandCall&) -> CommandResult {
        return json_result(value);
    };
}

// Shared body for commands that succeed without doing anything; a page receives null rather than
// an error.
CommandResult nothing(const CommandCall&) {
    return json_result(nullptr);
}

}  // namespace

// Builds the whole set up front: facts about the application are computed here and captured by
// value, so the commands do not refer to `context` after this returns. The resource tables are
// held through a shared pointer, and the theme callback is moved out of `host`, which is this
// function's own copy.
bridge::CommandSet app_command_set(const config::Context& context,
                                   std::shared_ptr<ResourceTables> tables, AppCommandHost host) {
    const AppFacts facts = app_facts(context);
    // Read once at registration. A marker with an unknown code gives an empty optional, which the
    // bundle_type command reports as null.
    const auto bundle = executable_bundle_type();
    bridge::CommandSet set{"app", {}};

    set.add("version", Runs::immediately, answer(facts.version))
        .answers("the application version (string)");
    set.add("name", Runs::immediately, answer(facts.name)).answers("the product name (string)");
    set.add("quarn_version", Runs::immediately, answer(std::string(kQuarnVersion)))
        .answers("the bridge version (string)");
    set.add("identifier", Runs::immediately, answer(facts.identifier))
        .answers("the application identifier (string)");
    // Both branches are spelled as json because a name and nullptr have no common type for the
    // conditional. A marker ending in "APP" is reported as "appimage".
    set.add("bundle_type", Runs::immediately,
            answer(bundle ? nlohmann::json(bundle_type_name(*bundle)) : nlohmann::json(nullptr)))
        .answers("the package kind: \"deb\", \"rpm\", \"appimage\", \"msi\", \"nsis\", or null");
    set.add("supports_multiple_windows", Runs::immediately, answer(true)).answers("true");
    // Neither has an effect on Linux.
    set.add("app_show", Runs::immediately, nothing).answers("null; no effect on Linux");
    set.add("app_hide", Runs::immediately, nothing).answers("null; no effect on Linux");
    // register_listener and remove_listener stay unregistered: this platform
    // has no application listeners, so the gate answers them as unknown.

    set.add("default_window_icon", Runs::immediately,
            [tables](const CommandCall& call) -> CommandResult {
                // The image goes into the table of the web view that made the call, so the id has
                // meaning in that table. Each call creates a separate image with its own copy of
                // the pixels, and repeated calls therefore add further entries.
                const ResourceId id = tables->webview(call.webview_label)
                                          ->add(image_from_icon(assets::default_icon()));
                return json_result(id);
            })
        .answers("the resource id (u32) of a new image holding the default window icon");

    // The closure owns the callback, so it remains usable after `host` is destroyed. The typed
    // argument list has the "theme" argument read into an optional before the body runs.
    set.add("set_app_theme", Args<std::optional<AppTheme>>{"theme"}, Runs::on_task_runtime,
            [set_theme = std::move(host.set_app_theme)](
                const CommandCall&, std::optional<AppTheme> theme) -> CommandResult {
                // An empty optional is passed on as it is; choosing the desktop's theme in that
                // case is left to the callback.
                set_theme(theme);
                return json_result(nullptr);
            })
        .answers("null; the theme (none: the desktop's) applies to the whole application");

    // json::array() is needed for an empty list: a default-constructed json value would be null,
    // and a page iterating the answer would fail.
    set.add(
           "fetch_data_store_identifiers", Runs::on_task_runtime,
           [](const CommandCall&) -> CommandResult { return json_result(nlohmann::json::array()); })
        .answers("an empty array");

    // No effect on Linux: the web data lives in one directory.
    set.add("remove_data_store", Args<Uuid>{"uuid"}, Runs::on_task_runtime,
            [](const CommandCall&, const Uuid&) -> CommandResult { return json_result(nullptr); })
        .answers("null; no effect on Linux");

    // No effect on Linux.
    set.add("set_dock_visibility", Args<bool>{"visible"}, Runs::on_task_runtime,
            [](const CommandCall&, bool) -> CommandResult { return json_result(nullptr); })
        .answers("null; no effect on Linux");

    return set;
}

}  // namespace brelq::commands
