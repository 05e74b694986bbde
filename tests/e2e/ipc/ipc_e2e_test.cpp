// The shipped binary answers bridge requests with the documented refusals:
// from a remote page every command is refused by the ACL except the channel
// fetch, which finds nothing; from the local page an application command is
// not found and a plugin command is refused. On the wire, the ipc scheme
// answers raw requests of a page with the documented statuses and texts, a
// wrong invoke key gets no answer but a line on the shell's standard error
// (a flood of them a few lines that count them), and after one failed scheme
// request the page's sender keeps to the script message transport.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/shell_env.h"
#include "support/wait.h"
#include "support/webdriver.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

// Invokes a command and reports how its promise settled.
constexpr const char* kInvoke = R"(
    const [cmd, headers] = arguments;
    const options = headers ? {headers} : undefined;
    return window.__QUARN_INTERNALS__.invoke(cmd, {}, options)
        .then(value => ({ok: value}), error => ({error}));)";

class ShippedIpc : public ::testing::Test {
  protected:
    void SetUp() override {
        auto server = HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        server_->add_page("/", "<!doctype html><title>remote page</title>");
        auto env = ShellEnv::create();
        ASSERT_TRUE(env) << env.error();
        env_ = std::move(*env);
        auto driver = WebDriver::start(env_->environment({{"QUARN_WEBVIEW_AUTOMATION", "true"}}));
        ASSERT_TRUE(driver) << driver.error();
        driver_ = std::move(*driver);
        SessionOptions options;
        options.binary = BRELQ_SHELL_PATH;
        auto session = driver_->new_session(options);
        ASSERT_TRUE(session) << session.error().describe();
        session_ = std::move(*session);
    }

    nlohmann::json invoke(const std::string& cmd, nlohmann::json headers = nullptr) {
        auto value = session_->execute_sync(kInvoke, {cmd, headers});
        EXPECT_TRUE(value) << cmd << ": " << (value ? "" : value.error().describe());
        return value ? *value : nlohmann::json();
    }

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<ShellEnv> env_;
    std::unique_ptr<WebDriver> driver_;
    std::unique_ptr<Session> session_;
};

TEST_F(ShippedIpc, RemotePageIsRefusedEverything) {
    ASSERT_TRUE(session_->navigate(server_->url("/")));
    const struct {
        const char* cmd;
        const char* error;
    } cases[] = {
        {"plugin:window|start_dragging", "Command plugin:window|start_dragging not allowed by ACL"},
        {"plugin:event|listen", "Command plugin:event|listen not allowed by ACL"},
        {"plugin:app|version", "Command plugin:app|version not allowed by ACL"},
        {"greet", "Command greet not allowed by ACL"},
        {"plugin:__QUARN_CHANNEL__|fetch", "missing channel id header"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(invoke(c.cmd), nlohmann::json({{"error", c.error}})) << c.cmd;
    EXPECT_EQ(invoke("plugin:__QUARN_CHANNEL__|fetch", {{"Quarn-Channel-Id", "5"}}),
              nlohmann::json({{"error", "data not found"}}));
}

TEST_F(ShippedIpc, LocalPageFindsNoApplicationCommands) {
    ASSERT_TRUE(session_->navigate("quarn://localhost/"));
    EXPECT_EQ(invoke("greet"), nlohmann::json({{"error", "Command greet not found"}}));
    EXPECT_EQ(invoke("plugin:window|minimize"),
              nlohmann::json({{"error", "Command plugin:window|minimize not allowed by ACL"}}));
}

// fetch() straight to the scheme, as any script of the page could make it. A
// page of another origin sees only the status, the content type, the exposed
// "Quarn-Response" and the body.
constexpr const char* kRawFetch = R"(
    const [c] = arguments;
    const init = {method: c.method, headers: c.headers, credentials: c.credentials || 'same-origin'};
    if (c.body !== undefined) init.body = c.body;
    return fetch('ipc://localhost/plugin%3Awindow%7Cstart_dragging', init)
        .then(r => r.text().then(body => ({status: r.status, type: r.headers.get('Content-Type'),
                                          quarn: r.headers.get('Quarn-Response'), body})))
        .catch(e => ({failed: e.name}));)";

// The CORS headers of an answer, read from a document of the scheme's own
// origin, to which every header is visible.
constexpr const char* kCorsHeaders = R"(
    const [method] = arguments;
    return fetch('ipc://localhost/plugin%3Awindow%7Cstart_dragging', {method}).then(r => ({
        status: r.status,
        allowHeaders: r.headers.get('Access-Control-Allow-Headers'),
        allowOrigin: r.headers.get('Access-Control-Allow-Origin'),
        exposeHeaders: r.headers.get('Access-Control-Expose-Headers')}));)";

// Wraps window.fetch for the sender's next request only: `overrides` are set
// over the headers it made, and with `spoilKey` the last character of its
// invoke key is changed. The key it carried and what came back (status and
// exposed headers) are kept in window.rewritten.
constexpr const char* kRewriteNextRequest = R"(
    const [overrides, spoilKey] = arguments;
    const realFetch = window.fetch;
    window.rewritten = {};
    window.fetch = function (url, init) {
        window.fetch = realFetch;
        const headers = new Headers(init.headers);
        const key = headers.get('Quarn-Invoke-Key');
        window.rewritten.key = key;
        for (const [name, value] of Object.entries(overrides)) headers.set(name, value);
        if (spoilKey)
            headers.set('Quarn-Invoke-Key', key.slice(0, -1) + (key.endsWith('0') ? '1' : '0'));
        return realFetch.call(this, url, {...init, headers}).then(r => {
            window.rewritten.answer = {status: r.status, type: r.headers.get('Content-Type'),
                                       quarn: r.headers.get('Quarn-Response')};
            return r;
        });
    };)";

// Starts an invoke without waiting for it; window.outcome says how it settled.
constexpr const char* kStartInvoke = R"(
    const [cmd] = arguments;
    window.outcome = 'pending';
    window.__QUARN_INTERNALS__.invoke(cmd, {}).then(
        value => { window.outcome = {ok: value}; }, error => { window.outcome = {error}; });)";

// Wraps window.fetch for good: the first call rejects the way a refused load
// does, later calls pass. Every address fetched on ipc:// and every console
// warning of the page are recorded.
constexpr const char* kFailFirstFetch = R"(
    const realFetch = window.fetch;
    window.ipcFetches = [];
    window.warnings = [];
    let failed = false;
    window.fetch = function (url, init) {
        if (String(url).startsWith('ipc:')) window.ipcFetches.push(String(url));
        if (!failed) {
            failed = true;
            return Promise.reject(new TypeError('Load failed'));
        }
        return realFetch.apply(this, arguments);
    };
    const warn = console.warn.bind(console);
    console.warn = (...args) => { window.warnings.push(args.map(String).join(' ')); warn(...args); };)";

// Lines of `text` that mention `word`.
std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(word) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

TEST_F(ShippedIpc, SchemeWireAndSenderFallback) {
    using nlohmann::json;
    ASSERT_TRUE(session_->navigate(server_->url("/")));
    auto run = [&](const char* script, json args = json::array()) {
        auto value = session_->execute_sync(script, std::move(args));
        EXPECT_TRUE(value) << (value ? "" : value.error().describe());
        return value ? *value : json();
    };
    // The shell's standard error: WebKitWebDriver launches the shell with
    // its own output, which the harness keeps in a file.
    auto shell_stderr = [&] { return driver_->process().stderr_text(); };

    // Raw requests. The parse stops at its first failure and compares no
    // invoke key (the gate does), so any text stands in for the key where
    // a check after it is the one under test; none of these reaches the gate.
    constexpr const char* kStandInKey = "not-the-invoke-key";
    auto headers = [&](const char* content_type, const char* callback, const char* error) {
        return json{{"Content-Type", content_type},
                    {"Quarn-Invoke-Key", kStandInKey},
                    {"Quarn-Callback", callback},
                    {"Quarn-Error", error}};
    };
    auto text_answer = [](int status, const char* body) {
        return json{{"status", status}, {"type", "text/plain"}, {"quarn", nullptr}, {"body", body}};
    };
    const struct {
        const char* name;
        json request;
        json answer;
    } raw_cases[] = {
        // The browser adds an Origin; the key is looked for first anyway.
        {"post_without_any_header",
         {{"method", "POST"}, {"headers", json::object()}},
         text_answer(500, "missing Quarn-Invoke-Key header")},
        {"key_is_looked_for_before_the_callback",
         {{"method", "POST"},
          {"headers", {{"Content-Type", "application/json"}, {"Quarn-Callback", "-1"}}},
          {"body", "{}"}},
         text_answer(500, "missing Quarn-Invoke-Key header")},
        {"json_with_a_charset_is_not_implemented",
         {{"method", "POST"},
          {"headers", headers("application/json; charset=utf-8", "1", "2")},
          {"body", "{}"}},
         text_answer(500, "content type application/json; charset=utf-8 is not implemented")},
        {"negative_callback",
         {{"method", "POST"}, {"headers", headers("application/json", "-1", "2")}, {"body", "{}"}},
         text_answer(500, "Quarn callback header value must be a numeric string")},
        {"callback_past_32_bits",
         {{"method", "POST"},
          {"headers", headers("application/json", "4294967296", "2")},
          {"body", "{}"}},
         text_answer(500, "Quarn callback header value must be a numeric string")},
        {"error_id_not_a_number",
         {{"method", "POST"}, {"headers", headers("application/json", "1", "2x")}, {"body", "{}"}},
         text_answer(500, "Quarn error header value must be a numeric string")},
        {"get_is_not_allowed",
         {{"method", "GET"}, {"headers", json::object()}},
         text_answer(405, "only POST and OPTIONS are allowed")},
        {"options_answers_empty",
         {{"method", "OPTIONS"}, {"headers", json::object()}},
         {{"status", 200}, {"type", nullptr}, {"quarn", nullptr}, {"body", ""}}},
        // Readable above without credentials yet not with them: the allowed
        // origin is the wildcard.
        {"wildcard_origin_refuses_credentials",
         {{"method", "OPTIONS"}, {"headers", json::object()}, {"credentials", "include"}},
         {{"failed", "TypeError"}}},
    };
    for (const auto& c : raw_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(kRawFetch, {c.request}), c.answer);
    }

    // "+7" passes the parse as 7: with the sender's own key the request then
    // reaches the gate, which refuses it.
    {
        SCOPED_TRACE("callback_with_a_plus_sign");
        run(kRewriteNextRequest, {{{"Quarn-Callback", "+7"}}, false});
        EXPECT_EQ(invoke("plugin:window|start_dragging"),
                  json({{"error", "Command plugin:window|start_dragging not allowed by ACL"}}));
        EXPECT_EQ(run("return window.rewritten.answer;"),
                  json({{"status", 200}, {"type", "application/json"}, {"quarn", "error"}}));
    }

    // A wrong key: no answer, and one line on the shell's standard error.
    {
        SCOPED_TRACE("wrong_invoke_key");
        run(kRewriteNextRequest, {json::object(), true});
        run(kStartInvoke, {"plugin:window|start_dragging"});
        ASSERT_TRUE(wait_until(
            [&] { return !lines_with(shell_stderr(), "invalid invoke key").empty(); }, 20s))
            << "no line on standard error:\n"
            << shell_stderr();
        // A later request of the page is answered; one answered for the
        // wrong key would have arrived before it.
        EXPECT_EQ(invoke("plugin:app|version"),
                  json({{"error", "Command plugin:app|version not allowed by ACL"}}));
        EXPECT_EQ(run("return [window.outcome, window.rewritten.answer === undefined];"),
                  json({"pending", true}));

        const json sent_key = run("return window.rewritten.key;");
        const std::string key = sent_key.is_string() ? sent_key.get<std::string>() : "";
        ASSERT_EQ(key.size(), 20u) << key;
        const std::string text = shell_stderr();
        const auto lines = lines_with(text, "invoke key");
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_NE(lines[0].find("plugin:window|start_dragging"), std::string::npos) << lines[0];
        EXPECT_EQ(text.find(key), std::string::npos) << "the expected key was written:\n" << text;
    }

    // Every answer carries the CORS pair; only OPTIONS adds the allowed
    // headers. Read from a document of the scheme itself.
    ASSERT_TRUE(session_->navigate("ipc://localhost/headers"));
    EXPECT_EQ(run(kCorsHeaders, {"OPTIONS"}), json({{"status", 200},
                                                    {"allowHeaders", "*"},
                                                    {"allowOrigin", "*"},
                                                    {"exposeHeaders", "Quarn-Response"}}));
    EXPECT_EQ(run(kCorsHeaders, {"POST"}), json({{"status", 500},
                                                 {"allowHeaders", nullptr},
                                                 {"allowOrigin", "*"},
                                                 {"exposeHeaders", "Quarn-Response"}}));

    // One failed scheme request moves a fresh page to the message transport
    // for the rest of its life: the failed request is sent again that way,
    // and later ones never touch fetch.
    ASSERT_TRUE(session_->navigate(server_->url("/")));
    run(kFailFirstFetch);
    const struct {
        const char* cmd;
        json headers;
        const char* error;
    } after_failure[] = {
        {"plugin:window|start_dragging", nullptr,
         "Command plugin:window|start_dragging not allowed by ACL"},
        {"greet", nullptr, "Command greet not allowed by ACL"},
        {"plugin:event|listen", nullptr, "Command plugin:event|listen not allowed by ACL"},
        {"plugin:__QUARN_CHANNEL__|fetch", nullptr, "missing channel id header"},
        {"plugin:__QUARN_CHANNEL__|fetch", {{"Quarn-Channel-Id", "5"}}, "data not found"},
    };
    for (const auto& c : after_failure) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(invoke(c.cmd, c.headers), json({{"error", c.error}}));
    }
    EXPECT_EQ(run("return window.ipcFetches;"),
              json({"ipc://localhost/plugin%3Awindow%7Cstart_dragging"}));
    const json warnings = run("return window.warnings;");
    ASSERT_EQ(warnings.size(), 1u) << warnings;
    EXPECT_TRUE(warnings[0].get<std::string>().starts_with(
        "IPC custom protocol failed, Quarn will now use the postMessage interface instead"))
        << warnings;
}

// Any script of the page can send requests with a wrong key, as fast as it
// likes. The first one is written on standard error; the rest are counted in
// at most one line a second, the last count when the shell exits.
TEST_F(ShippedIpc, AFloodOfWrongKeysWritesAFewLinesThatCountThemAll) {
    using nlohmann::json;
    ASSERT_TRUE(session_->navigate(server_->url("/")));
    constexpr int kRequests = 2000;
    const auto started = std::chrono::steady_clock::now();
    auto sent = session_->execute_sync(R"(
        const [n] = arguments;
        const headers = {'Content-Type': 'application/json', 'Quarn-Invoke-Key': 'wrong',
                         'Quarn-Callback': '1', 'Quarn-Error': '2'};
        for (let i = 0; i < n; ++i)
            fetch('ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST', headers, body: '{}'})
                .catch(() => {});
        return true;)",
                                       {kRequests});
    ASSERT_TRUE(sent) << sent.error().describe();
    // Requests reach the shell in the order they were made: once a later one
    // is answered, the flood has been seen.
    EXPECT_EQ(invoke("plugin:app|version"),
              json({{"error", "Command plugin:app|version not allowed by ACL"}}));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    auto x11 = X11Display::open(env_->display());
    ASSERT_TRUE(x11) << x11.error();
    const auto window = (*x11)->wait_for_window("BRELQ", 10s);
    ASSERT_TRUE(window);
    ASSERT_TRUE((*x11)->send_delete_window(window->id));
    ASSERT_TRUE(driver_->wait_for_no_browser(20s)) << "the shell did not exit";

    const std::string text = driver_->process().stderr_text();
    const auto keys = lines_with(text, "invalid invoke key");
    const auto counts = lines_with(text, "held back");
    ASSERT_EQ(keys.size(), 1u) << text;
    EXPECT_NE(keys[0].find("plugin:app|version"), std::string::npos) << keys[0];
    // One count a second at most while the flood lasts, and one at exit.
    EXPECT_LE(counts.size(), static_cast<std::size_t>(seconds) + 2) << text;
    long counted = 1;
    for (const std::string& line : counts) {
        const auto number = line.find_first_of("0123456789");
        ASSERT_NE(number, std::string::npos) << line;
        counted += std::stol(line.substr(number));
    }
    EXPECT_EQ(counted, kRequests) << text;
}

}  // namespace
}  // namespace brelq::test
