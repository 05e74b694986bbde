// The shipped shell under WebKitWebDriver for fault tests: its own process
// and WebKit's found in the driver's process group, its exit status and
// standard error kept although the driver, not the test, is its parent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "support/shell_env.h"
#include "support/shell_session.h"
#include "support/temp_tree.h"

namespace brelq::test {

using namespace std::chrono_literals;

// The shell's standard input, output and error: as the driver gives them
// (error kept in a file), or closed before the shell starts.
enum class Streams { kept, closed };

// What the driver starts in place of the shell: a script that runs the shell
// as its child, with its streams as asked, and writes the shell's exit status
// to a file when it ends.
class ShellLauncher {
  public:
    static Expected<ShellLauncher> create(const std::string& shell, Streams streams);

    std::string path() const { return dir_.path("launch.sh"); }
    // The status as sh reports it: the exit code, or 128 + N after signal N.
    // Nothing while the shell runs.
    std::optional<int> exit_status() const;
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) const;
    // Empty when the streams were closed.
    std::string shell_stderr() const;

  private:
    explicit ShellLauncher(TempDir dir) : dir_(std::move(dir)) {}
    TempDir dir_;
};

// Live processes of the group `pgid` whose executable file is `executable`:
// a full path, or a bare file name such as "WebKitWebProcess".
std::vector<pid_t> group_processes(pid_t pgid, const std::string& executable);

// Ends (SIGTERM, then SIGKILL) every process other than this one whose
// environment has HOME=`home`: what the shell's libraries started and left
// outside its process group, such as a session bus that the D-Bus libraries
// launched for a shell without a bus address, with the accessibility services
// on it.
// Answers their names.
std::vector<std::string> end_processes_of_home(const std::filesystem::path& home);

struct FaultShellOptions {
    Streams streams = Streams::kept;
    // The desktop to run on; a default ShellEnv when null.
    std::unique_ptr<ShellEnv> env{};
    std::vector<std::string> unset{};
    Environment more{};
};

class FaultShell {
  public:
    // Starts brelq-desktop through the driver and loads the server's "/".
    static Expected<std::unique_ptr<FaultShell>> start(FaultShellOptions options = {});
    // Ends the driver with the shell and WebKit's processes, then whatever
    // else still runs in the shell's HOME.
    ~FaultShell();

    ShellSession& session() { return *session_; }
    HttpServer& server() { return session_->server(); }
    const ShellLauncher& launcher() const { return launcher_; }

    // The shell's own process; 0 when it is not running.
    pid_t shell_pid() const;
    // WebKit's processes of this shell, by executable name.
    std::vector<pid_t> webkit_processes(const std::string& name) const;

    // Navigates to a page of the server at "/" + `title`, titled `title`,
    // with `script` in it, and answers the title the browser reports then (an
    // error text when it reports none).
    std::string load(const std::string& title, const std::string& script = "");

    // What a window manager does on the close button: WM_DELETE_WINDOW to the
    // shell's window. The shell's exit status, nothing when it did not end
    // within 20 s.
    std::optional<int> close_window();

  private:
    FaultShell(ShellLauncher launcher) : launcher_(std::move(launcher)) {}

    ShellLauncher launcher_;
    std::unique_ptr<ShellSession> session_;
};

}  // namespace brelq::test
