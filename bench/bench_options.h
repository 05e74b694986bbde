// Command-line options shared by the benchmark drivers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.h"

namespace brelq::bench {

struct BenchOptions {
    int runs = 15;             // measured runs of each program
    int warmup = 1;            // discarded rounds first (page cache, fonts, linker)
    double target = 1.05;      // shell / reference must not exceed this
    std::string shell;         // the shell binary; its start URL is compiled in
    std::string reference;     // the reference program; gets the URL as argv[1]
    std::string url;           // the start URL compiled into `shell`
    uint16_t port = 0;         // from `url`: http://127.0.0.1:PORT/...
    std::string page_path;     // from `url`
    bool own_display = false;  // an Xvfb per run instead of one for all
    bool verbose = false;
};

// What parsing decided: run with these options, or stop with this exit code
// (0 after --help, 2 after a usage error, whose text has been printed).
struct ParsedOptions {
    BenchOptions options;
    std::optional<int> exit_code;
};

// What a driver takes when the command line does not say.
struct DriverDefaults {
    int runs = 15;
    double target = 1.05;
};

// `what` says what the driver measures (and any options of its own), for
// --help. `shell` is the default of --shell when not this tree's brelq-desktop.
ParsedOptions parse_options(int argc, char** argv, const std::string& what,
                            DriverDefaults defaults = {}, const std::string& shell = {});

}  // namespace brelq::bench
