// Memory: the summed PSS of a program's whole process tree once the local
// page has loaded and the figure has settled, the shell against the
// reference program, interleaved.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_options.h"
#include "launch_trial.h"
#include "process_tree.h"
#include "stats.h"
#include "tree_memory.h"

namespace brelq::bench {
namespace {

// The keys looked up in by_role_kib, in the order the rows are printed. A role not listed here
// gets no median row, though the verbose output still shows it.
const char* const kRoles[] = {"program", "web", "network", "other"};

// Takes KiB: 2048 gives 2.0.
double mib(long kib) {
    return double(kib) / 1024.0;
}

// Writes one half and leaves the other alone, so a run that fails leaves its half of the round's
// pair unfilled.
void set(Pair& pair, bool is_shell, double value) {
    (is_shell ? pair.shell : pair.reference) = value;
}

// The ratio is the paired one, not the quotient of the two medians beside it, and the two can
// differ. For rounds of 100/200, 120/150 and 200/210 the medians are 120 and 200, a quotient of
// 0.6, while the ratios 0.5, 0.8 and 0.952 have the median 0.8.
void print_row(const char* what, const std::vector<Pair>& pairs) {
    const Comparison c = compare(pairs);
    std::printf("  %-28s shell %7s   reference %7s   paired ratio %s\n", what,
                format(c.shell_median, 1).c_str(), format(c.reference_median, 1).c_str(),
                format(c.median_ratio, 3).c_str());
}

// Returns 2 when the runner cannot be set up. Once the rounds start the result is 0, even with
// failed launches or a missed target, so a calling script has to read the printed verdicts.
int run(int argc, char** argv) {
    ParsedOptions parsed = parse_options(
        argc, argv,
        "Memory benchmark: summed PSS of the process tree after the page loaded and settled, "
        "shell against reference.",
        DriverDefaults{15, 0.85});
    if (parsed.exit_code)
        return *parsed.exit_code;
    const BenchOptions& options = parsed.options;

    // Created without a page and without expect_beacons(), so each launch loads the start-up
    // benchmark's page and one beacon completes it.
    auto runner = TrialRunner::create(options);
    if (!runner) {
        std::fprintf(stderr, "memory-bench: %s\n", runner.error().c_str());
        return 2;
    }
    const Candidate shell = (*runner)->shell();
    const Candidate reference = (*runner)->reference();

    std::printf(
        "BRELQ memory benchmark: summed PSS (/proc/PID/smaps_rollup) of the program, "
        "WebKitWebProcess\n"
        "and WebKitNetworkProcess after the onload beacon of %s, once settled\n"
        "(sampled every 250 ms until it changed < 1 %% over 1 s, at most 10 s)\n",
        options.url.c_str());
    std::printf("  shell:     %s\n  reference: %s %s\n", options.shell.c_str(),
                options.reference.c_str(), options.url.c_str());
    std::printf(
        "  %d runs each, interleaved shell/reference, after %d discarded warm-up round(s);\n"
        "  fresh HOME/XDG dirs and private D-Bus per run, %s; load average at start: %s\n\n",
        options.runs, options.warmup, options.own_display ? "an Xvfb per run" : "one shared Xvfb",
        load_average().c_str());
    std::printf(
        "           summed PSS, MiB              anon+shmem PSS, MiB        other WebKit   settled "
        "after\n");
    std::printf(
        "  round    shell  reference  ratio     shell  reference  ratio     processes      shell / "
        "reference\n");
    // Shows the header before the first slow launch, also when stdout is a pipe and therefore
    // fully buffered.
    std::fflush(stdout);

    // One entry per measured round, except in clean_totals, which leaves out rounds where another
    // process mapped WebKit.
    std::vector<Pair> totals, private_part, file_part, clean_totals;
    std::map<std::string, std::vector<Pair>> by_role;
    int failures = 0, unsettled = 0, contaminated = 0;
    // Negative rounds are the warm-up: with 2 of them the loop runs -2, -1, then 0, which is
    // printed as round 1.
    for (int round = -options.warmup; round < options.runs; ++round) {
        // Declared inside the loop so that a failed run cannot inherit a figure from the round
        // before.
        Pair total, anon_shmem, file;
        std::map<std::string, Pair> roles;
        std::string settle_note, foreign_note;
        bool foreign = false;
        // The two programs run back to back within a round, so slow changes in the machine's load
        // affect both halves of a pair in much the same way.
        for (const Candidate* candidate : {&shell, &reference}) {
            const bool is_shell = candidate == &shell;
            Settled settled;
            // The memory has to be read in the callback, because run() kills the tree before it
            // returns. If the launch fails before the page loads, the callback is never called and
            // `settled` keeps its initial state; the `continue` below keeps that from being
            // recorded.
            auto result =
                (*runner)->run(*candidate, [&](pid_t program) { settled = settle_tree(program); });
            if (!result) {
                ++failures;
                std::printf("  round %d: %s\n", round + 1, result.error().c_str());
                continue;
            }
            const TreeMemory& m = settled.memory;
            if (!settled.stable && round >= 0)
                ++unsettled;
            set(total, is_shell, mib(m.sum.total));
            set(anon_shmem, is_shell, mib(m.sum.anon + m.sum.shmem));
            set(file, is_shell, mib(m.sum.file));
            for (const char* role : kRoles) {
                // A role with no process counts as 0 MiB and not as a missing value, so the half
                // is still filled.
                auto it = m.by_role_kib.find(role);
                set(roles[role], is_shell, mib(it == m.by_role_kib.end() ? 0 : it->second));
            }
            // PSS splits a shared page among all its mappers: a 4 KiB page held by one measured
            // process and one foreign one counts as 2 KiB, not 4. One affected run marks the whole
            // round, since its ratio is then no longer like for like.
            foreign = foreign || m.foreign_webkit > 0;
            foreign_note += (foreign_note.empty() ? "" : " / ") + std::to_string(m.foreign_webkit);
            settle_note += (settle_note.empty() ? "" : " / ") +
                           format(settled.after_ms / 1000.0, 1) + " s" +
                           (settled.stable ? "" : " (not settled)");
            if (options.verbose) {
                std::printf("    %s: %d processes, PSS anon %.1f file %.1f shmem %.1f MiB;",
                            candidate->name.c_str(), m.processes, mib(m.sum.anon), mib(m.sum.file),
                            mib(m.sum.shmem));
                for (const auto& [role, kib] : m.by_role_kib)
                    std::printf(" %s %.1f", role.c_str(), mib(kib));
                std::printf("\n");
            }
        }
        std::printf("  %-7s %6s  %9s  %5s    %6s  %9s  %5s     %-13s  %s\n",
                    round < 0 ? "warm-up" : std::to_string(round + 1).c_str(),
                    format(total.shell, 1).c_str(), format(total.reference, 1).c_str(),
                    format(total.ratio(), 3).c_str(), format(anon_shmem.shell, 1).c_str(),
                    format(anon_shmem.reference, 1).c_str(), format(anon_shmem.ratio(), 3).c_str(),
                    foreign_note.c_str(), settle_note.c_str());
        std::fflush(stdout);
        // Warm-up rounds are printed but go into none of the statistics.
        if (round < 0)
            continue;
        contaminated += foreign ? 1 : 0;
        // An affected round still counts in `totals`, and so in the main verdict; only the
        // separate clean comparison drops it.
        if (!foreign)
            clean_totals.push_back(total);
        totals.push_back(total);
        private_part.push_back(anon_shmem);
        file_part.push_back(file);
        // `roles` is empty when both launches failed, so these lists can be shorter than `totals`,
        // which gets a pair for every measured round.
        for (const auto& [role, pair] : roles)
            by_role[role].push_back(pair);
    }

    const Comparison c = compare(totals);
    std::printf(
        "\nSummed PSS after load (medians of %d runs each; %d failed runs, %d runs not settled in "
        "10 s):\n",
        options.runs, failures, unsettled);
    std::printf("  shell      %s MiB\n  reference  %s MiB\n", format(c.shell_median, 1).c_str(),
                format(c.reference_median, 1).c_str());
    std::printf(
        "  median paired ratio shell/reference: %s (interquartile %s .. %s, %d complete pairs)\n",
        format(c.median_ratio, 3).c_str(), format(c.ratio_q1, 3).c_str(),
        format(c.ratio_q3, 3).c_str(), c.complete_pairs);
    // Without a median ratio `pass` is false, so the print below tests for the ratio first and
    // says NO RESULT, not FAIL. With a target of 0.85, a ratio of 0.82 passes and 0.90 fails.
    const bool pass = c.median_ratio && *c.median_ratio <= options.target;
    std::printf("  target ratio <= %.2f: %s\n", options.target,
                c.median_ratio ? (pass ? "PASS" : "FAIL") : "NO RESULT");

    // The anonymous + shmem part is what the programs themselves allocate;
    // it has its own target, beside the whole sum's.
    const Comparison private_c = compare(private_part);
    // Judged against the same options.target as the whole sum but on its own, so one verdict can
    // be PASS while the other is FAIL.
    const bool private_pass = private_c.median_ratio && *private_c.median_ratio <= options.target;
    std::printf(
        "\nAnon + shmem PSS after load: shell %s MiB, reference %s MiB, median paired ratio %s "
        "(interquartile %s .. %s)\n  target ratio <= %.2f: %s\n",
        format(private_c.shell_median, 1).c_str(), format(private_c.reference_median, 1).c_str(),
        format(private_c.median_ratio, 3).c_str(), format(private_c.ratio_q1, 3).c_str(),
        format(private_c.ratio_q3, 3).c_str(), options.target,
        private_c.median_ratio ? (private_pass ? "PASS" : "FAIL") : "NO RESULT");

    std::printf("\nParts of the sum (medians, MiB):\n");
    print_row("anon + shmem PSS", private_part);
    print_row("file PSS (shared libraries)", file_part);
    // operator[] creates an empty list for a role that was never recorded, so its row is printed
    // all the same.
    for (const char* role : kRoles)
        print_row((std::string("process: ") + role).c_str(), by_role[role]);
    // Can rest on far fewer rounds than the main figure, or on none when every round was affected,
    // which is why the number of pairs is printed with it.
    const Comparison clean = compare(clean_totals);
    std::printf(
        "  summed PSS, rounds with no other WebKit mapper: shell %s MiB, reference %s MiB, paired "
        "ratio %s "
        "(%d pairs)\n",
        format(clean.shell_median, 1).c_str(), format(clean.reference_median, 1).c_str(),
        format(clean.median_ratio, 3).c_str(), clean.complete_pairs);
    std::printf(
        "  %d of %d rounds ran while other processes on this machine mapped the WebKit libraries\n"
        "  (column \"other WebKit\"): they share those pages with the measured tree and lower its\n"
        "  file PSS, so compare within a round, or the anon + shmem part.\n",
        contaminated, options.runs);
    std::printf("\nload average at end: %s\n", load_average().c_str());
    // A measurement, not a test: the figures are the result.
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
