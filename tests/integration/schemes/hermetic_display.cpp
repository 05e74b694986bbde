/*
 * Sets up a private X server, session bus and home directory for a test process and takes them
 * down again. start() launches Xvfb and then dbus-daemon, each in its own process group, waits on
 * a pipe until each reports that it is ready, and points the process's environment at them. It
 * must therefore run before GTK is initialised. The destructor first ends the remaining
 * descendants of the process, then the bus, then Xvfb, and removes the directory last. Waiting for
 * processes to exit goes through pidfds, with a deadline.
 */
#include "hermetic_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace brelq::test::schemes {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A file descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // Leaves -1 behind, so the source's destructor does not close the descriptor a second time.
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // The old descriptor moves into the source and is closed when that is destroyed.
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }
    // The temporary takes over the descriptor and closes it at the end of the statement.
    void reset() { Fd().swap(*this); }
    void swap(Fd& o) noexcept { std::swap(fd_, o.fd_); }

  private:
    int fd_ = -1;
};

// A failed call returns -1, which gives an empty Fd. A pidfd stays tied to its process, even if
// the number is used again later.
Fd open_pidfd(pid_t pid) {
    return Fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

// Waits until every process behind `pidfds` has exited (a pidfd becomes
// readable then) or the deadline passes; returns whether all exited.
bool wait_exited(std::vector<Fd>& pidfds, Clock::time_point deadline) {
    std::vector<pollfd> polls;
    for (const auto& fd : pidfds) {
        // Empty descriptors are skipped and so count as exited; with none left to watch, the
        // result is true at once.
        if (fd.get() >= 0)
            polls.push_back({fd.get(), POLLIN, 0});
    }
    while (!polls.empty()) {
        // Computed anew each round, so interruptions do not extend the wait. Less than a full
        // millisecond is cut to 0 and counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            return false;
        const int n = poll(polls.data(), polls.size(), static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR)
            return false;
        // An exited process stays readable, so it has to be dropped or poll() would return at once
        // in each further round. After an interruption nothing is marked, and the loop simply
        // polls again.
        std::erase_if(polls, [](const pollfd& p) { return p.revents != 0; });
    }
    return true;
}

// Ends a process group we started and reaps its leader.
void end_group(pid_t leader) {
    // Negating such a value would hit the wrong target: -1 would signal process 1, and 0 this
    // process's own group.
    if (leader <= 0)
        return;
    std::vector<Fd> fds;
    fds.push_back(open_pidfd(leader));
    kill(-leader, SIGTERM);
    if (!wait_exited(fds, Clock::now() + 5s)) {
        kill(-leader, SIGKILL);
        wait_exited(fds, Clock::now() + 5s);
    }
    // Whatever else the group had (Xvfb's xkbcomp, say) goes too.
    kill(-leader, SIGKILL);
    int status = 0;
    // Comes last because an unreaped leader keeps its number reserved. Once it is reaped, the
    // number could belong to a new group, and the kill above could reach strangers.
    waitpid(leader, &status, 0);
}

// Reads one line from `fd`, waiting at most until `deadline`. Empty when the
// writer went away or the time ran out.
std::string read_line(int fd, Clock::time_point deadline) {
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A line that is still incomplete at the deadline is dropped, not returned in part.
        if (left <= 0ms)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        char c = 0;
        // One byte at a time, so nothing after the newline is taken from the pipe.
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that all write ends are closed, which is how the death of a server shows up
        // before the deadline.
        if (got <= 0)
            return {};
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

// Starts `argv` in a process group of its own with its output in `log`; the
// write end of `ready` becomes its descriptor `ready_target`.
pid_t spawn_server(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   int ready, int ready_target) {
    // The child carries out these actions in the order they are added: standard error must be the
    // log before standard output is copied from it, and the ready descriptor is put in place last.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending lets several attempts to start Xvfb share one log without overwriting each other.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (ready_target != STDOUT_FILENO)
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // The copy made by dup2 does not inherit close-on-exec, so the server keeps this descriptor
    // while the original pipe ends close when it is executed.
    posix_spawn_file_actions_adddup2(&actions, ready, ready_target);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child's pid its group id, which is what lets end_group() signal the group as
    // -pid.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Just a first filter, as another process can take the number right afterwards; start() checks
// what Xvfb reports. With the error code, a failed lookup counts as free instead of throwing.
bool display_looks_free(int n) {
    std::error_code ec;
    return !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n), ec) &&
           !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock", ec);
}

// Gives an empty string when the file cannot be opened, which read_stat() relies on for processes
// that have just gone.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProcStat {
    pid_t ppid = 0;
    pid_t pgid = 0;
    char state = '?';
};

std::optional<ProcStat> read_stat(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    // "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    ProcStat stat;
    if (!(rest >> stat.state >> stat.ppid >> stat.pgid))
        return std::nullopt;
    return stat;
}

}  // namespace

std::unique_ptr<HermeticDisplay> HermeticDisplay::start(std::string& error) {
    // Owned from the start, so each early return below runs the destructor, which stops what is
    // already running and removes the directory.
    std::unique_ptr<HermeticDisplay> self(new HermeticDisplay());

    char home_template[] = "/tmp/brelq-schemes-XXXXXX";
    if (!mkdtemp(home_template)) {
        error = "cannot create a temporary HOME";
        return nullptr;
    }
    self->home_ = home_template;
    for (const char* dir : {".local/share", ".config", ".cache", "runtime"})
        std::filesystem::create_directories(self->home_ / dir);
    // The XDG specification requires the runtime directory to be accessible to its owner alone.
    chmod((self->home_ / "runtime").c_str(), 0700);

    // Xvfb: a display number nobody holds; -displayfd reports readiness.
    const int first = 200 + static_cast<int>(getpid() % 500);
    for (int n = first; n < first + 40 && self->xvfb_ < 0; ++n) {
        if (!display_looks_free(n))
            continue;
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0)
            break;
        Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
        const pid_t pid =
            spawn_server({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-noreset", "-displayfd", "3"},
                         self->home_ / "xvfb.log", write_end.get(), 3);
        if (pid < 0) {
            error = "cannot run Xvfb";
            return nullptr;
        }
        // While this process held its own write end, the pipe could not report end of file, and a
        // crashed Xvfb would cost the full 15 seconds.
        write_end.reset();
        const std::string reported = read_line(read_end.get(), Clock::now() + 15s);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        // Both the reported number and the socket must match before the server is accepted.
        if (reported == std::to_string(n) && std::filesystem::exists(socket)) {
            self->xvfb_ = pid;
            self->display_ = ":" + std::to_string(n);
        } else {
            end_group(pid);  // lost the race for that number, or hung: try the next
        }
    }
    if (self->xvfb_ < 0) {
        error = "Xvfb did not start: " + read_file(self->home_ / "xvfb.log");
        return nullptr;
    }

    // A private session bus; it prints its address once it listens.
    {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            error = "pipe";
            return nullptr;
        }
        Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
        // A session bus that activates nothing: no desktop service of the
        // machine (portal, accessibility, ...) starts behind the test's back.
        const auto config = self->home_ / "session.conf";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the daemon reads it.
        std::ofstream(config)
            << "<busconfig><type>session</type>"
               "<listen>unix:dir="
            << self->home_.string()
            << "</listen>"
               "<auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // Stored before the daemon is known to be ready, so that the destructor also ends one that
        // never reports an address.
        self->bus_ = spawn_server({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                   "--nopidfile", "--print-address=1"},
                                  self->home_ / "dbus.log", write_end.get(), STDOUT_FILENO);
        write_end.reset();
        const std::string address =
            self->bus_ > 0 ? read_line(read_end.get(), Clock::now() + 15s) : "";
        if (address.empty()) {
            error = "dbus-daemon did not start: " + read_file(self->home_ / "dbus.log");
            return nullptr;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    setenv("DISPLAY", self->display_.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("HOME", self->home_.c_str(), 1);
    // Set explicitly because XDG values inherited from the user's session would take precedence
    // over HOME.
    setenv("XDG_DATA_HOME", (self->home_ / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (self->home_ / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (self->home_ / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (self->home_ / "runtime").c_str(), 1);
    // Software rendering without compositing: less memory, same behaviour.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    return self;
}

void HermeticDisplay::end_helper_processes() {
    const pid_t self = getpid();
    // Every live descendant of this process outside the servers' groups.
    std::set<pid_t> family{self};
    bool grew = true;
    std::vector<std::pair<pid_t, ProcStat>> all;
    // Takes one snapshot of all processes; those that vanish while it is being read are left out.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (auto stat = read_stat(pid))
            all.emplace_back(pid, *stat);
    }
    // The order of the list need not put parents first, so passes repeat until one adds nothing.
    // If 300 is a child of 200, 200 a child of this process, and 300 is listed first, the first
    // pass adds 200 and the second adds 300.
    while (grew) {
        grew = false;
        for (const auto& [pid, stat] : all) {
            if (family.contains(stat.ppid) && !family.contains(pid) && stat.pgid != xvfb_ &&
                stat.pgid != bus_) {
                family.insert(pid);
                grew = true;
            }
        }
    }
    // It was the root of the search and must not be signalled itself.
    family.erase(self);

    std::vector<Fd> fds;
    std::vector<pid_t> pids;
    for (const auto& [pid, stat] : all) {
        // A zombie has already exited and needs no signal.
        if (!family.contains(pid) || stat.state == 'Z')
            continue;
        // Opened before the signal is sent, so the wait below refers to this very process.
        Fd fd = open_pidfd(pid);
        if (fd.get() < 0)
            continue;  // already gone
        kill(pid, SIGTERM);
        fds.push_back(std::move(fd));
        pids.push_back(pid);
    }
    if (!wait_exited(fds, Clock::now() + 5s)) {
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        wait_exited(fds, Clock::now() + 5s);
    }
    // They are WebKit's children to reap; this process ends right after.
}

HermeticDisplay::~HermeticDisplay() {
    // The helpers may still use the bus and the display, so they go before the servers. The
    // directory holds the bus socket and the logs, so it goes last.
    end_helper_processes();
    end_group(bus_);
    end_group(xvfb_);
    std::error_code ec;
    // Empty when the directory could not be created. The error code keeps remove_all() from
    // throwing out of the destructor when a removal fails.
    if (!home_.empty())
        std::filesystem::remove_all(home_, ec);
}

}  // namespace brelq::test::schemes
