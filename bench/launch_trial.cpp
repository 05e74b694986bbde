/*
 * Launches a program in a desktop made for that one run, times it from the spawn to the page's
 * beacons, and then kills what is left of its process tree. TrialRunner::create checks the
 * programs and starts a page server that is kept across runs. Each run() then goes through a fixed
 * order: desktop, optional screen watch, spawn, wait, readings, callback, clean-up.
 * open_local_page uses the same desktop and filtered environment but times nothing, and hands a
 * live WebDriver session to its caller.
 */
#include "launch_trial.h"

#include <signal.h>
#include <unistd.h>

#include <set>

#include "bench_page.h"
#include "first_frame.h"
#include "support/shell_env.h"
#include "support/wait.h"

namespace brelq::bench {

namespace {

using namespace std::chrono_literals;

// Keeps fractions of a millisecond: a span of 1500 us gives 1.5, where a cast to whole
// milliseconds would give 1.
double ms_since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Ends the program's process group, then any process of its tree that left
// the group, by pid.
void end_tree(test::Process& program, const std::vector<ProcessEntry>& known) {
    // The tree is read before anything is killed: once a parent dies its children are reparented
    // and can no longer be found from the program's pid. `known` adds processes seen earlier that
    // may have detached since.
    std::vector<ProcessEntry> tree = process_tree(program.pid());
    tree.insert(tree.end(), known.begin(), known.end());
    program.kill_group(2s);
    // Compares the name as well as the pid, because the kernel may have given a freed pid to
    // another process. Zombies and dead entries count as gone: SIGKILL does nothing more to them,
    // and waiting for them would use up the whole 2 s below.
    auto still_there = [&](const ProcessEntry& e) {
        for (const ProcessEntry& now : all_processes())
            if (now.pid == e.pid && now.comm == e.comm && now.state != 'Z' && now.state != 'X')
                return true;
        return false;
    };
    // A process can be in both the fresh tree and `known`; the set keeps it from being signalled
    // twice.
    std::set<pid_t> signalled;
    for (const ProcessEntry& e : tree)
        if (e.pid != program.pid() && !signalled.count(e.pid) && still_there(e)) {
            ::kill(e.pid, SIGKILL);
            signalled.insert(e.pid);
        }
    // kill() returns before its target is gone, so this gives the stragglers up to 2 s to
    // disappear before the caller goes on. Running out of time is not reported as an error.
    test::wait_until(
        [&] {
            for (const ProcessEntry& e : tree)
                if (e.pid != program.pid() && still_there(e))
                    return false;
            return true;
        },
        2s);
}

std::string tail(const std::string& text, size_t size) {
    // Keeps the end of the text, where the last messages are. With a size of 2000, a text of 2005
    // bytes loses its first 5 and gains "...", so the result can be 3 bytes longer than `size`; a
    // text of exactly 2000 is returned whole.
    return text.size() > size ? "..." + text.substr(text.size() - size) : text;
}

}  // namespace

// Variables that change how WebKit or GLib behave
// (WEBKIT_DISABLE_COMPOSITING_MODE among them) are dropped.
test::Environment bench_environment(const test::ShellEnv& desktop) {
    test::Environment env = desktop.environment();
    for (auto it = env.begin(); it != env.end();) {
        const std::string& name = it->first;
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not search the rest of the name.
        const bool drop = name.rfind("WEBKIT_", 0) == 0 || name == "QUARN_WEBVIEW_AUTOMATION" ||
                          name == "G_DEBUG" || name == "G_MESSAGES_DEBUG" || name == "GTK_DEBUG" ||
                          name == "GDK_DEBUG" || name == "LD_PRELOAD";
        // erase() invalidates the erased iterator and returns the next one, so the loop steps
        // forward by itself only when the entry is kept.
        it = drop ? env.erase(it) : std::next(it);
    }
    return env;
}

Expected<std::unique_ptr<test::ShellEnv>> bench_desktop(bool own_display) {
    test::ShellEnvOptions options;
    options.own_display = own_display;
    options.session_bus = true;
    return test::ShellEnv::create(std::move(options));
}

Expected<LocalPageLaunch> open_local_page(bool own_display, const std::string& granted,
                                          std::chrono::milliseconds script_timeout,
                                          const test::Environment& extra) {
    // Filled in the order the parts depend on each other: desktop, driver, session. On an early
    // return the members already set are destroyed in reverse, so a driver never outlives the
    // desktop whose environment it was started with.
    LocalPageLaunch launch;
    auto desktop = bench_desktop(own_display);
    if (!desktop)
        return unexpected("cannot prepare the desktop: " + desktop.error());
    launch.desktop = std::move(*desktop);
    test::Environment env = bench_environment(*launch.desktop);
    // Has to follow bench_environment(), which removes this very variable. `extra` comes later
    // still, so it can override this value or bring back a WEBKIT_ variable that was dropped.
    env["QUARN_WEBVIEW_AUTOMATION"] = "true";
    for (const auto& [name, value] : extra)
        env[name] = value;
    auto driver = test::WebDriver::start(env);
    if (!driver)
        return unexpected("cannot start WebKitWebDriver: " + driver.error());
    launch.driver = std::move(*driver);
    test::SessionOptions session_options;
    session_options.binary = granted;
    auto session = launch.driver->new_session(session_options);
    if (!session)
        return unexpected("no session: " + session.error().describe());
    launch.session = std::move(*session);
    if (auto went = launch.session->navigate("quarn://localhost/"); !went)
        return unexpected("cannot open the local page: " + went.error().describe());
    if (auto set = launch.session->set_script_timeout(script_timeout); !set)
        return unexpected("cannot set the script timeout: " + set.error().describe());
    return launch;
}

Expected<std::unique_ptr<TrialRunner>> TrialRunner::create(const BenchOptions& options,
                                                           ServedPage page,
                                                           std::chrono::seconds beacon_timeout) {
    // Both programs are checked before the port is taken, so a missing build shows up here and not
    // in the middle of a series. access() does not search PATH, so both options must be usable as
    // paths.
    for (const std::string& program : {options.shell, options.reference})
        if (::access(program.c_str(), X_OK) != 0)
            return unexpected("cannot run " + program + ": build it first (bench/run.sh does)");
    std::unique_ptr<TrialRunner> runner(new TrialRunner(options, beacon_timeout));
    // Only the HTML is replaced; any headers and extra files the caller put in `page` are still
    // served.
    if (page.html.empty())
        page.html = kBenchPageHtml;
    auto server = BeaconServer::start(options.port, options.page_path, std::move(page));
    if (!server)
        return unexpected(server.error());
    runner->server_ = std::move(*server);
    return runner;
}

Candidate TrialRunner::shell() const {
    return {"shell", {options_.shell}};
}

Candidate TrialRunner::reference() const {
    return {"reference", {options_.reference, options_.url}};
}

Expected<TrialResult> TrialRunner::run(const Candidate& candidate,
                                       const WhileLoaded& while_loaded) {
    auto desktop = bench_desktop(options_.own_display);
    if (!desktop)
        return unexpected("cannot prepare the desktop: " + desktop.error());
    const test::Environment env = bench_environment(**desktop);
    display_ = (*desktop)->display();

    // Started before the program so that its first drawing cannot be missed. Declared after
    // `desktop`, so on an early return the watch is destroyed while the display still exists.
    std::unique_ptr<FirstFrameWatch> frames;
    if (watch_frames_) {
        auto watch = FirstFrameWatch::start((*desktop)->display());
        if (!watch)
            return unexpected("cannot watch the screen: " + watch.error());
        frames = std::move(*watch);
    }

    // The server is told of the new run before the program can send anything. The clock is read
    // last, which keeps the desktop and watcher set-up out of the figures.
    server_->begin_run();
    const Clock::time_point start = Clock::now();
    auto spawned = test::Process::spawn(candidate.argv, env);
    if (!spawned)
        return unexpected("cannot start " + candidate.argv[0] + ": " + spawned.error());
    test::Process& program = *spawned;

    std::optional<Arrivals> arrivals;
    // Waits in slices of 100 ms so that a program that exits early is noticed soon, without
    // sitting out the whole beacon timeout.
    const auto deadline = Clock::now() + beacon_timeout_;
    while (!arrivals && Clock::now() < deadline && program.is_running())
        arrivals = server_->wait_arrivals(beacons_per_run_, 100ms);
    if (!arrivals)  // it may have come as the program ended
        arrivals = server_->wait_arrivals(beacons_per_run_, 0ms);
    if (!arrivals) {
        // Both are read before end_tree(), after which the program would look ended whatever the
        // real reason. With 71 beacons expected and 40 received in 180 s, the message says "40 of
        // 71 beacons within 180 s".
        const bool running = program.is_running();
        const size_t came = server_->arrivals().beacons.size();
        end_tree(program, {});
        const std::string what =
            beacons_per_run_ == 1
                ? std::string("no load beacon ")
                : std::to_string(came) + " of " + std::to_string(beacons_per_run_) + " beacons ";
        return unexpected(candidate.name + ": " + what +
                          (running ? "within " + std::to_string(beacon_timeout_.count()) + " s"
                                   : std::string("before the program ended")) +
                          "\n" + program.describe());
    }

    TrialResult result;
    result.loaded_ms = ms_since(start, *arrivals->loaded);
    if (arrivals->page_requested)
        result.page_requested_ms = ms_since(start, *arrivals->page_requested);
    result.beacon_body = arrivals->beacon_body;
    for (const Beacon& beacon : arrivals->beacons)
        result.beacon_bodies.push_back(beacon.body);
    // Taken straight after the beacon, before the wait for frames and the callback, so that the
    // CPU figures stay close to the load. Processes of the same role are added up, and one whose
    // time cannot be read is left out. The list also serves end_tree() later, as its `known`
    // processes.
    result.tree_at_load = process_tree(program.pid());
    for (const ProcessEntry& e : result.tree_at_load)
        if (auto used = cpu_ms(e.pid))
            result.cpu_ms_at_load[process_role(e, program.pid())] += *used;
    if (frames) {
        // A page may be shown well after its load event (seconds on a loaded
        // machine with software GL); wait for it.
        const FrameTimes times = frames->finish(30s);
        if (times.window_drawn)
            result.window_drawn_ms = ms_since(start, *times.window_drawn);
        if (times.page_shown)
            result.first_frame_ms = ms_since(start, *times.page_shown);
        // Ends the watch before the callback, so that it does not run beside whatever the callback
        // measures.
        frames.reset();
    }
    // Called synchronously, before end_tree(), so the callback can inspect live processes; the
    // program stays up until it returns.
    if (while_loaded)
        while_loaded(program.pid());
    end_tree(program, result.tree_at_load);
    result.stderr_tail = tail(program.stderr_text(), 2000);
    return result;
}

}  // namespace brelq::bench
