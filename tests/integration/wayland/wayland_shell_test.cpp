// The shell on Wayland, under weston's headless backend. That backend has no
// input devices, so GDK has no seat and says so: exactly the critical
// "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed" is
// tolerated (this process and the shell run without fatal warnings); any
// other warning or critical fails the test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/shell/shell.h"
#include "support/in_process_shell.h"
#include "support/shell_env.h"
#include "support/shell_probe.h"
#include "support/temp_tree.h"
#include "support/wait.h"
#include "support/weston.h"

namespace brelq::test {
namespace {

constexpr const char* kNoSeat = "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed";

// Warnings and criticals this process logged, other than the one tolerated.
std::mutex unexpected_mutex;
std::vector<std::string> unexpected_messages;
int no_seat_messages = 0;

GLogWriterOutput record_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
        std::string message;
        for (gsize i = 0; i < count; ++i)
            if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
                message = static_cast<const char*>(fields[i].value);
        std::lock_guard lock(unexpected_mutex);
        if (message == kNoSeat)
            ++no_seat_messages;
        else
            unexpected_messages.push_back(message);
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

// Lines of a process's standard error that are warnings or criticals other
// than the tolerated one.
std::vector<std::string> unexpected_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if ((line.find("-CRITICAL **") != std::string::npos ||
             line.find("-WARNING **") != std::string::npos) &&
            line.find(kNoSeat) == std::string::npos)
            lines.push_back(line);
    return lines;
}

class WaylandShell : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // GLib read G_DEBUG when it loaded: undo its fatal warnings here, and
        // keep the variable from WebKit's processes.
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK));
        unsetenv("G_DEBUG");
        g_log_set_writer_func(record_log, nullptr, nullptr);
        auto weston = Weston::start();
        ASSERT_TRUE(weston) << weston.error();
        weston_ = weston->release();
        home_ = use_temporary_home();
        ASSERT_TRUE(home_);
        setenv("XDG_RUNTIME_DIR", weston_->runtime_dir().c_str(), 1);
        setenv("WAYLAND_DISPLAY", weston_->socket().c_str(), 1);
        setenv("GDK_BACKEND", "wayland", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("DISPLAY");
    }
    static void TearDownTestSuite() {
        delete weston_;
        weston_ = nullptr;
        delete home_;
        home_ = nullptr;
    }
    static inline Weston* weston_ = nullptr;
    static inline std::shared_ptr<TempTree>* home_ = nullptr;
};

struct Seen {
    bool wayland_display = false;
    bool header_bar = false;
    std::string decoration_layout;
    std::string header_title;  // what the header bar shows
    bool page_loaded = false;
    int width = 0, height = 0;              // gtk_window_get_size
    int event_width = 0, event_height = 0;  // as the last configure event gave it
};

// One shell life in this process: the window opens on the compositor with
// the window host's header bar, the page loads, a resize comes back as a
// window event, and the close flow ends the loop with status 0.
TEST_F(WaylandShell, WindowPageEventsAndCloseFlow) {
    ASSERT_TRUE(weston_);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK could not reach the compositor";
    const config::Context context = in_process_shell_context();
    auto* shell = new shell::Shell(context, "0123456789abcdefghij");  // outlives the loop
    shell->attach(nullptr, {});

    Seen seen;
    std::string failure;
    const auto work = [&] {
        const auto read = [&] {
            auto now = shell->ask<Seen>([](shell::Shell& s) -> Expected<Seen> {
                Seen seen;
                window::WindowRecord* main = test::ShellProbe::windows(s).find_by_label("main");
                if (!main)
                    return unexpected(std::string("no main window"));
                GtkWidget* window = GTK_WIDGET(main->window.get());
                seen.wayland_display =
                    std::strcmp(G_OBJECT_TYPE_NAME(gtk_widget_get_display(window)),
                                "GdkWaylandDisplay") == 0;
                GtkWidget* bar = gtk_window_get_titlebar(main->window.get());
                if (GTK_IS_EVENT_BOX(bar) && GTK_IS_HEADER_BAR(gtk_bin_get_child(GTK_BIN(bar)))) {
                    seen.header_bar = true;
                    seen.decoration_layout = gtk_header_bar_get_decoration_layout(
                        GTK_HEADER_BAR(gtk_bin_get_child(GTK_BIN(bar))));
                    const char* title =
                        gtk_header_bar_get_title(GTK_HEADER_BAR(gtk_bin_get_child(GTK_BIN(bar))));
                    seen.header_title = title ? title : "";
                }
                WebKitWebView* view = s.webviews()->find("main");
                seen.page_loaded =
                    view && !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) &&
                    std::string(webkit_web_view_get_uri(view)) == "quarn://localhost/index.html";
                gtk_window_get_size(main->window.get(), &seen.width, &seen.height);
                seen.event_width = main->width;
                seen.event_height = main->height;
                return seen;
            });
            if (now)
                seen = *now;
            else
                failure = now.error();
        };
        wait_until(
            [&] {
                read();
                return seen.page_loaded || !failure.empty();
            },
            20s);
        // A new title, as the set_title command gives it, and a resize.
        (void)shell->post([](shell::Shell& s) {
            if (window::WindowRecord* main = test::ShellProbe::windows(s).find_by_label("main")) {
                gtk_window_set_title(main->window.get(), "Renamed BRELQ");
                gtk_window_resize(main->window.get(), 1000, 700);
            }
        });
        wait_until(
            [&] {
                read();
                return (seen.width == 1000 && seen.height == 700 && seen.event_width >= 1000 &&
                        seen.event_height >= 700) ||
                       !failure.empty();
            },
            10s);
        // What the close button does: nothing listens, so the window goes.
        (void)shell->post([](shell::Shell& s) {
            if (window::WindowRecord* main = test::ShellProbe::windows(s).find_by_label("main"))
                test::ShellProbe::windows(s).post_event(main->id, window::CloseRequested{});
        });
    };
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);

    EXPECT_EQ(failure, "");
    EXPECT_TRUE(seen.wayland_display);
    EXPECT_TRUE(seen.header_bar);
    EXPECT_EQ(seen.decoration_layout, "menu:minimize,maximize,close");
    EXPECT_EQ(seen.header_title, "Renamed BRELQ");
    EXPECT_TRUE(seen.page_loaded);
    EXPECT_EQ(seen.width, 1000);
    EXPECT_EQ(seen.height, 700);
    // The configure events reached the window record. On Wayland their size
    // is the whole surface: the client-side header bar and shadow included.
    EXPECT_GE(seen.event_width, 1000);
    EXPECT_GE(seen.event_height, 700);
    std::cout << "Wayland: inner 1000x700, configure event " << seen.event_width << "x"
              << seen.event_height << "\n";
    std::lock_guard lock(unexpected_mutex);
    EXPECT_TRUE(unexpected_messages.empty()) << unexpected_messages.front();
}

// The app id is the desktop entry's name, as the compositor received it.
TEST_F(WaylandShell, TheCompositorSeesTheDesktopEntrysName) {
    ASSERT_TRUE(weston_);
    auto env = ShellEnv::create();
    ASSERT_TRUE(env) << env.error();
    Environment shell_env =
        with_overrides((*env)->environment({{"WAYLAND_DISPLAY", weston_->socket()},
                                            {"XDG_RUNTIME_DIR", weston_->runtime_dir().string()},
                                            {"GDK_BACKEND", "wayland"}}),
                       {}, {"DISPLAY", "G_DEBUG"});
    auto shell = Process::spawn({BRELQ_SHELL_PATH}, shell_env);
    ASSERT_TRUE(shell) << shell.error();
    EXPECT_TRUE(wait_until(
        [&] {
            const std::string log = weston_->log_text();
            return log.find("set_app_id(\"BRELQ\")") != std::string::npos &&
                   log.find("set_title(\"BRELQ\")") != std::string::npos;
        },
        20s))
        << weston_->log_text().substr(0, 2000);
    EXPECT_TRUE(shell->is_running()) << shell->describe();
    shell->kill_group();
    EXPECT_EQ(unexpected_lines(shell->stderr_text()), std::vector<std::string>{});
}

}  // namespace
}  // namespace brelq::test
