// The example page of docs/developing-your-page.md, served as it is in the
// repository on 127.0.0.1: in the test shell its window command sets the
// title, its resize listener hears the window grow, and its menu bar item
// reaches the page when clicked and when its accelerator is typed; the
// shipped shell refuses it, as the guide says. The remote inspector the
// guide points to is served by the developer build only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/shell_env.h"
#include "support/shell_session.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kPagePath = "/bridge-example.html";

std::string example_page() {
    std::ifstream in(BRELQ_EXAMPLE_PAGE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in) << "cannot read " << BRELQ_EXAMPLE_PAGE;
    return text.str();
}

// The text of the page's <output id=`id`>.
std::string output(ShellSession& shell, const std::string& id) {
    const json text = shell.run("return document.getElementById('" + id + "').textContent;");
    return text.is_string() ? text.get<std::string>() : "";
}

// Opens the example page in a shell; its status once it has settled.
std::string open_example(ShellSession& shell) {
    shell.server().add_page(kPagePath, example_page());
    EXPECT_TRUE(shell.session().navigate(shell.server().url(kPagePath)));
    std::string status;
    wait_until(
        [&] {
            status = output(shell, "status");
            return status != "starting";
        },
        10000ms);
    return status;
}

void type_keys(ShellSession& shell, const std::vector<std::string>& names) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "100"};
    argv.insert(argv.end(), names.begin(), names.end());
    auto xdotool = Process::spawn(
        argv, with_overrides(current_environment(), {{"DISPLAY", shell.env().display()}}));
    ASSERT_TRUE(xdotool) << xdotool.error();
    auto status = xdotool->wait_exit(10s);
    ASSERT_TRUE(status && status->success()) << xdotool->describe();
}

TEST(ExamplePage, TheWindowCommandTheEventAndTheMenuWorkInTheTestShell) {
    auto started = ShellSession::start(BRELQ_GRANTED_SHELL_PATH);
    ASSERT_TRUE(started) << started.error();
    ShellSession& shell = **started;
    ASSERT_EQ(open_example(shell), "ready");

    // The window command: the title is the window's, as the desktop sees it.
    EXPECT_EQ(output(shell, "title"), "BRELQ example");
    auto x = X11Display::open(shell.env().display());
    ASSERT_TRUE(x) << x.error();
    auto window = (*x)->wait_for_window("BRELQ example", 10000ms);
    ASSERT_TRUE(window);

    // The event: the page shows the size that quarn://resize carries.
    shell.expect_calls({{"plugin:window|set_size",
                         {{"value", {{"Logical", {{"width", 1000}, {"height", 700}}}}}},
                         ok(nullptr)}});
    EXPECT_TRUE(wait_until([&] { return output(shell, "size") == "1000 x 700"; }, 5000ms))
        << output(shell, "size");

    // The menu: the bar sits above the web view. A click on "Example" opens
    // it and the item is chosen from the keyboard; then the accelerator is
    // typed into the page. Each reaches the page once.
    json at;
    ASSERT_TRUE(wait_until(
        [&] {
            at = shell.invoke("plugin:webview|webview_position");
            return at.contains("ok") && at["ok"]["y"].get<int>() > 10;
        },
        5000ms))
        << at.dump();
    const int bar_height = at["ok"]["y"].get<int>();
    EXPECT_EQ(shell.run("return new Promise((done) => requestAnimationFrame("
                        "() => requestAnimationFrame(() => done(true))));"),
              json(true));
    window = (*x)->wait_for_window("BRELQ example", 10000ms);
    ASSERT_TRUE(window);
    const std::size_t popups = (*x)->mapped_popups();
    ASSERT_TRUE((*x)->click(window->id, 15, bar_height / 2));
    ASSERT_TRUE(wait_until([&] { return (*x)->mapped_popups() > popups; }, 5000ms));
    type_keys(shell, {"Down", "Return"});
    EXPECT_TRUE(wait_until([&] { return output(shell, "clicks") == "1"; }, 5000ms))
        << output(shell, "clicks");

    ASSERT_TRUE((*x)->click(window->id, window->width / 2, window->height / 2));
    type_keys(shell, {"ctrl+shift+h"});
    EXPECT_TRUE(wait_until([&] { return output(shell, "clicks") == "2"; }, 5000ms))
        << output(shell, "clicks");
}

TEST(ExamplePage, TheShippedShellRefusesIt) {
    auto started = ShellSession::start(BRELQ_SHELL_PATH);
    ASSERT_TRUE(started) << started.error();
    const std::string status = open_example(**started);
    EXPECT_TRUE(status.starts_with("failed: Command plugin:") &&
                status.ends_with(" not allowed by ACL"))
        << status;
}

// A port on 127.0.0.1 that nothing listens on at the moment; 0 when none
// could be had.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Whether something accepts connections on 127.0.0.1:`port`.
bool listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return connected;
}

// WebKit's remote inspector, asked for through the environment as the guide
// shows: the developer build serves it, the shipped build never starts it.
struct InspectorCase {
    const char* name;
    const char* binary;
    bool served;
};

class RemoteInspector : public ::testing::TestWithParam<InspectorCase> {};

// The shell is started as a user starts it, without a driver: WebKitWebDriver
// reaches its browser through an inspector server of its own.
TEST_P(RemoteInspector, IsServedOnlyByTheDeveloperBuild) {
    const int port = free_port();
    ASSERT_NE(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    auto env = ShellEnv::create();
    ASSERT_TRUE(env) << env.error();
    auto shell = (*env)->launch({GetParam().binary}, {{"WEBKIT_INSPECTOR_HTTP_SERVER", address}});
    ASSERT_TRUE(shell) << shell.error();
    auto x = X11Display::open((*env)->display());
    ASSERT_TRUE(x) << x.error();
    // The window is up, so its web context (which starts the server) is too.
    EXPECT_TRUE((*x)->wait_for_window("BRELQ", 20000ms));
    const bool served = wait_until([&] { return listening(port); }, 5000ms);
    EXPECT_EQ(served, GetParam().served) << address;
    shell->kill_group();
}

INSTANTIATE_TEST_SUITE_P(Builds, RemoteInspector,
                         ::testing::Values(InspectorCase{"developer", BRELQ_GRANTED_SHELL_PATH,
                                                         true},
                                           InspectorCase{"shipped", BRELQ_SHELL_PATH, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::test
