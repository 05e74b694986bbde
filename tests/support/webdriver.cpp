/*
 * Speaks the WebDriver protocol to a WebKitWebDriver process on a loopback port.
 * WebDriver::start() picks a port, spawns the driver and polls /status until it answers;
 * new_session() has the driver launch the browser, and the Session it returns sends commands under
 * its own id. Their requests go through Client::request(), which exchanges JSON and sorts the
 * outcome into a value or a WebDriverError. Leftover browsers are found through the driver's
 * process group. A Session has to end before its WebDriver, since its destructor may still send a
 * request.
 */
#include "support/webdriver.h"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/gobject_ptr.h"
#include "support/wait.h"

namespace brelq::test {

using nlohmann::json;

// With status 404, error "no such window" and message "gone" this gives "no such window (HTTP
// 404): gone". Status 0 stands for a request that got no reply and is left out of the text.
std::string WebDriverError::describe() const {
    std::string text = error.empty() ? std::string("error") : error;
    if (http_status)
        text += " (HTTP " + std::to_string(http_status) + ")";
    if (!message.empty())
        text += ": " + message;
    return text;
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname(). The socket is closed before returning, so another process can take the port
// before the caller uses it.
Expected<uint16_t> pick_free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return unexpected(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    // Saved at once, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    if (!ok)
        return unexpected(std::string("bind: ") + std::strerror(err));
    return ntohs(addr.sin_port);
}

// The HTTP side. libsoup's synchronous call has no per-request deadline, so
// one watchdog thread cancels a request that overruns its own.
class WebDriver::Client {
  public:
    explicit Client(uint16_t port)
        : session_(adopt_ref(soup_session_new())),
          base_("http://127.0.0.1:" + std::to_string(port)),
          watchdog_([this] { watch(); }) {
        // The driver is local: no proxy from the environment applies.
        soup_session_set_proxy_resolver(session_.get(), nullptr);
    }

    ~Client() {
        {
            // Set under the lock so that the watchdog cannot check stop_, miss the notification
            // and then sleep for good. The join has to finish before the members the thread uses
            // are destroyed.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
    }

    // Returns the reply's "value" for status 200 and an error otherwise. A null `body` sends no
    // body at all. Failures made up here are told apart by name: "timeout", "transport" for a
    // failed exchange, and "protocol" for a reply of the wrong form.
    WebDriverResult<json> request(std::string_view method, std::string_view path, const json& body,
                                  std::chrono::milliseconds timeout) {
        const std::string url = base_ + std::string(path);
        GRef<SoupMessage> msg =
            adopt_ref(soup_message_new(std::string(method).c_str(), url.c_str()));
        if (!msg)
            return unexpected(WebDriverError{0, "protocol", "bad request URL " + url});
        if (!body.is_null()) {
            // Invalid UTF-8 is replaced, where the default handler of dump() would throw.
            std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
            GUnique<GBytes> bytes(g_bytes_new(text.data(), text.size()));
            soup_message_set_request_body_from_bytes(msg.get(), "application/json; charset=utf-8",
                                                     bytes.get());
        }

        GRef<GCancellable> cancellable = adopt_ref(g_cancellable_new());
        arm(cancellable.get(), timeout);
        GUnique<GError> error;
        GUnique<GBytes> reply(
            soup_session_send_and_read(session_.get(), msg.get(), cancellable.get(), out(error)));
        // The watchdog holds only a raw pointer, so it must be cleared before `cancellable` goes
        // out of scope on any of the returns below.
        disarm();

        if (!reply) {
            // Nothing but the watchdog cancels this object, so a cancelled state means that the
            // deadline passed.
            if (g_cancellable_is_cancelled(cancellable.get()))
                return unexpected(WebDriverError{0, "timeout",
                                                 std::string(method) + " " + std::string(path) +
                                                     ": no answer within " +
                                                     std::to_string(timeout.count()) + " ms"});
            return unexpected(WebDriverError{0, "transport", error ? error->message : "no reply"});
        }
        const unsigned status = soup_message_get_status(msg.get());
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(reply.get(), &size));
        const std::string text = data ? std::string(data, size) : std::string();
        // With exceptions turned off, malformed text gives a discarded value, which the next check
        // catches.
        json parsed = json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return unexpected(
                WebDriverError{status, "protocol", "reply is not a JSON object: " + text});
        json value = parsed.contains("value") ? parsed["value"] : json();
        if (status == 200)
            return value;
        // "protocol" remains as the error when the reply carries no error string of its own.
        WebDriverError failure{status, "protocol", ""};
        if (value.is_object()) {
            if (value.contains("error") && value["error"].is_string())
                failure.error = value["error"].get<std::string>();
            if (value.contains("message") && value["message"].is_string())
                failure.message = value["message"].get<std::string>();
        }
        return unexpected(std::move(failure));
    }

  private:
    // Wakes the watchdog, which may be idle or asleep until an older deadline, so that it takes up
    // the new one. There is a single slot, so requests on one Client must not overlap.
    void arm(GCancellable* cancellable, std::chrono::milliseconds timeout) {
        std::lock_guard lock(mutex_);
        armed_ = cancellable;
        deadline_ = std::chrono::steady_clock::now() + timeout;
        wake_.notify_all();
    }

    void disarm() {
        std::lock_guard lock(mutex_);
        armed_ = nullptr;
    }

    // Sleeps without limit while nothing is armed, and otherwise until the deadline. Each wake-up,
    // spurious ones included, goes back to the top and reads the state again. If a request with a
    // 2 s limit ends early, disarm() wakes nobody; the thread wakes at the old deadline or at the
    // next arm(), whichever comes first, and acts on what it finds then.
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            // Cancelled under the lock: disarm() cannot let the request's
            // cancellable go in between.
            if (std::chrono::steady_clock::now() >= deadline_) {
                g_cancellable_cancel(armed_);
                armed_ = nullptr;
                continue;
            }
            wake_.wait_until(lock, deadline_);
        }
    }

    GRef<SoupSession> session_;
    std::string base_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    GCancellable* armed_ = nullptr;  // owned by the request in flight
    std::chrono::steady_clock::time_point deadline_;
    std::thread watchdog_;  // last: starts once everything above exists
};

WebDriver::WebDriver(Process process, uint16_t port, std::unique_ptr<Client> client)
    : process_(std::move(process)), port_(port), client_(std::move(client)) {}

WebDriver::~WebDriver() {
    // Joins the watchdog first; killing the group then ends the driver along with any browser
    // still in it.
    client_.reset();
    process_.kill_group();
}

// `timeout` applies to each attempt, so with 10 s five silent attempts take about 50 s. A failure
// to find a port or to spawn the driver is returned at once, without another attempt.
Expected<std::unique_ptr<WebDriver>> WebDriver::start(Environment env,
                                                      std::chrono::milliseconds timeout) {
    std::string last_error;
    // The port is only known free until the driver binds it: retry on a race.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto port = pick_free_port();
        if (!port)
            return unexpected(port.error());
        auto process =
            Process::spawn({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(*port)}, env);
        if (!process)
            return unexpected(process.error());
        auto client = std::make_unique<Client>(*port);
        // The poll also stops when the process has exited, as it does if the port was taken, so
        // the result of wait_until() says too little and this flag decides.
        bool answered = false;
        wait_until(
            [&] {
                if (!process->is_running())
                    return true;
                // Has a short limit of its own, so that one hanging connection does not use up the
                // whole attempt.
                answered = client->request("GET", "/status", nullptr, 2s).has_value();
                return answered;
            },
            timeout);
        if (answered)
            return std::unique_ptr<WebDriver>(
                new WebDriver(std::move(*process), *port, std::move(client)));
        last_error = process->is_running() ? "no answer to GET /status" : process->describe();
    }
    return unexpected("WebKitWebDriver did not start: " + last_error);
}

WebDriverResult<json> WebDriver::request(std::string_view method, std::string_view path,
                                         const json& body, std::chrono::milliseconds timeout) {
    return client_->request(method, path, body, timeout);
}

WebDriverResult<std::unique_ptr<Session>> WebDriver::new_session(const SessionOptions& options) {
    // The nested pairs become JSON objects:
    // {"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":...,"args":...}}}}.
    json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", options.binary}, {"args", options.args}}}}}}}};
    auto reply = request("POST", "/session", capabilities, options.start_timeout);
    if (reply && reply->is_object() && reply->contains("sessionId") &&
        (*reply)["sessionId"].is_string())
        return std::unique_ptr<Session>(
            new Session(*this, (*reply)["sessionId"].get<std::string>()));
    // A browser that started but never made it into a session is still running.
    kill_browsers();
    if (!reply)
        return unexpected(reply.error());
    // The status is 200 here because request() gives a value for no other status.
    return unexpected(WebDriverError{200, "protocol", "no sessionId in " + reply->dump()});
}

// Processes started by the driver inherit its group, so the members other than the driver itself
// are the browser and its helpers. One that moves to another group is not found.
std::vector<pid_t> WebDriver::browser_processes() const {
    auto members = processes_in_group(process_.pgid());
    std::erase(members, process_.pid());
    return members;
}

// Asks with SIGTERM, allows `grace` for an orderly exit and then uses SIGKILL. The driver is not
// among the targets and stays usable.
void WebDriver::kill_browsers(std::chrono::milliseconds grace) {
    auto browsers = browser_processes();
    if (browsers.empty())
        return;
    for (pid_t pid : browsers)
        ::kill(pid, SIGTERM);
    if (wait_for_no_browser(grace))
        return;
    // Listed again, since some of the first processes may have gone and others may have appeared
    // during the wait.
    for (pid_t pid : browser_processes())
        ::kill(pid, SIGKILL);
    wait_for_no_browser(2s);
}

bool WebDriver::wait_for_no_browser(std::chrono::milliseconds timeout) {
    return wait_until([&] { return browser_processes().empty(); }, timeout);
}

// Skips the request if delete_session() was already called. An error is dropped, as a destructor
// cannot return it.
Session::~Session() {
    if (open_)
        delete_session();
}

// With id "abc" the path "/url" becomes "/session/abc/url".
WebDriverResult<json> Session::command(std::string_view method, std::string_view path,
                                       const json& body) {
    return driver_.request(method, "/session/" + id_ + std::string(path), body);
}

// Each attempt watches the page for 1.5 s, so even a successful call takes that long. After the
// third attempt the result is ok whether or not the page stayed; an error comes back only when the
// navigation command itself fails.
WebDriverResult<Unit> Session::navigate(std::string_view url) {
    // A load the browser started itself (a start URL that cannot be reached,
    // say) can still fail after this navigation and put its error page over
    // it; navigate again when the page does not stay.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        auto reply = command("POST", "/url", {{"url", url}});
        if (!reply)
            return unexpected(reply.error());
        const auto settled = std::chrono::steady_clock::now() + 1500ms;
        bool stayed = true;
        while (stayed && std::chrono::steady_clock::now() < settled) {
            auto here = execute_sync("return location.href === new URL(arguments[0]).href;", {url});
            // A script that could not run proves no change of page, so it counts as having stayed.
            stayed = !here || *here == true;
            std::this_thread::sleep_for(50ms);
        }
        if (stayed || attempt == kAttempts)
            return ok();
    }
}

namespace {

// Passes an earlier error through unchanged and turns a value of another type, null included, into
// a "protocol" error.
WebDriverResult<std::string> as_string(WebDriverResult<json> reply, std::string_view what) {
    if (!reply)
        return unexpected(reply.error());
    if (!reply->is_string())
        return unexpected(WebDriverError{200, "protocol",
                                         std::string(what) + " is not a string: " + reply->dump()});
    return reply->get<std::string>();
}

}  // namespace

WebDriverResult<std::string> Session::current_url() {
    return as_string(command("GET", "/url"), "url");
}

WebDriverResult<std::string> Session::title() {
    return as_string(command("GET", "/title"), "title");
}

// A promise the script returns is awaited by the driver, which kInvoke and run_async() rely on.
WebDriverResult<json> Session::execute_sync(std::string_view script, json args) {
    return command("POST", "/execute/sync", {{"script", script}, {"args", std::move(args)}});
}

// The script finishes by calling the callback that the driver appends as its last argument.
WebDriverResult<json> Session::execute_async(std::string_view script, json args) {
    return command("POST", "/execute/async", {{"script", script}, {"args", std::move(args)}});
}

WebDriverResult<Unit> Session::set_script_timeout(std::chrono::milliseconds timeout) {
    // Only the script limit is sent, so the page load and implicit wait limits keep their values.
    auto reply = command("POST", "/timeouts", {{"script", timeout.count()}});
    if (!reply)
        return unexpected(reply.error());
    return ok();
}

WebDriverResult<WindowRect> Session::window_rect() {
    auto reply = command("GET", "/window/rect");
    if (!reply)
        return unexpected(reply.error());
    WindowRect rect;
    // Pairs each key with the field it fills. Numbers are read as double, because they may carry a
    // fraction, and cut toward zero: 99.7 becomes 99. One missing key fails the whole call, so no
    // half-filled rect is returned.
    for (auto [key, field] : {std::pair{"x", &rect.x}, std::pair{"y", &rect.y},
                              std::pair{"width", &rect.width}, std::pair{"height", &rect.height}}) {
        if (!reply->is_object() || !reply->contains(key) || !(*reply)[key].is_number())
            return unexpected(WebDriverError{200, "protocol", "bad window rect: " + reply->dump()});
        *field = static_cast<int>((*reply)[key].get<double>());
    }
    return rect;
}

WebDriverResult<std::string> Session::screenshot_png() {
    auto encoded = as_string(command("GET", "/screenshot"), "screenshot");
    if (!encoded)
        return encoded;
    gsize size = 0;
    GUnique<gchar> bytes(reinterpret_cast<gchar*>(g_base64_decode(encoded->c_str(), &size)));
    // The size has to be passed, because PNG data contains zero bytes and would otherwise end at
    // the first one.
    return std::string(bytes.get(), size);
}

WebDriverResult<Unit> Session::delete_session() {
    // Cleared before the request, so that after a failed DELETE the destructor does not send it
    // again and wait up to another 15 s.
    open_ = false;
    auto reply = driver_.request("DELETE", "/session/" + id_, nullptr, 15s);
    if (!reply)
        return unexpected(reply.error());
    return ok();
}

}  // namespace brelq::test
