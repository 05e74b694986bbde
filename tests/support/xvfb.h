// A virtual X display for tests.
#pragma once

#include <memory>
#include <string>

#include "base/expected.h"
#include "support/process.h"

namespace brelq::test {

// One `Xvfb :N -screen 0 1280x1024x24 -nolisten tcp -noreset` on a display
// number that was free when it started. -noreset keeps the server from
// resetting each time its last client leaves, which would race the next
// client of a shared server.
class Xvfb {
  public:
    // A server of one's own, ready to accept connections.
    static Expected<std::shared_ptr<Xvfb>> start();
    // The process-wide server that the tests of one binary share: started on
    // first use (again if it died) and ended when the process exits.
    static Expected<std::shared_ptr<Xvfb>> shared();

    // ":N"
    std::string display() const { return ":" + std::to_string(number_); }
    int number() const { return number_; }
    bool is_running() { return process_.is_running(); }
    Process& process() { return process_; }

  private:
    Xvfb(Process process, int number) : process_(std::move(process)), number_(number) {}

    Process process_;
    int number_;
};

}  // namespace brelq::test
