// An HTTP server on 127.0.0.1 for pages and endpoints a test serves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "base/gobject_ptr.h"

namespace brelq::test {

using namespace std::chrono_literals;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method{};
    std::string path{};   // as sent, still percent-encoded
    std::string query{};  // without '?'; empty when there is none
    HttpHeaders headers{};
    std::string body{};

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    unsigned status = 200;
    std::string body{};
    std::string content_type = "text/plain; charset=utf-8";
    HttpHeaders headers{};
};

// Runs on the server's thread; must not block on the test's thread.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A SoupServer on an ephemeral port of 127.0.0.1, run by its own thread and
// GMainContext, so it answers while the test's thread blocks (e.g. in a
// synchronous WebDriver call). Every request is recorded before it is
// answered. Routes may be added at any time from any thread; an exact page
// wins over a handler, and the handler with the longest prefix wins among
// handlers. Anything else gets 404.
class HttpServer {
  public:
    static Expected<std::unique_ptr<HttpServer>> start();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" + path
    std::string url(std::string_view path = "/") const;

    void add_page(std::string path, std::string body,
                  std::string content_type = "text/html; charset=utf-8", HttpHeaders headers = {});
    void add_handler(std::string path_prefix, HttpHandler handler);

    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requests_for(std::string_view path) const;
    // The first recorded request for `path` (one already recorded counts);
    // nullopt when none arrives within `timeout`.
    std::optional<HttpRequest> wait_for_request(std::string_view path,
                                                std::chrono::milliseconds timeout);
    void clear_requests();

    // For the libsoup callback only.
    HttpResponse handle(HttpRequest request);

  private:
    HttpServer() = default;
    void run(std::promise<Expected<uint16_t>>* started);

    uint16_t port_ = 0;
    std::thread thread_;
    GUnique<GMainContext> context_;  // iterated by the server thread only
    GUnique<GMainLoop> loop_;

    mutable std::mutex mutex_;
    std::condition_variable request_arrived_;
    std::map<std::string, HttpResponse, std::less<>> pages_;
    std::map<std::string, HttpHandler, std::less<>> handlers_;
    std::vector<HttpRequest> requests_;
};

}  // namespace brelq::test
