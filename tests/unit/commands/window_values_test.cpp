/*
 * Checks the plain-value helpers behind the window commands: merging progress requests into a
 * remembered launcher state, looking up cursors by name, and writing positions, sizes and monitors
 * as JSON text. The progress test feeds each result into the next merge, so its steps build on one
 * another. The cursor test compares the helper's table entry by entry, then looks up each name in
 * three spellings. The JSON tests compare text rather than parsed values, so key order and number
 * format count too.
 */
#include "commands/window_values.h"

#include <cctype>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::commands {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// ---------------------------------------------------------------------------
// Launcher progress

TEST(commands_window_progress, RequestsMergeIntoWhatTheLauncherShows) {
    struct Step {
        ProgressBarState request;
        LauncherProgress shown;
    };
    using S = ProgressBarStatus;
    // Order matters, because a field the request leaves out keeps its earlier value. The first row
    // caps 150 at 1.0, the second hides the bar but still holds 1.0, and the third changes the
    // value to 0.4 while the bar stays hidden.
    const std::vector<Step> steps = {
        {{S::normal, 150}, {1.0, true}},  // beyond 100 % is full
        {{S::none, std::nullopt}, {1.0, false}},
        {{std::nullopt, 40}, {0.4, false}},  // a progress alone does not show the bar
        {{S::indeterminate, std::nullopt}, {0.4, true}},
        {{std::nullopt, std::nullopt}, {0.4, true}},
        {{S::paused, 0}, {0.0, true}},
        {{S::error, 100}, {1.0, true}},
        {{S::normal, 7}, {0.07, true}},
    };
    LauncherProgress shown;
    EXPECT_EQ(shown, (LauncherProgress{0.0, false}));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        shown = merge_progress(shown, steps[i].request);
        EXPECT_EQ(shown, steps[i].shown) << "after request " << i;
    }
}

// ---------------------------------------------------------------------------
// Cursor names

struct CursorCase {
    const char* name;
    const char* css_name;
};

TEST(commands_window_cursor, EveryNameInAnyLetterCaseMapsToItsCssName) {
    const std::vector<CursorCase> table = {
        {"default", "default"},
        {"crosshair", "crosshair"},
        {"hand", "pointer"},
        {"arrow", "arrow"},
        {"move", "move"},
        {"text", "text"},
        {"wait", "wait"},
        {"help", "help"},
        {"progress", "progress"},
        {"notallowed", "not-allowed"},
        {"contextmenu", "context-menu"},
        {"cell", "cell"},
        {"verticaltext", "vertical-text"},
        {"alias", "alias"},
        {"copy", "copy"},
        {"nodrop", "no-drop"},
        {"grab", "grab"},
        {"grabbing", "grabbing"},
        {"allscroll", "all-scroll"},
        {"zoomin", "zoom-in"},
        {"zoomout", "zoom-out"},
        {"eresize", "e-resize"},
        {"nresize", "n-resize"},
        {"neresize", "ne-resize"},
        {"nwresize", "nw-resize"},
        {"sresize", "s-resize"},
        {"seresize", "se-resize"},
        {"swresize", "sw-resize"},
        {"wresize", "w-resize"},
        {"ewresize", "ew-resize"},
        {"nsresize", "ns-resize"},
        {"neswresize", "nesw-resize"},
        {"nwseresize", "nwse-resize"},
        {"colresize", "col-resize"},
        {"rowresize", "row-resize"},
    };
    // Stops here on a mismatch, since the loop below uses one index for both tables.
    ASSERT_EQ(cursor_icons().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string name = table[i].name;
        std::string upper = name;
        std::string alternating = name;
        for (std::size_t j = 0; j < name.size(); ++j) {
            upper[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[j])));
            // Only odd positions are raised, so "grab" is also tried as "gRaB".
            if (j % 2 == 1)
                alternating[j] = upper[j];
        }
        EXPECT_EQ(cursor_icons()[i], (CursorIcon{table[i].name, table[i].css_name})) << name;
        for (const std::string& spelling : {name, upper, alternating}) {
            const auto icon = cursor_icon_named(spelling);
            ASSERT_TRUE(icon) << spelling;
            EXPECT_EQ(icon->css_name, table[i].css_name) << spelling;
        }
    }
}

TEST(commands_window_cursor, CssNamesAndNearMissesAreNotCursorNames) {
    // The first three are CSS names whose cursor names are spelt differently. The rest show that
    // underscores are not dropped, a leading space is not trimmed and empty text finds nothing.
    for (const char* text : {"pointer", "zoom-in", "not-allowed", "zoom_in", " hand", ""})
        EXPECT_FALSE(cursor_icon_named(text)) << text;
}

// ---------------------------------------------------------------------------
// Results

TEST(commands_window_results, KeepTheirKeyOrder) {
    EXPECT_EQ(physical_position_json({-3, 4}), R"({"x":-3,"y":4})");
    // The largest unsigned value must come out in full; passing through a signed 32-bit integer
    // would turn it into -1.
    EXPECT_EQ(physical_size_json({kU32Max, 0}), R"({"width":4294967295,"height":0})");
    // Whole coordinates keep their decimal point: 10 is written as 10.0.
    EXPECT_EQ(cursor_position_json(10, -20.5), R"({"x":10.0,"y":-20.5})");

    // The work area starts 27 below the top edge and is shorter by as much: 1440 - 27 = 1413.
    const Monitor left{"DP-1", {2560, 1440}, {0, 0}, {{0, 27}, {2560, 1413}}, 1};
    const Monitor right{std::nullopt, {3840, 2160}, {2560, -300}, {{2560, -300}, {3840, 2100}}, 2};
    EXPECT_EQ(monitor_json(left),
              R"({"name":"DP-1","size":{"width":2560,"height":1440},"position":{"x":0,"y":0},)"
              R"("workArea":{"position":{"x":0,"y":27},"size":{"width":2560,"height":1413}},)"
              R"("scaleFactor":1.0})");
    EXPECT_EQ(monitor_json(std::nullopt), "null");
    const std::vector<Monitor> both = {left, right};
    // Reuses the text of the single monitor, so an element in a list must be written exactly as it
    // is alone.
    EXPECT_EQ(monitors_json(both),
              "[" + monitor_json(left) +
                  R"(,{"name":null,"size":{"width":3840,"height":2160},)"
                  R"("position":{"x":2560,"y":-300},)"
                  R"("workArea":{"position":{"x":2560,"y":-300},)"
                  R"("size":{"width":3840,"height":2100}},"scaleFactor":2.0}])");
    EXPECT_EQ(monitors_json({}), "[]");
}

// Monitor names come from the display server as bytes: one that is not UTF-8
// still gives a result, with U+FFFD in place of what cannot be read.
TEST(commands_window_results, MonitorNamesThatAreNotUtf8AreReplacedNotThrown) {
    const Monitor odd{"DP-\xff\xfe", {800, 600}, {0, 0}, {{0, 0}, {800, 600}}, 1};
    const std::string one = monitor_json(odd);
    // Each of the two unreadable bytes gets its own replacement, and U+FFFD takes three bytes in
    // UTF-8, hence six bytes after the hyphen.
    EXPECT_TRUE(one.starts_with("{\"name\":\"DP-\xef\xbf\xbd\xef\xbf\xbd\",")) << one;
    const std::vector<Monitor> list = {odd};
    EXPECT_EQ(monitors_json(list), "[" + one + "]");
}

}  // namespace
}  // namespace brelq::commands
