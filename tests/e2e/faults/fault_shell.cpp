/*
 * Runs the shell for fault tests behind a generated sh script, finds its processes through /proc
 * and closes its window through the X server. The launcher is built first, because the session is
 * given the script's path as the program to run. From then on the exit status and standard error
 * come back through files in the launcher's directory, while process lookups go through the
 * driver's process group. Teardown ends the session before it sweeps /proc for processes that
 * still carry its HOME.
 */
#include "e2e/faults/fault_shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, which callers rely on when a process vanishes
// from /proc between listing and reading. Reads to the end of the stream, since /proc files report
// a size of 0.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Expected<ShellLauncher> ShellLauncher::create(const std::string& shell, Streams streams) {
    auto dir = TempDir::create("brelq-launcher");
    if (!dir)
        return unexpected(dir.error());
    // Standard error is appended to, so the text of earlier starts stays in the file after a
    // restart.
    const std::string redirections =
        streams == Streams::closed ? "<&- >&- 2>&-" : "2>>'" + dir->path("stderr") + "'";
    // A status is the last start's only. It goes to a file under another name
    // first, so that a reader never sees it half written.
    const std::string status = dir->path("status");
    const std::string part = dir->path("status.part");
    std::string script = "#!/bin/sh\n";
    script += "rm -f '" + status + "'\n";
    // Run without exec: sh must outlive the shell to read its $? on the next line.
    script += "'" + shell + "' \"$@\" " + redirections + "\n";
    script += "echo $? > '" + part + "' && mv '" + part + "' '" + status + "'\n";
    dir->write("launch.sh", script);
    if (chmod(dir->path("launch.sh").c_str(), 0755) != 0)
        return unexpected(std::string("cannot make the launcher executable"));
    return ShellLauncher(std::move(*dir));
}

std::optional<int> ShellLauncher::exit_status() const {
    const fs::path status = dir_.path() / "status";
    if (!fs::exists(status))
        return std::nullopt;
    try {
        // stoi stops at the newline that echo adds, so "143\n" gives 143.
        return std::stoi(read_file(status));
    } catch (const std::exception&) {
        // The next start may remove the file after the check above; the text is then empty, stoi
        // throws, and the answer is the same as for a running shell.
        return std::nullopt;
    }
}

std::optional<int> ShellLauncher::wait_exit(std::chrono::milliseconds timeout) const {
    std::optional<int> status;
    wait_until([&] { return (status = exit_status()).has_value(); }, timeout);
    return status;
}

std::string ShellLauncher::shell_stderr() const {
    return read_file(dir_.path() / "stderr");
}

std::vector<pid_t> group_processes(pid_t pgid, const std::string& executable) {
    const bool by_name = executable.find('/') == std::string::npos;
    std::error_code error;
    // The exe links in /proc hold resolved paths, so a full path is resolved too before comparing.
    // If that fails, the path is empty and matches no process.
    const fs::path wanted = by_name ? fs::path(executable) : fs::canonical(executable, error);
    std::vector<pid_t> found;
    for (pid_t pid : processes_in_group(pgid)) {
        // The link cannot be read for a process that has exited, is a zombie or belongs to another
        // user; such a process is skipped.
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (error)
            continue;
        if (by_name ? exe.filename() == wanted : exe == wanted)
            found.push_back(pid);
    }
    return found;
}

std::vector<std::string> end_processes_of_home(const fs::path& home) {
    const std::string wanted = "HOME=" + home.string();
    const auto find = [&] {
        std::vector<pid_t> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t pid = std::stoi(name);
            if (pid == ::getpid())
                continue;
            const std::string environ = read_file(entry.path() / "environ");
            for (std::size_t at = 0; at < environ.size();) {
                // Entries end in NUL. Without a last NUL, find gives npos, and min cuts the entry
                // at the end of the text.
                const std::size_t end = std::min(environ.find('\0', at), environ.size());
                // Compares the whole entry, so a home of /tmp/a does not match HOME=/tmp/ab.
                if (environ.compare(at, end - at, wanted) == 0) {
                    const std::string state = read_file(entry.path() / "stat");
                    // The name in stat stands in parentheses and may contain some itself, so the
                    // last one is taken: in "42 (a) b) S 1" the state S is two characters after
                    // it.
                    const auto paren = state.rfind(')');
                    // Zombies are gone already; their parent reaps them.
                    if (paren != std::string::npos && paren + 2 < state.size() &&
                        state[paren + 2] != 'Z')
                        found.push_back(pid);
                    break;
                }
                at = end + 1;
            }
        }
        return found;
    };
    std::vector<std::string> names;
    const auto first = find();
    for (pid_t pid : first) {
        // Read before the signal, as the entry goes with the process. The kernel cuts this name to
        // 15 bytes: WebKitNetworkProcess reads as WebKitNetworkPr.
        std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        names.push_back(comm);
        ::kill(pid, SIGTERM);
    }
    // Searches again instead of reusing the first list, so that SIGKILL reaches just what is left
    // after 3 s, including processes started meanwhile.
    if (!first.empty() && !wait_until([&] { return find().empty(); }, 3s))
        for (pid_t pid : find())
            ::kill(pid, SIGKILL);
    return names;
}

FaultShell::~FaultShell() {
    // Holds the home beyond the session's end, since its path is needed for the sweep. The session
    // is null when start failed.
    const std::shared_ptr<TempTree> home = session_ ? session_->env().shared_home() : nullptr;
    session_.reset();
    if (home)
        end_processes_of_home(home->home());
}

Expected<std::unique_ptr<FaultShell>> FaultShell::start(FaultShellOptions options) {
    auto launcher = ShellLauncher::create(BRELQ_SHELL_PATH, options.streams);
    if (!launcher)
        return unexpected(launcher.error());
    std::unique_ptr<FaultShell> shell(new FaultShell(std::move(*launcher)));
    if (!options.env) {
        auto env = ShellEnv::create();
        if (!env)
            return unexpected("shell environment: " + env.error());
        options.env = std::move(*env);
    }
    auto session = ShellSession::start_on(std::move(options.env), shell->launcher_.path(),
                                          options.unset, options.more);
    // The shell object still owns the launcher here, so its standard error can go into the
    // message.
    if (!session)
        return unexpected(session.error() + "\nshell's standard error:\n" +
                          shell->launcher_.shell_stderr());
    shell->session_ = std::move(*session);
    return shell;
}

pid_t FaultShell::shell_pid() const {
    const auto pids = group_processes(session_->driver().process().pgid(), BRELQ_SHELL_PATH);
    return pids.empty() ? 0 : pids.front();
}

std::vector<pid_t> FaultShell::webkit_processes(const std::string& name) const {
    return group_processes(session_->driver().process().pgid(), name);
}

std::string FaultShell::load(const std::string& title, const std::string& script) {
    const std::string path = "/" + title;
    server().add_page(path,
                      "<!doctype html><title>" + title + "</title><script>" + script + "</script>");
    // Errors come back as text in place of the title, so a test comparing titles prints the
    // reason.
    if (auto loaded = session_->session().navigate(server().url(path)); !loaded)
        return "navigation failed: " + loaded.error().describe();
    auto got = session_->session().title();
    return got ? *got : "no title: " + got.error().describe();
}

std::optional<int> FaultShell::close_window() {
    const pid_t pid = shell_pid();
    if (pid == 0) {
        ADD_FAILURE() << "the shell is not running";
        return launcher_.exit_status();
    }
    auto x11 = X11Display::open(session_->env().display());
    if (!x11) {
        ADD_FAILURE() << x11.error();
        return std::nullopt;
    }
    auto window = (*x11)->wait_for_window(pid, 10s);
    if (!window) {
        ADD_FAILURE() << "the shell shows no window";
        return std::nullopt;
    }
    if (auto sent = (*x11)->send_delete_window(window->id); !sent) {
        ADD_FAILURE() << sent.error();
        return std::nullopt;
    }
    // The shell is not this process's child, so its end is seen through the launcher's status
    // file, not waitpid.
    return launcher_.wait_exit(20s);
}

}  // namespace brelq::test
