// A private D-Bus session bus for one test.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace brelq::test {

// A dbus-daemon with a session-bus policy listening on a socket in its own
// temporary directory. It activates nothing unless given service
// directories, so a test controls every name on the bus.
class DbusSession {
  public:
    struct Options {
        // Directories of .service files the bus may activate on demand.
        std::vector<std::filesystem::path> service_dirs{};
    };

    // `env` is what activated services would see; DBUS_SESSION_BUS_ADDRESS
    // is set for them by the daemon itself.
    static Expected<std::unique_ptr<DbusSession>> start(Environment env, Options options);
    static Expected<std::unique_ptr<DbusSession>> start() {
        return start(current_environment(), {});
    }

    // The value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    bool is_running() { return process_.is_running(); }
    Process& process() { return process_; }

  private:
    DbusSession(TempDir dir, Process process, std::string address)
        : dir_(std::move(dir)), process_(std::move(process)), address_(std::move(address)) {}

    TempDir dir_;  // declared first: outlives the daemon that uses it
    Process process_;
    std::string address_;
};

}  // namespace brelq::test
