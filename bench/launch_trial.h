// One measured launch: a program started in a fresh hermetic desktop, timed
// from spawn to the page's onload beacon, then ended with everything it
// started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "beacon_server.h"
#include "bench_options.h"
#include "process_tree.h"
#include "support/process.h"
#include "support/shell_env.h"
#include "support/webdriver.h"

namespace brelq::bench {

// The environment every benchmarked program gets: the desktop's, without the
// variables that change how WebKit or GLib behave (WEBKIT_*, the shell's
// automation switch, G_DEBUG, ...), so neither program runs in a mode the
// other does not.
test::Environment bench_environment(const test::ShellEnv& desktop);

// A fresh hermetic desktop: a temporary HOME with its XDG directories, a
// private D-Bus session, and the shared Xvfb (or its own with `own_display`).
Expected<std::unique_ptr<test::ShellEnv>> bench_desktop(bool own_display);

// The granted shell launched by WebKitWebDriver (automation on) in a fresh
// desktop, on its own local page (quarn://localhost/), with `script_timeout`
// for the scripts run in it; `extra` is set in the shell's environment last
// (a diagnosis's WebKit switch). The session goes before the driver, and the
// driver's end takes the shell with it.
struct LocalPageLaunch {
    std::unique_ptr<test::ShellEnv> desktop;
    std::unique_ptr<test::WebDriver> driver;
    std::unique_ptr<test::Session> session;
};
Expected<LocalPageLaunch> open_local_page(bool own_display, const std::string& granted,
                                          std::chrono::milliseconds script_timeout,
                                          const test::Environment& extra = {});

struct Candidate {
    std::string name;               // "shell" or "reference"
    std::vector<std::string> argv;  // argv[0] is the program's path
};

struct TrialResult {
    double loaded_ms = 0;                     // spawn -> beacon arrived
    std::optional<double> page_requested_ms;  // spawn -> page GET arrived
    std::string beacon_body;                  // the page's timings (JSON)
    std::vector<std::string> beacon_bodies;   // every beacon of the run, the first included
    // Read from the X server when the runner watches frames (first_frame.h):
    // spawn -> the window first drawn, spawn -> the page first shown.
    std::optional<double> window_drawn_ms;
    std::optional<double> first_frame_ms;
    std::vector<ProcessEntry> tree_at_load;  // the processes when the beacon came
    // CPU time (user + system) used by then, by process_role(); less
    // sensitive to other load on the machine than the wall-clock figures.
    std::map<std::string, double> cpu_ms_at_load;
    std::string stderr_tail;  // for --verbose
};

// Runs while the program is still up, the page loaded; gets the program's pid.
using WhileLoaded = std::function<void(pid_t program)>;

class TrialRunner {
  public:
    // Checks both programs, then starts the page server on the URL's port.
    // It serves `page`, or the start-up benchmark's page when that has no
    // HTML; a run fails when no beacon comes within `beacon_timeout` of the
    // spawn.
    static Expected<std::unique_ptr<TrialRunner>> create(
        const BenchOptions& options, ServedPage page = {},
        std::chrono::seconds beacon_timeout = std::chrono::seconds(60));

    Candidate shell() const;
    Candidate reference() const;

    // Each trial gets a new temporary HOME with its XDG directories, its own
    // private D-Bus session, and the shared Xvfb (or its own with
    // --own-display). The clock starts just before the spawn.
    Expected<TrialResult> run(const Candidate& candidate, const WhileLoaded& while_loaded = {});

    // Also time the first frames on the screen (off by default: the watcher
    // takes a little CPU, which the memory figures need not carry).
    void watch_frames(bool on) { watch_frames_ = on; }

    // The page server, for drivers that read more than a run's first beacon
    // or launch a program themselves.
    BeaconServer& server() { return *server_; }

    // A run ends once this many beacons are in (default 1: the first load),
    // for a page that navigates itself and posts a beacon per document. The
    // beacon timeout then covers them all.
    void expect_beacons(size_t count) { beacons_per_run_ = count; }

    // The X display of the run in progress, for a WhileLoaded that reads the
    // screen or sends input.
    const std::string& display() const { return display_; }

  private:
    TrialRunner(const BenchOptions& options, std::chrono::seconds beacon_timeout)
        : options_(options), beacon_timeout_(beacon_timeout) {}

    BenchOptions options_;
    std::chrono::seconds beacon_timeout_;
    std::unique_ptr<BeaconServer> server_;
    bool watch_frames_ = false;
    size_t beacons_per_run_ = 1;
    std::string display_;
};

}  // namespace brelq::bench
