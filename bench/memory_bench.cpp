// Memory: the summed PSS of a program's whole process tree once the local
// page has loaded and the figure has settled, the shell against the
// reference program, interleaved.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_options.h"
#include "launch_trial.h"
#include "process_tree.h"
#include "stats.h"

namespace brelq::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kSampleEvery = 250ms;
constexpr auto kStableWindow = 1s;
constexpr double kStableChange = 0.01;
constexpr auto kSettleLimit = 10s;
const char* const kRoles[] = {"program", "web", "network", "other"};

struct TreeMemory {
    long total_kib = 0;
    std::map<std::string, long> by_role_kib;  // "program", "web", "network", "other"
    int processes = 0;
};

TreeMemory measure(pid_t program) {
    TreeMemory m;
    for (const ProcessEntry& e : process_tree(program)) {
        const auto pss = pss_kib(e.pid);
        if (!pss)
            continue;  // gone between the listing and the read
        m.total_kib += *pss;
        m.by_role_kib[process_role(e, program)] += *pss;
        ++m.processes;
    }
    return m;
}

struct Settled {
    TreeMemory memory;
    bool stable = false;     // false: still moving when the limit came
    double after_ms = 0;     // beacon -> the sample taken
};

// Samples every 250 ms until the sum changed less than 1 % against the sample
// taken 1 s before; gives up after 10 s with the last sample.
Settled settle(pid_t program) {
    struct Sample {
        Clock::time_point at;
        TreeMemory memory;
    };
    std::vector<Sample> samples;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        samples.push_back({now, measure(program)});
        const Sample& latest = samples.back();
        const Sample* before = nullptr;
        for (const Sample& s : samples)
            if (s.at <= now - kStableWindow)
                before = &s;
        Settled result{latest.memory, false, std::chrono::duration<double, std::milli>(now - start).count()};
        if (before && before->memory.total_kib > 0 &&
            std::fabs(double(latest.memory.total_kib - before->memory.total_kib)) <
                kStableChange * double(before->memory.total_kib)) {
            result.stable = true;
            return result;
        }
        if (now - start >= kSettleLimit)
            return result;
        std::this_thread::sleep_for(kSampleEvery);
    }
}

double mib(long kib) { return double(kib) / 1024.0; }

int run(int argc, char** argv) {
    ParsedOptions parsed = parse_options(
        argc, argv, "Memory benchmark: summed PSS of the process tree after the page loaded and settled, "
                    "shell against reference.");
    if (parsed.exit_code)
        return *parsed.exit_code;
    const BenchOptions& options = parsed.options;

    auto runner = TrialRunner::create(options);
    if (!runner) {
        std::fprintf(stderr, "memory-bench: %s\n", runner.error().c_str());
        return 2;
    }
    const Candidate shell = (*runner)->shell();
    const Candidate reference = (*runner)->reference();

    std::printf("BRELQ memory benchmark: summed PSS (/proc/PID/smaps_rollup) of the program, WebKitWebProcess\n"
                "and WebKitNetworkProcess after the onload beacon of %s, once settled\n"
                "(sampled every 250 ms until it changed < 1 %% over 1 s, at most 10 s)\n",
                options.url.c_str());
    std::printf("  shell:     %s\n  reference: %s %s\n", options.shell.c_str(), options.reference.c_str(),
                options.url.c_str());
    std::printf("  %d runs each, interleaved shell/reference, after %d discarded warm-up round(s);\n"
                "  fresh HOME/XDG dirs and private D-Bus per run, %s; load average at start: %s\n\n",
                options.runs, options.warmup, options.own_display ? "an Xvfb per run" : "one shared Xvfb",
                load_average().c_str());
    std::printf("  round   shell MiB  reference MiB   ratio   (settled after: shell / reference)\n");
    std::fflush(stdout);

    std::vector<Pair> totals;
    std::map<std::string, std::vector<Pair>> by_role;
    int failures = 0, unsettled = 0;
    for (int round = -options.warmup; round < options.runs; ++round) {
        Pair total;
        std::map<std::string, Pair> roles;
        std::string settle_note;
        for (const Candidate* candidate : {&shell, &reference}) {
            const bool is_shell = candidate == &shell;
            Settled settled;
            auto result = (*runner)->run(*candidate, [&](pid_t program) { settled = settle(program); });
            if (!result) {
                ++failures;
                std::printf("  round %d: %s\n", round + 1, result.error().c_str());
                continue;
            }
            if (!settled.stable && round >= 0)
                ++unsettled;
            (is_shell ? total.shell : total.reference) = mib(settled.memory.total_kib);
            for (const char* role : kRoles) {
                auto it = settled.memory.by_role_kib.find(role);
                (is_shell ? roles[role].shell : roles[role].reference) =
                    mib(it == settled.memory.by_role_kib.end() ? 0 : it->second);
            }
            settle_note += (settle_note.empty() ? "" : " / ") + format(settled.after_ms / 1000.0, 2) + " s" +
                           (settled.stable ? "" : " (not settled)");
            if (options.verbose) {
                std::printf("    %s: %d processes;", candidate->name.c_str(), settled.memory.processes);
                for (const auto& [role, kib] : settled.memory.by_role_kib)
                    std::printf(" %s %.1f MiB", role.c_str(), mib(kib));
                std::printf("\n");
            }
        }
        if (round < 0) {
            std::printf("  warm-up %9s  %13s  %6s   (%s)\n", format(total.shell, 1).c_str(),
                        format(total.reference, 1).c_str(), format(total.ratio(), 3).c_str(), settle_note.c_str());
            continue;
        }
        std::printf("  %5d  %10s  %13s  %6s   (%s)\n", round + 1, format(total.shell, 1).c_str(),
                    format(total.reference, 1).c_str(), format(total.ratio(), 3).c_str(), settle_note.c_str());
        std::fflush(stdout);
        totals.push_back(total);
        for (const auto& [role, pair] : roles)
            by_role[role].push_back(pair);
    }

    const Comparison c = compare(totals);
    std::printf("\nSummed PSS after load (medians of %d runs each; %d failed runs, %d runs not settled in 10 s):\n",
                options.runs, failures, unsettled);
    std::printf("  shell      %s MiB\n  reference  %s MiB\n", format(c.shell_median, 1).c_str(),
                format(c.reference_median, 1).c_str());
    std::printf("  median paired ratio shell/reference: %s (interquartile %s .. %s, %d complete pairs)\n",
                format(c.median_ratio, 3).c_str(), format(c.ratio_q1, 3).c_str(), format(c.ratio_q3, 3).c_str(),
                c.complete_pairs);
    const bool pass = c.median_ratio && *c.median_ratio <= options.target;
    std::printf("  target ratio <= %.2f: %s\n", options.target,
                c.median_ratio ? (pass ? "PASS" : "FAIL") : "NO RESULT");
    std::printf("\nBy process (medians, MiB):\n");
    for (const char* role : kRoles) {
        const Comparison r = compare(by_role[role]);
        std::printf("  %-8s shell %7s   reference %7s\n", role, format(r.shell_median, 1).c_str(),
                    format(r.reference_median, 1).c_str());
    }
    std::printf("\nload average at end: %s\n", load_average().c_str());
    // A measurement, not a test: the figures are the result.
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) { return brelq::bench::run(argc, argv); }
