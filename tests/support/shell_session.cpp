/*
 * Runs a shell under WebDriver and gives the outcome of each command a JSON form that tests can
 * compare. start() makes a desktop and hands it to start_on(), which adds the page server and the
 * browser's environment; open_session() then launches the driver, opens the session and loads the
 * page. invoke() runs kInvoke in that page, while ok(), ok_object() and error() build expected
 * values in the shape kInvoke returns.
 */
#include "support/shell_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "support/wait.h"

namespace brelq::test {

using nlohmann::json;

// A rejection becomes an ordinary {error} value, so a refused command reaches the test as an
// answer and not as a WebDriver failure. The bytes of an ArrayBuffer are copied into a plain array
// because a buffer has no JSON form: bytes 1 and 2 give ok [1,2] with type [object ArrayBuffer],
// where a real array has type [object Array].
const char* const kInvoke = R"(
    const [cmd, args] = arguments;
    return window.__QUARN_INTERNALS__.invoke(cmd, args).then(
        value => {
            const type = Object.prototype.toString.call(value);
            if (value instanceof ArrayBuffer)
                return {ok: Array.from(new Uint8Array(value)), type};
            const settled = {ok: value, type};
            if (type === '[object Object]')
                settled.keys = Object.keys(value);
            return settled;
        },
        error => ({error}));)";

// Picks the tag that Object.prototype.toString gives the same value in the page: ok(5) is
// {"ok":5,"type":"[object Number]"}. The three JSON number kinds share one tag because they all
// arrive as a JavaScript number.
json ok(json value) {
    const char* type = "[object Undefined]";
    switch (value.type()) {
        case json::value_t::null:
            type = "[object Null]";
            break;
        case json::value_t::boolean:
            type = "[object Boolean]";
            break;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            type = "[object Number]";
            break;
        case json::value_t::string:
            type = "[object String]";
            break;
        case json::value_t::array:
            type = "[object Array]";
            break;
        default:
            ADD_FAILURE() << "ok() takes no object: " << value.dump();
    }
    return {{"ok", std::move(value)}, {"type", type}};
}

json ok_object(json value) {
    // Collected before `value` is moved into the result, which leaves nothing to list.
    json keys = json::array();
    for (const auto& item : value.items())
        keys.push_back(item.key());
    return {{"ok", std::move(value)}, {"type", "[object Object]"}, {"keys", std::move(keys)}};
}

// kInvoke passes the rejection value on unchanged, so this equals only a promise rejected with a
// plain string.
json error(const std::string& text) {
    return {{"error", text}};
}

Expected<std::unique_ptr<ShellSession>> ShellSession::start(const std::string& binary,
                                                            const std::vector<std::string>& unset,
                                                            const Environment& more) {
    auto env = ShellEnv::create();
    if (!env)
        return unexpected("shell environment: " + env.error());
    return start_on(std::move(*env), binary, unset, more);
}

Expected<std::unique_ptr<ShellSession>> ShellSession::start_on(
    std::unique_ptr<ShellEnv> env, const std::string& binary, const std::vector<std::string>& unset,
    const Environment& more) {
    std::unique_ptr<ShellSession> shell(new ShellSession());
    shell->binary_ = binary;
    auto server = HttpServer::start();
    if (!server)
        return unexpected("HTTP server: " + server.error());
    shell->server_ = std::move(*server);
    shell->server_->add_page("/", "<!doctype html><title>commands</title>");
    shell->env_ = std::move(env);
    // The driver hands its own environment to the browser it launches.
    shell->environment_ = with_overrides(
        shell->env_->environment({{"QUARN_WEBVIEW_AUTOMATION", "true"}}), more, unset);
    // Comes last because it reads binary_, server_ and environment_.
    if (auto opened = shell->open_session(); !opened)
        return unexpected(opened.error());
    return shell;
}

// Shared by start_on() and restart(). The driver is stored before the session is made, because the
// session sends its commands through that driver object.
Expected<Unit> ShellSession::open_session() {
    auto driver = WebDriver::start(environment_);
    if (!driver)
        return unexpected("WebDriver: " + driver.error());
    driver_ = std::move(*driver);
    SessionOptions options;
    options.binary = binary_;
    auto session = driver_->new_session(options);
    if (!session)
        return unexpected("session: " + session.error().describe());
    session_ = std::move(*session);
    if (auto loaded = session_->navigate(server_->url("/")); !loaded)
        return unexpected("navigation: " + loaded.error().describe());
    return brelq::ok();
}

Expected<Unit> ShellSession::restart() {
    // Deleting the session needs the live driver, and so does the wait below, which searches the
    // driver's process group. Only when the old shell is gone may a new one start on the same
    // HOME. After a failure there may be no session left, so no script may be run then.
    session_.reset();
    if (!driver_->wait_for_no_browser(10s))
        return unexpected(std::string("the shell did not end with its session"));
    driver_.reset();
    return open_session();
}

// Only a WebDriver failure breaks the expectation and gives null; a rejected command returns
// normally as {error}.
json ShellSession::invoke(const std::string& cmd, const json& args) {
    auto value = session_->execute_sync(kInvoke, {cmd, args});
    EXPECT_TRUE(value) << cmd << ": " << (value ? "" : value.error().describe());
    return value ? *value : json();
}

// Runs the calls in list order and goes on after a mismatch, so a later call can build on the
// state an earlier one left.
void ShellSession::expect_calls(const std::vector<Call>& calls) {
    for (const Call& c : calls)
        EXPECT_EQ(invoke(c.cmd, c.args), c.settled) << c.cmd << " " << c.args.dump();
}

json ShellSession::run(const std::string& script) {
    auto value = session_->execute_sync(script, json::array());
    EXPECT_TRUE(value) << script << ": " << (value ? "" : value.error().describe());
    return value ? *value : json();
}

// The script runs at least once, even with a zero timeout. A timeout is not reported as such, so
// the caller has to check the value returned. A script that fails hands null to `done` and records
// a test failure at each poll.
json ShellSession::run_until(const std::string& script,
                             const std::function<bool(const json&)>& done,
                             std::chrono::milliseconds timeout) {
    json last;
    wait_until(
        [&] {
            last = run(script);
            return done(last);
        },
        timeout);
    return last;
}

// `body` is pasted in as text on the same line as the closing brace, so it must not end in a line
// comment.
json ShellSession::run_async(const std::string& body) {
    return run("return (async () => { " + body +
               " })().then((v) => v === undefined ? null : v, (e) => ({ error: String(e) }));");
}

json ShellSession::invoke_until(const std::string& cmd, const json& args, const json& settled) {
    json last;
    wait_until(
        [&] {
            last = invoke(cmd, args);
            return last == settled;
        },
        5000ms);
    return last;
}

std::uint32_t ShellSession::resource_id(const std::string& cmd, const json& args) {
    const json settled = invoke(cmd, args);
    // contains() is false for the null of a failed invoke(), which keeps the lookups after it
    // valid. Negative and fractional numbers are not unsigned, and the range is compared in 64
    // bits, so 4294967296 is refused and not cut down to 0.
    const bool is_id = settled.contains("ok") && settled["ok"].is_number_unsigned() &&
                       settled["ok"].get<std::uint64_t>() <= UINT32_MAX;
    EXPECT_TRUE(is_id) << cmd << " " << args.dump() << " gave " << settled.dump();
    return is_id ? settled["ok"].get<std::uint32_t>() : 0;
}

}  // namespace brelq::test
