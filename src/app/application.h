// The running shell: start-up in order, the loop's dispatch, ready and exit.
#pragma once

#include "bridge/command_set.h"

namespace brelq::app {

// Builds the application from the compiled-in context and runs the event
// loop. Returns the process exit status; unrecoverable faults abort.
// `application_commands` are the application's own commands (names without
// "plugin:"); the product has none.
int run(int argc, char** argv, bridge::CommandTable application_commands = {});

}  // namespace brelq::app
