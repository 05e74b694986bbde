// X11 inspection and input, against the probe browser's real GTK window.
#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/shell_env.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

class X11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = ShellEnv::create();
        ASSERT_TRUE(created) << created.error();
        env = std::move(*created);
        auto opened = X11Display::open(env->display());
        ASSERT_TRUE(opened) << opened.error();
        display = std::move(*opened);
    }

    // Starts the probe on `url` and waits for a window that belongs to its process id. `probe` is
    // stored before the wait, so a launch that shows no window is still described in the failure
    // and ended with the fixture. Callers need ASSERT_NO_FATAL_FAILURE, or they would use an unset
    // `window`.
    void launch_probe(const std::string& url = "about:blank") {
        auto launched = env->launch({BRELQ_AUTOMATION_PROBE, url});
        ASSERT_TRUE(launched) << launched.error();
        probe.emplace(std::move(*launched));
        auto found = display->wait_for_window(probe->pid(), 30s);
        ASSERT_TRUE(found) << "no window from " << probe->describe();
        window = *found;
    }

    // Destroyed in reverse order, so the probe ends before the connection to the display and the
    // environment it runs in.
    std::unique_ptr<ShellEnv> env;
    std::unique_ptr<X11Display> display;
    std::optional<Process> probe;
    X11WindowInfo window;
};

TEST_F(X11Test, ReadsTitleSizeHintsAndIcon) {
    ASSERT_NO_FATAL_FAILURE(launch_probe());
    EXPECT_EQ(window.title, "brelq automation probe");
    // `window` is a copy taken when the window was found; this asks again by id.
    EXPECT_EQ(display->title(window.id), "brelq automation probe");
    EXPECT_TRUE(window.viewable);

    auto size = display->size(window.id);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 640);
    EXPECT_EQ(size->height, 480);

    auto hints = display->normal_hints(window.id);
    ASSERT_TRUE(hints);
    ASSERT_TRUE(hints->min_size);
    EXPECT_EQ(hints->min_size->width, 320);
    EXPECT_EQ(hints->min_size->height, 240);
    EXPECT_FALSE(hints->max_size);

    auto icons = display->icons(window.id);
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons[0].width, 16);
    EXPECT_EQ(icons[0].height, 16);
    // One value for each pixel, 16 x 16 = 256. The first is opaque: alpha ff, red 33, green 66,
    // blue cc.
    ASSERT_EQ(icons[0].argb.size(), 256u);
    EXPECT_EQ(icons[0].argb[0], 0xff3366ccu);

    auto protocols = display->protocols(window.id);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
}

TEST_F(X11Test, ClickReachesThePage) {
    // The title tells the test how far the page is: `waiting`, then `ready` on load, then
    // `clicked` with the button number, 0 for the left one. The body fills the view without a
    // margin, so a press at 100, 100 lands on it.
    auto server = HttpServer::start();
    ASSERT_TRUE(server) << server.error();
    (*server)->add_page("/click.html",
                        "<title>waiting</title>"
                        "<body style='margin:0;height:100vh' "
                        "onload=\"document.title='ready'\" "
                        "onmousedown=\"document.title='clicked ' + event.button\"></body>");
    ASSERT_NO_FATAL_FAILURE(launch_probe((*server)->url("/click.html")));
    // A click sent before the page has loaded could be lost, so the test waits for `ready` first.
    ASSERT_TRUE(display->wait_for_window("ready", 30s)) << probe->describe();
    auto clicked = display->click(window.id, 100, 100);
    ASSERT_TRUE(clicked) << clicked.error();
    EXPECT_TRUE(display->wait_for_window("clicked 0", 10s))
        << display->title(window.id).value_or("?");
}

TEST_F(X11Test, DeleteWindowClosesTheProgramCleanly) {
    ASSERT_NO_FATAL_FAILURE(launch_probe());
    // Asks the program to close itself, as a window manager does, so the exit must be a normal one
    // with status 0 and not a death by signal.
    auto sent = display->send_delete_window(window.id);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(display->wait_for_window_gone(window.id, 10s));
    auto status = probe->wait_exit(15s);
    ASSERT_TRUE(status) << probe->describe();
    EXPECT_TRUE(status->success()) << probe->describe();
    // WebKit's helper processes end on their own once their UI process has.
    EXPECT_TRUE(wait_until([&] { return probe->group_members().empty(); }, 10s));
}

TEST_F(X11Test, WebKitHelpersShareTheProgramsGroup) {
    ASSERT_NO_FATAL_FAILURE(launch_probe());
    // The UI process plus at least the web and network processes.
    EXPECT_TRUE(wait_until([&] { return probe->group_members().size() >= 3; }, 10s))
        << probe->group_members().size() << " members";
    // Taken before the reset, which destroys the process object and must end the helpers along
    // with the UI process.
    const pid_t pgid = probe->pgid();
    probe.reset();
    EXPECT_TRUE(processes_in_group(pgid).empty());
}

}  // namespace
}  // namespace brelq::test
