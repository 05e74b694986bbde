// A shell launched through WebKitWebDriver with a page of its own on
// 127.0.0.1, and how the command tests call commands from that page and
// write down what they expect.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "support/http_server.h"
#include "support/process.h"
#include "support/shell_env.h"
#include "support/webdriver.h"

namespace brelq::test {

// Invokes a command and reports how its promise settled. A result is tagged
// with its JavaScript type, so that an array of numbers is told apart from an
// ArrayBuffer or a typed array (which the driver would not hand back as an
// array); an object result also carries its keys in their order.
extern const char* const kInvoke;

// The settled result of a call that answers `value` (not an object).
nlohmann::json ok(nlohmann::json value);
// The settled result of a call that answers an object, keys in this order.
nlohmann::json ok_object(nlohmann::json value);
// The settled result of a call that fails with `text`.
nlohmann::json error(const std::string& text);

struct Call {
    std::string cmd;
    nlohmann::json args;
    nlohmann::json settled;  // what the page's promise gives
};

class ShellSession {
  public:
    // `unset` names variables the browser process must not see, `more` ones
    // it sees besides the desktop's.
    static Expected<std::unique_ptr<ShellSession>> start(const std::string& binary,
                                                         const std::vector<std::string>& unset = {},
                                                         const Environment& more = {});
    // As start(), on a desktop the caller prepared (one without a bus, or
    // with services of the test's own on its bus).
    static Expected<std::unique_ptr<ShellSession>> start_on(
        std::unique_ptr<ShellEnv> env, const std::string& binary,
        const std::vector<std::string>& unset = {}, const Environment& more = {});

    // Ends the shell as the driver does at the end of a session and starts
    // it again on the same desktop, HOME and page, as a user would.
    Expected<Unit> restart();

    nlohmann::json invoke(const std::string& cmd,
                          const nlohmann::json& args = nlohmann::json::object());
    void expect_calls(const std::vector<Call>& calls);

    // Runs a script in the page; its value, or null after a failed
    // expectation.
    nlohmann::json run(const std::string& script);
    // Runs `script` until its value satisfies `done` or `timeout` passes;
    // the last value.
    nlohmann::json run_until(const std::string& script,
                             const std::function<bool(const nlohmann::json&)>& done,
                             std::chrono::milliseconds timeout);

    // Runs `body` as the body of an async function in the page and returns
    // what its promise settles with (undefined as null); a rejection comes
    // back as {"error": text}.
    nlohmann::json run_async(const std::string& body);

    // Calls `cmd` until it settles as `settled` (window state follows
    // setters asynchronously: the setter answers before the window changes,
    // and the display server has its say) or 5 s pass; the last answer.
    nlohmann::json invoke_until(const std::string& cmd, const nlohmann::json& args,
                                const nlohmann::json& settled);

    // The id a command answers with, or 0 after a failed expectation (0 is a
    // possible id, but the failure is what counts then).
    std::uint32_t resource_id(const std::string& cmd,
                              const nlohmann::json& args = nlohmann::json::object());

    // The environment the browser was launched with.
    const Environment& environment() const { return environment_; }
    const ShellEnv& env() const { return *env_; }
    HttpServer& server() { return *server_; }
    Session& session() { return *session_; }
    // The driver that launched the shell: its process group holds the shell
    // and the shell's WebKit processes.
    WebDriver& driver() { return *driver_; }

  private:
    ShellSession() = default;
    Expected<Unit> open_session();

    std::string binary_;
    // Destroyed last to first: the session ends before its driver, the
    // driver (and every browser it started) before the desktop it ran in.
    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<ShellEnv> env_;
    Environment environment_;
    std::unique_ptr<WebDriver> driver_;
    std::unique_ptr<Session> session_;
};

// One shell for every case of a suite when the binary runs them all. A
// fixture starts it from its own SetUpTestSuite with start_shared(); a case
// fails at once when it could not start.
class SharedShellTest : public ::testing::Test {
  protected:
    static void start_shared(const std::string& binary) {
        auto shell = ShellSession::start(binary);
        if (shell)
            shell_ = std::move(*shell);
        else
            start_error_ = shell.error();
    }
    static void TearDownTestSuite() { shell_.reset(); }
    void SetUp() override { ASSERT_TRUE(shell_) << start_error_; }
    static ShellSession& shell() { return *shell_; }

    static inline std::unique_ptr<ShellSession> shell_;
    static inline std::string start_error_;
};

}  // namespace brelq::test
