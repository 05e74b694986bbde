/*
 * Builds a desktop inside the test process by starting its servers and pointing the process's own
 * environment at them, then ends leftover children when the desktop goes. start() fills the object
 * step by step, so an error return after Xvfb destroys it and runs the same cleanup. The cleanup
 * finds helpers by walking /proc and tells them from the servers by process group.
 */
#include "support/in_process_desktop.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "support/wait.h"

namespace brelq::test {
namespace {

struct ProcStat {
    pid_t ppid = 0;
    pid_t pgid = 0;
    char state = '?';
};

bool read_stat(pid_t pid, ProcStat& stat) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
    const auto close = text.rfind(')');
    // A process that ended before the read leaves the text empty and fails here.
    if (close == std::string::npos)
        return false;
    // Example: "42 (a) b) S 7 42" leaves " S 7 42", so state S, ppid 7, pgid 42.
    std::istringstream rest(text.substr(close + 1));
    return static_cast<bool>(rest >> stat.state >> stat.ppid >> stat.pgid);
}

// A zombie counts as gone: helpers are not reaped here, so waiting for its entry to vanish could
// use up the whole timeout.
bool is_alive(pid_t pid) {
    ProcStat stat;
    return read_stat(pid, stat) && stat.state != 'Z';
}

}  // namespace

Expected<std::unique_ptr<InProcessDesktop>> InProcessDesktop::start(
    InProcessDesktopOptions options) {
    std::unique_ptr<InProcessDesktop> self(new InProcessDesktop());
    auto xvfb = Xvfb::shared();
    if (!xvfb)
        return unexpected(xvfb.error());
    self->xvfb_ = std::move(*xvfb);
    if (options.temporary_home) {
        auto home = TempTree::create();
        if (!home)
            return unexpected(home.error());
        self->home_ = std::move(*home);
        for (const auto& [name, value] : self->home_->environment())
            setenv(name.c_str(), value.c_str(), 1);
    }
    if (options.session_bus) {
        // A bus that activates nothing: no desktop service of the machine
        // (portal, accessibility, ...) starts behind the test's back.
        auto bus = DbusSession::start();
        if (!bus)
            return unexpected(bus.error());
        self->bus_ = std::move(*bus);
        setenv("DBUS_SESSION_BUS_ADDRESS", self->bus_->address().c_str(), 1);
    } else {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    setenv("DISPLAY", self->display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    return self;
}

void InProcessDesktop::end_helper_processes() {
    const pid_t self = getpid();
    std::set<pid_t> servers{xvfb_->process().pgid()};
    if (bus_)
        servers.insert(bus_->process().pgid());
    std::vector<std::pair<pid_t, ProcStat>> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ProcStat stat;
        if (read_stat(std::stoi(name), stat))
            all.emplace_back(std::stoi(name), stat);
    }
    // Every live descendant of this process outside the servers' groups.
    std::set<pid_t> family{self};
    // An entry may come before its parent's, so passes repeat until one adds nothing. With self 10
    // and entries 30 (parent 20), 20 (parent 10), the first pass adds 20, the second 30, the third
    // nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, stat] : all) {
            if (family.contains(stat.ppid) && !family.contains(pid) &&
                !servers.contains(stat.pgid)) {
                family.insert(pid);
                grew = true;
            }
        }
    }
    family.erase(self);
    std::vector<pid_t> helpers;
    for (const auto& [pid, stat] : all) {
        if (family.contains(pid) && stat.state != 'Z') {
            kill(pid, SIGTERM);
            helpers.push_back(pid);
        }
    }
    const auto gone = [&] {
        for (pid_t pid : helpers)
            if (is_alive(pid))
                return false;
        return true;
    };
    if (!wait_until(gone, 5s)) {
        // SIGTERM can be caught or ignored, SIGKILL cannot.
        for (pid_t pid : helpers)
            kill(pid, SIGKILL);
        wait_until(gone, 5s);
    }
    // They are WebKit's children to reap; the test process ends soon after.
}

InProcessDesktop::~InProcessDesktop() {
    // Null when start() failed at Xvfb; end_helper_processes() dereferences xvfb_ and needs it
    // set.
    if (xvfb_)
        end_helper_processes();
}

}  // namespace brelq::test
