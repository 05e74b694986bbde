/*
 * Starts openbox on a given display with a configuration written for this run, and returns it once
 * it manages the display. The temporary home is filled first, because the command line points at
 * the rc file inside it. Readiness is then polled over a separate X connection until a window
 * manager name appears or the process ends.
 */
#include "support/window_manager.h"

#include <filesystem>
#include <fstream>

#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {

namespace {

// Placement under the pointer and a dock or margins would make positions
// depend on the run; focus follows clicks only.
constexpr const char* kRc = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>no</center></placement>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <dock><noStrut>yes</noStrut></dock>
</openbox_config>
)";

}  // namespace

Expected<std::unique_ptr<Openbox>> Openbox::start(const std::string& display) {
    auto home = TempTree::create();
    if (!home)
        return unexpected("openbox HOME: " + home.error());
    const auto rc = (*home)->config_home() / "openbox" / "rc.xml";
    std::error_code error;
    std::filesystem::create_directories(rc.parent_path(), error);
    // The unnamed stream is closed at the end of this statement, so the text has been flushed
    // before openbox is spawned. A failure to create the directory is reported together with a
    // missing file below.
    std::ofstream(rc) << kRc;
    if (error || !std::filesystem::exists(rc))
        return unexpected("openbox configuration: cannot write " + rc.string());

    const Environment env = with_overrides(
        current_environment(),
        {{"DISPLAY", display},
         {"HOME", (*home)->home().string()},
         {"XDG_CONFIG_HOME", (*home)->config_home().string()},
         {"XDG_DATA_HOME", (*home)->data_home().string()},
         {"XDG_CACHE_HOME", (*home)->cache_home().string()},
         {"XDG_RUNTIME_DIR", (*home)->runtime_dir().string()},
         {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
        {"SESSION_MANAGER", "XDG_CONFIG_DIRS", "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP"});
    auto process = Process::spawn({"openbox", "--sm-disable", "--config-file", rc.string()}, env);
    if (!process)
        return unexpected("openbox: " + process.error());

    // This connection serves only the readiness check and closes when the function returns, on
    // success or failure.
    auto x = X11Display::open(display);
    if (!x)
        return unexpected("openbox: " + x.error());
    std::unique_ptr<Openbox> manager(new Openbox(std::move(*home), std::move(*process)));
    const bool managing = wait_until(
        [&] {
            const auto name = (*x)->window_manager_name();
            return name.has_value() || !manager->process_.is_running();
        },
        10000ms);
    // An ended wait may mean that openbox exited, so both conditions are tested again: the process
    // must still run and the name must still be readable.
    if (!managing || !manager->process_.is_running() || !(*x)->window_manager_name())
        return unexpected("openbox did not start managing " + display + ": " +
                          manager->process_.describe());
    return manager;
}

}  // namespace brelq::test
