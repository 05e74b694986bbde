// Navigations: what the scripts a program injects at document start cost a
// page on its own clock, the shell (whose bridge scripts run in every
// document of its web view) against the reference program (no scripts).
//
// Each launch opens the navigation page at the start URL; the page posts a
// beacon with its own timings at every load and then replaces itself with the
// next document of the plan: first the light page (the start-up benchmark's
// page) again and again, then a heavy page (a large generated DOM and many
// inline and external scripts). A third program takes the scripts alone:
// the reference with the bridge's scripts injected as the shell injects them
// (reference-shell --user-scripts), which parts the scripts' price from
// whatever else the shell does differently. Each round launches the three
// programs, the first one rotating from round to round.
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobject_ptr.h"
#include "bench_navigation_page.h"
#include "bench_options.h"
#include "bridge/page_scripts.h"
#include "launch_trial.h"
#include "stats.h"

namespace brelq::bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct NavOptions {
    int light = 40;       // measured loads of the light page per launch
    int heavy = 25;       // measured loads of the heavy page per launch
    int skip = 3;         // loads of each page discarded first, per launch
    std::string scripts;  // for reference+scripts instead of the bridge's
    // Both references without compositing, as the shell draws a page that
    // needs no layer: the scripts' price without the compositor's noise.
    bool uncomposited_reference = false;
};

// What runs a reference without compositing: WebKitGTK's own switch, set by
// env(1), which then becomes the reference (same pid).
const std::vector<std::string> kUncomposited = {"/usr/bin/env",
                                                "WEBKIT_DISABLE_COMPOSITING_MODE=1"};

constexpr const char* kOwnOptions =
    "Navigation benchmark: navigation start -> onload, and first byte -> the page's first\n"
    "script (what runs at document start before it), per navigation, on the page's own\n"
    "clock, for a light and a heavy page; shell against reference.\n\n"
    "Options of this driver (besides the common ones below):\n"
    "  --light N   measured loads of the light page per launch (default 40)\n"
    "  --heavy N   measured loads of the heavy page per launch (default 25)\n"
    "  --skip N    loads of each page discarded first in every launch (default 3)\n"
    "  --scripts DIR  what reference+scripts injects (reference-shell --user-scripts DIR)\n"
    "              instead of the bridge's scripts, to try other versions of them\n"
    "  --uncomposited-reference  both references run with WEBKIT_DISABLE_COMPOSITING_MODE=1,\n"
    "              drawing every page as the shell draws one that needs no layer\n"
    "--runs counts launches of each program (default 5); the loads of all launches are pooled.\n"
    "--target is the largest onload difference shell - reference, in ms (default 2).";

// Takes this driver's own options out of argv; the rest goes to
// parse_options. Returns false after printing a usage error.
bool take_own_options(int& argc, char** argv, NavOptions& o) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--uncomposited-reference") {
            o.uncomposited_reference = true;
            continue;
        }
        if (arg == "--scripts" && i + 1 < argc) {
            o.scripts = argv[++i];
            continue;
        }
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

// The bridge's scripts as the shell's main window gets them, one file each in
// a new temporary directory, named for reference-shell --user-scripts: the
// bridge world's script first, then the page's, in the order of injection.
Expected<std::string> write_bridge_scripts() {
    GUnique<gchar> dir(g_dir_make_tmp("brelq-nav-scripts-XXXXXX", nullptr));
    if (!dir)
        return unexpected(std::string("cannot make a temporary directory"));
    std::vector<std::pair<std::string, std::string>> files = {
        {"00.world.js", std::string(bridge::ipc_world_script())},
        {"01.js", std::string(bridge::ipc_shim_script())}};
    // The main window's settings; any key of the right form (the page never
    // sends a request here).
    const config::WindowConfig window;
    const config::Config app;
    const bridge::PageScripts scripts =
        bridge::build_page_scripts(bridge::page_script_inputs("0123456789abcdefghij", window, app));
    for (size_t i = 0; i < scripts.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02zu.js", i + 2);
        files.emplace_back(name, scripts[i].source);
    }
    for (const auto& [name, text] : files) {
        GUnique<gchar> path(g_build_filename(dir.get(), name.c_str(), nullptr));
        if (!g_file_set_contents(path.get(), text.data(), gssize(text.size()), nullptr))
            return unexpected("cannot write " + std::string(path.get()));
    }
    return std::string(dir.get());
}

void remove_directory(const std::string& dir) {
    if (Owned<GDir, g_dir_close> d{g_dir_open(dir.c_str(), 0, nullptr)})
        while (const char* name = g_dir_read_name(d.get())) {
            GUnique<gchar> path(g_build_filename(dir.c_str(), name, nullptr));
            g_unlink(path.get());
        }
    g_rmdir(dir.c_str());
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

// One program's measured launches, one entry per complete round.
struct Program {
    Candidate candidate;
    std::vector<LaunchLoads> launches;
};

// `a` against `b` for one page; returns the onload figure's difference of
// the medians.
std::optional<double> print_compared(std::string_view kind, const Program& a, const Program& b) {
    std::printf("  %s - %s (%zu / %zu loads pooled):\n", a.candidate.name.c_str(),
                b.candidate.name.c_str(), pooled(a.launches, kind, "load").size(),
                pooled(b.launches, kind, "load").size());
    std::printf("    %-38s %8s %8s %7s   %8s %8s %7s   %s\n", "figure (ms)", "p50", "ref p50",
                "diff", "mean", "ref mean", "diff", "paired diff p50");
    std::optional<double> load_difference;
    for (const Figure& f : kFigures) {
        const auto s = pooled(a.launches, kind, f.key), r = pooled(b.launches, kind, f.key);
        const auto d50 = difference(median(s), median(r));
        if (std::string_view(f.key) == "load")
            load_difference = d50;
        std::printf("    %-38s %8s %8s %7s   %8s %8s %7s   %s\n", f.label,
                    format(median(s), 2).c_str(), format(median(r), 2).c_str(),
                    format(d50, 2).c_str(), format(mean(s), 2).c_str(), format(mean(r), 2).c_str(),
                    format(difference(mean(s), mean(r)), 2).c_str(),
                    format(paired_difference(a.launches, b.launches, kind, f.key), 2).c_str());
    }
    return load_difference;
}

// The shell and the reference with the scripts, each against the bare
// reference; the target is the shell's.
void print_kind(std::string_view kind, const Program& shell, const Program& reference,
                const Program& scripts, double target_ms) {
    std::printf("\n%s page, per navigation, page clock:\n", std::string(kind).c_str());
    const auto d = print_compared(kind, shell, reference);
    print_compared(kind, scripts, reference);
    std::printf("  target: onload median shell - reference <= %.1f ms: %s\n", target_ms,
                d ? (*d <= target_ms ? "PASS" : "FAIL") : "NO RESULT");
}

// Runs one launch of each program, the first being `first`; keeps the round
// when all three succeed.
int run_round(TrialRunner& runner, std::vector<Program*>& programs, size_t first, int skip,
              const std::string& label, int& coarse) {
    std::vector<std::optional<LaunchLoads>> loads(programs.size());
    int failures = 0;
    std::printf("  %-9s", label.c_str());
    for (size_t k = 0; k < programs.size(); ++k) {
        const size_t i = (first + k) % programs.size();
        auto result = runner.run(programs[i]->candidate);
        if (!result) {
            ++failures;
            std::printf("\n  %s: %s\n", label.c_str(), result.error().c_str());
            continue;
        }
        loads[i] = read_loads(result->beacon_bodies, skip, coarse);
        std::printf(" %s: onload p50 light %s heavy %s ms;", programs[i]->candidate.name.c_str(),
                    format(median(pooled({*loads[i]}, "light", "load")), 2).c_str(),
                    format(median(pooled({*loads[i]}, "heavy", "load")), 2).c_str());
        std::fflush(stdout);
    }
    std::printf("\n");
    if (failures == 0 && label != "warm-up")
        for (size_t i = 0; i < programs.size(); ++i)
            programs[i]->launches.push_back(*loads[i]);
    return failures;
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
    auto scripts_dir =
        nav.scripts.empty() ? write_bridge_scripts() : Expected<std::string>(nav.scripts);
    if (!scripts_dir) {
        std::fprintf(stderr, "navigation-bench: %s\n", scripts_dir.error().c_str());
        return 2;
    }
    (*runner)->expect_beacons(size_t(2 * nav.skip + nav.light + nav.heavy));
    Program shell{(*runner)->shell(), {}};
    Program reference{(*runner)->reference(), {}};
    Program scripts{
        {"reference+scripts", {options.reference, "--user-scripts", *scripts_dir, options.url}},
        {}};
    std::vector<Program*> programs = {&shell, &reference, &scripts};
    if (nav.uncomposited_reference)
        for (Program* p : {&reference, &scripts})
            p->candidate.argv.insert(p->candidate.argv.begin(), kUncomposited.begin(),
                                     kUncomposited.end());

    std::printf("BRELQ navigation benchmark: %s, then %sheavy, page clock\n", options.url.c_str(),
                options.page_path.c_str());
    const char* env = nav.uncomposited_reference ? "WEBKIT_DISABLE_COMPOSITING_MODE=1 " : "";
    std::printf("  shell:             %s\n  reference:         %s%s %s\n", options.shell.c_str(),
                env, options.reference.c_str(), options.url.c_str());
    std::printf("  reference+scripts: %s%s --user-scripts %s %s\n", env, options.reference.c_str(),
                scripts_dir->c_str(), options.url.c_str());
    std::printf(
        "  %d launches each after %d discarded round(s), the first program rotating;\n"
        "  per launch %d + %d light loads and %d + %d heavy loads (the first of each discarded);\n"
        "  fresh HOME/XDG dirs and private D-Bus per launch, %s; load average at start: %s\n\n",
        options.runs, options.warmup, nav.skip, nav.light, nav.skip, nav.heavy,
        options.own_display ? "an Xvfb per launch" : "one shared Xvfb", load_average().c_str());
    std::fflush(stdout);

    int failures = 0, coarse = 0;
    for (int round = -options.warmup; round < options.runs; ++round)
        failures += run_round(**runner, programs, size_t(round + options.warmup), nav.skip,
                              round < 0 ? "warm-up" : "round " + std::to_string(round + 1), coarse);
    if (nav.scripts.empty())
        remove_directory(*scripts_dir);

    std::printf("\n%zu complete rounds, %d failed launches", shell.launches.size(), failures);
    if (coarse > 0)
        std::printf("; %d loads were NOT cross-origin isolated (1 ms clock)", coarse);
    std::printf("\n");
    for (std::string_view kind : kKinds)
        print_kind(kind, shell, reference, scripts, options.target);
    std::printf("\nload average at end: %s\n", load_average().c_str());
    // A measurement, not a test: the figures are the result.
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
