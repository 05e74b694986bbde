/*
 * Builds the registry that holds the shell's command sets. Each set is made by its own factory
 * from the context, the shell, the shared resource tables or the data queue, and is added in a
 * fixed order; the application's own commands go in last. The app set reaches the main thread
 * through a callback that posts to the shell's host lane.
 */
#include "app/command_registry.h"

#include <optional>
#include <string>
#include <utility>

#include "bridge/channel_command.h"
#include "bridge/events.h"
#include "commands/app_info.h"
#include "commands/command_sets.h"
#include "commands/path_environment.h"

namespace brelq::app {
namespace {

// The app set's theme command runs on a worker; the theme belongs to the
// main thread.
commands::AppCommandHost app_host(shell::Shell& shell) {
    commands::AppCommandHost host;
    // An empty theme is passed on as empty, and a value other than dark becomes Light. The posted
    // closure holds the translated value by copy because it may run after this call has returned;
    // the result of the post is dropped. The callback keeps a reference to the shell, so the shell
    // must outlive it.
    host.set_app_theme = [&shell](std::optional<commands::AppTheme> theme) {
        std::optional<window::Theme> applied;
        if (theme)
            applied =
                *theme == commands::AppTheme::dark ? window::Theme::Dark : window::Theme::Light;
        (void)shell::HostLane(shell).post(
            [applied](shell::Desktop& desktop) { desktop.set_application_theme(applied); });
    };
    return host;
}

}  // namespace

std::shared_ptr<bridge::CommandRegistry> command_registry(
    const config::Context& context, shell::Shell& shell,
    const std::shared_ptr<commands::ResourceTables>& resources,
    std::shared_ptr<bridge::DataQueue> data, bridge::CommandTable application_commands) {
    auto registry = std::make_shared<bridge::CommandRegistry>();
    const config::Config& config = context.config();
    registry->add(commands::path_command_set(
        commands::AppImageRecord::capture(),
        commands::AppIdentity{config.product_name.value_or(""), config.identifier}));
    registry->add(bridge::event_command_set(shell.events()));
    // A product name of "Notes" gives "Notes.desktop"; with no product name the argument is just
    // ".desktop".
    registry->add(commands::window_command_set(shell, resources,
                                               config.product_name.value_or("") + ".desktop"));
    registry->add(commands::webview_command_set(shell));
    registry->add(commands::app_command_set(context, resources, app_host(shell)));
    registry->add(commands::resources_command_set(resources));
    registry->add(commands::image_command_set(resources));
    const commands::AppFacts facts = commands::app_facts(context);
    registry->add(commands::menu_command_set(shell, resources, facts.name, facts.version));
    registry->add(bridge::channel_command_set(data));
    registry->set_application_commands(std::move(application_commands));
    return registry;
}

}  // namespace brelq::app
