// The HTTP server both programs load the benchmark page from, on a fixed
// port of 127.0.0.1 (the shell's start URL is compiled in, so the port
// cannot be ephemeral). It timestamps, with the steady clock of the driver's
// own process, the page request and the page's onload beacons (the first of a
// run, which most drivers wait for, and every one, for programs with several
// windows).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "base/gobject_ptr.h"

namespace brelq::bench {

using Clock = std::chrono::steady_clock;

// One POST /loaded: when it arrived and what the page sent.
struct Beacon {
    Clock::time_point at;
    std::string body;
};

// What arrived from the program of the current run.
struct Arrivals {
    std::optional<Clock::time_point> page_requested;  // first GET of the page
    std::optional<Clock::time_point> loaded;          // first POST /loaded
    std::string beacon_body;                          // the page's timings (JSON)
    // Every POST /loaded of the run in the order of arrival, the first
    // included (a page that navigates itself posts one per document, a
    // program with several windows one per page).
    std::vector<Beacon> beacons;
    // A page that measures after its load (the scroll benchmark's) sends its
    // figures later, as the first POST /report.
    std::optional<Clock::time_point> reported;
    std::string report_body;
};

// Another resource served by GET at its own path (a script of the page, or
// another page), with the page's headers.
struct ServedFile {
    std::string content_type;
    std::string body;
};

// What the server answers at the page's path.
struct ServedPage {
    std::string html;
    // Added to the page's response, beside Cache-Control: no-store.
    std::vector<std::pair<std::string, std::string>> headers;
    // Other paths and what they answer; none by default.
    std::map<std::string, ServedFile> files;
};

// A SoupServer run by its own thread and GMainContext, so that it answers
// while the driver's thread waits.
class BeaconServer {
  public:
    // Serves `page` at `page_path` and takes beacons at /loaded and /report. Fails
    // with a clear text when the port is taken.
    static Expected<std::unique_ptr<BeaconServer>> start(uint16_t port, std::string page_path,
                                                         ServedPage page);
    ~BeaconServer();
    BeaconServer(const BeaconServer&) = delete;
    BeaconServer& operator=(const BeaconServer&) = delete;

    // Forgets what earlier runs sent. Call before spawning the next program.
    void begin_run();
    // The arrivals once the beacon is in; nullopt when `timeout` passes first.
    std::optional<Arrivals> wait_loaded(std::chrono::milliseconds timeout);
    // The same once `count` beacons are in.
    std::optional<Arrivals> wait_arrivals(size_t count, std::chrono::milliseconds timeout);
    // The same once the report is in.
    std::optional<Arrivals> wait_reported(std::chrono::milliseconds timeout);
    // What has arrived so far, beacon or not.
    Arrivals arrivals() const;

    // For the libsoup callback only (server thread).
    void record_page_request(Clock::time_point at);
    void record_beacon(Clock::time_point at, std::string body);
    void record_report(Clock::time_point at, std::string body);
    const std::string& page_path() const { return page_path_; }
    const ServedPage& page() const { return page_; }

  private:
    BeaconServer() = default;
    void run(uint16_t port, std::promise<Status<>>* started);

    std::string page_path_;
    ServedPage page_;
    std::thread thread_;
    GUnique<GMainContext> context_;  // iterated by the server thread only
    GUnique<GMainLoop> loop_;

    mutable std::mutex mutex_;
    std::condition_variable beacon_arrived_;
    Arrivals arrivals_;
};

}  // namespace brelq::bench
