// A child process for tests: explicit environment, captured output, its own
// process group, and an end that takes every process of that group with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace brelq::test {

using namespace std::chrono_literals;

// Variable name -> value. A launched program sees exactly these variables.
using Environment = std::map<std::string, std::string>;

// A snapshot of this process's environment.
Environment current_environment();

// `base` with `set` applied on top and the names in `unset` removed.
Environment with_overrides(Environment base, const Environment& set,
                           const std::vector<std::string>& unset = {});

struct ExitStatus {
    int code = 0;    // exit status when the process exited
    int signal = 0;  // terminating signal, 0 when it exited

    bool exited() const { return signal == 0; }
    bool success() const { return signal == 0 && code == 0; }
    // "exit status 3" or "signal 6 (Aborted)", for assertion messages.
    std::string describe() const;
};

// Live (not zombie) processes whose process group is `pgid`, read from /proc.
std::vector<pid_t> processes_in_group(pid_t pgid);

struct SpawnOptions {
    std::filesystem::path cwd{};  // empty: the test's working directory
};

// Owns one child started in a new process group whose id is its pid. Its
// stdin is /dev/null; stdout and stderr go to files in a private temporary
// directory. The destructor ends the whole group and removes that directory.
//
// The child also gets SIGTERM should the thread that spawned it die first
// (a crashed test), so spawn from the thread that runs the test.
class Process {
  public:
    // argv[0] is looked up in env's PATH unless it contains a '/'.
    static Expected<Process> spawn(std::vector<std::string> argv, Environment env,
                                   SpawnOptions options = {});

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    pid_t pgid() const { return pid_; }
    const std::vector<std::string>& argv() const { return argv_; }

    // False once the child has exited (and then it has been reaped).
    bool is_running();
    // Waits for the child itself to end; nullopt when `timeout` passes first.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
    // The status once the child has been reaped.
    std::optional<ExitStatus> exit_status() const { return status_; }

    // Sends `sig` to the child only.
    void send_signal(int sig);
    // Ends every process of the group: SIGTERM, up to `grace` for them to go,
    // then SIGKILL. Reaps the child. Safe to call more than once.
    void kill_group(std::chrono::milliseconds grace = 2s);
    // Live processes of the group, the child included while it runs.
    std::vector<pid_t> group_members() const { return processes_in_group(pid_); }

    std::filesystem::path stdout_path() const;
    std::filesystem::path stderr_path() const;
    std::string stdout_text() const;
    std::string stderr_text() const;
    // argv[0], its status and the tail of its stderr, for failure messages.
    std::string describe() const;

  private:
    Process() = default;
    void reap(int wait_status);
    void release();

    pid_t pid_ = -1;
    std::vector<std::string> argv_;
    std::optional<ExitStatus> status_;
    std::filesystem::path output_dir_;
};

}  // namespace brelq::test
