// Wiring: the compiled-in context, the shell, the command sets and the gate,
// then the loop.
#include "app/application.h"

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acl/authority.h"
#include "base/fault.h"
#include "bridge/channel_command.h"
#include "bridge/data_queue.h"
#include "bridge/events.h"
#include "bridge/gate.h"
#include "bridge/invoke_key.h"
#include "commands/app_info.h"
#include "commands/command_sets.h"
#include "commands/path_environment.h"
#include "commands/resource_table.h"
#include "config/context.h"
#include "host/shell/shell.h"

namespace brelq::app {
namespace {

// The app set's theme command runs on a worker; the theme belongs to the
// main thread.
commands::AppCommandHost app_host(shell::Shell& shell) {
    commands::AppCommandHost host;
    host.set_app_theme = [&shell](std::optional<commands::AppTheme> theme) {
        std::optional<window::Theme> applied;
        if (theme)
            applied =
                *theme == commands::AppTheme::dark ? window::Theme::Dark : window::Theme::Light;
        (void)shell.post([applied](shell::Shell& s) { s.theme().set_application_theme(applied); });
    };
    return host;
}

// The command sets in their registration order, the menu set last.
std::shared_ptr<const bridge::Gate> make_gate(
    const config::Context& context, const std::string& invoke_key, shell::Shell& shell,
    const std::shared_ptr<commands::ResourceTables>& resources,
    bridge::CommandTable application_commands) {
    auto data = std::make_shared<bridge::DataQueue>();
    auto registry = std::make_shared<bridge::CommandRegistry>();
    const config::Config& config = context.config();
    registry->add(commands::path_command_set(
        commands::AppImageRecord::capture(),
        commands::AppIdentity{config.product_name.value_or(""), config.identifier}));
    registry->add(bridge::event_command_set(shell.events()));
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
    return std::make_shared<const bridge::Gate>(bridge::Gate::Setup{invoke_key,
                                                                    &acl::compiled_authority(),
                                                                    std::move(registry),
                                                                    shell.webviews(),
                                                                    std::move(data),
                                                                    {}});
}

// A window's and its web views' resources go with them; all go at exit.
shell::ShellHooks resource_cleanup(std::shared_ptr<commands::ResourceTables> resources) {
    shell::ShellHooks hooks;
    hooks.window_destroyed = [resources](const std::string& window,
                                         const std::vector<std::string>& webviews) {
        for (const std::string& label : webviews)
            resources->remove_webview(label);
        resources->remove_window(window);
    };
    hooks.webview_closed = [resources](const std::string& webview) {
        resources->remove_webview(webview);
    };
    hooks.exiting = [resources] { resources->clear(); };
    return hooks;
}

}  // namespace

// The program takes no options: its arguments are not read.
int run(int, char**, bridge::CommandTable application_commands) {
    const Expected<std::string>& invoke_key = bridge::process_invoke_key();
    if (!invoke_key)
        fault("failed to draw the invoke key: " + invoke_key.error());
    const config::Context& context = config::compiled_context();
    // One name for the desktop: GTK makes it the X11 WM_CLASS and the Wayland
    // app id, which must match the desktop entry BRELQ.desktop.
    if (context.config().product_name)
        g_set_prgname(context.config().product_name->c_str());
    // The shell lives until the process exits: it ends with exit(), not by
    // unwinding, and workers may still reach it.
    auto* shell = new shell::Shell(context, *invoke_key);
    auto resources = std::make_shared<commands::ResourceTables>();
    auto gate = make_gate(context, *invoke_key, *shell, resources, std::move(application_commands));
    shell->attach(std::move(gate), resource_cleanup(resources));
    return shell->run();
}

}  // namespace brelq::app
