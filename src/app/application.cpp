// Wiring: the compiled-in context, the shell, the command sets and the gate,
// then the loop.
#include "app/application.h"

#include <glib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acl/authority.h"
#include "app/command_registry.h"
#include "base/fault.h"
#include "bridge/data_queue.h"
#include "bridge/gate.h"
#include "bridge/invoke_key.h"
#include "commands/resource_table.h"
#include "config/context.h"
#include "host/shell/shell.h"

namespace brelq::app {
namespace {

// The gate over the command sets.
std::shared_ptr<const bridge::Gate> make_gate(
    const config::Context& context, const std::string& invoke_key, shell::Shell& shell,
    const std::shared_ptr<commands::ResourceTables>& resources,
    bridge::CommandTable application_commands) {
    auto data = std::make_shared<bridge::DataQueue>();
    auto registry =
        command_registry(context, shell, resources, data, std::move(application_commands));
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
