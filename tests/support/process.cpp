/*
 * Starts a child program with a given environment, captures its output in files and ends its
 * process group along with the owning object. spawn() prepares the arguments before fork, and the
 * child reports a failed chdir or exec through a pipe, so the caller gets it as an error from
 * spawn(). After that, pid_ and status_ carry the state: reap() fills status_ once waitpid has
 * collected the child, and the other methods check it before waiting again. Release ends the group
 * first and removes the output directory last.
 */
#include "support/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/wait.h"

extern char** environ;

namespace brelq::test {

namespace {

// A file that cannot be opened gives an empty string, not an error; processes_in_group() relies on
// this for processes that end during its scan.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file descriptor closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        // fd_ becomes -1 before the close, so an early reset() followed by the destructor closes
        // the descriptor once, not a number reused since.
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string errno_text(std::string_view what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// execve does not search PATH, and execvpe would search the test's PATH
// rather than the one the child is given.
std::string resolve_program(const std::string& name, const Environment& env) {
    // Passed to execve as it is, so a relative name such as "./tool" is found from the child's
    // cwd, not the test's.
    if (name.find('/') != std::string::npos)
        return name;
    auto it = env.find("PATH");
    std::string path = it != env.end() ? it->second : "/usr/local/bin:/usr/bin:/bin";
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty element means the current directory, as between the colons of "/bin::/usr/bin".
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

}  // namespace

Environment current_environment() {
    Environment env;
    // environ itself may be null, for example after clearenv().
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view item(*entry);
        auto eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        // Splits at the first '=', so "A=b=c" gives A the value "b=c". For a repeated name emplace
        // keeps the first entry.
        env.emplace(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
    }
    return env;
}

Environment with_overrides(Environment base, const Environment& set,
                           const std::vector<std::string>& unset) {
    // Removal comes first, so a name in both `unset` and `set` ends up set.
    for (const auto& name : unset)
        base.erase(name);
    for (const auto& [name, value] : set)
        base[name] = value;
    return base;
}

std::string ExitStatus::describe() const {
    if (signal == 0)
        return "exit status " + std::to_string(code);
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

std::vector<pid_t> processes_in_group(pid_t pgid) {
    std::vector<pid_t> members;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = read_file(entry.path() / "stat");
        // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (!(fields >> state >> ppid >> pgrp))
            continue;
        // A zombie cannot be ended any further; counting it would keep kill_group() waiting on
        // whoever has to reap it.
        if (state == 'Z' || state == 'X')
            continue;
        if (pgrp == pgid)
            members.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return members;
}

Expected<Process> Process::spawn(std::vector<std::string> argv, Environment env,
                                 SpawnOptions options) {
    if (argv.empty())
        return unexpected(std::string("spawn: empty argv"));

    // An empty TMPDIR counts as unset; otherwise the directory would be made at the filesystem
    // root.
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/brelq-proc-XXXXXX";
    if (!::mkdtemp(templ.data()))
        return unexpected(errno_text("mkdtemp", errno));

    // From here on `process` owns the directory, and its destructor removes it on the error
    // returns below.
    Process process;
    process.argv_ = argv;
    process.output_dir_ = templ;

    // The dup2 copies made in the child do not inherit O_CLOEXEC, so they survive exec while these
    // originals close.
    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Fd out(::open(process.stdout_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    Fd err(::open(process.stderr_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (null_in.get() < 0 || out.get() < 0 || err.get() < 0)
        return unexpected(errno_text("open output files", errno));

    // Close-on-exec makes success visible: a working execve closes the child's write end and the
    // parent reads end of file, while a failure sends an errno value first.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return unexpected(errno_text("pipe2", errno));
    Fd exec_error_read(pipe_fds[0]), exec_error_write(pipe_fds[1]);

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const std::string program = resolve_program(argv[0], env);
    std::vector<char*> c_argv;
    for (auto& arg : argv)
        c_argv.push_back(arg.data());
    c_argv.push_back(nullptr);
    std::vector<std::string> env_items;
    for (const auto& [name, value] : env)
        env_items.push_back(name + "=" + value);
    // Filled only after env_items is complete, because growing that vector could move its strings
    // and leave these pointers dangling.
    std::vector<char*> c_env;
    for (auto& item : env_items)
        c_env.push_back(item.data());
    c_env.push_back(nullptr);
    const std::string cwd = options.cwd.string();
    const pid_t parent = ::getpid();

    // Signals stay blocked across fork so that no handler of the test runs
    // in the child before its dispositions are reset.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after the prctl; a changed parent pid
        // means it died before.
        if (::getppid() != parent)
            ::_exit(127);
        // Ignored signals stay ignored across exec, so they are reset by hand. The calls for
        // SIGKILL and SIGSTOP fail, which does no harm.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &dfl, nullptr);
        // The signal mask survives exec too. It is cleared only after the reset, so a signal
        // already waiting meets the default action.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(null_in.get(), STDIN_FILENO);
        ::dup2(out.get(), STDOUT_FILENO);
        ::dup2(err.get(), STDERR_FILENO);
        // Descriptors the test left inheritable must not leak into the child.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        int failure = 0;
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            failure = errno;
        else {
            ::execve(program.c_str(), c_argv.data(), c_env.data());
            // Reached only when execve fails, since on success it does not return.
            failure = errno;
        }
        [[maybe_unused]] auto n = ::write(exec_error_write.get(), &failure, sizeof failure);
        ::_exit(127);
    }
    // Saved before later calls can overwrite errno.
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        return unexpected(errno_text("fork", fork_errno));

    process.pid_ = pid;
    // Also from this side, so that the group exists as soon as spawn returns
    // (EACCES once the child has exec'd is fine: it did it itself).
    ::setpgid(pid, pid);
    // Without this the parent would hold a write end itself, and the read below would never see
    // end of file after a successful exec.
    exec_error_write.reset();
    int child_errno = 0;
    ssize_t n;
    // Also holds spawn() back until the child has exec'd or failed. A signal handler may interrupt
    // the read, hence the retry.
    do
        n = ::read(exec_error_read.get(), &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        // The child is already on its way to _exit, so the wait is short. With its status
        // recorded, the destructor finds nothing left to wait for.
        int status = 0;
        ::waitpid(pid, &status, 0);
        process.reap(status);
        return unexpected(errno_text("exec " + program, child_errno));
    }
    return process;
}

// The source is left with pid -1 and an empty directory, so its destructor neither signals the
// child nor deletes the output.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      argv_(std::move(other.argv_)),
      status_(std::move(other.status_)),
      output_dir_(std::exchange(other.output_dir_, {})) {}

Process& Process::operator=(Process&& other) noexcept {
    // release() ends the child held so far; without this check, self-assignment would kill the
    // very child being kept.
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        argv_ = std::move(other.argv_);
        status_ = std::move(other.status_);
        output_dir_ = std::exchange(other.output_dir_, {});
    }
    return *this;
}

Process::~Process() {
    release();
}

void Process::release() {
    // Goes before the removal, so that the group is not still writing into the directory.
    kill_group();
    pid_ = -1;
    if (!output_dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(output_dir_, ec);
        output_dir_.clear();
    }
}

// An exit with 3 gives code 3 and signal 0; death by SIGKILL gives signal 9 and code 0.
void Process::reap(int wait_status) {
    ExitStatus status;
    if (WIFSIGNALED(wait_status))
        status.signal = WTERMSIG(wait_status);
    else
        status.code = WEXITSTATUS(wait_status);
    status_ = status;
}

bool Process::is_running() {
    // A reaped pid may be reused by the kernel, so it is not asked about again.
    if (pid_ <= 0 || status_)
        return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reap(status);
        return false;
    }
    // Zero means the child has not ended. A waitpid error counts as not running and leaves status_
    // empty.
    return r == 0;
}

std::optional<ExitStatus> Process::wait_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0 || status_)
        return status_;
    // A pidfd turns the wait into one poll; without one, poll the status.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (pidfd.get() >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Checked before the deadline, so a child that has already ended is reported even with
            // a zero timeout.
            if (!is_running())
                return status_;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            // The cast drops fractions: 7.6 ms left becomes 7, and polling for 8 keeps the wait
            // from waking just short of the deadline.
            pollfd pfd{pidfd.get(), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        }
    }
    // The result can be dropped: after a timeout status_ is still empty, which is the nullopt the
    // caller expects.
    wait_until([&] { return !is_running(); }, timeout);
    return status_;
}

void Process::send_signal(int sig) {
    // Until is_running() reaps it, an ended child keeps its pid as a zombie, so the signal cannot
    // reach an unrelated process.
    if (is_running())
        ::kill(pid_, sig);
}

void Process::kill_group(std::chrono::milliseconds grace) {
    if (pid_ <= 0)
        return;
    // The child may end before others in its group, so both are checked. is_running() also reaps
    // the child while this is polled.
    auto gone = [&] { return !is_running() && processes_in_group(pid_).empty(); };
    if (gone())
        return;
    ::kill(-pid_, SIGTERM);
    if (wait_until(gone, grace))
        return;
    ::kill(-pid_, SIGKILL);
    // Polling may have reaped the child already. If not, a blocking wait is fine, since SIGKILL
    // cannot be caught or ignored.
    if (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_)
            reap(status);
    }
    // Other members need not be children of this process, so waitpid cannot cover them and /proc
    // is polled instead.
    wait_until([&] { return processes_in_group(pid_).empty(); }, 2s);
}

std::filesystem::path Process::stdout_path() const {
    return output_dir_ / "stdout";
}
std::filesystem::path Process::stderr_path() const {
    return output_dir_ / "stderr";
}
std::string Process::stdout_text() const {
    return read_file(stdout_path());
}
std::string Process::stderr_text() const {
    return read_file(stderr_path());
}

std::string Process::describe() const {
    std::string text = (argv_.empty() ? std::string("?") : argv_[0]) + " (pid " +
                       std::to_string(pid_) +
                       "): " + (status_ ? status_->describe() : std::string("running"));
    std::string err = stderr_text();
    constexpr size_t tail = 4096;
    // With 5000 bytes the first 904 are dropped and "..." marks the cut.
    if (err.size() > tail)
        err = "..." + err.substr(err.size() - tail);
    if (!err.empty())
        text += "\n--- stderr ---\n" + err;
    return text;
}

}  // namespace brelq::test
