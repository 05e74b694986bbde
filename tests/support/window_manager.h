// A real EWMH window manager on a test display, for behaviour that only a
// managed window shows (maximizing, frames, urgency).
#pragma once

#include <memory>
#include <string>

#include "base/expected.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace brelq::test {

// openbox with a minimal configuration of its own (one desktop, no margins,
// no session manager) and its own HOME and XDG directories, started in its
// own process group; the destructor ends that group.
class Openbox {
  public:
    // Ready once _NET_SUPPORTING_WM_CHECK on the root window of `display`
    // names a window that carries the manager's name.
    static Expected<std::unique_ptr<Openbox>> start(const std::string& display);

    Process& process() { return process_; }

  private:
    Openbox(std::shared_ptr<TempTree> home, Process process)
        : home_(std::move(home)), process_(std::move(process)) {}

    std::shared_ptr<TempTree> home_;
    Process process_;
};

}  // namespace brelq::test
