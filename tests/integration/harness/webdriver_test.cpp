// The WebDriver client against WebKitWebDriver and the probe browser.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/http_server.h"
#include "support/shell_env.h"
#include "support/wait.h"
#include "support/webdriver.h"

namespace brelq::test {
namespace {

using nlohmann::json;

// Reads the exe link of the process under /proc. The error_code overload returns an empty path
// when the process has already gone or may not be inspected, where the other one would throw.
std::filesystem::path executable_of(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
}

class WebDriverTest : public ::testing::Test {
  protected:
    // The automation variable goes into the shell environment here, so a test gets a browser that
    // can be driven unless it overrides the value in `start_driver`.
    void SetUp() override {
        auto created = ShellEnv::create({.extra = {{"QUARN_WEBVIEW_AUTOMATION", "true"}}});
        ASSERT_TRUE(created) << created.error();
        env = std::move(*created);
        auto served = HttpServer::start();
        ASSERT_TRUE(served) << served.error();
        server = std::move(*served);
    }

    // An ASSERT_* in a helper returns only from the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null `driver`.
    void start_driver(const Environment& more = {}) {
        auto started = WebDriver::start(env->environment(more));
        ASSERT_TRUE(started) << started.error();
        driver = std::move(*started);
    }

    // Members are destroyed in reverse order: the driver first, then the server its pages come
    // from, then the environment the driver was started with.
    std::unique_ptr<ShellEnv> env;
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<WebDriver> driver;
};

TEST_F(WebDriverTest, AnswersStatus) {
    ASSERT_NO_FATAL_FAILURE(start_driver());
    auto status = driver->request("GET", "/status");
    ASSERT_TRUE(status) << status.error().describe();
    EXPECT_TRUE(status->is_object()) << status->dump();
    EXPECT_TRUE(status->contains("ready")) << status->dump();
}

TEST_F(WebDriverTest, SessionNavigatesRunsScriptsAndEnds) {
    server->add_page("/page.html", "<!doctype html><title>Harness page</title><p>hello</p>");
    server->add_page("/data.json", R"({"answer":42})", "application/json");
    ASSERT_NO_FATAL_FAILURE(start_driver());

    auto session = driver->new_session({.binary = BRELQ_AUTOMATION_PROBE});
    ASSERT_TRUE(session) << session.error().describe() << "\n" << driver->process().describe();

    // The browser runs in the driver's process group, so ending the driver
    // ends it.
    auto browsers = driver->browser_processes();
    EXPECT_TRUE(std::any_of(browsers.begin(), browsers.end(),
                            [](pid_t pid) {
                                // Compared as files: the build tree may be reached through a link.
                                std::error_code error;
                                // With an error_code, `equivalent` returns false for an empty or
                                // vanished path, so a process that ended after the listing is
                                // simply no match.
                                return std::filesystem::equivalent(executable_of(pid),
                                                                   BRELQ_AUTOMATION_PROBE, error);
                            }))
        << browsers.size() << " processes in the driver's group";

    const std::string url = server->url("/page.html");
    auto navigated = (*session)->navigate(url);
    ASSERT_TRUE(navigated) << navigated.error().describe();
    EXPECT_EQ((*session)->current_url().value(), url);
    EXPECT_EQ((*session)->title().value(), "Harness page");
    // Navigation has returned, so the request must already be recorded; a wait of 0 ms checks just
    // that.
    EXPECT_TRUE(server->wait_for_request("/page.html", 0ms));

    auto title = (*session)->execute_sync("return document.title");
    ASSERT_TRUE(title) << title.error().describe();
    EXPECT_EQ(*title, json("Harness page"));

    auto sum = (*session)->execute_sync("return arguments[0] + arguments[1]", {2, 3});
    ASSERT_TRUE(sum) << sum.error().describe();
    EXPECT_EQ(*sum, json(5));

    // A script that returns a promise is answered with the value it settles to, here 42 and not
    // the promise. The relative URL resolves against the page loaded above.
    auto awaited = (*session)->execute_sync(
        "return fetch('/data.json').then(r => r.json()).then(v => v.answer)");
    ASSERT_TRUE(awaited) << awaited.error().describe();
    EXPECT_EQ(*awaited, json(42));

    // WebDriver adds its completion callback as the last argument. Arrow functions have no
    // `arguments` of their own, so `arguments[0]` inside them is still the 21 of the outer
    // function, which is doubled to 42.
    auto later = (*session)->execute_async(
        "const done = arguments[arguments.length - 1];"
        "new Promise(resolve => setTimeout(() => resolve(arguments[0]), 10))"
        "  .then(v => done({doubled: v * 2}));",
        {21});
    ASSERT_TRUE(later) << later.error().describe();
    EXPECT_EQ(*later, json({{"doubled", 42}}));

    auto thrown = (*session)->execute_sync("throw new Error('boom')");
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().error, "javascript error");
    EXPECT_NE(thrown.error().message.find("boom"), std::string::npos) << thrown.error().describe();

    auto rect = (*session)->window_rect();
    ASSERT_TRUE(rect) << rect.error().describe();
    EXPECT_EQ(rect->width, 640);
    EXPECT_EQ(rect->height, 480);

    auto png = (*session)->screenshot_png();
    ASSERT_TRUE(png) << png.error().describe();
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    auto deleted = (*session)->delete_session();
    ASSERT_TRUE(deleted) << deleted.error().describe();
    // The browser's processes may outlive the answer for a moment, so their end is waited for, up
    // to 15 s.
    EXPECT_TRUE(driver->wait_for_no_browser(15s))
        << driver->browser_processes().size() << " processes left";

    // Read while the driver still exists. The session object goes before the driver it belongs to,
    // and then destroying the driver must leave its group empty.
    const pid_t pgid = driver->process().pgid();
    session->reset();
    driver.reset();
    EXPECT_TRUE(processes_in_group(pgid).empty());
}

TEST_F(WebDriverTest, ScriptTimeoutIsReportedAsAnError) {
    ASSERT_NO_FATAL_FAILURE(start_driver());
    auto session = driver->new_session({.binary = BRELQ_AUTOMATION_PROBE});
    ASSERT_TRUE(session) << session.error().describe() << "\n" << driver->process().describe();
    ASSERT_TRUE((*session)->set_script_timeout(200ms));
    // The script ignores the callback it is given, so only the 200 ms limit set above can end the
    // call.
    auto never = (*session)->execute_async("/* never calls back */");
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().error, "script timeout") << never.error().describe();
}

TEST_F(WebDriverTest, FailedSessionStartIsBoundedAndLeavesNoBrowser) {
    // Without the automation variable the probe never lets the driver in.
    ASSERT_NO_FATAL_FAILURE(start_driver({{"QUARN_WEBVIEW_AUTOMATION", "false"}}));
    const auto started = std::chrono::steady_clock::now();
    // The probe refuses automation here, so the start has to end through its 5 s limit. The bound
    // of 15 s leaves 10 s for clean-up, and the driver itself must survive.
    auto session = driver->new_session({.binary = BRELQ_AUTOMATION_PROBE, .start_timeout = 5s});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(session);
    EXPECT_LT(elapsed, 15s) << session.error().describe();
    EXPECT_TRUE(driver->browser_processes().empty()) << session.error().describe();
    EXPECT_TRUE(driver->process().is_running()) << driver->process().describe();
}

}  // namespace
}  // namespace brelq::test
