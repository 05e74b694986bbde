// Scrolling: a long generated document (scroll_page.html) scrolled by wheel
// steps sent through the X server, in the shell as built (compositing only
// when a page needs it) and in the same shell built with compositing forced
// on every page (-DBRELQ_ALWAYS_COMPOSITE=ON), launches alternating over
// several rounds. Frame times are read from the screen (scroll_screen.h):
//
//  (a) for each wheel step, the time from sending it to the next frame;
//  (b) the intervals between successive frames while scrolling;
//
// and, as a cross-check, what the page saw: its requestAnimationFrame
// intervals and scroll events, posted to /report once it has been still for
// a while. The CPU time each process used while scrolling says where the
// work went.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_options.h"
#include "bench_scroll_page.h"
#include "launch_trial.h"
#include "process_tree.h"
#include "scroll_screen.h"
#include "stats.h"

namespace brelq::bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct ScrollOptions {
    int steps = 100;        // wheel steps per launch, all down
    int interval_ms = 100;  // between two steps
    int lines = 20000;      // of the generated document
    bool layer = false;     // a compositing layer in the page, so both shells composite it
    std::string composited = BRELQ_BENCH_COMPOSITED;
};

constexpr const char* kOwnOptions =
    "Scroll benchmark: a generated document of --lines lines scrolled by --steps wheel steps\n"
    "(XTEST buttons 5), in the shell (compositing on demand) and in the same shell built with\n"
    "-DBRELQ_ALWAYS_COMPOSITE=ON, alternating; frame times read from the screen (XDamage).\n\n"
    "Options of this driver (besides the common ones below):\n"
    "  --composited-shell PATH  the shell built with compositing forced (default: the\n"
    "                           composited tree beside this one, " BRELQ_BENCH_COMPOSITED
    ")\n"
    "  --steps N                wheel steps per launch (default 100)\n"
    "  --interval-ms N          between two steps, plus up to 16.7 ms of fixed jitter\n"
    "                           (default 100)\n"
    "  --lines N                lines of the document (default 20000)\n"
    "  --layer                  put a small element with will-change: transform in the page,\n"
    "                           so that the on-demand shell composites it too\n"
    "--runs counts rounds (default 5), each one launch of either shell, the order alternating;\n"
    "--reference is not used; --target is the ratio on-demand/composited not to exceed\n"
    "(default 1.0: not slower).";

// Takes this driver's own options out of argv; the rest goes to
// parse_options. Returns false after printing a usage error.
bool take_own_options(int& argc, char** argv, ScrollOptions& o) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool counted = arg == "--steps" || arg == "--interval-ms" || arg == "--lines";
        if (arg == "--layer") {
            o.layer = true;
            continue;
        }
        if (!counted && arg != "--composited-shell") {
            argv[kept++] = argv[i];
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value (see --help)\n", argv[0], argv[i]);
            return false;
        }
        const std::string value = argv[++i];
        if (!counted) {
            o.composited = value;
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || n < 1 || n > 1000000) {
            std::fprintf(stderr, "%s: %s needs a count\n", argv[0], arg.data());
            return false;
        }
        (arg == "--steps" ? o.steps : arg == "--lines" ? o.lines : o.interval_ms) = int(n);
    }
    argc = kept;
    return true;
}

// How long the page may take to settle before the steps start, and how long
// the screen must stay unchanged after them.
constexpr std::chrono::milliseconds kSettleLimit = 10s;
constexpr std::chrono::milliseconds kRestQuiet = 1s;

// The page with its settings filled in.
ServedPage scroll_page(const ScrollOptions& o) {
    ServedPage page;
    page.html = kScrollPageHtml;
    // Past the driver's wait for the page to settle, its steps and its wait
    // for the screen's rest.
    const int no_input_ms =
        int(kSettleLimit.count() + kRestQuiet.count()) + o.steps * o.interval_ms + 5000;
    const json config = {{"lines", o.lines}, {"steps", o.steps},         {"quietMs", 1000},
                         {"giveUpMs", 4000}, {"noInputMs", no_input_ms}, {"layer", o.layer}};
    const std::string_view slot = "__SCROLL_BENCH_CONFIG__";
    page.html.replace(page.html.find(slot), slot.size(), config.dump());
    return page;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What one launch measured.
struct LaunchFigures {
    std::vector<double> step_to_frame;     // (a), ms
    std::vector<double> frame_intervals;   // (b), ms
    std::vector<double> raf_intervals;     // the page's animation frames, ms
    std::vector<double> scroll_intervals;  // the page's scroll events, ms
    int steps_without_frame = 0;
    int frames = 0;          // on the screen in which the document moved, first step to quiet
    int damaged_frames = 0;  // all frames on the screen in that time
    std::optional<double> last_frame_ms;  // first step -> the last frame
    int wheel_events = 0;                 // as the page saw them
    int scroll_events = 0;
    std::vector<double> scroll_events_per_step;  // between one wheel event and the next
    double scroll_y = 0, scroll_height = 0, wheel_delta = 0;
    std::map<std::string, double> cpu_ms;  // while scrolling, by process role
};

// The frames on the screen against the steps sent. Only frames in which
// the document moved count as frames of the scrolling; the others (the
// overlay scroll bar fading) are only counted.
void read_screen(const std::vector<Clock::time_point>& sent,
                 const std::vector<ScreenFrame>& all_frames, std::chrono::milliseconds interval,
                 LaunchFigures& f) {
    std::vector<Clock::time_point> frames;
    for (const ScreenFrame& frame : all_frames)
        if (frame.moved)
            frames.push_back(frame.start);
    f.damaged_frames = int(all_frames.size());
    f.frames = int(frames.size());
    if (!frames.empty())
        f.last_frame_ms = ms_between(sent.front(), frames.back());
    size_t next = 0;
    for (const Clock::time_point at : sent) {
        while (next < frames.size() && frames[next] < at)
            ++next;
        if (next == frames.size())
            ++f.steps_without_frame;
        else
            f.step_to_frame.push_back(ms_between(at, frames[next]));
    }
    // While scrolling: from the first step until one interval after the last.
    const Clock::time_point end = sent.back() + interval;
    for (size_t i = 1; i < frames.size() && frames[i] <= end; ++i)
        if (frames[i - 1] >= sent.front())
            f.frame_intervals.push_back(ms_between(frames[i - 1], frames[i]));
}

// Intervals between successive times of `times` within [from, to].
std::vector<double> intervals_within(const std::vector<double>& times, double from, double to) {
    std::vector<double> out;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i - 1] >= from && times[i] <= to)
            out.push_back(times[i] - times[i - 1]);
    return out;
}

Status<> read_page(const std::string& body, int interval_ms, LaunchFigures& f) {
    const json report = json::parse(body, nullptr, false);
    if (report.is_discarded() || !report.contains("wheel"))
        return unexpected("the page's report is not what it sends: " + body.substr(0, 200));
    f.scroll_y = report.value("scrollY", 0.0);
    f.scroll_height = report.value("scrollHeight", 0.0);
    std::vector<double> wheels, scrolls, frames;
    for (const json& w : report["wheel"])
        wheels.push_back(w[0].get<double>());
    for (const json& s : report["scroll"])
        scrolls.push_back(s[0].get<double>());
    for (const json& t : report["frames"])
        frames.push_back(t.get<double>());
    f.wheel_events = int(wheels.size());
    f.scroll_events = int(scrolls.size());
    if (!report["wheel"].empty())
        f.wheel_delta = report["wheel"][0][1].get<double>();
    if (wheels.empty())
        return ok();
    const double from = wheels.front(), to = wheels.back() + interval_ms;
    f.raf_intervals = intervals_within(frames, from, to);
    f.scroll_intervals = intervals_within(scrolls, from, to);
    for (size_t i = 0; i < wheels.size(); ++i) {
        const double until = i + 1 < wheels.size() ? wheels[i + 1] : to;
        int count = 0;
        for (double s : scrolls)
            count += s >= wheels[i] && s < until;
        f.scroll_events_per_step.push_back(count);
    }
    return ok();
}

std::map<std::string, double> cpu_by_role(const std::vector<ProcessEntry>& tree, pid_t program) {
    std::map<std::string, double> used;
    for (const ProcessEntry& e : tree)
        if (auto ms = cpu_ms(e.pid))
            used[process_role(e, program)] += *ms;
    return used;
}

// When each step goes, from the first: one per interval, each delayed by up
// to one 60 Hz frame (the same sequence on every launch). Steps exactly 100
// ms apart would keep one phase against a 60 Hz frame clock for the whole
// launch, and (a) would measure that phase.
std::vector<Clock::duration> step_offsets(int steps, std::chrono::milliseconds interval) {
    std::vector<Clock::duration> offsets;
    std::minstd_rand jitter(27);
    std::uniform_int_distribution<int> within_frame(0, 16666);
    for (int i = 0; i < steps; ++i)
        offsets.push_back(i * interval + std::chrono::microseconds(within_frame(jitter)));
    return offsets;
}

// One launch's scrolling, run while its page is loaded and shown.
Expected<LaunchFigures> scroll_once(TrialRunner& runner, pid_t program, const ScrollOptions& o,
                                    bool verbose) {
    auto log = DamageLog::start(runner.display());
    if (!log)
        return unexpected(log.error());
    auto wheel = WheelInput::open(runner.display());
    if (!wheel)
        return unexpected(wheel.error());
    // The pointer over the document's column, then the page left to settle.
    (*wheel)->move_to(640, 420);
    (*log)->wait_quiet(500ms, kSettleLimit);

    const std::vector<ProcessEntry> tree = process_tree(program);
    const auto cpu_before = cpu_by_role(tree, program);
    const std::chrono::milliseconds interval(o.interval_ms);
    std::vector<Clock::time_point> sent;
    const Clock::time_point start = Clock::now();
    const std::vector<Clock::duration> offsets = step_offsets(o.steps, interval);
    for (const Clock::duration offset : offsets) {
        std::this_thread::sleep_until(start + offset);
        sent.push_back((*wheel)->step(true));
    }
    (*log)->wait_quiet(kRestQuiet, 15s);
    const auto cpu_after = cpu_by_role(tree, program);

    LaunchFigures f;
    const std::vector<ScreenFrame> frames = (*log)->frames_since(start);
    read_screen(sent, frames, interval, f);
    if (verbose) {
        std::printf("    frames (ms after the first step: pixels damaged):");
        for (size_t i = 0; i < frames.size(); ++i)
            std::printf("%s %.1f:%ld%s", i % 8 ? "" : "\n     ", ms_between(start, frames[i].start),
                        frames[i].area, frames[i].moved ? "" : "(still)");
        std::printf("\n");
    }
    for (const auto& [role, ms] : cpu_after)
        f.cpu_ms[role] = ms - (cpu_before.count(role) ? cpu_before.at(role) : 0);
    // A page that saw no input reports on its own clock, later.
    auto arrivals = runner.server().wait_reported(std::chrono::milliseconds(
        kSettleLimit + kRestQuiet + 10s + std::chrono::milliseconds(o.steps * o.interval_ms)));
    if (!arrivals)
        return unexpected("the page did not report (" + std::to_string(f.frames) +
                          " frames on the screen, " + std::to_string(f.steps_without_frame) +
                          " steps without a frame)");
    if (auto read = read_page(arrivals->report_body, o.interval_ms, f); !read)
        return unexpected(read.error());
    return f;
}

// A figure's samples, pooled over one mode's launches.
using Pooled = std::vector<double>;

struct ModeSeries {
    std::vector<LaunchFigures> launches;
    Pooled pooled(std::vector<double> LaunchFigures::*series) const {
        Pooled all;
        for (const LaunchFigures& f : launches)
            all.insert(all.end(), (f.*series).begin(), (f.*series).end());
        return all;
    }
};

void print_launch(const char* label, const std::string& mode, const LaunchFigures& f) {
    std::printf(
        "  %-8s %-10s (a) %6s / %6s  (b) %6s / %6s  rAF %6s / %6s  frames %4d  scrollY %8.0f"
        "  CPU ui %5.0f web %5.0f ms\n",
        label, mode.c_str(), format(median(f.step_to_frame), 1).c_str(),
        format(quantile(f.step_to_frame, 0.95), 1).c_str(),
        format(median(f.frame_intervals), 1).c_str(),
        format(quantile(f.frame_intervals, 0.95), 1).c_str(),
        format(median(f.raf_intervals), 1).c_str(),
        format(quantile(f.raf_intervals, 0.95), 1).c_str(), f.frames, f.scroll_y,
        f.cpu_ms.count("program") ? f.cpu_ms.at("program") : 0,
        f.cpu_ms.count("web") ? f.cpu_ms.at("web") : 0);
    std::fflush(stdout);
}

struct Row {
    const char* name;
    std::vector<double> LaunchFigures::*series;
    bool judged;  // part of the goal
};

const Row kRows[] = {
    {"(a) wheel step -> next frame on the screen", &LaunchFigures::step_to_frame, true},
    {"(b) interval between frames on the screen", &LaunchFigures::frame_intervals, true},
    {"page: requestAnimationFrame interval", &LaunchFigures::raf_intervals, false},
    {"page: interval between scroll events", &LaunchFigures::scroll_intervals, false},
    {"page: scroll events per wheel step", &LaunchFigures::scroll_events_per_step, false},
};

// Medians over launches of a per-launch figure.
template <typename Read>
std::optional<double> launch_median(const ModeSeries& mode, Read read) {
    std::vector<double> values;
    for (const LaunchFigures& f : mode.launches)
        if (auto v = read(f))
            values.push_back(*v);
    return median(values);
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

// Per round, the on-demand launch's quantile over the composited one's.
std::optional<double> paired_ratio(const std::vector<Pair>& pairs) {
    return compare(pairs).median_ratio;
}

void print_summary(const ModeSeries& on_demand, const ModeSeries& composited,
                   const std::vector<std::pair<int, int>>& rounds, double target) {
    std::printf(
        "\nFrame times, ms (pooled over the launches; p50 / p95; ratio on-demand/composited;\n"
        "and the median over rounds of the paired ratio of each launch's p50 / p95):\n");
    std::printf("  %-44s %17s %17s %15s %15s\n", "", "on demand", "composited", "ratio",
                "paired ratio");
    bool all_met = true;
    for (const Row& row : kRows) {
        const Pooled a = on_demand.pooled(row.series), b = composited.pooled(row.series);
        const auto a50 = median(a), a95 = quantile(a, 0.95);
        const auto b50 = median(b), b95 = quantile(b, 0.95);
        std::vector<Pair> p50, p95;
        for (const auto& [i, j] : rounds) {
            const auto& fa = on_demand.launches[i].*row.series;
            const auto& fb = composited.launches[j].*row.series;
            p50.push_back({median(fa), median(fb)});
            p95.push_back({quantile(fa, 0.95), quantile(fb, 0.95)});
        }
        const auto r50 = ratio(a50, b50), r95 = ratio(a95, b95);
        std::printf("  %-44s %7s / %7s %7s / %7s %6s / %6s %6s / %6s%s\n", row.name,
                    format(a50, 1).c_str(), format(a95, 1).c_str(), format(b50, 1).c_str(),
                    format(b95, 1).c_str(), format(r50, 3).c_str(), format(r95, 3).c_str(),
                    format(paired_ratio(p50), 3).c_str(), format(paired_ratio(p95), 3).c_str(),
                    row.judged ? " *" : "");
        if (row.judged)
            all_met = all_met && r50 && r95 && *r50 <= target && *r95 <= target;
    }
    // A mode that leaves steps without a frame, or does not scroll, has no
    // frame time for them: it is slower than any figure says.
    auto missing = [](const ModeSeries& mode) {
        int steps = 0, still = 0;
        for (const LaunchFigures& f : mode.launches) {
            steps += f.steps_without_frame;
            still += f.scroll_y <= 0;
        }
        return std::pair{steps, still};
    };
    const auto [a_steps, a_still] = missing(on_demand);
    const auto [b_steps, b_still] = missing(composited);
    std::printf("  %-44s %17d %17d\n", "steps with no frame after them, all launches", a_steps,
                b_steps);
    std::printf("  %-44s %11d of %3zu %11d of %3zu\n", "launches whose page did not scroll",
                a_still, on_demand.launches.size(), b_still, composited.launches.size());
    all_met = all_met && a_steps <= b_steps && a_still == 0 && !on_demand.launches.empty();
    std::printf(
        "  * judged: on-demand/composited <= %.2f at p50 and p95, every page scrolled, no\n"
        "    more steps without a frame than composited: %s\n",
        target, all_met ? "PASS" : "FAIL");

    std::printf("\nPer launch (medians over the launches of each mode):\n");
    auto both = [&](const char* name, auto read, int decimals) {
        std::printf("  %-44s %12s %12s\n", name,
                    format(launch_median(on_demand, read), decimals).c_str(),
                    format(launch_median(composited, read), decimals).c_str());
    };
    std::printf("  %-44s %12s %12s\n", "", "on demand", "composited");
    both(
        "frames on the screen, the document moved",
        [](const LaunchFigures& f) { return std::optional<double>(f.frames); }, 0);
    both(
        "frames on the screen, any change",
        [](const LaunchFigures& f) { return std::optional<double>(f.damaged_frames); }, 0);
    both(
        "first step -> last frame (moved), ms",
        [](const LaunchFigures& f) { return f.last_frame_ms; }, 0);
    both(
        "steps with no frame after them",
        [](const LaunchFigures& f) { return std::optional<double>(f.steps_without_frame); }, 0);
    both(
        "wheel events the page saw",
        [](const LaunchFigures& f) { return std::optional<double>(f.wheel_events); }, 0);
    both(
        "wheel deltaY of a step (page)",
        [](const LaunchFigures& f) { return std::optional<double>(f.wheel_delta); }, 1);
    both(
        "scroll events the page saw",
        [](const LaunchFigures& f) { return std::optional<double>(f.scroll_events); }, 0);
    both(
        "final scrollY", [](const LaunchFigures& f) { return std::optional<double>(f.scroll_y); },
        0);
    both(
        "document height",
        [](const LaunchFigures& f) { return std::optional<double>(f.scroll_height); }, 0);
    for (const char* role : {"program", "web", "network"}) {
        const std::string name = std::string("CPU while scrolling, ") +
                                 (std::string(role) == "program" ? "UI process" : role) + ", ms";
        both(
            name.c_str(),
            [role](const LaunchFigures& f) {
                auto it = f.cpu_ms.find(role);
                return it == f.cpu_ms.end() ? std::optional<double>() : it->second;
            },
            0);
    }
}

int run(int argc, char** argv) {
    ScrollOptions scroll;
    if (!take_own_options(argc, argv, scroll))
        return 2;
    ParsedOptions parsed = parse_options(argc, argv, kOwnOptions, DriverDefaults{5, 1.0});
    if (parsed.exit_code)
        return *parsed.exit_code;
    BenchOptions options = parsed.options;
    options.reference = scroll.composited;  // checked and served like the reference

    auto runner = TrialRunner::create(options, scroll_page(scroll), 120s);
    if (!runner) {
        std::fprintf(stderr, "scroll-bench: %s\n", runner.error().c_str());
        return 2;
    }
    // The first frame is waited for before the scrolling starts.
    (*runner)->watch_frames(true);
    const Candidate on_demand = (*runner)->shell();
    const Candidate composited{"composited", {scroll.composited}};
    const char* const names[2] = {"on demand", "composited"};

    std::printf(
        "BRELQ scroll benchmark: %d wheel steps down, one every %d ms, on %s (%d lines%s)\n",
        scroll.steps, scroll.interval_ms, options.url.c_str(), scroll.lines,
        scroll.layer ? ", with a compositing layer" : "");
    std::printf("  on demand:  %s\n  composited: %s\n", options.shell.c_str(),
                scroll.composited.c_str());
    std::printf(
        "  %d rounds after %d discarded, one launch of each, the order alternating; fresh\n"
        "  HOME/XDG dirs and private D-Bus per launch, %s; load average at start: %s\n\n",
        options.runs, options.warmup, options.own_display ? "an Xvfb per run" : "one shared Xvfb",
        load_average().c_str());
    std::printf("  %-8s %-10s (a) p50 / p95 ms  (b) p50 / p95 ms  rAF p50 / p95\n", "round",
                "mode");
    std::fflush(stdout);

    ModeSeries series[2];                     // on demand, composited
    std::vector<std::pair<int, int>> rounds;  // indices of a round's two launches
    int failures = 0;
    for (int round = -options.warmup; round < options.runs; ++round) {
        int index[2] = {-1, -1};
        const bool swapped = (round + options.warmup) % 2 == 1;
        for (int k = 0; k < 2; ++k) {
            const int mode = swapped ? 1 - k : k;
            const Candidate& candidate = mode == 0 ? on_demand : composited;
            const char* name = names[mode];
            std::optional<Expected<LaunchFigures>> figures;
            auto result = (*runner)->run(candidate, [&](pid_t program) {
                figures = scroll_once(**runner, program, scroll, options.verbose);
            });
            if (result && !figures)
                figures = Expected<LaunchFigures>(unexpected(std::string("no figures")));
            const std::string label = round < 0 ? "warm-up" : "round " + std::to_string(round + 1);
            if (!result || !*figures) {
                ++failures;
                std::printf("  %s, %s: %s\n", label.c_str(), name,
                            (!result ? result.error() : figures->error()).c_str());
                continue;
            }
            print_launch(label.c_str(), name, **figures);
            if (round >= 0) {
                series[mode].launches.push_back(std::move(**figures));
                index[mode] = int(series[mode].launches.size()) - 1;
            }
        }
        if (index[0] >= 0 && index[1] >= 0)
            rounds.emplace_back(index[0], index[1]);
    }
    print_summary(series[0], series[1], rounds, options.target);
    std::printf("\n%d failed launches; load average at end: %s\n", failures,
                load_average().c_str());
    // A measurement, not a test: the figures are the result.
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
