// The hermetic desktop a launched program runs in: a display, a session bus,
// a temporary HOME with its XDG directories.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"
#include "support/dbus_session.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/xvfb.h"

namespace brelq::test {

struct ShellEnvOptions {
    // false: the process-wide Xvfb (Xvfb::shared()); true: one of its own.
    bool own_display = false;
    // false: no bus at all (DBUS_SESSION_BUS_ADDRESS=disabled:).
    bool session_bus = true;
    DbusSession::Options bus{};
    // An existing HOME to reuse, e.g. from an earlier ShellEnv of the same
    // test; a fresh one when null.
    std::shared_ptr<TempTree> home{};
    // Set last, over everything else (e.g. QUARN_WEBVIEW_AUTOMATION=true).
    Environment extra{};
};

class ShellEnv {
  public:
    static Expected<std::unique_ptr<ShellEnv>> create(ShellEnvOptions options = {});

    // The test's own environment with DISPLAY, DBUS_SESSION_BUS_ADDRESS,
    // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR,
    // NO_AT_BRIDGE=1 and GSETTINGS_BACKEND=memory set; WAYLAND_DISPLAY,
    // GDK_BACKEND, XAUTHORITY and the desktop-session variables removed;
    // then the options' `extra`, then `more`.
    Environment environment(const Environment& more = {}) const;

    // Starts argv in this environment.
    Expected<Process> launch(std::vector<std::string> argv, const Environment& more = {}) const;

    std::string display() const { return xvfb_->display(); }
    // Empty without a bus.
    std::string bus_address() const { return bus_ ? bus_->address() : std::string(); }
    DbusSession* bus() const { return bus_.get(); }
    Xvfb& xvfb() const { return *xvfb_; }
    const TempTree& home() const { return *home_; }
    // For handing the same HOME to a later ShellEnv.
    std::shared_ptr<TempTree> shared_home() const { return home_; }

  private:
    ShellEnv() = default;

    std::shared_ptr<TempTree> home_;
    std::shared_ptr<Xvfb> xvfb_;
    std::unique_ptr<DbusSession> bus_;
    Environment extra_;
};

}  // namespace brelq::test
