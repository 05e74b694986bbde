/*
 * Puts together the desktop a test program runs in: a HOME tree, an X display and, if wanted, a
 * session bus. create() brings them up in that order, because the bus is started with an
 * environment that already names the other two, and returns the first failure. environment()
 * assembles the variables anew at each call from these parts, and launch() spawns a program with
 * the result.
 */
#include "support/shell_env.h"

namespace brelq::test {

namespace {

// Variables through which the test's own desktop could leak into a program.
const std::vector<std::string> kRemoved = {
    "WAYLAND_DISPLAY", "WAYLAND_SOCKET",     "GDK_BACKEND",
    "XAUTHORITY",      "XDG_SESSION_TYPE",   "XDG_CURRENT_DESKTOP",
    "DESKTOP_SESSION", "SESSION_MANAGER",    "XDG_DATA_HOME",
    "XDG_CONFIG_HOME", "XDG_CACHE_HOME",     "XDG_STATE_HOME",
    "XDG_RUNTIME_DIR", "AT_SPI_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS_OVERRIDE",
};

}  // namespace

Expected<std::unique_ptr<ShellEnv>> ShellEnv::create(ShellEnvOptions options) {
    std::unique_ptr<ShellEnv> env(new ShellEnv());
    env->extra_ = std::move(options.extra);

    if (options.home) {
        env->home_ = std::move(options.home);
    } else {
        auto home = TempTree::create();
        if (!home)
            return unexpected(home.error());
        env->home_ = std::move(*home);
    }

    auto xvfb = options.own_display ? Xvfb::start() : Xvfb::shared();
    if (!xvfb)
        return unexpected(xvfb.error());
    env->xvfb_ = std::move(*xvfb);

    if (options.session_bus) {
        // What services activated on the bus see: the same hermetic desktop.
        Environment bus_env =
            with_overrides(current_environment(), env->home_->environment(), kRemoved);
        bus_env["DISPLAY"] = env->xvfb_->display();
        auto bus = DbusSession::start(std::move(bus_env), std::move(options.bus));
        if (!bus)
            return unexpected(bus.error());
        env->bus_ = std::move(*bus);
    }
    return env;
}

Environment ShellEnv::environment(const Environment& more) const {
    Environment env = with_overrides(current_environment(), home_->environment(), kRemoved);
    env["DISPLAY"] = xvfb_->display();
    // Without a bus the variable is still set, since D-Bus clients that find it unset may look for
    // a bus or launch one themselves.
    env["DBUS_SESSION_BUS_ADDRESS"] = bus_ ? bus_->address() : std::string("disabled:");
    env["NO_AT_BRIDGE"] = "1";
    // GSettings in memory: no dconf writes under HOME and no dconf service.
    env["GSETTINGS_BACKEND"] = "memory";
    // The later layer wins: a name in both `extra_` and `more` ends with the value from `more`,
    // and either can replace even the DISPLAY set above.
    env = with_overrides(std::move(env), extra_);
    return with_overrides(std::move(env), more);
}

Expected<Process> ShellEnv::launch(std::vector<std::string> argv, const Environment& more) const {
    return Process::spawn(std::move(argv), environment(more));
}

}  // namespace brelq::test
