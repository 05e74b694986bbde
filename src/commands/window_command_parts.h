// The parts of the "window" command set, each declared in its own file.
#pragma once

#include <memory>
#include <string>

#include "bridge/command_set.h"
#include "commands/command_targets.h"
#include "commands/resource_table.h"

namespace brelq::commands {

using WindowCommands = TargetedCommands<WindowTarget>;

// Everything that reads a window, and the list of windows.
void add_window_getters(WindowCommands& windows, bridge::CommandSet& set, shell::HostLane host);

// Everything that changes a window; set_icon takes its image from the
// calling web view's table, and the launcher entry is `launcher_id`'s.
void add_window_setters(WindowCommands& windows, std::shared_ptr<ResourceTables> tables,
                        std::string launcher_id);

}  // namespace brelq::commands
