// Navigations: what the scripts a program injects at document start cost a
// page on its own clock, the shell (whose bridge scripts run in every
// document of its web view) against the reference program (no scripts).
//
// Each launch opens the navigation page at the start URL; the page posts a
// beacon with its own timings at every load and then replaces itself with the
// next document of the plan: first the light page (the start-up benchmark's
// page) again and again, then a heavy page (a large generated DOM and many
// inline and external scripts). Launches alternate between the programs, and
// which one goes first alternates from round to round.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_navigation_page.h"
#include "bench_options.h"
#include "launch_trial.h"
#include "stats.h"

namespace brelq::bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct NavOptions {
    int light = 40;  // measured loads of the light page per launch
    int heavy = 25;  // measured loads of the heavy page per launch
    int skip = 3;    // loads of each page discarded first, per launch
};

constexpr const char* kOwnOptions =
    "Navigation benchmark: navigation start -> onload, and first byte -> the page's first\n"
    "script (what runs at document start before it), per navigation, on the page's own\n"
    "clock, for a light and a heavy page; shell against reference.\n\n"
    "Options of this driver (besides the common ones below):\n"
    "  --light N   measured loads of the light page per launch (default 40)\n"
    "  --heavy N   measured loads of the heavy page per launch (default 25)\n"
    "  --skip N    loads of each page discarded first in every launch (default 3)\n"
    "--runs counts launches of each program (default 5); the loads of all launches are pooled.\n"
    "--target is the largest onload difference shell - reference, in ms (default 2).";

// Takes this driver's own options out of argv; the rest goes to
// parse_options. Returns false after printing a usage error.
bool take_own_options(int& argc, char** argv, NavOptions& o) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--light" || arg == "--heavy" || arg == "--skip") {
            char* end = nullptr;
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            if (i + 1 >= argc || *end != '\0' || n < (arg == "--skip" ? 0 : 1) || n > 10000) {
                std::fprintf(stderr, "%s: %s needs a count (see --help)\n", argv[0], argv[i]);
                return false;
            }
            (arg == "--light" ? o.light : arg == "--heavy" ? o.heavy : o.skip) = int(n);
            ++i;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return true;
}

void replace_all(std::string& text, std::string_view slot, std::string_view value) {
    for (size_t at = text.find(slot); at != std::string::npos;
         at = text.find(slot, at + value.size()))
        text.replace(at, slot.size(), value);
}

std::string heavy_path(const BenchOptions& options) {
    return options.page_path + "heavy";
}

std::string script_path(const BenchOptions& options, int index) {
    return options.page_path + "heavy-" + std::to_string(index) + ".js";
}

// One external script of the heavy page: a small module of functions that
// builds, sorts and reduces a table when it runs.
std::string external_script(int index) {
    std::string text =
        "// Module " + std::to_string(index) + " of the heavy page.\n(function () {\n";
    for (int f = 0; f < 20; ++f)
        text += "  function f" + std::to_string(f) + "(x) { return (x * " + std::to_string(f + 3) +
                " + " + std::to_string(index) + ") % 1009; }\n";
    text +=
        "  const table = [];\n"
        "  for (let k = 0; k < 300; k++) table.push({ id: k, name: 'm" +
        std::to_string(index) +
        "-' + k, value: f7(f3(k)) });\n"
        "  table.sort((a, b) => a.value - b.value);\n"
        "  window.__navModules = (window.__navModules || 0) + table.reduce((s, r) => s + "
        "r.value, 0);\n"
        "})();\n";
    return text;
}

// One inline script of the heavy page's body: a little work over the part of
// the document parsed so far.
std::string inline_script(int index) {
    return "<script>\n  window.__navInline = (window.__navInline || 0) + "
           "document.getElementsByClassName('row').length + " +
           std::to_string(index) + ";\n</script>\n";
}

constexpr int kHeadScripts = 10;    // external, in <head>
constexpr int kBodyScripts = 10;    // external, at the end of <body>
constexpr int kInlineScripts = 20;  // inline, spread over the rows
constexpr int kRows = 600;          // 5 elements each
constexpr int kTableRows = 300;     // 7 elements each

// The heavy page's generated body: rows with inline scripts between them, a
// table, and the body's external scripts; about 5 300 elements.
std::string heavy_body(const BenchOptions& options) {
    std::string body = "<section>\n";
    for (int r = 0; r < kRows; ++r) {
        if (r % (kRows / kInlineScripts) == 0)
            body += inline_script(r);
        const std::string n = std::to_string(r);
        body += "<div class=\"row\"><span>Row " + n + "</span><a href=\"#r" + n + "\">link " + n +
                "</a><em>" + std::to_string(r * 37 % 101) + "</em><code>c" + n + "</code></div>\n";
    }
    body += "</section>\n<table>\n";
    for (int r = 0; r < kTableRows; ++r) {
        body += "<tr>";
        for (int c = 0; c < 6; ++c)
            body += "<td>" + std::to_string(r * 6 + c) + "</td>";
        body += "</tr>\n";
    }
    body += "</table>\n";
    for (int i = 0; i < kBodyScripts; ++i)
        body += "<script src=\"" + script_path(options, kHeadScripts + i) + "\"></script>\n";
    return body;
}

std::string heavy_head(const BenchOptions& options) {
    std::string head;
    for (int i = 0; i < kHeadScripts; ++i)
        head += "<script src=\"" + script_path(options, i) + "\"></script>\n";
    return head;
}

// The navigation page of one kind with the plan filled in.
std::string navigation_page(const BenchOptions& options, const NavOptions& nav, bool heavy) {
    std::string html = kBenchNavigationPageHtml;
    const json plan = {{"light", nav.skip + nav.light},
                       {"heavy", nav.skip + nav.heavy},
                       {"lightPath", options.page_path},
                       {"heavyPath", heavy_path(options)}};
    replace_all(html, "__NAV_KIND__", heavy ? "heavy" : "light");
    replace_all(html, "__NAV_PLAN__", plan.dump());
    replace_all(html, "<!--NAV_HEAD-->", heavy ? heavy_head(options) : "");
    replace_all(html, "<!--NAV_BODY-->", heavy ? heavy_body(options) : "");
    return html;
}

// The light page at the start URL, the heavy page and its scripts beside it.
// Served cross-origin isolated: WebKit then gives the page's clock a step of
// 20 us instead of 1 ms.
ServedPage navigation_pages(const BenchOptions& options, const NavOptions& nav) {
    ServedPage page;
    page.html = navigation_page(options, nav, false);
    page.headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                    {"Cross-Origin-Embedder-Policy", "require-corp"}};
    page.files[heavy_path(options)] = {"text/html; charset=utf-8",
                                       navigation_page(options, nav, true)};
    for (int i = 0; i < kHeadScripts + kBodyScripts; ++i)
        page.files[script_path(options, i)] = {"text/javascript", external_script(i)};
    return page;
}

// The figures taken from each load, in ms on the page's clock.
struct Figure {
    const char* key;
    const char* label;
};
const Figure kFigures[] = {
    {"load", "navigation start -> onload"},
    {"scripts", "first byte -> first script of <head>"},
    {"response", "navigation start -> first byte"},
    {"dcl", "navigation start -> DOMContentLoaded"},
};
constexpr std::string_view kKinds[] = {"light", "heavy"};

// kind -> figure -> one value per measured load.
using LaunchLoads = std::map<std::string, std::map<std::string, std::vector<double>>>;

std::optional<double> number(const json& beacon, const char* name) {
    auto it = beacon.find(name);
    if (it == beacon.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// The measured loads of one launch; counts beacons from pages that were not
// cross-origin isolated (their clock has a step of 1 ms).
LaunchLoads read_loads(const std::vector<std::string>& beacons, int skip, int& coarse) {
    LaunchLoads loads;
    for (const std::string& body : beacons) {
        const json b = json::parse(body, nullptr, false);
        if (b.is_discarded() || !b.is_object() || !b.contains("kind") || !b["kind"].is_string())
            continue;
        if (number(b, "n").value_or(0) < skip)
            continue;
        if (!b.value("isolated", false))
            ++coarse;
        auto& kind = loads[b["kind"].get<std::string>()];
        const auto response = number(b, "responseStart");
        const auto head = number(b, "headScript");
        if (auto v = number(b, "loadEventStart"))
            kind["load"].push_back(*v);
        if (response && head)
            kind["scripts"].push_back(*head - *response);
        if (response)
            kind["response"].push_back(*response);
        if (auto v = number(b, "domContentLoaded"))
            kind["dcl"].push_back(*v);
    }
    return loads;
}

std::vector<double> pooled(const std::vector<LaunchLoads>& launches, std::string_view kind,
                           const char* figure) {
    std::vector<double> all;
    for (const LaunchLoads& launch : launches)
        if (auto k = launch.find(std::string(kind)); k != launch.end())
            if (auto f = k->second.find(figure); f != k->second.end())
                all.insert(all.end(), f->second.begin(), f->second.end());
    return all;
}

std::optional<double> mean(const std::vector<double>& values) {
    if (values.empty())
        return std::nullopt;
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

std::optional<double> difference(std::optional<double> a, std::optional<double> b) {
    if (!a || !b)
        return std::nullopt;
    return *a - *b;
}

// Per round, the shell launch's median minus the reference launch's; the
// median of those.
std::optional<double> paired_difference(const std::vector<LaunchLoads>& shell,
                                        const std::vector<LaunchLoads>& reference,
                                        std::string_view kind, const char* figure) {
    std::vector<double> differences;
    for (size_t i = 0; i < shell.size() && i < reference.size(); ++i)
        if (auto d = difference(median(pooled({shell[i]}, kind, figure)),
                                median(pooled({reference[i]}, kind, figure))))
            differences.push_back(*d);
    return median(differences);
}

// Returns whether the onload figure's median difference meets the target.
bool print_kind(std::string_view kind, const std::vector<LaunchLoads>& shell,
                const std::vector<LaunchLoads>& reference, double target_ms) {
    std::printf("\n%s page, per navigation (ms, page clock; %zu / %zu loads pooled):\n",
                std::string(kind).c_str(), pooled(shell, kind, "load").size(),
                pooled(reference, kind, "load").size());
    std::printf("  %-38s %9s %9s %8s   %9s %9s %8s   %s\n", "figure", "shell p50", "ref p50",
                "diff", "shell mean", "ref mean", "diff", "paired diff p50");
    std::optional<double> load_difference;
    for (const Figure& f : kFigures) {
        const auto s = pooled(shell, kind, f.key), r = pooled(reference, kind, f.key);
        const auto d50 = difference(median(s), median(r));
        if (std::string_view(f.key) == "load")
            load_difference = d50;
        std::printf("  %-38s %9s %9s %8s   %9s %9s %8s   %s\n", f.label,
                    format(median(s), 2).c_str(), format(median(r), 2).c_str(),
                    format(d50, 2).c_str(), format(mean(s), 2).c_str(), format(mean(r), 2).c_str(),
                    format(difference(mean(s), mean(r)), 2).c_str(),
                    format(paired_difference(shell, reference, kind, f.key), 2).c_str());
    }
    const bool pass = load_difference && *load_difference <= target_ms;
    std::printf("  target: onload median shell - reference <= %.1f ms: %s\n", target_ms,
                load_difference ? (pass ? "PASS" : "FAIL") : "NO RESULT");
    return pass;
}

int run(int argc, char** argv) {
    NavOptions nav;
    if (!take_own_options(argc, argv, nav))
        return 2;
    ParsedOptions parsed = parse_options(argc, argv, kOwnOptions, DriverDefaults{5, 2.0});
    if (parsed.exit_code)
        return *parsed.exit_code;
    const BenchOptions& options = parsed.options;

    auto runner = TrialRunner::create(options, navigation_pages(options, nav), 180s);
    if (!runner) {
        std::fprintf(stderr, "navigation-bench: %s\n", runner.error().c_str());
        return 2;
    }
    (*runner)->expect_beacons(size_t(2 * nav.skip + nav.light + nav.heavy));
    const Candidate shell = (*runner)->shell();
    const Candidate reference = (*runner)->reference();

    std::printf("BRELQ navigation benchmark: %s, then %sheavy, page clock\n", options.url.c_str(),
                options.page_path.c_str());
    std::printf("  shell:     %s\n  reference: %s %s\n", options.shell.c_str(),
                options.reference.c_str(), options.url.c_str());
    std::printf(
        "  %d launches each after %d discarded round(s), the first program alternating;\n"
        "  per launch %d + %d light loads and %d + %d heavy loads (the first of each discarded);\n"
        "  fresh HOME/XDG dirs and private D-Bus per launch, %s; load average at start: %s\n",
        options.runs, options.warmup, nav.skip, nav.light, nav.skip, nav.heavy,
        options.own_display ? "an Xvfb per launch" : "one shared Xvfb", load_average().c_str());
    std::fflush(stdout);

    std::vector<LaunchLoads> shell_loads, reference_loads;
    int failures = 0, coarse = 0;
    for (int round = -options.warmup; round < options.runs; ++round) {
        const bool shell_first = (round + options.warmup) % 2 == 0;
        LaunchLoads figures[2];
        bool complete = true;
        for (const Candidate* candidate :
             {shell_first ? &shell : &reference, shell_first ? &reference : &shell}) {
            auto result = (*runner)->run(*candidate);
            if (!result) {
                ++failures;
                complete = false;
                std::printf("  round %d: %s\n", round + 1, result.error().c_str());
                continue;
            }
            figures[candidate == &shell ? 0 : 1] =
                read_loads(result->beacon_bodies, nav.skip, coarse);
        }
        const auto light = [&](int i) {
            return format(median(pooled({figures[i]}, "light", "load")), 2);
        };
        const auto heavy = [&](int i) {
            return format(median(pooled({figures[i]}, "heavy", "load")), 2);
        };
        std::printf("  %s (%s first): onload p50 light %s / %s ms, heavy %s / %s ms\n",
                    round < 0 ? "warm-up" : ("round " + std::to_string(round + 1)).c_str(),
                    shell_first ? "shell" : "reference", light(0).c_str(), light(1).c_str(),
                    heavy(0).c_str(), heavy(1).c_str());
        std::fflush(stdout);
        if (round >= 0 && complete) {
            shell_loads.push_back(figures[0]);
            reference_loads.push_back(figures[1]);
        }
    }

    std::printf("\n%zu complete rounds, %d failed launches", shell_loads.size(), failures);
    if (coarse > 0)
        std::printf("; %d loads were NOT cross-origin isolated (1 ms clock)", coarse);
    std::printf("\n");
    for (std::string_view kind : kKinds)
        print_kind(kind, shell_loads, reference_loads, options.target);
    std::printf("\nload average at end: %s\n", load_average().c_str());
    // A measurement, not a test: the figures are the result.
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
