// The example page of docs/developing-your-page.md, served as it is in the
// repository on 127.0.0.1: in the test shell its window command sets the
// title, its resize listener hears the window grow, and its menu bar item
// reaches the page when clicked and when its accelerator is typed; the
// shipped shell refuses it, as the guide says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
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

}  // namespace
}  // namespace brelq::test
