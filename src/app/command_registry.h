// The shell's command sets, in their registration order: what the gate
// routes to, and what the bridge reference (tools/bridge_reference) lists.
#pragma once

#include <memory>

#include "bridge/command_set.h"
#include "bridge/data_queue.h"
#include "commands/resource_table.h"
#include "config/context.h"
#include "host/shell/shell.h"

namespace brelq::app {

// The sets "path", "event", "window", "webview", "app", "resources",
// "image", "menu" and the channel set, with the application's own
// `application_commands`. The window, web view and menu sets refer to
// `shell`, which must outlive the registry.
std::shared_ptr<bridge::CommandRegistry> command_registry(
    const config::Context& context, shell::Shell& shell,
    const std::shared_ptr<commands::ResourceTables>& resources,
    std::shared_ptr<bridge::DataQueue> data, bridge::CommandTable application_commands);

}  // namespace brelq::app
