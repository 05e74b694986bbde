// Rendering: the same local pages in the granted shell as built (a page is
// composited only when it needs a layer) and in the same shell built with
// compositing forced on every page (-DBRELQ_ALWAYS_COMPOSITE=ON), compared by
// what the X server shows in the window, pixel by pixel. Then the window is
// read as fast as the X server answers while a page goes into compositing and
// out again, to see whether any frame in between is blank. Each page gets a
// fresh launch on a display of its own, so no earlier page has put the view
// into compositing. A measurement, not a test: it prints what it finds.
#include <dirent.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobject_ptr.h"
#include "beacon_server.h"
#include "launch_trial.h"
#include "stats.h"
#include "support/webdriver.h"
#include "x_capture.h"

namespace brelq::bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct PageCase {
    const char* file;  // under bench/render/
    const char* what;
};

constexpr PageCase kPages[] = {
    {"plain.html", "text, borders, shadows, gradients, form controls (needs no layer)"},
    {"animations.html", "CSS transform and opacity animations, paused at 750 ms"},
    {"fixed.html", "position: fixed header and badge over a page scrolled to 1234 px"},
    {"canvas2d.html", "a 2D canvas: gradient, arcs, a path, text at fractional positions"},
    {"webgl.html", "a WebGL canvas: one coloured triangle"},
    {"backdrop.html", "backdrop-filter: blur(8px) saturate(140%) over stripes"},
    {"iframe.html", "a same-origin iframe"},
    {"video.html", "a <video> showing its poster frame (SVG)"},
    {"subpixel.html", "text at fractional left offsets, translations and font sizes"},
    {"layer.html", "a 3D-transform layer added, then removed, before settling"},
};

// The page whose box gets a layer on command (?manual: the page leaves it to
// the driver).
constexpr const char* kTransitionPage = "layer.html?manual";

struct RenderOptions {
    std::string shell = BRELQ_BENCH_GRANTED;
    std::string composited;  // default: the same path in <this tree>-composited
    std::string pages_dir = BRELQ_BENCH_RENDER_DIR;
    uint16_t port = 0;               // default: the port of this tree's start URL
    std::string out_dir;             // captures and diff images, when set
    int settle_ms = 3000;            // the pause after the page's preparation
    int hold_ms = 1500;              // transition: how long the layer stays, and after
    int transitions = 3;             // launches of each build for the transition
    std::string only;                // "", "compare" or "transition"
    std::vector<std::string> pages;  // a subset of kPages by file name
    test::Environment env;           // set for both shells (a diagnosis's WebKit switch)
};

constexpr const char* kUsage =
    "usage: render-bench [--composited-shell PATH] [--shell PATH] [--port P] [--out DIR]\n"
    "                    [--settle-ms N] [--hold-ms N] [--transitions N]\n"
    "                    [--only compare|transition]\n"
    "                    [--page FILE]... [--env NAME=VALUE]...\n"
    "Renders bench/render/*.html in the granted shell (--shell, default this tree's) and\n"
    "in the granted shell of a tree configured with -DBRELQ_ALWAYS_COMPOSITE=ON\n"
    "(--composited-shell, default the same path in <this tree>-composited), each page in\n"
    "a fresh launch on its own Xvfb, and compares the windows' pixels as the X server\n"
    "holds them. Then samples the window while layer.html goes into compositing and out.\n"
    "--out DIR writes <page>-on-demand.png, <page>-forced.png and <page>-diff.png.\n"
    "--env sets a variable for both shells, to find the cause of a difference (e.g.\n"
    "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1); the benchmark's own figures are taken without.\n";

std::string default_composited(const std::string& granted) {
    const std::string tree = BRELQ_BENCH_BINARY_DIR;
    if (granted.rfind(tree + "/", 0) != 0)
        return {};
    return tree + "-composited" + granted.substr(tree.size());
}

// The port of this tree's start URL (http://127.0.0.1:PORT/...).
uint16_t default_port() {
    const std::string url = BRELQ_BENCH_START_URL;
    const size_t host = url.find("//");
    const size_t colon = host == std::string::npos ? host : url.find(':', host);
    return colon == std::string::npos ? 0 : uint16_t(std::atoi(url.c_str() + colon + 1));
}

bool parse(int argc, char** argv, RenderOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf("%s", kUsage);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "render-bench: %s needs a value\n%s", argv[i], kUsage);
            return false;
        }
        const std::string value = argv[++i];
        const int number = std::atoi(value.c_str());
        if (arg == "--shell") {
            o.shell = value;
        } else if (arg == "--composited-shell") {
            o.composited = value;
        } else if (arg == "--pages-dir") {
            o.pages_dir = value;
        } else if (arg == "--out") {
            o.out_dir = value;
        } else if (arg == "--page") {
            o.pages.push_back(value);
        } else if (arg == "--env" && value.find('=') != std::string::npos) {
            o.env[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
        } else if (arg == "--only" && (value == "compare" || value == "transition")) {
            o.only = value;
        } else if (arg == "--port" && number > 0 && number < 65536) {
            o.port = uint16_t(number);
        } else if (arg == "--settle-ms" && number >= 0) {
            o.settle_ms = number;
        } else if (arg == "--hold-ms" && number > 0) {
            o.hold_ms = number;
        } else if (arg == "--transitions" && number > 0) {
            o.transitions = number;
        } else {
            std::fprintf(stderr, "render-bench: bad argument %s %s\n%s", arg.data(), value.c_str(),
                         kUsage);
            return false;
        }
    }
    if (o.composited.empty())
        o.composited = default_composited(o.shell);
    if (!o.port)
        o.port = default_port();
    return true;
}

std::string read_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// What tells the two rendering paths apart from outside the shell: WebKit's
// GL compositor runs on a thread of the web process named
// "ThreadedCompositor" (its comm shows the last 15 characters), started when
// the page first enters compositing mode; a page drawn without layers has no
// such thread.
bool has_compositor_thread(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.' &&
            read_line(tasks + "/" + entry->d_name + "/comm").find("Compositor") !=
                std::string::npos)
            found = true;
    ::closedir(dir);
    return found;
}

std::optional<long> anon_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::atol(line.c_str() + 8);
    return std::nullopt;
}

std::vector<pid_t> web_processes(test::WebDriver& driver) {
    std::vector<pid_t> found;
    for (pid_t pid : driver.browser_processes())
        if (read_line("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) == 0)
            found.push_back(pid);
    return found;
}

struct WebState {
    pid_t pid = 0;
    bool composited = false;  // the compositor thread is there
    std::optional<long> anon_kib;
};

// The page's web process: the one that came with the navigation (WebKit
// swaps processes from the local page to an http page), else the only one.
WebState page_process(test::WebDriver& driver, const std::vector<pid_t>& before) {
    WebState state;
    for (pid_t pid : web_processes(driver)) {
        const bool is_new = std::find(before.begin(), before.end(), pid) == before.end();
        if (is_new || !state.pid)
            state.pid = pid;
    }
    if (state.pid) {
        state.composited = has_compositor_thread(state.pid);
        state.anon_kib = anon_kib(state.pid);
    }
    return state;
}

Expected<json> settle(test::Session& session, int pause_ms) {
    constexpr const char* kScript =
        "const done = arguments[arguments.length - 1];"
        "if (!window.renderBench) { done({error: 'render.js is not loaded'}); return; }"
        "window.renderBench.settle(arguments[0]).then(done, (e) => done({error: String(e)}));";
    auto reply = session.execute_async(kScript, json::array({pause_ms}));
    if (!reply)
        return unexpected("cannot settle the page: " + reply.error().describe());
    if (reply->contains("error"))
        return unexpected("the page failed to settle: " + reply->dump());
    return *reply;
}

Expected<Unit> run_in_page(test::Session& session, const char* script) {
    auto reply = session.execute_sync(script);
    if (!reply)
        return unexpected(std::string(script) + ": " + reply.error().describe());
    return Unit{};
}

// One build's launch on one page, up to the settled page; the launch ends
// with the object (session, driver and the shell with it, then the desktop).
struct PageLaunch {
    LocalPageLaunch launch;
    std::string display;
    std::unique_ptr<XScreen> screen;  // closed before the desktop's Xvfb goes
    Rect window;
    WebState web;
    json settled;

    ~PageLaunch() {
        screen.reset();
        launch.session.reset();
        if (launch.driver)
            launch.driver->kill_browsers();
    }
};

Expected<std::unique_ptr<PageLaunch>> open_page(const std::string& shell, const std::string& url,
                                                const RenderOptions& o) {
    auto page = std::make_unique<PageLaunch>();
    auto launch = open_local_page(/*own_display=*/true, shell, 60s, o.env);
    if (!launch)
        return unexpected(launch.error());
    page->launch = std::move(*launch);
    const std::vector<pid_t> before = web_processes(*page->launch.driver);
    if (auto went = page->launch.session->navigate(url); !went)
        return unexpected("cannot open " + url + ": " + went.error().describe());
    auto settled = settle(*page->launch.session, o.settle_ms);
    if (!settled)
        return unexpected(settled.error());
    page->settled = std::move(*settled);
    page->web = page_process(*page->launch.driver, before);
    // Read from the environment the shell got: Xvfb::display() inlined here
    // trips GCC 12's false -Wrestrict at -O3.
    page->display = page->launch.desktop->environment().at("DISPLAY");
    auto screen = XScreen::open(page->display);
    if (!screen)
        return unexpected(screen.error());
    page->screen = std::move(*screen);
    auto window = page->screen->largest_window();
    if (!window)
        return unexpected(window.error());
    page->window = *window;
    return page;
}

struct Shot {
    Capture capture;
    WebState web;
    json settled;
};

Expected<Shot> render(const std::string& shell, const std::string& url, const RenderOptions& o) {
    auto page = open_page(shell, url, o);
    if (!page)
        return unexpected(page.error());
    auto capture = (*page)->screen->capture((*page)->window);
    if (!capture)
        return unexpected(capture.error());
    return Shot{std::move(*capture), (*page)->web, (*page)->settled};
}

std::string describe(const WebState& web) {
    if (!web.pid)
        return "?";
    std::string text = web.composited ? "yes" : "no";
    if (web.anon_kib)
        text += " (" + std::to_string(*web.anon_kib / 1024) + ")";
    return text;
}

std::string describe(const std::optional<Rect>& box) {
    if (!box)
        return "-";
    return std::to_string(box->width) + "x" + std::to_string(box->height) + "+" +
           std::to_string(box->x) + "+" + std::to_string(box->y);
}

std::string stem(const std::string& file) {
    return file.substr(0, file.find('.'));
}

// The pages of bench/render/, served by the benchmarks' page server at
// /render/NAME (every other path is 404).
class RenderPages {
  public:
    static Expected<RenderPages> start(uint16_t port, const std::string& directory) {
        ServedPage page;
        GUnique<GError> error;
        Owned<GDir, g_dir_close> dir(g_dir_open(directory.c_str(), 0, out(error)));
        if (!dir)
            return unexpected("cannot read " + directory + ": " + error->message);
        while (const char* name = g_dir_read_name(dir.get())) {
            GUnique<gchar> data;
            gsize size = 0;
            const std::string path = directory + "/" + name;
            if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) &&
                g_file_get_contents(path.c_str(), out(data), &size, nullptr))
                page.files[kPrefix + std::string(name)] = {content_type(name),
                                                           std::string(data.get(), size)};
        }
        auto server = BeaconServer::start(port, kPrefix, std::move(page));
        if (!server)
            return unexpected(server.error());
        return RenderPages(port, std::move(*server));
    }

    // http://127.0.0.1:PORT/render/NAME
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + kPrefix + name;
    }

  private:
    static constexpr const char* kPrefix = "/render/";

    RenderPages(uint16_t port, std::unique_ptr<BeaconServer> server)
        : port_(port), server_(std::move(server)) {}

    static const char* content_type(const std::string& name) {
        if (g_str_has_suffix(name.c_str(), ".html"))
            return "text/html; charset=utf-8";
        if (g_str_has_suffix(name.c_str(), ".js"))
            return "text/javascript; charset=utf-8";
        if (g_str_has_suffix(name.c_str(), ".css"))
            return "text/css; charset=utf-8";
        if (g_str_has_suffix(name.c_str(), ".svg"))
            return "image/svg+xml";
        return "application/octet-stream";
    }

    uint16_t port_;
    std::unique_ptr<BeaconServer> server_;
};

void save(const RenderOptions& o, const std::string& name, const Capture& capture) {
    if (auto written = write_png(capture, o.out_dir + "/" + name + ".png"); !written)
        std::printf("  (%s)\n", written.error().c_str());
}

// Both builds on every page; one line per page.
void compare_pages(const RenderPages& server, const RenderOptions& o) {
    std::printf(
        "\nThe window's pixels on the X server, on-demand compositing against forced\n"
        "  composited: the web process's compositor thread was running (its anonymous RSS, "
        "MiB)\n\n");
    std::printf("  %-16s %-11s %-11s %9s %10s %5s  %s\n", "page", "on-demand", "forced",
                "differing", "fraction", "max", "box of the difference (WxH+X+Y)");
    std::optional<std::pair<int, int>> window;
    for (const PageCase& page : kPages) {
        if (!o.pages.empty() &&
            std::find(o.pages.begin(), o.pages.end(), page.file) == o.pages.end())
            continue;
        const std::string url = server.url(page.file);
        auto on_demand = render(o.shell, url, o);
        auto forced = render(o.composited, url, o);
        if (!on_demand || !forced) {
            std::printf("  %-16s NO RESULT: %s\n", stem(page.file).c_str(),
                        (!on_demand ? on_demand.error() : forced.error()).c_str());
            std::fflush(stdout);
            continue;
        }
        const PixelDiff diff = compare(on_demand->capture, forced->capture);
        if (diff.size_mismatch) {
            std::printf("  %-16s windows differ in size: %dx%d against %dx%d\n",
                        stem(page.file).c_str(), on_demand->capture.width,
                        on_demand->capture.height, forced->capture.width, forced->capture.height);
            continue;
        }
        window = {on_demand->capture.width, on_demand->capture.height};
        std::printf("  %-16s %-11s %-11s %9ld %10.6f %5d  %s\n", stem(page.file).c_str(),
                    describe(on_demand->web).c_str(), describe(forced->web).c_str(), diff.differing,
                    diff.fraction(), diff.max_channel, describe(diff.box).c_str());
        if (single_colour(on_demand->capture) || single_colour(forced->capture))
            std::printf("  %-16s   (a capture is a single colour: the page did not show)\n", "");
        for (const auto* shot : {&*on_demand, &*forced})
            if (shot->settled.value("webgl", true) == false)
                std::printf("  %-16s   (no WebGL context in one build)\n", "");
        if (!o.out_dir.empty()) {
            save(o, stem(page.file) + "-on-demand", on_demand->capture);
            save(o, stem(page.file) + "-forced", forced->capture);
            if (diff.differing)
                save(o, stem(page.file) + "-diff", diff_image(on_demand->capture, forced->capture));
        }
        std::fflush(stdout);
    }
    if (window)
        std::printf("  (windows of %dx%d pixels)\n", window->first, window->second);
}

// What the sampler saw of the window while the page changed.
struct Samples {
    int count = 0;
    int after_damage = 0;      // taken after the X server reported drawing
    int blank = 0;             // a single colour all over
    int differing = 0;         // not the settled frame
    long worst_differing = 0;  // pixels, in the sample that differed most
    std::optional<Capture> worst;
    std::optional<Capture> first_blank;
    double ms = 0;
};

// Reads the window as fast as the X server answers, on a connection of its
// own, until told to stop; each sample is compared with the settled frame.
void sample_window(const std::string& display, Rect window, const Capture& settled,
                   const std::atomic<bool>& stop, Samples& out) {
    auto screen = XScreen::open(display);
    if (!screen)
        return;
    (*screen)->watch_damage();
    const auto start = std::chrono::steady_clock::now();
    while (!stop.load()) {
        const bool damaged = (*screen)->take_damage();
        auto capture = (*screen)->capture(window);
        if (!capture)
            break;
        ++out.count;
        out.after_damage += damaged;
        if (single_colour(*capture)) {
            ++out.blank;
            if (!out.first_blank)
                out.first_blank = *capture;
        }
        const PixelDiff diff = compare(settled, *capture);
        if (diff.differing) {
            ++out.differing;
            if (diff.differing > out.worst_differing) {
                out.worst_differing = diff.differing;
                out.worst = std::move(*capture);
            }
        }
    }
    out.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Transition {
    bool composited_before = false, composited_during = false, composited_after = false;
    Samples samples;
    PixelDiff after;  // the frame well after the removal against the settled one
    Capture settled;
};

Expected<Transition> sample_transition(const std::string& shell, const std::string& url,
                                       const RenderOptions& o) {
    auto page = open_page(shell, url, o);
    if (!page)
        return unexpected(page.error());
    PageLaunch& p = **page;
    auto settled = p.screen->capture(p.window);
    if (!settled)
        return unexpected(settled.error());
    Transition t;
    t.settled = std::move(*settled);
    t.composited_before = has_compositor_thread(p.web.pid);

    std::atomic<bool> stop = false;
    std::thread sampler(sample_window, p.display, p.window, std::cref(t.settled), std::cref(stop),
                        std::ref(t.samples));
    auto in_page = [&]() -> Expected<Unit> {
        std::this_thread::sleep_for(300ms);
        if (auto added = run_in_page(*p.launch.session, "addLayer()"); !added)
            return added;
        std::this_thread::sleep_for(std::chrono::milliseconds(o.hold_ms));
        t.composited_during = has_compositor_thread(p.web.pid);
        if (auto removed = run_in_page(*p.launch.session, "removeLayer()"); !removed)
            return removed;
        std::this_thread::sleep_for(std::chrono::milliseconds(o.hold_ms));
        return Unit{};
    }();
    stop = true;
    sampler.join();
    if (!in_page)
        return unexpected(in_page.error());
    t.composited_after = has_compositor_thread(p.web.pid);
    auto last = p.screen->capture(p.window);
    if (!last)
        return unexpected(last.error());
    t.after = compare(t.settled, *last);
    return t;
}

void save_transition(const RenderOptions& o, const std::string& name, const Transition& t) {
    save(o, name + "-settled", t.settled);
    if (t.samples.worst)
        save(o, name + "-worst", *t.samples.worst);
    if (t.samples.first_blank)
        save(o, name + "-blank", *t.samples.first_blank);
}

const char* yes_no(bool value) {
    return value ? "yes" : "no";
}

// One line per launch: whether the compositor thread ran before the layer,
// while it was there and after it went; the samples; and how far the worst
// sample and the frame after it all were from the settled frame.
void report_transitions(const RenderPages& server, const RenderOptions& o) {
    std::printf(
        "\nInto compositing and out: %s in %d launches of each build; a translateZ(0) layer "
        "added\n  300 ms after sampling starts, removed %d ms later, sampled %d ms more; every "
        "sample\n  compared with the frame settled before the change\n\n",
        kTransitionPage, o.transitions, o.hold_ms, o.hold_ms);
    std::printf("  %-10s %-16s %8s %7s %8s %6s %10s %11s %6s\n", "build", "compositor b/d/a",
                "samples", "per s", "damaged", "blank", "differing", "worst (px)", "after");
    const struct {
        const char* name;
        const std::string& shell;
    } builds[] = {{"on-demand", o.shell}, {"forced", o.composited}};
    for (int round = 0; round < o.transitions; ++round)
        for (const auto& build : builds) {
            auto t = sample_transition(build.shell, server.url(kTransitionPage), o);
            if (!t) {
                std::printf("  %-10s NO RESULT: %s\n", build.name, t.error().c_str());
                continue;
            }
            const Samples& s = t->samples;
            const std::string states = std::string(yes_no(t->composited_before)) + "/" +
                                       yes_no(t->composited_during) + "/" +
                                       yes_no(t->composited_after);
            std::printf("  %-10s %-16s %8d %7.1f %8d %6d %10d %11ld %6ld\n", build.name,
                        states.c_str(), s.count, s.ms > 0 ? s.count * 1000.0 / s.ms : 0.0,
                        s.after_damage, s.blank, s.differing, s.worst_differing,
                        t->after.differing);
            if (!o.out_dir.empty() && round == 0)
                save_transition(o, std::string("transition-") + build.name, *t);
            std::fflush(stdout);
        }
    std::printf(
        "  (damaged: samples taken after the X server reported drawing since the previous one;\n"
        "   blank: a sample of a single colour; after: pixels that differ at the end)\n");
}

int run(int argc, char** argv) {
    RenderOptions o;
    if (!parse(argc, argv, o))
        return 2;
    for (const std::string& program : {o.shell, o.composited})
        if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr,
                         "render-bench: cannot run \"%s\": build the granted shell of this tree "
                         "and of a tree configured with -DBRELQ_ALWAYS_COMPOSITE=ON (bench/run.sh "
                         "--only render does), or pass --shell / --composited-shell\n",
                         program.c_str());
            return 2;
        }
    if (!o.out_dir.empty() && g_mkdir_with_parents(o.out_dir.c_str(), 0755) != 0) {
        std::fprintf(stderr, "render-bench: cannot create %s\n", o.out_dir.c_str());
        return 2;
    }
    auto server = RenderPages::start(o.port, o.pages_dir);
    if (!server) {
        std::fprintf(stderr, "render-bench: %s\n", server.error().c_str());
        return 2;
    }
    std::printf("BRELQ rendering: on-demand compositing %s\n  against forced compositing %s\n",
                o.shell.c_str(), o.composited.c_str());
    std::printf("  pages from %s on 127.0.0.1:%u, settle pause %d ms; load average at start: %s\n",
                o.pages_dir.c_str(), unsigned(o.port), o.settle_ms, load_average().c_str());
    for (const auto& [name, value] : o.env)
        std::printf("  both shells run with %s=%s\n", name.c_str(), value.c_str());
    std::fflush(stdout);
    if (o.only != "transition")
        compare_pages(*server, o);
    if (o.only != "compare")
        report_transitions(*server, o);
    std::printf("\nload average at end: %s\n", load_average().c_str());
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
