// What the shell's main thread spends on a large JSON body, in process: the
// same 10 MiB of small records the IPC benchmark page sends, read the ways
// the bridge reads it (the scheme transport checks the body and the gate
// parses it for a granted request; the message transport parses the whole
// message) and the ways it could (nlohmann's own validation, or a parse from
// a contiguous buffer).
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/ipc_message.h"
#include "bridge/json_reader.h"
#include "stats.h"

namespace brelq::bench {
namespace {

using nlohmann::json;

// The page's payload, byte for byte: {"records":[{"id":0,"name":"item-0",
// "tags":["alpha","beta"],"value":0,"active":true},...]} until it holds at
// least `bytes` bytes.
std::string large_payload(size_t bytes) {
    static const char* const kQuarters[] = {"", ".25", ".5", ".75"};
    std::string text = "{\"records\":[";
    for (long i = 0; text.size() + 2 < bytes; ++i) {
        if (i)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item-" + std::to_string(i) +
                "\",\"tags\":[\"alpha\",\"beta\"],\"value\":" + std::to_string(i / 4) +
                kQuarters[i % 4] + ",\"active\":" + (i % 2 == 0 ? "true" : "false") + "}";
    }
    return text + "]}";
}

struct Case {
    const char* label;
    std::function<bool()> once;  // false: the read did not do what it should
};

int run(int argc, char** argv) {
    int iterations = 15;
    if (argc == 3 && std::string(argv[1]) == "--iterations")
        iterations = std::max(1, std::atoi(argv[2]));
    else if (argc != 1) {
        std::printf(
            "usage: %s [--iterations N]\n\nTimes the bridge's JSON reader on a 10 MiB body "
            "(in process, N runs after 2 discarded).\n",
            argv[0]);
        return argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") ? 0
                                                                                               : 2;
    }
    const std::string body = large_payload(10u << 20);
    // A message as the bridge's sender posts it, with that payload.
    const std::string message =
        R"({"cmd":"plugin:window|start_dragging","callback":1,"error":2,"options":{"customProtocolIpcBlocked":true},"payload":)" +
        body + R"(,"__QUARN_INVOKE_KEY__":"aaaaaaaaaaaaaaaaaaaa"})";

    struct NoOp : json::json_sax_t {
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(string_t&) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string&,
                         const nlohmann::detail::exception&) override {
            return false;
        }
    };

    const Case cases[] = {
        {"bridge::json_reader::check (the scheme transport's check)",
         [&] { return bridge::json_reader::check(body).has_value(); }},
        {"bridge::json_reader::parse (the gate's read, granted only)",
         [&] { return bridge::json_reader::parse(body).has_value(); }},
        {"bridge::json_reader::is_valid (its validator alone)",
         [&] { return bridge::json_reader::is_valid(body); }},
        {"json::accept (nlohmann's own validation)", [&] { return json::accept(body); }},
        {"nlohmann sax_parse, handler that keeps nothing",
         [&] {
             NoOp handler;
             return json::sax_parse(body, &handler);
         }},
        {"json::parse of a std::string (contiguous input)",
         [&] { return !json::parse(body).is_discarded(); }},
        {"bridge::json_reader::object_layout (message member ends)",
         [&] { return bridge::json_reader::object_layout(message).has_value(); }},
        {"bridge::parse_ipc_message (the message transport's read)",
         [&] { return bridge::parse_ipc_message(message).has_value(); }},
    };

    std::printf(
        "JSON reader on %zu bytes of small records (message: %zu bytes), in process;\n"
        "%d runs after 2 discarded; load average at start: %s\n\n",
        body.size(), message.size(), iterations, load_average().c_str());
    std::printf("  %-58s %9s %9s %9s\n", "", "p50 ms", "min ms", "max ms");
    for (const Case& c : cases) {
        std::vector<double> samples;
        for (int i = -2; i < iterations; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const bool done = c.once();
            const auto end = std::chrono::steady_clock::now();
            if (!done) {
                std::printf("  %-58s did not read the text\n", c.label);
                return 1;
            }
            if (i >= 0)
                samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::printf("  %-58s %9s %9s %9s\n", c.label, format(median(samples), 1).c_str(),
                    format(quantile(samples, 0), 1).c_str(),
                    format(quantile(samples, 1), 1).c_str());
        std::fflush(stdout);
    }
    std::printf("\nload average at end: %s\n", load_average().c_str());
    return 0;
}

}  // namespace
}  // namespace brelq::bench

int main(int argc, char** argv) {
    return brelq::bench::run(argc, argv);
}
