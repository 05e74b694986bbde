// Memory over time: the resident set of the shell's UI process while a page
// sends 10 000 invokes and then 10 000 events, in the granted shell's local
// page (the only page whose commands are granted), driven by WebKitWebDriver.
// A measurement, not a test: it prints the figures and whether the growth
// stayed within the stated bound.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ipc_pages.h"
#include "launch_trial.h"
#include "stats.h"
#include "support/webdriver.h"

namespace brelq::bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The defaults stand for options not given on the command line; parse() overwrites them in place,
// so a repeated option keeps its last value.
struct RssOptions {
    int runs = 3;             // launches
    int count = 10000;        // invokes, then events, per launch
    int warmup_count = 1000;  // of each, before the baseline is read
    // Compared, inclusively, with the largest growth over the launches, not with their mean.
    double bound_mib = 8;     // allowed growth of the UI process's RSS
    std::string granted = BRELQ_BENCH_GRANTED;
    bool own_display = false;
};

constexpr const char* kUsage =
    "usage: rss-bench [--runs N] [--count N] [--warmup-count N] [--bound-mib X]\n"
    "                 [--granted PATH] [--own-display]\n"
    "RSS of the granted shell's UI process after --warmup-count invokes and events\n"
    "(the baseline), after --count invokes, and after --count events; the growth\n"
    "from the baseline is judged against --bound-mib (default 8 MiB).\n";

// Returns false after printing the reason and the usage text; o may then be partly changed, so the
// caller must stop. Flags are tested before the check for a following value, because they take
// none and may stand last.
bool parse(int argc, char** argv, RssOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--own-display") {
            o.own_display = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            std::printf("%s", kUsage);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "rss-bench: %s needs a value\n%s", argv[i], kUsage);
            return false;
        }
        const std::string value = argv[++i];
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // The whole value must be a number above zero: "12x" leaves end on the 'x', and "0", "-5"
        // and "nan" fail the comparison. An empty string is excluded separately, since strtod
        // would leave end on its terminator.
        const bool numeric = !value.empty() && *end == '\0' && number > 0;
        if (arg == "--granted") {
            o.granted = value;
        } else if (numeric && arg == "--runs") {
            o.runs = int(number);
        } else if (numeric && arg == "--count") {
            o.count = int(number);
        } else if (numeric && arg == "--warmup-count") {
            o.warmup_count = int(number);
        } else if (numeric && arg == "--bound-mib") {
            o.bound_mib = number;
        } else {
            // Also reached by a known numeric option whose value did not pass, as every such
            // branch requires numeric.
            std::fprintf(stderr, "rss-bench: bad argument %s %s\n%s", arg.data(), value.c_str(),
                         kUsage);
            return false;
        }
    }
    return true;
}

// A field of /proc/PID/status in KiB ("VmRSS", "RssAnon"); nothing once the
// process is gone.
std::optional<long> status_kib(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() &&
            line[field.size()] == ':') {
            std::istringstream values(line.substr(field.size() + 1));
            long kib = 0;
            if (values >> kib)
                return kib;
        }
    return std::nullopt;
}

// The kernel cuts this name to 15 characters, and it is empty if the process has gone.
std::string comm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// One row of the printed table. A memory figure is empty when it could not be read, which keeps it
// distinct from zero.
struct Reading {
    std::string label;
    std::optional<long> rss, anon, web_rss;
    double ms = 0;  // how long the phase took in the page
};

// Success always yields four readings in this order: page loaded, baseline, after the invokes,
// after the events. run() relies on the baseline being at index 1 and the final state being last.
Expected<std::vector<Reading>> run_launch(const RssOptions& o) {
    const std::chrono::milliseconds limit = 600s;
    auto launch = open_local_page(o.own_display, o.granted, limit);
    if (!launch)
        return unexpected(launch.error());
    test::WebDriver& driver = *launch->driver;
    const test::Session& session = *launch->session;

    // Zero means not found. "WebKitWebProcess" has 16 characters, so it shows up as
    // "WebKitWebProces"; other names starting with "WebKit" are helpers and are skipped, and what
    // remains is taken as the shell. Without the UI process there is nothing to measure, while a
    // missing web process only leaves its column empty.
    pid_t ui = 0, web = 0;
    for (pid_t pid : driver.browser_processes()) {
        const std::string name = comm(pid);
        if (name.rfind("WebKitWebProces", 0) == 0)
            web = pid;
        else if (name.rfind("WebKit", 0) != 0)
            ui = pid;
    }
    if (!ui)
        return unexpected(std::string("cannot find the shell's UI process"));

    std::vector<Reading> readings;
    // Samples both processes at the moment of the call, so it has to follow the phase it
    // describes.
    auto read = [&](std::string label, double ms) {
        Reading r{std::move(label), status_kib(ui, "VmRSS"), status_kib(ui, "RssAnon"),
                  web ? status_kib(web, "VmRSS") : std::nullopt, ms};
        readings.push_back(std::move(r));
    };
    // Blocks until the page's script reports completion, and returns the milliseconds the page
    // measured. The request waits 610 s against the 600 s limit given to open_local_page, so the
    // page's own limit can expire first and come back as a reply.
    auto phase = [&](const char* name, int count) -> Expected<double> {
        json body = {{"script", kRssScript},
                     {"args", json::array({{{"phase", name}, {"count", count}}})}};
        auto reply = driver.request("POST", "/session/" + session.id() + "/execute/async", body,
                                    limit + 10s);
        if (!reply)
            return unexpected(std::string(name) + ": " + reply.error().describe());
        // A reply can arrive and still carry a script failure, so it counts as a success only with
        // "ms" and without "error".
        if (reply->contains("error") || !reply->contains("ms"))
            return unexpected(std::string(name) + ": " + reply->dump());
        return (*reply)["ms"].get<double>();
    };
    read("page loaded", 0);
    // Run as a lambda so that an early return from a failed phase still passes through the session
    // reset and browser kill below.
    Expected<std::vector<Reading>> outcome = [&]() -> Expected<std::vector<Reading>> {
        double ms = 0;
        // Both message kinds run before the baseline, so one-time costs of first use fall into it
        // and not into the growth. The two durations are added up for its row.
        for (const char* name : {"invokes", "events"}) {
            auto took = phase(name, o.warmup_count);
            if (!took)
                return unexpected(took.error());
            ms += *took;
        }
        read("baseline: after " + std::to_string(o.warmup_count) + " invokes + events", ms);
        for (const char* name : {"invokes", "events"}) {
            auto took = phase(name, o.count);
            if (!took)
                return unexpected(took.error());
            read("after " + std::to_string(o.count) + " more " + name, *took);
        }
        return readings;
    }();
    // The session reference taken above must not be used after this.
    launch->session.reset();
    driver.kill_browsers();
    return outcome;
}

double mib(long kib) {
    return kib / 1024.0;
}

// Carries an unreadable figure through to the table as empty; 2048 KiB becomes 2.0.
std::optional<double> mib(std::optional<long> kib) {
    if (!kib)
        return std::nullopt;
    return mib(*kib);
}

// Returns 2 for bad arguments or a shell that cannot be executed, and 0 otherwise, whatever the
// verdict printed.
int run(int argc, char** argv) {
    RssOptions o;
    if (!parse(argc, argv, o))
        return 2;
    if (::access(o.granted.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "rss-bench: cannot run %s: build it first\n", o.granted.c_str());
        return 2;
    }
    std::printf("BRELQ memory over time: %s on quarn://localhost/, driven by WebKitWebDriver\n",
                o.granted.c_str());
    std::printf(
        "  %d launches; per launch %d invokes + %d events as warm-up, then %d invokes, then %d "
        "events;\n  load average at start: %s\n",
        o.runs, o.warmup_count, o.warmup_count, o.count, o.count, load_average().c_str());
    // Launches can take minutes, and stdout is block-buffered when piped, so the heading is pushed
    // out first.
    std::fflush(stdout);

    std::vector<double> growths;
    int failures = 0;
    // A failed launch is counted and skipped; the verdict then rests on the remaining ones.
    for (int run = 0; run < o.runs; ++run) {
        auto readings = run_launch(o);
        if (!readings) {
            ++failures;
            std::printf("\n  launch %d: %s\n", run + 1, readings.error().c_str());
            continue;
        }
        std::printf(
            "\n  launch %d                                   UI RSS  UI anon   web RSS (MiB)"
            "   phase\n",
            run + 1);
        // The temporary strings behind c_str() live until the end of the printf call. The
        // page-loaded row has a time of 0 and shows none.
        for (const Reading& r : *readings)
            std::printf("  %-42s %7s  %7s  %8s   %s\n", r.label.c_str(),
                        format(mib(r.rss), 1).c_str(), format(mib(r.anon), 1).c_str(),
                        format(mib(r.web_rss), 1).c_str(),
                        r.ms > 0 ? (format(r.ms / 1000, 1) + " s").c_str() : "");
        const Reading& base = (*readings)[1];
        const Reading& last = readings->back();
        // Subtracted in KiB before conversion; the result is negative if the process shrank. With
        // a baseline of 102400 and an end of 106496, the growth is 4.0 MiB.
        if (base.rss && last.rss)
            growths.push_back(mib(*last.rss - *base.rss));
        std::fflush(stdout);
    }
    std::printf("\nUI process RSS growth from the baseline to the end (MiB), per launch:");
    for (double g : growths)
        std::printf(" %.1f", g);
    // The 1.0 quantile is the maximum. With no growth figures there is no worst value, and the
    // verdict reads NO RESULT instead of PASS.
    const auto worst = quantile(growths, 1.0);
    std::printf("\n  largest %s MiB; bound <= %.1f MiB: %s (%d failed launches)\n",
                format(worst, 1).c_str(), o.bound_mib,
                worst ? (*worst <= o.bound_mib ? "PASS" : "FAIL") : "NO RESULT", failures);
    std::printf("load average at end: %s\n", load_average().c_str());
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
