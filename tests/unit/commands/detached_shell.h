// A shell that never attaches to a display or starts its loop: enough to
// build the window, web view and menu sets, whose handlers refer to it, and
// to call their commands up to the point where they would reach the main
// thread (there they answer "the event loop has been closed").
#pragma once

#include "config/context.h"
#include "host/shell/shell.h"

namespace brelq::commands::testing {

// Kept alive for the process, as the sets built on it are.
inline shell::Shell& detached_shell() {
    static auto* shell = new shell::Shell(config::compiled_context(), "test-invoke-key");
    return *shell;
}

}  // namespace brelq::commands::testing
