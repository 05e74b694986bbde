// Start-up: from spawning a program to the first load of the local page,
// the shell against the reference program, interleaved.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_options.h"
#include "launch_trial.h"
#include "stats.h"

namespace brelq::bench {
namespace {

// One round's figures, each a pair whose halves are filled by separate runs. A failed run leaves
// its half empty: the round then gives no ratio, yet the half that did arrive still counts in its
// own side's median.
struct RoundFigures {
    Pair loaded;                      // spawn -> onload beacon, ms
    Pair first_frame;                 // spawn -> the page first shown on the screen, ms
    Pair window_drawn;                // spawn -> the window first drawn on the screen, ms
    Pair page_requested;              // spawn -> page request, ms
    Pair page_side;                   // navigation start -> load event, as the page saw it, ms
    std::map<std::string, Pair> cpu;  // CPU ms used by the beacon, by process role and "total"
};

// The first string is the key looked up in RoundFigures::cpu, the second the label printed for it.
// CPU time of a role without a row here still goes into "total".
const char* const kCpuRows[][2] = {{"program", "CPU until beacon: the program"},
                                   {"web", "CPU until beacon: WebKitWebProcess"},
                                   {"network", "CPU until beacon: WebKitNetworkProcess"},
                                   {"total", "CPU until beacon: all processes"}};

std::optional<double> page_load_event(const TrialResult& result) {
    // With exceptions off, a malformed body comes back as a discarded value instead of throwing,
    // so one bad beacon costs a single figure and not the whole benchmark.
    auto json = nlohmann::json::parse(result.beacon_body, nullptr, false);
    if (json.is_discarded() || !json.contains("loadEventStart") ||
        !json["loadEventStart"].is_number())
        return std::nullopt;
    return json["loadEventStart"].get<double>();
}

// Prints one figure with its verdict. The result is false both when the target is missed and when
// there was no complete pair to judge; only the printed text tells the two apart.
bool print_target(const char* what, const std::vector<Pair>& pairs, double target) {
    const Comparison c = compare(pairs);
    std::printf("\n%s (medians of %d complete pairs):\n", what, c.complete_pairs);
    std::printf("  shell      %s ms\n  reference  %s ms\n", format(c.shell_median, 1).c_str(),
                format(c.reference_median, 1).c_str());
    std::printf("  median paired ratio shell/reference: %s (interquartile %s .. %s)\n",
                format(c.median_ratio, 3).c_str(), format(c.ratio_q1, 3).c_str(),
                format(c.ratio_q3, 3).c_str());
    // The unrounded ratio is compared and equality passes, so with a target of 0.85 a ratio of
    // 0.8504 prints as 0.850 and still fails.
    const bool pass = c.median_ratio && *c.median_ratio <= target;
    std::printf("  target ratio <= %.2f: %s\n", target,
                c.median_ratio ? (pass ? "PASS" : "FAIL") : "NO RESULT");
    return pass;
}

// The medians take every value a side has, the ratio only complete pairs, so the ratio need not
// equal one printed median over the other. Pairs (100, 200) and (300, none) give medians of 200
// and 200 but a paired ratio of 0.500.
void print_comparison(const char* what, const std::vector<Pair>& pairs, const char* unit) {
    const Comparison c = compare(pairs);
    std::printf("  %-40s shell %8s %s   reference %8s %s   paired ratio %s\n", what,
                format(c.shell_median, 1).c_str(), unit, format(c.reference_median, 1).c_str(),
                unit, format(c.median_ratio, 3).c_str());
}

// Runs the rounds, then turns them into per-figure series and prints the summary. The exit code is
// the option parser's if it asks to stop, 2 if the runner cannot be created, and otherwise 0
// whatever the verdicts say.
int run(int argc, char** argv) {
    ParsedOptions parsed = parse_options(
        argc, argv,
        "Start-up benchmark: spawn -> onload beacon of the local page and spawn -> the page\n"
        "first shown on the screen, shell against reference.",
        DriverDefaults{15, 0.85});
    if (parsed.exit_code)
        return *parsed.exit_code;
    const BenchOptions& options = parsed.options;

    auto runner = TrialRunner::create(options);
    if (!runner) {
        std::fprintf(stderr, "startup-bench: %s\n", runner.error().c_str());
        return 2;
    }
    (*runner)->watch_frames(true);
    const Candidate shell = (*runner)->shell();
    const Candidate reference = (*runner)->reference();

    std::printf("BRELQ start-up benchmark: spawn -> onload beacon of %s\n", options.url.c_str());
    std::printf("  shell:     %s\n  reference: %s %s\n", options.shell.c_str(),
                options.reference.c_str(), options.url.c_str());
    std::printf(
        "  %d runs each, interleaved shell/reference, after %d discarded warm-up round(s);\n"
        "  fresh HOME/XDG dirs and private D-Bus per run, %s; load average at start: %s\n\n",
        options.runs, options.warmup, options.own_display ? "an Xvfb per run" : "one shared Xvfb",
        load_average().c_str());
    std::fflush(stdout);

    std::vector<RoundFigures> rounds;
    // Counts runs, not rounds, and includes those of warm-up rounds: a round in which both
    // programs fail adds two.
    int failures = 0;
    std::printf(
        "  round     shell ms  reference ms   ratio    first frame: shell ms  ref ms   ratio\n");
    // Warm-up rounds have negative numbers. With 2 warm-ups and 15 runs the loop goes from -2 to
    // 14; 0 to 14 are kept and shown as 1 to 15.
    for (int round = -options.warmup; round < options.runs; ++round) {
        RoundFigures figures;
        // The loop holds pointers so that comparing addresses tells which half of each pair to
        // fill. The shell goes first in every round.
        for (const Candidate* candidate : {&shell, &reference}) {
            auto result = (*runner)->run(*candidate);
            const bool is_shell = candidate == &shell;
            if (!result) {
                ++failures;
                std::printf("  round %d: %s\n", round + 1, result.error().c_str());
                // Only this half of the round stays empty; the other program still gets its run.
                continue;
            }
            (is_shell ? figures.loaded.shell : figures.loaded.reference) = result->loaded_ms;
            (is_shell ? figures.first_frame.shell : figures.first_frame.reference) =
                result->first_frame_ms;
            (is_shell ? figures.window_drawn.shell : figures.window_drawn.reference) =
                result->window_drawn_ms;
            (is_shell ? figures.page_requested.shell : figures.page_requested.reference) =
                result->page_requested_ms;
            (is_shell ? figures.page_side.shell : figures.page_side.reference) =
                page_load_event(*result);
            // Sums every role the run reported, so it can exceed the sum of the rows printed at
            // the end.
            double total = 0;
            for (const auto& [role, used] : result->cpu_ms_at_load) {
                (is_shell ? figures.cpu[role].shell : figures.cpu[role].reference) = used;
                total += used;
            }
            (is_shell ? figures.cpu["total"].shell : figures.cpu["total"].reference) = total;
            if (options.verbose)
                std::printf("    %s: page requested %s ms, beacon %s\n", candidate->name.c_str(),
                            format(result->page_requested_ms, 1).c_str(),
                            result->beacon_body.c_str());
        }
        // A warm-up round is printed like the others but not stored, so it reaches no median or
        // ratio.
        if (round < 0) {
            std::printf("  warm-up  %9s  %12s  %6s  %22s  %7s  %6s\n",
                        format(figures.loaded.shell, 1).c_str(),
                        format(figures.loaded.reference, 1).c_str(),
                        format(figures.loaded.ratio(), 3).c_str(),
                        format(figures.first_frame.shell, 1).c_str(),
                        format(figures.first_frame.reference, 1).c_str(),
                        format(figures.first_frame.ratio(), 3).c_str());
        } else {
            std::printf("  %5d  %11s  %12s  %6s  %22s  %7s  %6s\n", round + 1,
                        format(figures.loaded.shell, 1).c_str(),
                        format(figures.loaded.reference, 1).c_str(),
                        format(figures.loaded.ratio(), 3).c_str(),
                        format(figures.first_frame.shell, 1).c_str(),
                        format(figures.first_frame.reference, 1).c_str(),
                        format(figures.first_frame.ratio(), 3).c_str());
            // Stored even when a run failed; compare() leaves out the missing halves.
            rounds.push_back(figures);
        }
        // Shows each round as it finishes, also when the output goes to a pipe or a file and is
        // block buffered.
        std::fflush(stdout);
    }

    // Regroups the rounds into one series per figure, the form compare() takes. Every series gets
    // one entry per stored round.
    std::vector<Pair> loaded, first_frame, window_drawn, page_requested, page_side;
    std::map<std::string, std::vector<Pair>> cpu;
    for (const RoundFigures& r : rounds) {
        loaded.push_back(r.loaded);
        first_frame.push_back(r.first_frame);
        window_drawn.push_back(r.window_drawn);
        page_requested.push_back(r.page_requested);
        page_side.push_back(r.page_side);
        for (const auto& row : kCpuRows) {
            // The round is const here, so the lookup uses find() rather than operator[], which
            // would insert. A role neither program reported gives an empty pair, which adds
            // nothing to the medians or the ratio.
            auto it = r.cpu.find(row[0]);
            cpu[row[0]].push_back(it == r.cpu.end() ? Pair{} : it->second);
        }
    }
    const Comparison c = compare(loaded);
    std::printf("\nStart-up, spawn -> onload beacon (medians of %d runs each; %d failed runs):\n",
                options.runs, failures);
    std::printf("  shell      %s ms\n  reference  %s ms\n", format(c.shell_median, 1).c_str(),
                format(c.reference_median, 1).c_str());
    std::printf(
        "  median paired ratio shell/reference: %s (interquartile %s .. %s, %d complete pairs)\n",
        format(c.median_ratio, 3).c_str(), format(c.ratio_q1, 3).c_str(),
        format(c.ratio_q3, 3).c_str(), c.complete_pairs);
    // Same rule as in print_target(), written out here because this block also reports the
    // requested runs and the failures.
    const bool pass = c.median_ratio && *c.median_ratio <= options.target;
    std::printf("  target ratio <= %.2f: %s\n", options.target,
                c.median_ratio ? (pass ? "PASS" : "FAIL") : "NO RESULT");
    // The returned verdict is dropped on purpose: a missed target must not change the exit code.
    print_target("Start-up, spawn -> the page first shown on the screen", first_frame,
                 options.target);
    std::printf("\nWhere the time goes (medians):\n");
    // These rows carry no verdict; they split the start-up time into stages. The page clock row
    // starts at navigation, so it leaves out the time the program needs to get that far.
    print_comparison("spawn -> page request at the server", page_requested, "ms");
    print_comparison("navigation start -> load (page clock)", page_side, "ms");
    print_comparison("spawn -> the window first drawn", window_drawn, "ms");
    print_comparison("spawn -> the page first shown", first_frame, "ms");
    print_comparison("spawn -> onload beacon at the server", loaded, "ms");
    for (const auto& row : kCpuRows)
        print_comparison(row[1], cpu[row[0]], "ms");
    std::printf("\nload average at end: %s\n", load_average().c_str());
    // A measurement, not a test: the figures are the result.
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
