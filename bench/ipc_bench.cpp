// IPC round trips, timed inside the page. Two parts:
//
//  - The benchmark page (ipc_page.html), loaded by the shell at its start URL
//    and by "reference-shell --ipc" from the same server: the bridge's invoke
//    of a refused command over the scheme transport and over the message
//    transport, and with 10 MiB of JSON, against the bare custom scheme and
//    script message handler of the reference program. Launches alternate
//    shell, reference, shell, ...; each posts its samples to /loaded.
//  - The granted shell's local page (quarn://localhost/), driven by WebDriver
//    (ipc_local_script.js): a raw result of 1 MiB through the data queue and
//    the channel fetch, beside the same result over the scheme and inline in
//    a callback script.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ipc_pages.h"
#include "bench_options.h"
#include "launch_trial.h"
#include "stats.h"
#include "support/webdriver.h"

namespace brelq::bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Settings that only this driver knows; the common ones live in BenchOptions. take_own_options
// overwrites some of the defaults, page_config passes the counts and sizes on to the page scripts,
// and the two flags at the end pick which parts run() starts.
struct IpcOptions {
    int iterations = 200;  // per launch, for the small round trips
    int warmup_iterations = 20;
    int large_iterations = 20;  // per launch, for 10 MiB and 1 MiB
    int large_warmup_iterations = 3;
    // 10 shifted left by 20 bits is 10 * 1,048,576 = 10,485,760 bytes, and the size below is
    // 1,048,576. Both are long because they are printed with %ld.
    long large_bytes = 10L << 20;
    long bytes_size = 1L << 20;
    std::string granted = BRELQ_BENCH_GRANTED;
    // Both parts run by default. --only assigns both flags at once, so one of them stays true, and
    // if the option is repeated the last one wins.
    bool page = true;   // the benchmark page in both programs
    bool local = true;  // the granted shell's local page
};

// Handed to parse_options as this driver's share of the help text. The defaults quoted in it are
// typed by hand and have to be kept in step with IpcOptions and with the DriverDefaults in run().
constexpr const char* kOwnOptions =
    "IPC benchmark: round trips of the bridge against the bare transports of\n"
    "reference-shell --ipc, timed in the page; and a 1 MiB result through the data queue\n"
    "in the granted shell's local page.\n\n"
    "Options of this driver (besides the common ones below):\n"
    "  --iterations N        timed round trips per launch for (a) and (b) (default 200)\n"
    "  --large-iterations N  timed round trips per launch with 10 MiB / 1 MiB (default 20)\n"
    "  --granted PATH        the granted shell (default: this tree's)\n"
    "  --only page|local     run one part only\n"
    "--runs counts launches of each program (default 5); samples of all launches are pooled.";

// Takes this driver's own options out of argv; the rest goes to
// parse_options. Returns false after printing a usage error.
bool take_own_options(int& argc, char** argv, IpcOptions& o) {
    // Arguments that are not taken are moved down over the taken ones in place. Slot 0 keeps the
    // program name, and kept never passes i, so no argument is overwritten before it has been
    // read.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool counted = arg == "--iterations" || arg == "--large-iterations";
        if (counted || arg == "--granted" || arg == "--only") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value (see --help)\n", argv[0], argv[i]);
                return false;
            }
            // Stepping i here consumes the value along with its option, so neither reaches
            // parse_options. The value is taken as it stands, even if it begins with dashes.
            const std::string value = argv[++i];
            if (counted) {
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                // strtol stops at the first character it can't use, so "20x" leaves end on the x
                // and is refused. A number too big for long comes back clamped to the limit of
                // long and fails the upper bound, which also keeps the cast to int below lossless.
                if (value.empty() || *end != '\0' || n < 1 || n > 100000) {
                    std::fprintf(stderr, "%s: %s needs a count\n", argv[0], arg.data());
                    return false;
                }
                (arg == "--iterations" ? o.iterations : o.large_iterations) = int(n);
            } else if (arg == "--granted") {
                o.granted = value;
            } else if (value == "page" || value == "local") {
                o.page = value == "page";
                o.local = value == "local";
            } else {
                std::fprintf(stderr, "%s: --only takes page or local\n", argv[0]);
                return false;
            }
            continue;
        }
        // Anything unknown is kept without complaint, since it may be a common option; judging it
        // is left to parse_options.
        argv[kept++] = argv[i];
    }
    argc = kept;
    return true;
}

json page_config(const IpcOptions& o) {
    // Both the benchmark page and the WebDriver script receive this object, so a renamed key has
    // to change in both scripts as well. Each inner pair starts with a string, which is what makes
    // nlohmann build an object here and not an array of arrays.
    return {{"warmup", o.warmup_iterations},
            {"iterations", o.iterations},
            {"largeWarmup", o.large_warmup_iterations},
            {"largeIterations", o.large_iterations},
            {"largeBytes", o.large_bytes},
            {"bytesSize", o.bytes_size},
            {"settleMs", 300}};
}

// The benchmark page with its settings filled in. It is served
// cross-origin isolated: WebKit then gives performance.now() a step of
// 20 us instead of 1 ms, fine enough for round trips well under 1 ms.
ServedPage ipc_page(const IpcOptions& o) {
    ServedPage page;
    page.html = kIpcPageHtml;
    const std::string_view slot = "__IPC_BENCH_CONFIG__";
    // Only the first occurrence of the slot is replaced. If the page lost its slot, find would
    // return npos and replace would throw std::out_of_range, so page and driver have to agree on
    // the marker. The JSON text lands there unescaped, as a literal the script can use.
    page.html.replace(page.html.find(slot), slot.size(), page_config(o).dump());
    page.headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                    {"Cross-Origin-Embedder-Policy", "require-corp"}};
    return page;
}

// Samples of one series, in ms.
using Samples = std::vector<double>;
// Series name -> samples, for one launch.
using LaunchSeries = std::map<std::string, Samples>;

// Results of the page part, filled by run_page_part. Warm-up and failed launches are not added to
// the vectors, so their sizes are the launch counts shown in the report, while facts is also
// updated by warm-up launches.
struct Launches {
    std::vector<LaunchSeries> shell, reference;  // one entry per successful launch
    std::map<std::string, double> facts;         // the last values the pages reported
};

// Joins one series over several launches into a single sample set. With 5 launches of 200 round
// trips that gives 1000 samples, so p99 rests on about the ten slowest of them and not on the two
// slowest of one launch. A launch without the series adds nothing.
Samples pooled(const std::vector<LaunchSeries>& launches, const std::string& series) {
    Samples all;
    for (const LaunchSeries& launch : launches)
        if (auto it = launch.find(series); it != launch.end())
            all.insert(all.end(), it->second.begin(), it->second.end());
    return all;
}

// Passes a missing figure on as a missing ratio, so callers can chain median, quantile and ratio
// without checks of their own. A zero denominator counts as missing too, which a coarse page clock
// can produce for very short round trips.
std::optional<double> ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

// The page's report: series of numbers, or the error it ran into.
Expected<LaunchSeries> read_report(const std::string& body, std::map<std::string, double>& facts) {
    // With the last argument false, nlohmann returns a discarded value on a syntax error and does
    // not throw. The object check matters as well, because contains() and value() below look
    // members up by key, and value() throws on anything but an object.
    const json report = json::parse(body, nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return unexpected("the page sent no readable report: " + body.substr(0, 300));
    // An error member takes precedence over any series sent with it, so a page that failed halfway
    // contributes no samples.
    if (report.contains("error"))
        return unexpected("the page failed: " + report["error"].dump());
    // Held by name: a range-for over items() of a temporary would dangle.
    const json all_series = report.value("series", json::object());
    // Kept as a named value for the same reason as all_series above. A missing member becomes an
    // empty object, so a report without facts is still accepted.
    const json all_facts = report.value("facts", json::object());
    // An entry comes into being only with its first numeric sample. A series that is empty or
    // holds no numbers is therefore absent from the map, which is the case that find() in pooled
    // and print_round_ratios deals with.
    LaunchSeries series;
    for (const auto& [name, samples] : all_series.items())
        for (const json& sample : samples)
            if (sample.is_number())
                series[name].push_back(sample.get<double>());
    // Values are written into the caller's map, shared by all launches of a part, so a later
    // report replaces the earlier value of the same name. Non-numeric facts are skipped.
    for (const auto& [name, value] : all_facts.items())
        if (value.is_number())
            facts[name] = value.get<double>();
    return series;
}

// The rows compared: the shell's series against the reference's. Rows with
// targets are judged at the median and at p99 (a target of 0 means none at
// that quantile).
struct Row {
    // The two series names are separate so that a row can set unlike series against each other:
    // the 10 MiB invoke appears once against the reference's stringify and POST, and once against
    // its POST of text that is already made.
    const char* label;
    const char* shell;
    const char* reference;
    double median_target = 0;
    double p99_target = 0;
    // One target is enough. Row (c) of the local part sets only the median target, so its p99
    // ratio is printed but has no say in the verdict.
    bool judged() const { return median_target > 0 || p99_target > 0; }
};

// What the shell itself does is judged: its scheme handler answering the
// bridge's raw request and its message handler answering one message text,
// each against the reference's bare handler. The bridge's page side (the
// sender and its serializer) is contract and only reported.
const Row kRows[] = {
    {"(a) scheme handler: raw POST of {}, 4 headers", "raw_refusal_scheme", "raw_refusal_scheme",
     1.15, 1.3},
    {"(b) message handler: one text, refusal/number", "raw_refusal_message", "raw_refusal_message",
     1.15, 1.3},
    {"invoke, scheme transport (page side included)", "refusal_scheme", "refusal_scheme"},
    {"invoke, message transport (page side incl.)", "refusal_message", "refusal_message"},
    {"10 MiB JSON invoke vs stringify + POST", "large_json_scheme", "large_json_scheme"},
    {"10 MiB JSON invoke vs POST of the text", "large_json_scheme", "raw_large_json_scheme"},
    {"  of which JSON.stringify (serializer)", "large_json_scheme_stringify",
     "large_json_scheme_stringify"},
    {"  of which fetch -> response", "large_json_scheme_fetch", "large_json_scheme_fetch"},
    {"page side only, made-up Response", "page_side_scheme", "page_side_scheme"},
    {"raw POST of the 10 MiB JSON text", "raw_large_json_scheme", "raw_large_json_scheme"},
    {"raw POST of the text as octets", "raw_large_octets_scheme", "raw_large_json_scheme"},
    {"JSON.stringify with the bridge's replacer", "stringify_bridge", "stringify_bridge"},
    {"plain JSON.stringify", "stringify_plain", "stringify_plain"},
    {"plain-tree walk, then JSON.stringify", "stringify_walk_plain", "stringify_walk_plain"},
};

const char* verdict(std::optional<double> q50, std::optional<double> q99, const Row& row) {
    // Has to come before the comparison below, which dereferences the optionals. Only a ratio that
    // has a target must be present, so a missing p99 does not matter to a row judged at the median
    // alone.
    if ((row.median_target > 0 && !q50) || (row.p99_target > 0 && !q99))
        return "NO RESULT";
    // Both limits are inclusive and both have to hold. With targets 1.15 and 1.3, ratios of 1.10
    // and 1.35 give FAIL: the median is within its target but p99 is not.
    const bool pass = (row.median_target <= 0 || *q50 <= row.median_target) &&
                      (row.p99_target <= 0 || *q99 <= row.p99_target);
    return pass ? "PASS" : "FAIL";
}

// Takes the samples directly and not the series names, because the local part compares shell
// samples from its own launches with reference samples from the page part.
void print_compared(const Row& row, const Samples& shell, const Samples& reference) {
    const auto s50 = median(shell), s99 = quantile(shell, 0.99);
    const auto r50 = median(reference), r99 = quantile(reference, 0.99);
    // These are ratios of quantiles, not quantiles of per-sample ratios, so the two sides may have
    // different sample counts. A shell median of 0.44 ms against 0.40 ms gives 1.1.
    const auto q50 = ratio(s50, r50), q99 = ratio(s99, r99);
    std::printf("  %-46s %9s %9s  %9s %9s  %6s %6s", row.label, format(s50, 3).c_str(),
                format(s99, 3).c_str(), format(r50, 3).c_str(), format(r99, 3).c_str(),
                format(q50, 3).c_str(), format(q99, 3).c_str());
    if (row.judged())
        std::printf("  %s (<= %.2f / %s)", verdict(q50, q99, row), row.median_target,
                    row.p99_target > 0 ? format(row.p99_target, 2).c_str() : "-");
    std::printf("   (n %zu / %zu)\n", shell.size(), reference.size());
}

// Looks up both names of the row, so neither may be null. The rows of the local part have no
// reference name and must not be passed here.
void print_row(const Row& row, const Launches& launches) {
    print_compared(row, pooled(launches.shell, row.shell),
                   pooled(launches.reference, row.reference));
}

// Per launch pair: the ratio of the two launches' medians.
void print_round_ratios(const Launches& launches) {
    std::printf("\nPer launch pair, ratio of the medians (shell / reference):\n");
    std::printf("  %-46s", "round");
    // Launches that failed are not stored, so the two vectors can differ in length. The shorter
    // one bounds the loops, which keeps the index valid in both.
    const size_t pairs = std::min(launches.shell.size(), launches.reference.size());
    for (size_t i = 0; i < pairs; ++i)
        std::printf(" %6zu", i + 1);
    std::printf("\n");
    for (const Row& row : kRows) {
        if (!row.judged())
            continue;
        std::printf("  %-46s", row.label);
        for (size_t i = 0; i < pairs; ++i) {
            auto s = launches.shell[i].find(row.shell);
            auto r = launches.reference[i].find(row.reference);
            // Stays empty when either launch lacks the series. The cell is still printed, so the
            // columns to its right keep their place under the headings.
            std::optional<double> q;
            if (s != launches.shell[i].end() && r != launches.reference[i].end())
                q = ratio(median(s->second), median(r->second));
            std::printf(" %6s", format(q, 3).c_str());
        }
        std::printf("\n");
    }
}

// Fills `bytes_reference` with the reference's raw 1 MiB responses, which
// the local part compares (d) with.
int run_page_part(const BenchOptions& options, const IpcOptions& ipc, Samples& bytes_reference,
                  Samples& octets_reference) {
    auto runner = TrialRunner::create(options, ipc_page(ipc), 180s);
    if (!runner) {
        std::fprintf(stderr, "ipc-bench: %s\n", runner.error().c_str());
        return 2;
    }
    const Candidate shell = (*runner)->shell();
    // Gets the same URL as the shell, so both programs load the same page with the same settings
    // from the runner's server.
    const Candidate reference{"reference", {options.reference, "--ipc", options.url}};
    std::printf("Benchmark page %s\n", options.url.c_str());
    std::printf("  shell:     %s\n  reference: %s --ipc %s\n", options.shell.c_str(),
                options.reference.c_str(), options.url.c_str());
    std::printf(
        "  %d launches each, alternating shell/reference, after %d discarded round(s); per launch\n"
        "  %d timed round trips after %d for (a), (b) and the small raw rows, %d after %d for\n"
        "  the 10 MiB rows; fresh HOME/XDG dirs and private D-Bus per launch, %s;\n"
        "  load average at start: %s\n\n",
        options.runs, options.warmup, ipc.iterations, ipc.warmup_iterations, ipc.large_iterations,
        ipc.large_warmup_iterations, options.own_display ? "an Xvfb per run" : "one shared Xvfb",
        load_average().c_str());
    // Standard output is fully buffered when it goes to a file or pipe. Flushing here and after
    // each launch lets a long run be followed while it goes on.
    std::fflush(stdout);

    Launches launches;
    int failures = 0;
    // Negative rounds are the discarded ones. With a warmup of 1 and 5 runs, round goes from -1 to
    // 4: six rounds, of which 0 to 4 are kept and shown as 1 to 5.
    for (int round = -options.warmup; round < options.runs; ++round) {
        // Running both programs within each round spreads slow changes in machine load over the
        // two, where running all of one and then all of the other would put them on one side of
        // the ratio.
        for (const Candidate* candidate : {&shell, &reference}) {
            auto result = (*runner)->run(*candidate);
            // Folds two kinds of failure into one: a launch that gave no result, and a launch
            // whose page sent an unreadable report or an error. Either way the loop goes on, and
            // the program's other launches still count.
            Expected<LaunchSeries> series =
                result ? read_report(result->beacon_body, launches.facts)
                       : Expected<LaunchSeries>(unexpected(result.error()));
            if (!series) {
                ++failures;
                std::printf("  round %d, %s: %s\n", round + 1, candidate->name.c_str(),
                            series.error().c_str());
                // The result is tested again because the failure may be the launch itself, in
                // which case there is no stderr tail to print.
                if (result && options.verbose)
                    std::printf("%s\n", result->stderr_tail.c_str());
                continue;
            }
            // The lookup with [] adds an empty series if the page did not report this one. That is
            // harmless later on, as pooling an empty series adds no samples.
            const auto a = median((*series)["refusal_scheme"]);
            const auto b = median((*series)["refusal_message"]);
            const auto c = median((*series)["large_json_scheme"]);
            std::printf("  %s %-9s  medians: (a) %s ms  (b) %s ms  (c) %s ms  [launch %.1f s]\n",
                        round < 0 ? "warm-up" : ("round " + std::to_string(round + 1)).c_str(),
                        candidate->name.c_str(), format(a, 3).c_str(), format(b, 3).c_str(),
                        format(c, 1).c_str(), result->loaded_ms / 1000);
            std::fflush(stdout);
            // The samples are moved out here, so this has to stay after the medians above have
            // been taken from them. Comparing addresses tells the two candidates apart without
            // looking at their names.
            if (round >= 0)
                (candidate == &shell ? launches.shell : launches.reference)
                    .push_back(std::move(*series));
        }
    }

    std::printf(
        "\nRound trips timed in the page (ms; %zu shell and %zu reference launches, %d failed",
        launches.shell.size(), launches.reference.size(), failures);
    // Tested with count() first, because [] would insert a zero for a fact that no page reported
    // and the zero would be printed as if measured.
    if (launches.facts.count("largeBytes"))
        std::printf("; large payload %.0f bytes", launches.facts["largeBytes"]);
    if (launches.facts.count("clockStepMs"))
        std::printf("; performance.now() step %.3f ms", launches.facts["clockStepMs"]);
    if (launches.facts.count("crossOriginIsolated") && !launches.facts["crossOriginIsolated"])
        std::printf("; the page was NOT cross-origin isolated");
    std::printf("):\n");
    std::printf("  %-46s %9s %9s  %9s %9s  %6s %6s  target p50 / p99\n", "", "shell p50", "p99",
                "ref p50", "p99", "ratio", "p99");
    for (const Row& row : kRows)
        print_row(row, launches);
    // Fills the caller's output and names it in one step: the assignment yields bytes_reference
    // itself, so bytes is an alias and not a second copy. The local part sets these samples
    // against its data queue row.
    const Samples& bytes = bytes_reference = pooled(launches.reference, "large_bytes_response");
    std::printf("  %-46s %9s %9s  (reference only; the reference for (d))\n",
                "raw 1 MiB scheme response (reference)", format(median(bytes), 3).c_str(),
                format(quantile(bytes, 0.99), 3).c_str());
    const Samples& octets = octets_reference = pooled(launches.reference, "raw_large_bytes_scheme");
    std::printf("  %-46s %9s %9s  (reference only; the reference for (c))\n",
                "raw POST of 10 MiB as a Uint8Array (reference)", format(median(octets), 3).c_str(),
                format(quantile(octets, 0.99), 3).c_str());
    print_round_ratios(launches);
    std::printf("\nload average at end: %s\n", load_average().c_str());
    // Failed launches do not change the status. Only a runner that could not be created returns 2,
    // and that makes run() skip the local part.
    return 0;
}

// One launch of the granted shell under WebDriver on its local page.
Expected<LaunchSeries> run_local_launch(const BenchOptions& options, const IpcOptions& ipc,
                                        std::map<std::string, double>& facts) {
    const std::chrono::milliseconds limit = 170s;
    auto launch = open_local_page(options.own_display, ipc.granted, limit);
    if (!launch)
        return unexpected(launch.error());
    // json::array makes the argument list an array explicitly, since a plain braced list with a
    // single element is ambiguous in nlohmann. The script sees the settings as its first argument,
    // and WebDriver's execute/async appends the callback that the script calls with its report.
    json body = {{"script", kIpcLocalScript}, {"args", json::array({page_config(ipc)})}};
    // The request may take 180 s, ten more than the limit given to open_local_page, which leaves
    // time for an answer to arrive that is sent only when that limit runs out.
    auto reply = launch->driver->request(
        "POST", "/session/" + launch->session->id() + "/execute/async", body, limit + 10s);
    // The reply is turned back into text so that read_report can check it by the same rules as a
    // page's beacon, including an error member sent by the script.
    Expected<LaunchSeries> outcome =
        reply
            ? read_report(reply->dump(), facts)
            : Expected<LaunchSeries>(unexpected("the script failed: " + reply.error().describe()));
    // Both steps run whether or not the script succeeded. The session goes first, while its driver
    // is still there; the browsers are killed after it, before the next launch starts.
    launch->session.reset();
    launch->driver->kill_browsers();
    return outcome;
}

// These rows have no counterpart in the reference program, so the reference name is null and only
// the shell name may be read from them.
const Row kLocalRows[] = {
    {"(d) 1 MiB through the data queue", "bytes_queue", nullptr},
    {"1 MiB over the scheme transport", "bytes_scheme", nullptr},
    {"1 MiB inline after the fallback", "bytes_inline", nullptr},
};

// The reference samples come from the page part. They are empty if that part was left out by
// --only or yielded none, and then the comparisons (d) and (c) are left out while the shell's own
// figures are still printed.
int run_local_part(const BenchOptions& options, const IpcOptions& ipc,
                   const Samples& bytes_reference, const Samples& octets_reference) {
    std::printf("Granted shell %s on quarn://localhost/, driven by WebKitWebDriver\n",
                ipc.granted.c_str());
    std::printf(
        "  %d launches after %d discarded, %d timed round trips after %d each, test_bytes of %ld "
        "bytes;\n  load average at start: %s\n\n",
        options.runs, options.warmup, ipc.large_iterations, ipc.large_warmup_iterations,
        ipc.bytes_size, load_average().c_str());
    std::fflush(stdout);
    std::vector<LaunchSeries> launches;
    std::map<std::string, double> facts;
    // Counts rounds as the page part does, with negative ones discarded, but there is one program
    // here and so nothing to alternate with.
    for (int round = -options.warmup; round < options.runs; ++round) {
        auto series = run_local_launch(options, ipc, facts);
        if (!series) {
            std::printf("  round %d: %s\n", round + 1, series.error().c_str());
            continue;
        }
        std::printf(
            "  %s  medians: queue %s ms  scheme %s ms  inline %s ms  send 10 MiB %s ms (raw %s)\n",
            round < 0 ? "warm-up" : ("round " + std::to_string(round + 1)).c_str(),
            format(median((*series)["bytes_queue"]), 2).c_str(),
            format(median((*series)["bytes_scheme"]), 2).c_str(),
            format(median((*series)["bytes_inline"]), 2).c_str(),
            format(median((*series)["send_bytes_invoke"]), 1).c_str(),
            format(median((*series)["send_bytes_raw"]), 1).c_str());
        std::fflush(stdout);
        if (round >= 0)
            launches.push_back(std::move(*series));
    }
    std::printf("\n1 MiB results in the local page (ms, %zu launches pooled", launches.size());
    if (facts.count("clockStepMs"))
        std::printf("; performance.now() step %.3f ms", facts["clockStepMs"]);
    std::printf("):\n");
    std::printf("  %-42s %9s %9s %9s\n", "", "p50", "p99", "n");
    for (const Row& row : kLocalRows) {
        const Samples all = pooled(launches, row.shell);
        std::printf("  %-42s %9s %9s %9zu\n", row.label, format(median(all), 3).c_str(),
                    format(quantile(all, 0.99), 3).c_str(), all.size());
    }
    // Testing for samples, and not for the page option, also covers a page part that ran without a
    // successful reference launch.
    if (!bytes_reference.empty()) {
        const Samples queue = pooled(launches, "bytes_queue");
        std::printf(
            "  %-42s %9s %9s %9zu\n  (d) against it: ratio %s at the median, %s at p99 (no "
            "target)\n",
            "reference: raw 1 MiB scheme response", format(median(bytes_reference), 3).c_str(),
            format(quantile(bytes_reference, 0.99), 3).c_str(), bytes_reference.size(),
            format(ratio(median(queue), median(bytes_reference)), 3).c_str(),
            format(ratio(quantile(queue, 0.99), quantile(bytes_reference, 0.99)), 3).c_str());
    }
    if (!octets_reference.empty()) {
        std::printf(
            "\n%ld bytes as a Uint8Array to the granted command test_receive (ms, p50 / p99),\n"
            "against the reference's raw POST of as many bytes (page part):\n",
            ipc.large_bytes);
        std::printf("  %-46s %9s %9s  %9s %9s  %6s %6s\n", "", "shell p50", "p99", "ref p50", "p99",
                    "ratio", "p99");
        // Only the median target is given, so p99_target stays 0: the target column shows a dash
        // for p99 and the verdict rests on the median ratio alone.
        const Row invoke_row{"(c) invoke with the payload, as octets", "send_bytes_invoke", nullptr,
                             1.15};
        // print_compared is called directly because print_row would look for both series in one
        // Launches, while these two sample sets come from different parts.
        print_compared(invoke_row, pooled(launches, invoke_row.shell), octets_reference);
        const Row raw_row{"raw POST of the bytes to ipc:// (shell side)", "send_bytes_raw",
                          nullptr};
        print_compared(raw_row, pooled(launches, raw_row.shell), octets_reference);
    }
    std::printf("\nload average at end: %s\n", load_average().c_str());
    return 0;
}

int run(int argc, char** argv) {
    IpcOptions ipc;
    // Has to run before parse_options, as it removes this driver's options from argv and lowers
    // argc to match.
    if (!take_own_options(argc, argv, ipc))
        return 2;
    ParsedOptions parsed = parse_options(argc, argv, kOwnOptions, DriverDefaults{5, 1.15});
    // A value here means that parsing has already settled the outcome, so the program ends with
    // that code before anything is launched.
    if (parsed.exit_code)
        return *parsed.exit_code;
    const BenchOptions& options = parsed.options;

    std::printf("BRELQ IPC benchmark\n\n");
    int status = 0;
    // Declared outside both parts because they carry the reference's samples from the first to the
    // second. That is also why the page part has to run first.
    Samples bytes_reference, octets_reference;
    if (ipc.page)
        status = run_page_part(options, ipc, bytes_reference, octets_reference);
    if (status == 0 && ipc.local) {
        if (ipc.page)
            std::printf("\n");
        status = run_local_part(options, ipc, bytes_reference, octets_reference);
    }
    // A measurement, not a test: the figures are the result.
    return status;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
