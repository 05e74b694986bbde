// A hermetic desktop for tests that run GTK and WebKitGTK in their own
// process: the shared Xvfb, optionally a private session bus, and a
// temporary HOME with its XDG directories, all set in this process's
// environment before GTK starts. (ShellEnv is the same for programs the test
// launches.)
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/expected.h"
#include "support/dbus_session.h"
#include "support/temp_tree.h"
#include "support/xvfb.h"

namespace brelq::test {

struct InProcessDesktopOptions {
    // false: DBUS_SESSION_BUS_ADDRESS=disabled: (GTK then starts no bus).
    bool session_bus = true;
    // false: HOME and the XDG variables are left as they are.
    bool temporary_home = true;
};

class InProcessDesktop {
  public:
    // Points DISPLAY, DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE=1, GDK_BACKEND=x11
    // and (with a temporary HOME) HOME and XDG_* at the desktop and removes
    // WAYLAND_DISPLAY. Call it before gtk_init.
    static Expected<std::unique_ptr<InProcessDesktop>> start(InProcessDesktopOptions options = {});
    ~InProcessDesktop();
    InProcessDesktop(const InProcessDesktop&) = delete;
    InProcessDesktop& operator=(const InProcessDesktop&) = delete;

    // Ends every process this process started other than the desktop's own
    // servers (WebKit's web and network processes) and waits for them to go.
    // Also done when the desktop goes.
    void end_helper_processes();

    std::string display() const { return xvfb_->display(); }
    // Null without a bus.
    DbusSession* bus() const { return bus_.get(); }
    // Null without a temporary HOME.
    const TempTree* home() const { return home_.get(); }

  private:
    InProcessDesktop() = default;

    std::shared_ptr<Xvfb> xvfb_;
    std::unique_ptr<DbusSession> bus_;
    std::shared_ptr<TempTree> home_;
};

}  // namespace brelq::test
