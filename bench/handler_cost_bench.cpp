// What the shell's own code spends on one small bridge request, in process:
// the `ipc` scheme handler's work on the IPC benchmark's raw refusal request
// (request record to answer record: method, web view, parse, gate, refusal),
// and the message handler's on the benchmark's fixed message text (text to
// the script evaluated in the page). The gate is the shell's: the shipped
// permission tables, which grant nothing, and the invoke key the requests
// carry. What WebKit does around them (reading the request off its objects,
// building its response, evaluating the script) is not in these figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acl/authority.h"
#include "bridge/channel_command.h"
#include "bridge/command_set.h"
#include "bridge/data_queue.h"
#include "bridge/gate.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/scheme_request.h"
#include "bridge/webview_directory.h"
#include "stats.h"

namespace brelq::bench {
namespace {

constexpr const char* kKey = "bench-invoke-key-000";
constexpr const char* kRefused = "plugin:app|fetch_data_store_identifiers";

// One web view, "main", on the benchmark page; evaluated scripts are counted.
class BenchPage final : public bridge::WebviewDirectory {
  public:
    bool exists(const std::string& label) override { return label == "main"; }
    std::optional<std::string> current_uri(const std::string& label) override {
        if (!exists(label))
            return std::nullopt;
        return std::string("http://127.0.0.1:47615/bench/");
    }
    std::string window_label(const std::string& webview_label) override { return webview_label; }
    void evaluate(const std::string&, std::string script) override {
        ++scripts;
        last_script_size = script.size();
    }

    long scripts = 0;
    std::size_t last_script_size = 0;
};

// The benchmark page's raw POST: `{}` as JSON with the four headers the
// bridge's sender sets, and the Origin WebKit adds.
bridge::SchemeRequest refusal_request() {
    bridge::SchemeRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/plugin%3Aapp%7Cfetch_data_store_identifiers";
    bridge::add_request_header(request.headers, "Content-Type", "application/json");
    bridge::add_request_header(request.headers, "Quarn-Callback", "1");
    bridge::add_request_header(request.headers, "Quarn-Error", "2");
    bridge::add_request_header(request.headers, "Quarn-Invoke-Key", kKey);
    bridge::add_request_header(request.headers, "Origin", "http://127.0.0.1:47615");
    request.body = {'{', '}'};
    return request;
}

// Nanoseconds per call of `once`, `calls` times in a row.
double ns_per_call(long calls, const std::function<bool()>& once, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i)
        ok = once() && ok;
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / double(calls);
}

int run(int argc, char** argv) {
    int runs = 15;
    long calls = 100000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--runs" || arg == "--calls") && i + 1 < argc) {
            const long n = std::atol(argv[++i]);
            if (n < 1) {
                std::fprintf(stderr, "%s: %s needs a positive number\n", argv[0], arg.c_str());
                return 2;
            }
            if (arg == "--runs")
                runs = int(n);
            else
                calls = n;
        } else {
            std::printf(
                "usage: %s [--runs N] [--calls N]\n\nTimes the shell's scheme and message "
                "handlers on one small refused request each, in process\n(N runs of --calls "
                "calls after one discarded run; defaults 15 and 100000).\n",
                argv[0]);
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    auto page = std::make_shared<BenchPage>();
    auto data = std::make_shared<bridge::DataQueue>();
    auto commands = std::make_shared<bridge::CommandRegistry>();
    commands->add(bridge::channel_command_set(data));
    const bridge::Gate gate(
        bridge::Gate::Setup{kKey, &acl::compiled_authority(), commands, page, data, {}});

    const bridge::SchemeRequest request = refusal_request();
    const std::string refusal = "Command " + std::string(kRefused) + " not allowed by ACL";
    const std::string message = std::string(R"({"cmd":")") + kRefused +
                                R"(","callback":1,"error":2,"payload":{},"options":)"
                                R"({"customProtocolIpcBlocked":true},"__QUARN_INVOKE_KEY__":")" +
                                kKey + "\"}";

    struct Case {
        const char* label;
        std::function<bool()> once;
    };
    const std::vector<Case> cases = {
        {"ipc scheme handler: raw POST of {}, refused",
         [&] {
             bool refused = false;
             bridge::serve_ipc_scheme_request(
                 gate, "main", request, [&](bridge::SchemeResponse answer) {
                     refused = answer.status == 200 && answer.body.size() == refusal.size() + 2;
                 });
             return refused;
         }},
        {"message handler: one message text, refused",
         [&] {
             const long before = page->scripts;
             bridge::handle_ipc_message(gate, "main", "http://127.0.0.1:47615/bench/", message);
             return page->scripts == before + 1;
         }},
    };

    std::printf(
        "Shell handlers in process, %d runs of %ld calls after 1 discarded; load average "
        "at start: %s\n\n",
        runs, calls, load_average().c_str());
    std::printf("  %-46s %10s %10s %10s\n", "", "p50 ns", "min ns", "max ns");
    bool all_ok = true;
    for (const Case& c : cases) {
        bool ok = true;
        (void)ns_per_call(calls, c.once, ok);
        std::vector<double> samples;
        for (int r = 0; r < runs; ++r)
            samples.push_back(ns_per_call(calls, c.once, ok));
        double low = samples.front(), high = samples.front();
        for (double s : samples)
            low = std::min(low, s), high = std::max(high, s);
        std::printf("  %-46s %10s %10s %10s%s\n", c.label, format(median(samples), 0).c_str(),
                    format(low, 0).c_str(), format(high, 0).c_str(),
                    ok ? "" : "  (a call did not answer as the shell should)");
        all_ok = all_ok && ok;
    }
    std::printf("\n  (the message handler's script: %zu bytes)\n", page->last_script_size);
    std::printf("\nload average at end: %s\n", load_average().c_str());
    return all_ok ? 0 : 1;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
