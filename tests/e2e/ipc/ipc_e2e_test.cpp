// The shipped binary answers bridge requests with the documented refusals:
// from a remote page every command is refused by the ACL except the channel
// fetch, which finds nothing; from the local page an application command is
// not found and a plugin command is refused.
#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/shell_env.h"
#include "support/webdriver.h"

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

}  // namespace
}  // namespace brelq::test
