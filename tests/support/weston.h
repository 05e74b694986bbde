// A Wayland compositor for tests: weston's headless backend, with its own
// runtime directory and socket, logging the Wayland protocol of its clients
// (which is how a test reads what a client asked of it, e.g. its app id).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/expected.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace brelq::test {

class Weston {
  public:
    // Ready once its socket exists.
    static Expected<std::unique_ptr<Weston>> start();

    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for clients.
    const std::string& socket() const { return socket_; }
    std::filesystem::path runtime_dir() const { return home_->runtime_dir(); }
    // What the compositor has logged so far, protocol included.
    std::string log_text() const;

    Process& process() { return process_; }

  private:
    Weston(std::shared_ptr<TempTree> home, std::string socket, Process process)
        : home_(std::move(home)), socket_(std::move(socket)), process_(std::move(process)) {}

    std::shared_ptr<TempTree> home_;
    std::string socket_;
    Process process_;
};

}  // namespace brelq::test
