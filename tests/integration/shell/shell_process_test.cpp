// The shipped binary, launched the way a desktop launches it, observed from
// outside through X11 and its exit status.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/process.h"
#include "support/shell_env.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

// Bits in the flags word of WM_NORMAL_HINTS; they tell whether the minimum and maximum size fields
// hold a value.
constexpr long kPMinSize = 1L << 4;
constexpr long kPMaxSize = 1L << 5;

// Each test gets its own environment and an X11 connection to that environment's display. x11_ is
// declared after env_, so it is destroyed first, while the environment still exists.
class ShellProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        auto env = ShellEnv::create();
        ASSERT_TRUE(env) << env.error();
        env_ = std::move(*env);
        auto display = X11Display::open(env_->display());
        ASSERT_TRUE(display) << display.error();
        x11_ = std::move(*display);
    }

    Process launch() {
        auto shell = env_->launch({BRELQ_SHELL_PATH});
        EXPECT_TRUE(shell) << (shell ? "" : shell.error());
        return std::move(*shell);
    }

    X11WindowInfo wait_for_window(Process& shell) {
        // The lookup goes by process id, which keeps windows of several launches apart. On a
        // timeout the test is marked failed but goes on with a default X11WindowInfo.
        auto window = x11_->wait_for_window(shell.pid(), 30s);
        EXPECT_TRUE(window) << "no window from " << shell.describe();
        return window.value_or(X11WindowInfo{});
    }

    std::unique_ptr<ShellEnv> env_;
    std::unique_ptr<X11Display> x11_;
};

TEST_F(ShellProcess, MainWindowHasTitleSizeAndMinimum) {
    Process shell = launch();
    const X11WindowInfo window = wait_for_window(shell);
    EXPECT_EQ(window.title, "BRELQ");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 840);

    auto hints = x11_->normal_hints(window.id);
    ASSERT_TRUE(hints);
    // The window must announce a minimum and no maximum, so both the flag bits and the parsed
    // optional fields are checked.
    EXPECT_TRUE(hints->flags & kPMinSize);
    EXPECT_FALSE(hints->flags & kPMaxSize);
    ASSERT_TRUE(hints->min_size);
    EXPECT_EQ(hints->min_size->width, 900);
    EXPECT_EQ(hints->min_size->height, 600);
    EXPECT_FALSE(hints->max_size);

    // The default icon: 32 x 32, every pixel opaque, not a blank square. GTK
    // sets it right after the window is shown.
    std::vector<X11Icon> icons;
    // The predicate stores each reading in icons, so the checks below work on the reading that
    // ended the wait.
    wait_until([&] { return !(icons = x11_->icons(window.id)).empty(); }, 10s);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].width, 32);
    EXPECT_EQ(icons[0].height, 32);
    ASSERT_EQ(icons[0].argb.size(), 32u * 32u);
    std::set<uint32_t> colours;
    for (uint32_t pixel : icons[0].argb) {
        // Pixels are ARGB with alpha in the top byte: 0xFF336699 >> 24 gives 0xFF, fully opaque.
        EXPECT_EQ(pixel >> 24, 0xFFu);
        colours.insert(pixel);
    }
    EXPECT_GT(colours.size(), 2u);

    // The closing tests below depend on this protocol: a window that lists it can be asked to
    // close by a message.
    const auto protocols = x11_->protocols(window.id);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
}

// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // Field 2 is the program name in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. Adding 2 skips the parenthesis and the space after it, which
    // leaves the text starting at field 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // The count starts at 3 to match the field numbers of /proc stat. For "42 (a b) S 1 ..." the
    // first read gives "S" with i = 3, and i = 14 and i = 15 then reach utime and stime.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

TEST_F(ShellProcess, IdleLoopSleeps) {
    Process shell = launch();
    wait_for_window(shell);
    // Fixed observation windows, not waits for an event: first let the first
    // load settle (offline, it ends in WebKit's error page), then watch.
    std::this_thread::sleep_for(3s);
    // The counters run from the start of the process, so only the difference between two readings
    // tells what the idle time cost.
    const long before = cpu_ticks(shell.pid());
    std::this_thread::sleep_for(2s);
    const long used = cpu_ticks(shell.pid()) - before;
    // A loop that spins would burn the whole two seconds (about 200 ticks).
    EXPECT_LT(used, 40) << "the UI process kept running while idle";
}

TEST_F(ShellProcess, ClosingTheWindowEndsTheProcessWithStatusZero) {
    Process shell = launch();
    const X11WindowInfo window = wait_for_window(shell);
    // This sends the close request a window manager would send, so the process ends by its own
    // path and not by a signal.
    ASSERT_TRUE(x11_->send_delete_window(window.id));
    auto status = shell.wait_exit(20s);
    ASSERT_TRUE(status) << "still running after the close request: " << shell.describe();
    EXPECT_TRUE(status->success()) << status->describe() << "\n" << shell.stderr_text();
}

TEST_F(ShellProcess, TwoLaunchesAreIndependent) {
    Process first = launch();
    // Both processes start in the same environment before either window is awaited, so their
    // startups may overlap on one display.
    Process second = launch();
    const X11WindowInfo first_window = wait_for_window(first);
    const X11WindowInfo second_window = wait_for_window(second);
    EXPECT_NE(first_window.id, second_window.id);
    EXPECT_EQ(second_window.title, "BRELQ");

    ASSERT_TRUE(x11_->send_delete_window(first_window.id));
    auto status = first.wait_exit(20s);
    ASSERT_TRUE(status) << first.describe();
    EXPECT_TRUE(status->success()) << status->describe();

    // The second one neither noticed nor went along.
    EXPECT_TRUE(second.is_running());
    EXPECT_TRUE(x11_->window_info(second_window.id).has_value());
    ASSERT_TRUE(x11_->send_delete_window(second_window.id));
    auto second_status = second.wait_exit(20s);
    ASSERT_TRUE(second_status) << second.describe();
    EXPECT_TRUE(second_status->success()) << second_status->describe();
}

// A plain TEST, since the fixture would open a connection to a display that this case takes away.
TEST(ShellWithoutDisplay, ReportsTheGtkFaultAndAborts) {
    ShellEnvOptions options;
    options.session_bus = false;
    auto env = ShellEnv::create(options);
    ASSERT_TRUE(env) << env.error();
    Environment no_display = (*env)->environment();
    // Both variables have to go, as GTK can start on either X11 or Wayland. The environment is a
    // copy, so the change touches just this launch.
    no_display.erase("DISPLAY");
    no_display.erase("WAYLAND_DISPLAY");
    auto shell = Process::spawn({BRELQ_SHELL_PATH}, no_display);
    ASSERT_TRUE(shell) << shell.error();
    auto status = shell->wait_exit(20s);
    ASSERT_TRUE(status) << shell->describe();
    // An abort shows up as a signal and not as an exit code.
    EXPECT_EQ(status->signal, SIGABRT) << status->describe();
    const std::string err = shell->stderr_text();
    // The newlines at both ends make this match a whole line that has other output before it.
    EXPECT_NE(err.find("\nFailed to initialize gtk backend!: Failed to initialize GTK\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("thread 'main'"), std::string::npos) << err;
}

}  // namespace
}  // namespace brelq::test
