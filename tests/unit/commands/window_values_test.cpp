#include "commands/window_values.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelq::commands {
namespace {

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
const double kNaN = std::nan("");

// ---------------------------------------------------------------------------
// Logical to device pixels

struct PositionCase {
    const char* label;
    Position position;
    double scale;
    PhysicalPosition expected;
};
void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_window_position_to_physical : public ::testing::TestWithParam<PositionCase> {};

TEST_P(commands_window_position_to_physical, Converts) {
    EXPECT_EQ(to_physical(GetParam().position, GetParam().scale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_window_position_to_physical,
    ::testing::Values(
        PositionCase{"whole_at_scale_1", LogicalPosition{100, -40}, 1, {100, -40}},
        PositionCase{"whole_at_scale_2", LogicalPosition{100, -40}, 2, {200, -80}},
        PositionCase{"halves_round_away_from_zero", LogicalPosition{0.5, -0.5}, 1, {1, -1}},
        PositionCase{"quarters_doubled_are_halves", LogicalPosition{1.25, -1.25}, 2, {3, -3}},
        PositionCase{"below_half_rounds_toward_zero", LogicalPosition{1.49, -1.49}, 1, {1, -1}},
        PositionCase{
            "beyond_32_bits_clamps", LogicalPosition{1.5e9, -1.5e9}, 2, {kI32Max, kI32Min}},
        PositionCase{"nan_is_zero", LogicalPosition{kNaN, kNaN}, 2, {0, 0}},
        PositionCase{"physical_passes_unchanged", PhysicalPosition{7, -7}, 2, {7, -7}}),
    case_name<PositionCase>);

struct SizeCase {
    const char* label;
    Size size;
    double scale;
    PhysicalSize expected;
};
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_window_size_to_physical : public ::testing::TestWithParam<SizeCase> {};

TEST_P(commands_window_size_to_physical, Converts) {
    EXPECT_EQ(to_physical(GetParam().size, GetParam().scale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_window_size_to_physical,
    ::testing::Values(
        SizeCase{"whole_at_scale_1", LogicalSize{800, 600}, 1, {800, 600}},
        SizeCase{"whole_at_scale_2", LogicalSize{800, 600}, 2, {1600, 1200}},
        SizeCase{"halves_round_up", LogicalSize{0.5, 1.5}, 1, {1, 2}},
        SizeCase{"quarters_doubled_are_halves", LogicalSize{0.25, 100.75}, 2, {1, 202}},
        SizeCase{"negative_clamps_to_zero", LogicalSize{-3, -0.4}, 2, {0, 0}},
        SizeCase{"beyond_32_bits_clamps", LogicalSize{3e9, 2147483647.5}, 2, {kU32Max, kU32Max}},
        SizeCase{"nan_is_zero", LogicalSize{kNaN, 10}, 1, {0, 10}},
        SizeCase{"physical_passes_unchanged", PhysicalSize{5, kU32Max}, 2, {5, kU32Max}}),
    case_name<SizeCase>);

TEST(commands_window_units, ScaleThatGtkCannotGiveStopsTheShell) {
    EXPECT_DEATH(to_physical(Size(LogicalSize{1, 1}), -1), "invalid scale factor");
    EXPECT_DEATH(to_physical(Position(LogicalPosition{1, 1}), kNaN), "invalid scale factor");
}

// ---------------------------------------------------------------------------
// Centring in a work area

struct CentreCase {
    const char* label;
    WorkArea area;
    PhysicalSize outer;
    PhysicalPosition expected;
};
void PrintTo(const CentreCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_window_centre : public ::testing::TestWithParam<CentreCase> {};

TEST_P(commands_window_centre, Places) {
    EXPECT_EQ(centred_in(GetParam().area, GetParam().outer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, commands_window_centre,
    ::testing::Values(
        CentreCase{"even_margins", {{0, 0}, {1920, 1080}}, {1280, 840}, {320, 120}},
        CentreCase{"odd_margin_drops_the_half",
                   {{1920, 24}, {1920, 1056}},
                   {1001, 801},
                   {1920 + 459, 24 + 127}},
        CentreCase{"fills_the_area", {{-1280, 0}, {1280, 1024}}, {1280, 1024}, {-1280, 0}},
        // (800 - 1001) / 2 is -100, not -101: the division truncates.
        CentreCase{"larger_than_the_area", {{0, 0}, {800, 600}}, {1001, 601}, {-100, 0}},
        CentreCase{"beyond_32_bits_clamps",
                   {{kI32Max - 10, kI32Min + 10}, {kU32Max, 0}},
                   {0, kU32Max},
                   {kI32Max, kI32Min}}),
    case_name<CentreCase>);

// ---------------------------------------------------------------------------
// Launcher progress

TEST(commands_window_progress, RequestsMergeIntoWhatTheLauncherShows) {
    struct Step {
        ProgressBarState request;
        LauncherProgress shown;
    };
    using S = ProgressBarStatus;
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
    ASSERT_EQ(cursor_icons().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string name = table[i].name;
        std::string upper = name;
        std::string alternating = name;
        for (std::size_t j = 0; j < name.size(); ++j) {
            upper[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[j])));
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
    for (const char* text : {"pointer", "zoom-in", "not-allowed", "zoom_in", " hand", ""})
        EXPECT_FALSE(cursor_icon_named(text)) << text;
}

// ---------------------------------------------------------------------------
// Results

TEST(commands_window_results, KeepTheirKeyOrder) {
    EXPECT_EQ(physical_position_json({-3, 4}), R"({"x":-3,"y":4})");
    EXPECT_EQ(physical_size_json({kU32Max, 0}), R"({"width":4294967295,"height":0})");
    EXPECT_EQ(cursor_position_json(10, -20.5), R"({"x":10.0,"y":-20.5})");

    const Monitor left{"DP-1", {2560, 1440}, {0, 0}, {{0, 27}, {2560, 1413}}, 1};
    const Monitor right{std::nullopt, {3840, 2160}, {2560, -300}, {{2560, -300}, {3840, 2100}}, 2};
    EXPECT_EQ(monitor_json(left),
              R"({"name":"DP-1","size":{"width":2560,"height":1440},"position":{"x":0,"y":0},)"
              R"("workArea":{"position":{"x":0,"y":27},"size":{"width":2560,"height":1413}},)"
              R"("scaleFactor":1.0})");
    EXPECT_EQ(monitor_json(std::nullopt), "null");
    const std::vector<Monitor> both = {left, right};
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
    EXPECT_TRUE(one.starts_with("{\"name\":\"DP-\xef\xbf\xbd\xef\xbf\xbd\",")) << one;
    const std::vector<Monitor> list = {odd};
    EXPECT_EQ(monitors_json(list), "[" + one + "]");
}

}  // namespace
}  // namespace brelq::commands
