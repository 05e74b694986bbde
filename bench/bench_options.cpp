/*
 * Turns a driver's command line into BenchOptions. parse_options fills in defaults, lets the
 * arguments override them from left to right, and last has take_url derive the port and page path
 * from the final URL. The first bad argument prints an error and sets exit_code to 2, and --help
 * sets it to 0, so the caller has to check exit_code before using the options.
 */
#include "bench_options.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/gobject_ptr.h"

namespace brelq::bench {

namespace {

void print_usage(const char* program, const std::string& what, const DriverDefaults& defaults,
                 const std::string& shell) {
    std::printf(
        "%s\n\n"
        "usage: %s [--runs N] [--warmup N] [--target R] [--shell PATH] [--reference PATH]\n"
        "          [--url URL] [--own-display] [--verbose]\n\n"
        "  --runs N          measured runs of each program, interleaved (default %d)\n"
        "  --warmup N        discarded rounds before them (default 1)\n"
        "  --target R        the ratio shell/reference to meet (default %.2f)\n"
        "  --shell PATH      the shell (default: this build tree's, %s)\n"
        "  --reference PATH  the reference program (default: %s)\n"
        "  --url URL         the start URL compiled into the shell (default: this tree's,\n"
        "                    %s); it must be http://127.0.0.1:PORT/PATH\n"
        "  --own-display     start an Xvfb for every run instead of sharing one\n"
        "  --verbose         print each run's details\n\n"
        "bench/run.sh builds a tree with the right start URL and runs both drivers.\n",
        what.c_str(), program, defaults.runs, defaults.target, shell.c_str(), BRELQ_BENCH_REFERENCE,
        BRELQ_BENCH_START_URL);
}

// The page's location from the shell's start URL, which must point at the
// driver's own server.
Status<> take_url(BenchOptions& options) {
    GUnique<GUri> uri(g_uri_parse(options.url.c_str(), G_URI_FLAGS_NONE, nullptr));
    // A failed parse gives a null uri, which is tested first. A URL without a port reports -1 and
    // is refused, and the host is compared as text, so localhost is refused too. The upper bound
    // makes the cast to uint16_t below exact.
    const bool usable = uri && g_strcmp0(g_uri_get_scheme(uri.get()), "http") == 0 &&
                        g_strcmp0(g_uri_get_host(uri.get()), "127.0.0.1") == 0 &&
                        g_uri_get_port(uri.get()) > 0 && g_uri_get_port(uri.get()) < 65536;
    if (!usable)
        return unexpected(
            "the shell's start URL is \"" + options.url +
            "\", not http://127.0.0.1:PORT/PATH served by this driver. Configure a tree with "
            "-DBRELQ_START_URL=http://127.0.0.1:47615/bench/ -DBRELQ_BUILD_TESTS=OFF (bench/run.sh "
            "does) or pass --shell and --url of such a build.");
    options.port = static_cast<uint16_t>(g_uri_get_port(uri.get()));
    options.page_path = g_uri_get_path(uri.get());
    // A URL that ends after the port has an empty path, but a client requests / for it.
    if (options.page_path.empty())
        options.page_path.push_back('/');  // not = "/": GCC 12 -O3 warns falsely (-Wrestrict)
    return ok();
}

// Nothing may follow the digits: 12 gives 12, while 12x stops at x and gives nullopt. Empty text
// needs its own test because end then already points at the terminator. Overflow clamps to the
// limits of long, which the caller's range check refuses.
std::optional<long> to_number(std::string_view text) {
    std::string copy(text);
    char* end = nullptr;
    const long value = std::strtol(copy.c_str(), &end, 10);
    if (copy.empty() || *end != '\0')
        return std::nullopt;
    return value;
}

}  // namespace

ParsedOptions parse_options(int argc, char** argv, const std::string& what, DriverDefaults defaults,
                            const std::string& shell) {
    ParsedOptions parsed;
    BenchOptions& o = parsed.options;
    o.runs = defaults.runs;
    o.target = defaults.target;
    o.shell = shell.empty() ? BRELQ_BENCH_SHELL : shell;
    o.reference = BRELQ_BENCH_REFERENCE;
    o.url = BRELQ_BENCH_START_URL;

    auto fail = [&](const std::string& text) {
        std::fprintf(stderr, "%s: %s (see --help)\n", argv[0], text.c_str());
        parsed.exit_code = 2;
        return parsed;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Advances i, so the loop does not take the value for an argument of its own. The next
        // word is used even if it starts with dashes: --runs --verbose fails as a count.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            print_usage(argv[0], what, defaults, o.shell);
            parsed.exit_code = 0;
            return parsed;
        } else if (arg == "--own-display") {
            o.own_display = true;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--runs" || arg == "--warmup") {
            auto v = value();
            auto n = v ? to_number(*v) : std::nullopt;
            // --runs takes 1 to 1000 and --warmup 0 to 1000, so the cast to int cannot overflow.
            if (!n || *n < (arg == "--runs" ? 1 : 0) || *n > 1000)
                return fail(std::string(arg) + " needs a count");
            (arg == "--runs" ? o.runs : o.warmup) = static_cast<int>(*n);
        } else if (arg == "--target") {
            auto v = value();
            char* end = nullptr;
            const double t = v ? std::strtod(v->c_str(), &end) : 0;
            // v is tested first because end stays null without a value. An empty value parses as 0
            // and fails the last test.
            if (!v || *end != '\0' || t <= 0)
                return fail("--target needs a positive ratio");
            o.target = t;
        } else if (arg == "--shell" || arg == "--reference" || arg == "--url") {
            auto v = value();
            if (!v || v->empty())
                return fail(std::string(arg) + " needs a value");
            (arg == "--shell" ? o.shell : arg == "--reference" ? o.reference : o.url) = *v;
        } else {
            return fail("unknown argument " + std::string(arg));
        }
    }
    // Done after the loop, so --url counts wherever it stands and the compiled-in default is
    // checked as well. --help has returned before this.
    if (auto taken = take_url(o); !taken)
        return fail(taken.error());
    return parsed;
}

}  // namespace brelq::bench
