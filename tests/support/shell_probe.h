// White-box access to an in-process shell's window host, for tests that
// check what GTK shows of a window. The shell hands it to nobody else.
#pragma once

#include "host/shell/shell.h"

namespace brelq::test {

struct ShellProbe {
    // Main thread only.
    static window::WindowHost& windows(shell::Shell& shell) { return shell.windows(); }
};

}  // namespace brelq::test
