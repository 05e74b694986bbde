// A WebDriver client for tests, talking to WebKitWebDriver over plain HTTP.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "support/process.h"

namespace brelq::test {

using namespace std::chrono_literals;

struct WebDriverError {
    unsigned http_status = 0;  // 0: no answer (unreachable, or timed out)
    std::string error{};       // the WebDriver error code, e.g. "javascript error",
                               // or "timeout" / "transport" / "protocol" from this client
    std::string message{};

    std::string describe() const;
};

template <class T>
using WebDriverResult = Expected<T, WebDriverError>;

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct SessionOptions {
    std::string binary{};  // absolute path of the browser the driver launches
    std::vector<std::string> args{};
    // A session start is bounded by this client-side: without it a browser
    // that never answers makes the driver wait 60 s.
    std::chrono::seconds start_timeout = 20s;
};

class WebDriver;

// One WebDriver session. Ends itself (DELETE) when destroyed, unless
// delete_session() did already. Must not outlive its WebDriver.
class Session {
  public:
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& id() const { return id_; }

    // Any session command: `path` is relative to /session/{id} ("/url",
    // "/window/rect"); `body` null sends none. Returns the reply's "value".
    WebDriverResult<nlohmann::json> command(std::string_view method, std::string_view path,
                                            const nlohmann::json& body = nullptr);

    // Navigates and checks for 1.5 s that the page stays: a load the browser
    // started itself can fail late and put its error page over this one, in
    // which case the navigation is made again (up to three times).
    WebDriverResult<Unit> navigate(std::string_view url);
    WebDriverResult<std::string> current_url();
    WebDriverResult<std::string> title();
    // A returned promise is awaited by the driver.
    WebDriverResult<nlohmann::json> execute_sync(std::string_view script,
                                                 nlohmann::json args = nlohmann::json::array());
    // The script's last argument is the callback. A rejected promise is not
    // reported as such but as a script timeout: catch in the script and call
    // back with the error text.
    WebDriverResult<nlohmann::json> execute_async(std::string_view script,
                                                  nlohmann::json args = nlohmann::json::array());
    WebDriverResult<Unit> set_script_timeout(std::chrono::milliseconds timeout);
    WebDriverResult<WindowRect> window_rect();
    // The PNG bytes of the current top-level browsing context.
    WebDriverResult<std::string> screenshot_png();
    WebDriverResult<Unit> delete_session();

  private:
    friend class WebDriver;
    Session(WebDriver& driver, std::string id) : driver_(driver), id_(std::move(id)) {}

    WebDriver& driver_;
    std::string id_;
    bool open_ = true;
};

// A WebKitWebDriver on a free port of 127.0.0.1. The driver launches the
// browser itself, with its own environment: that environment must carry
// DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME/XDG_* and automation variables
// (pass ShellEnv::environment()). Browsers it launches stay in its process
// group, so ending the driver ends them too.
class WebDriver {
  public:
    static Expected<std::unique_ptr<WebDriver>> start(Environment env,
                                                      std::chrono::milliseconds timeout = 15s);
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    uint16_t port() const { return port_; }
    Process& process() { return process_; }

    // POST /session. On failure, browsers that the attempt left running are
    // ended before the error is returned.
    WebDriverResult<std::unique_ptr<Session>> new_session(const SessionOptions& options);

    // One round trip: `path` from the root ("/status"); `body` null sends
    // none. The reply's "value", or the error it reports.
    WebDriverResult<nlohmann::json> request(std::string_view method, std::string_view path,
                                            const nlohmann::json& body = nullptr,
                                            std::chrono::milliseconds timeout = 60s);

    // Live processes the driver started (browsers and their WebKit helpers).
    std::vector<pid_t> browser_processes() const;
    // Ends them: SIGTERM, then SIGKILL after `grace`.
    void kill_browsers(std::chrono::milliseconds grace = 2s);
    // True once the driver has no browser process left.
    bool wait_for_no_browser(std::chrono::milliseconds timeout);

  private:
    class Client;
    WebDriver(Process process, uint16_t port, std::unique_ptr<Client> client);

    Process process_;
    uint16_t port_;
    std::unique_ptr<Client> client_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
Expected<uint16_t> pick_free_port();

}  // namespace brelq::test
