// A hermetic desktop for in-process WebKitGTK tests: a private Xvfb, a
// private D-Bus session bus and a temporary HOME with its XDG directories.
// Everything it starts runs in a process group of its own and is ended by
// group; the WebKit helper processes, which are children of the test
// process itself, are ended by id when the desktop goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace brelq::test::schemes {

class HermeticDisplay {
  public:
    // Starts Xvfb and the bus, points this process's environment at them
    // (DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME, XDG_*, NO_AT_BRIDGE) and
    // returns null with `error` set when something does not come up.
    static std::unique_ptr<HermeticDisplay> start(std::string& error);
    ~HermeticDisplay();
    HermeticDisplay(const HermeticDisplay&) = delete;
    HermeticDisplay& operator=(const HermeticDisplay&) = delete;

    // Ends every process this process spawned other than the two servers
    // (WebKit's web and network processes) and waits for them to exit.
    void end_helper_processes();

    const std::string& display() const { return display_; }

  private:
    HermeticDisplay() = default;

    std::filesystem::path home_;
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    std::string display_;
};

}  // namespace brelq::test::schemes
