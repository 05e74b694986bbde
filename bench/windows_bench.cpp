// Windows: what each added window costs. The granted shell, driven through
// WebKitWebDriver from its local page, makes windows one after another with
// the bridge's `create`, each on the benchmark page; the reference program
// (reference-shell --windows 1) adds one window with its own web view per
// SIGUSR1. After 1, 2, 4 and 8 added windows have loaded, and the tree's
// memory has settled, the driver reads the whole tree's PSS. Both programs
// keep their first window (the shell's local page, the reference's page), so
// both have N + 1 windows and web views at each count. Per added window:
// (value(N) - value(1)) / (N - 1), shell against reference, paired per round.
// Each new page also times its window's creation -> its onload on the wall
// clock. A measurement, not a test: it prints the figures and whether the
// shell's cost per window stays within the target ratio.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_options.h"
#include "launch_trial.h"
#include "stats.h"
#include "tree_memory.h"
#include "windows_page.h"

namespace brelq::bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The counts of added windows at which memory is read.
constexpr int kCounts[] = {1, 2, 4, 8};
constexpr int kMostWindows = 8;
constexpr auto kWindowTimeout = 60s;
constexpr auto kSettleLimit = 10s;
constexpr double kSmallestRatioBase = 0.5;  // MiB per window

// Run in the shell's local page: makes window `label` on `url` with the
// creation time (wall clock, ms) in its query, as large as the reference's.
constexpr const char* kCreateWindow = R"(
    const [label, url, number] = arguments;
    const created = performance.timeOrigin + performance.now();
    const options = {label, title: 'BRELQ', width: 1280, height: 840,
                     url: url + '?window=' + number + '&created=' + created.toFixed(3)};
    return window.__QUARN_INTERNALS__.invoke('plugin:window|create', {options}).then(
        () => ({ok: true}), error => ({error: String(error)}));)";

struct Step {
    int windows = 0;  // added windows
    Settled settled;
};

// One launch: memory at each count, and creation -> onload by window number.
struct Growth {
    std::vector<Step> steps;
    std::map<int, double> created_to_onload_ms;
};

// The beacon of window `number`: its creation -> onload time (ms).
Expected<double> wait_for_window(BeaconServer& server, int number,
                                 const std::function<bool()>& alive) {
    const auto deadline = Clock::now() + kWindowTimeout;
    size_t seen = 0;
    while (Clock::now() < deadline && alive()) {
        auto arrivals = server.wait_arrivals(seen + 1, 100ms);
        if (!arrivals)
            continue;
        for (; seen < arrivals->beacons.size(); ++seen) {
            const json body = json::parse(arrivals->beacons[seen].body, nullptr, false);
            if (body.is_object() && body.value("window", json()) == json(number) &&
                body["createdToOnload"].is_number())
                return body["createdToOnload"].get<double>();
        }
    }
    return unexpected("no load beacon from window " + std::to_string(number) +
                      (alive() ? " within 60 s" : " before the program ended"));
}

// Adds windows one at a time up to the largest count, each once the previous
// page has sent its beacon, and reads the tree's memory at every count.
Expected<Growth> grow(pid_t program, BeaconServer& server,
                      const std::function<Status<>(int number)>& add_window,
                      const std::function<bool()>& alive) {
    Growth growth;
    for (int number = 1; number <= kMostWindows; ++number) {
        if (auto added = add_window(number); !added)
            return unexpected("window " + std::to_string(number) + ": " + added.error());
        auto took = wait_for_window(server, number, alive);
        if (!took)
            return unexpected(took.error());
        growth.created_to_onload_ms[number] = *took;
        if (std::find(std::begin(kCounts), std::end(kCounts), number) != std::end(kCounts))
            growth.steps.push_back({number, settle_tree(program, kSettleLimit)});
    }
    return growth;
}

// The shell's UI process among what WebKitWebDriver started.
pid_t find_ui_process(const test::WebDriver& driver) {
    const std::vector<pid_t> started = driver.browser_processes();
    for (const ProcessEntry& e : all_processes())
        if (std::find(started.begin(), started.end(), e.pid) != started.end() &&
            e.comm.rfind("WebKit", 0) != 0)
            return e.pid;
    return 0;
}

Expected<Growth> run_shell(const BenchOptions& options, BeaconServer& server) {
    server.begin_run();
    auto launch = open_local_page(options.own_display, options.shell, kWindowTimeout);
    if (!launch)
        return unexpected(launch.error());
    test::WebDriver& driver = *launch->driver;
    test::Session& session = *launch->session;
    const pid_t ui = find_ui_process(driver);
    Expected<Growth> growth = unexpected(std::string("cannot find the shell's UI process"));
    if (ui) {
        auto add = [&](int number) -> Status<> {
            auto reply = session.execute_sync(
                kCreateWindow, {"bench-" + std::to_string(number), options.url, number});
            if (!reply)
                return unexpected(reply.error().describe());
            if (!reply->contains("ok"))
                return unexpected(reply->dump());
            return ok();
        };
        growth = grow(ui, server, add, [&] { return ::kill(ui, 0) == 0; });
    }
    launch->session.reset();
    driver.kill_browsers();
    return growth;
}

Expected<Growth> run_reference(const BenchOptions& options, TrialRunner& runner) {
    const Candidate reference{"reference", {options.reference, "--windows", "1", options.url}};
    Expected<Growth> growth = unexpected(std::string("the reference did not load"));
    auto result = runner.run(reference, [&](pid_t program) {
        auto add = [&](int) -> Status<> {
            if (::kill(program, SIGUSR1) != 0)
                return unexpected(std::string("cannot signal the reference"));
            return ok();
        };
        growth = grow(program, runner.server(), add, [&] { return ::kill(program, 0) == 0; });
    });
    if (!result)
        return unexpected(result.error());
    return growth;
}

// A figure of one reading, in MiB.
struct Figure {
    const char* name;
    std::function<double(const TreeMemory&)> of;
};

double mib(long kib) {
    return double(kib) / 1024.0;
}

double private_part(const Pss& pss) {
    return mib(pss.anon + pss.shmem);
}

Pss role_pss(const TreeMemory& m, const char* role) {
    auto it = m.parts_by_role.find(role);
    return it == m.parts_by_role.end() ? Pss{} : it->second;
}

const std::vector<Figure>& figures() {
    static const std::vector<Figure> list = {
        {"summed PSS", [](const TreeMemory& m) { return mib(m.sum.total); }},
        {"anon + shmem PSS", [](const TreeMemory& m) { return private_part(m.sum); }},
        {"file PSS", [](const TreeMemory& m) { return mib(m.sum.file); }},
        {"UI process PSS", [](const TreeMemory& m) { return mib(role_pss(m, "program").total); }},
        {"UI process anon + shmem",
         [](const TreeMemory& m) { return private_part(role_pss(m, "program")); }},
        {"web processes PSS", [](const TreeMemory& m) { return mib(role_pss(m, "web").total); }},
        {"web processes anon + shmem",
         [](const TreeMemory& m) { return private_part(role_pss(m, "web")); }},
        {"network process PSS",
         [](const TreeMemory& m) { return mib(role_pss(m, "network").total); }},
        {"network process anon + shmem",
         [](const TreeMemory& m) { return private_part(role_pss(m, "network")); }},
    };
    return list;
}

const Step* step_at(const Growth& growth, int windows) {
    for (const Step& s : growth.steps)
        if (s.windows == windows)
            return &s;
    return nullptr;
}

std::optional<double> value_at(const std::optional<Growth>& growth, int windows,
                               const Figure& figure) {
    const Step* step = growth ? step_at(*growth, windows) : nullptr;
    if (!step)
        return std::nullopt;
    return figure.of(step->settled.memory);
}

// (value(N) - value(1)) / (N - 1).
std::optional<double> per_window(const std::optional<Growth>& growth, int windows,
                                 const Figure& figure) {
    const auto first = value_at(growth, 1, figure);
    const auto last = value_at(growth, windows, figure);
    if (!first || !last)
        return std::nullopt;
    return (*last - *first) / double(windows - 1);
}

// The creation -> onload times of the windows that took the count from the
// previous count to `windows` (for 1, window 1 alone).
std::vector<double> times_into(const Growth& growth, int windows) {
    int from = 0;
    for (int count : kCounts)
        if (count < windows)
            from = count;
    std::vector<double> times;
    for (int n = from + 1; n <= windows; ++n)
        if (auto it = growth.created_to_onload_ms.find(n); it != growth.created_to_onload_ms.end())
            times.push_back(it->second);
    return times;
}

struct Round {
    std::optional<Growth> shell, reference;
};

void print_launch(const char* name, const Growth& growth) {
    std::printf("    %-9s", name);
    for (const Step& s : growth.steps)
        std::printf("  N=%d %6.1f / %5.1f%s", s.windows, mib(s.settled.memory.sum.total),
                    private_part(s.settled.memory.sum), s.settled.stable ? "" : " (not settled)");
    std::printf("\n              creation -> onload, ms:");
    for (const auto& [number, ms] : growth.created_to_onload_ms)
        std::printf(" %.0f", ms);
    std::printf("\n");
}

void print_totals(const std::vector<Round>& rounds) {
    std::printf("\nWhole tree after N added windows (medians, MiB; N + 1 windows in all):\n");
    std::printf("  %-30s", "");
    for (int n : kCounts)
        std::printf("      N=%d shell / ref", n);
    std::printf("\n");
    for (const Figure& figure : figures()) {
        std::printf("  %-30s", figure.name);
        for (int n : kCounts) {
            std::vector<Pair> pairs;
            for (const Round& r : rounds)
                pairs.push_back({value_at(r.shell, n, figure), value_at(r.reference, n, figure)});
            const Comparison c = compare(pairs);
            std::printf("  %8s / %8s", format(c.shell_median, 1).c_str(),
                        format(c.reference_median, 1).c_str());
        }
        std::printf("\n");
    }
}

// The target applies to the first two figures: the whole tree's PSS and its
// anonymous + shmem part.
void print_increments(const std::vector<Round>& rounds, double target) {
    std::printf(
        "\nPer added window, (value(N) - value(1)) / (N - 1) (medians, MiB; paired ratio "
        "shell/reference, interquartile):\n");
    for (const Figure& figure : figures()) {
        const bool judged = &figure == &figures()[0] || &figure == &figures()[1];
        for (int n : kCounts) {
            if (n == 1)
                continue;
            std::vector<Pair> pairs;
            for (const Round& r : rounds)
                pairs.push_back(
                    {per_window(r.shell, n, figure), per_window(r.reference, n, figure)});
            Comparison c = compare(pairs);
            // A ratio of increments near or below nothing says nothing (the
            // network process's file part shrinks as more processes share it).
            if (!c.reference_median || *c.reference_median < kSmallestRatioBase)
                c.median_ratio = c.ratio_q1 = c.ratio_q3 = std::nullopt;
            const char* verdict = !judged                     ? ""
                                  : !c.median_ratio           ? "  NO RESULT"
                                  : *c.median_ratio <= target ? "  PASS"
                                                              : "  FAIL";
            std::printf("  %-30s N=%d  shell %6s  reference %6s  ratio %s (%s .. %s)%s\n",
                        figure.name, n, format(c.shell_median, 1).c_str(),
                        format(c.reference_median, 1).c_str(), format(c.median_ratio, 3).c_str(),
                        format(c.ratio_q1, 3).c_str(), format(c.ratio_q3, 3).c_str(), verdict);
        }
    }
}

std::vector<double> web_process_counts(const std::vector<Round>& rounds, bool shell, int windows) {
    std::vector<double> counts;
    for (const Round& r : rounds) {
        const std::optional<Growth>& growth = shell ? r.shell : r.reference;
        const Step* step = growth ? step_at(*growth, windows) : nullptr;
        if (!step)
            continue;
        const auto& by_role = step->settled.memory.count_by_role;
        const auto it = by_role.find("web");
        counts.push_back(it == by_role.end() ? 0 : it->second);
    }
    return counts;
}

std::vector<double> onload_times(const std::vector<Round>& rounds, bool shell, int windows) {
    std::vector<double> times;
    for (const Round& r : rounds) {
        const std::optional<Growth>& growth = shell ? r.shell : r.reference;
        if (growth)
            for (double t : times_into(*growth, windows))
                times.push_back(t);
    }
    return times;
}

void print_summary(const std::vector<Round>& rounds, double target) {
    print_totals(rounds);
    print_increments(rounds, target);
    std::printf("\nProcesses at N (medians): web processes shell / reference");
    for (int n : kCounts)
        std::printf("   N=%d %s / %s", n,
                    format(median(web_process_counts(rounds, true, n)), 0).c_str(),
                    format(median(web_process_counts(rounds, false, n)), 0).c_str());
    std::printf(
        "\n\nCreation -> onload of the windows added to reach N (ms, median over rounds, on the "
        "page's wall clock):\n");
    for (int n : kCounts) {
        const auto s = median(onload_times(rounds, true, n));
        const auto ref = median(onload_times(rounds, false, n));
        std::printf("  N=%d  shell %7s  reference %7s  ratio %s\n", n, format(s, 1).c_str(),
                    format(ref, 1).c_str(),
                    format(s && ref ? std::optional<double>(*s / *ref) : std::nullopt, 3).c_str());
    }
}

int run(int argc, char** argv) {
    ParsedOptions parsed = parse_options(
        argc, argv,
        "Windows benchmark: whole-tree PSS per window added by the bridge's create in the granted "
        "shell,\nagainst reference-shell --windows, and each window's creation -> onload time. "
        "--shell is the\ngranted shell (its start URL must be the benchmark page's).",
        DriverDefaults{6, 0.8}, BRELQ_BENCH_GRANTED);
    if (parsed.exit_code)
        return *parsed.exit_code;
    const BenchOptions& options = parsed.options;
    auto runner = TrialRunner::create(options, ServedPage{kWindowsPageHtml, {}, {}});
    if (!runner) {
        std::fprintf(stderr, "windows-bench: %s\n", runner.error().c_str());
        return 2;
    }

    std::printf(
        "BRELQ windows benchmark: summed PSS (/proc/PID/smaps_rollup) of the whole tree after 1, "
        "2, 4 and 8\nadded windows, each on %s, loaded and settled (< 1 %% over 1 s, at most "
        "10 s)\n",
        options.url.c_str());
    std::printf("  shell:     %s, windows made by plugin:window|create from quarn://localhost/\n",
                options.shell.c_str());
    std::printf("  reference: %s --windows 1 %s, one window more per SIGUSR1\n",
                options.reference.c_str(), options.url.c_str());
    std::printf(
        "  %d rounds, order alternating, after %d discarded warm-up round(s); fresh desktop per "
        "launch, %s;\n  load average at start: %s\n\n",
        options.runs, options.warmup,
        options.own_display ? "an Xvfb per launch" : "one shared Xvfb", load_average().c_str());
    std::printf("  summed PSS / anon + shmem PSS (MiB) after N added windows\n");
    std::fflush(stdout);

    std::vector<Round> rounds;
    int failures = 0;
    for (int round = -options.warmup; round < options.runs; ++round) {
        Round r;
        std::printf("  %s\n",
                    round < 0 ? "warm-up" : ("round " + std::to_string(round + 1)).c_str());
        // Alternate which program goes first.
        const bool shell_first = (round + options.warmup) % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool is_shell = (turn == 0) == shell_first;
            auto growth = is_shell ? run_shell(options, (*runner)->server())
                                   : run_reference(options, **runner);
            if (!growth) {
                ++failures;
                std::printf("    %s: %s\n", is_shell ? "shell" : "reference",
                            growth.error().c_str());
                continue;
            }
            print_launch(is_shell ? "shell" : "reference", *growth);
            (is_shell ? r.shell : r.reference) = std::move(*growth);
            std::fflush(stdout);
        }
        if (round >= 0)
            rounds.push_back(std::move(r));
    }
    std::printf("\n%d failed launches\n", failures);
    print_summary(rounds, options.target);
    std::printf("\nload average at end: %s\n", load_average().c_str());
    // A measurement, not a test: the figures are the result.
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
