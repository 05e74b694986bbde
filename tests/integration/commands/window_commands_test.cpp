// The window and web view command sets in-process: a worker calls the
// commands the way the gate does while the shell's loop runs, and reads back
// on the main thread what the commands did to the main window's GdkWindow;
// then what the sets answer once the loop has gone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "commands/command_sets.h"
#include "commands/resource_table.h"
#include "config/context.h"
#include "host/shell/shell.h"
#include "invoke_harness.h"
#include "support/in_process_shell.h"
#include "support/shell_probe.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::invoke;

// The main window's cursor: none (the parent's), or the cursor object, of
// which GDK keeps one per name and display.
struct CursorSeen {
    GdkCursorType type = GDK_CURSOR_IS_PIXMAP;
    const void* cursor = nullptr;
    bool operator==(const CursorSeen&) const = default;
};

CursorSeen cursor_of(shell::Shell& s) {
    window::WindowRecord* main = test::ShellProbe::windows(s).find_by_label("main");
    GdkWindow* gdk_window = main ? gtk_widget_get_window(GTK_WIDGET(main->window.get())) : nullptr;
    GdkCursor* cursor = gdk_window ? gdk_window_get_cursor(gdk_window) : nullptr;
    if (!cursor)
        return {};
    return {gdk_cursor_get_cursor_type(cursor), cursor};
}

CursorSeen named_cursor(shell::Shell& s, const char* name) {
    window::WindowRecord* main = test::ShellProbe::windows(s).find_by_label("main");
    GRef<GdkCursor> cursor = adopt_ref(
        gdk_cursor_new_from_name(gtk_widget_get_display(GTK_WIDGET(main->window.get())), name));
    if (!cursor)
        return {};
    return {gdk_cursor_get_cursor_type(cursor.get()), cursor.get()};
}

class WindowCommandsInProcess : public test::InProcessShellTest {};

TEST_F(WindowCommandsInProcess, CursorCommandsThenTheLoopsEnd) {
    const config::Context context = test::in_process_shell_context();
    auto* shell = new shell::Shell(context, "0123456789abcdefghij");  // outlives the loop
    shell->attach(nullptr, {});
    const bridge::CommandSet set =
        window_command_set(*shell, std::make_shared<ResourceTables>(), "BRELQ.desktop");
    const bridge::CommandSet webviews = webview_command_set(*shell);

    struct Step {
        const char* command;
        json value;
        CursorSeen seen{};
        std::string answer{};
    };
    std::vector<Step> steps = {
        {"set_cursor_icon", "ZoomIn"},  {"set_cursor_icon", "zoomin"},
        {"set_cursor_icon", "ZOOMIN"},  {"set_cursor_icon", "notAllowed"},
        {"set_cursor_icon", "default"}, {"set_cursor_visible", false},
        {"set_cursor_visible", true},   {"set_cursor_visible", false},
        {"set_cursor_icon", "ZoomIn"},  {"set_cursor_visible", true},
    };
    CursorSeen zoom_in, not_allowed, default_cursor;
    const auto work = [&] {
        for (Step& step : steps) {
            step.answer = invoke(set, step.command, json{{"value", step.value}}).outcome;
            // The setter answered before the change; this ask queues behind it.
            auto seen = shell->ask<CursorSeen>(
                [](shell::Shell& s) -> Expected<CursorSeen> { return cursor_of(s); });
            if (seen)
                step.seen = *seen;
        }
        (void)shell->ask<Unit>([&](shell::Shell& s) -> Status<> {
            zoom_in = named_cursor(s, "zoom-in");
            not_allowed = named_cursor(s, "not-allowed");
            default_cursor = named_cursor(s, "default");
            return ok();
        });
        test::close_all_windows(*shell);
    };
    EXPECT_EQ(test::run_with_worker(*shell, work), 0);

    ASSERT_NE(zoom_in.cursor, nullptr) << "the cursor theme has no zoom-in";
    EXPECT_NE(zoom_in, not_allowed);
    EXPECT_NE(zoom_in, default_cursor);
    // What each step must leave: a cursor by its CSS name or the blank one.
    // Shown again, the pointer has the cursor last chosen, also when it was
    // chosen while the pointer was hidden.
    const CursorSeen blank{GDK_BLANK_CURSOR, steps[5].seen.cursor};
    const CursorSeen expected[] = {zoom_in, zoom_in,        zoom_in, not_allowed, default_cursor,
                                   blank,   default_cursor, blank,   blank,       zoom_in};
    ASSERT_EQ(std::size(expected), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].answer, "ok null") << steps[i].command << " " << steps[i].value;
        EXPECT_EQ(steps[i].seen, expected[i]) << steps[i].command << " " << steps[i].value;
    }
    EXPECT_NE(steps[5].seen.cursor, nullptr);

    // After the loop: nothing more reaches the main thread.
    std::string late_window, late_webview;
    std::thread late([&] {
        late_window = invoke(set, "title", json::object()).outcome;
        late_webview = invoke(webviews, "webview_size", json::object()).outcome;
    });
    late.join();
    EXPECT_EQ(late_window, "error \"the event loop has been closed\"");
    EXPECT_EQ(late_webview, "error \"failed to send message to the webview\"");
}

}  // namespace
}  // namespace brelq::commands
