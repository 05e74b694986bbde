// The window and web view setters' arguments, read through the real command
// sets: what a call is refused for before it reaches a window or web view.
// The sets run on a shell without a loop, so a call whose arguments pass
// answers with the shell's closed-loop text instead of changing anything.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_sets.h"
#include "detached_shell.h"
#include "invoke_harness.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::detached_shell;
using testing::invoke;

enum class Set { window, webview };

struct SetterCase {
    const char* label;
    Set set;
    const char* command;
    const char* body;
    std::string outcome;  // as invoke() words it
};
void PrintTo(const SetterCase& c, std::ostream* os) {
    *os << c.label;
}

const bridge::CommandSet& set_of(Set set) {
    static const bridge::CommandSet window =
        window_command_set(detached_shell(), std::make_shared<ResourceTables>(), "BRELQ.desktop");
    static const bridge::CommandSet webview = webview_command_set(detached_shell());
    return set == Set::window ? window : webview;
}

// The text a page reads for a refused argument.
std::string refused(const std::string& command, const std::string& key, const std::string& reason) {
    return "error " +
           json("invalid args `" + key + "` for command `" + command + "`: " + reason).dump();
}
std::string missing_value(const std::string& command) {
    return refused(command, "value", "command " + command + " missing required key value");
}
// Arguments passed: the setter went on to the main thread.
const std::string kReachedWindow = "error " + json("the event loop has been closed").dump();
const std::string kReachedWebview = "error " + json("failed to send message to the webview").dump();

class commands_setter_arguments : public ::testing::TestWithParam<SetterCase> {};

TEST_P(commands_setter_arguments, Answer) {
    const SetterCase& c = GetParam();
    const json body = json::parse(c.body);
    EXPECT_EQ(invoke(set_of(c.set), c.command, body).outcome, c.outcome);
}

// A nullable setting is cleared by an explicit null only; a call without
// "value" is refused rather than taken as null.
INSTANTIATE_TEST_SUITE_P(
    NullableValue, commands_setter_arguments,
    ::testing::Values(
        SetterCase{"min_size_missing", Set::window, "set_min_size", R"({"label": "main"})",
                   missing_value("set_min_size")},
        SetterCase{"min_size_null", Set::window, "set_min_size", R"({"value": null})",
                   kReachedWindow},
        SetterCase{"max_size_missing", Set::window, "set_max_size", "{}",
                   missing_value("set_max_size")},
        SetterCase{"attention_missing", Set::window, "request_user_attention", "{}",
                   missing_value("request_user_attention")},
        SetterCase{"attention_null", Set::window, "request_user_attention", R"({"value": null})",
                   kReachedWindow},
        SetterCase{"theme_missing", Set::window, "set_theme", "{}", missing_value("set_theme")},
        SetterCase{"background_missing", Set::window, "set_background_color", "{}",
                   missing_value("set_background_color")},
        SetterCase{"badge_missing", Set::window, "set_badge_count", R"({"label": ""})",
                   missing_value("set_badge_count")},
        SetterCase{"badge_null", Set::window, "set_badge_count", R"({"value": null})",
                   kReachedWindow},
        SetterCase{"webview_background_missing", Set::webview, "set_webview_background_color", "{}",
                   missing_value("set_webview_background_color")},
        SetterCase{"webview_background_null", Set::webview, "set_webview_background_color",
                   R"({"value": null})", kReachedWebview}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Zoom, commands_setter_arguments,
    ::testing::Values(
        SetterCase{"zero", Set::webview, "set_webview_zoom", R"({"value": 0})",
                   refused("set_webview_zoom", "value",
                           "invalid value: integer `0`, expected a finite zoom factor greater "
                           "than 0")},
        SetterCase{"negative", Set::webview, "set_webview_zoom", R"({"value": -1.5})",
                   refused("set_webview_zoom", "value",
                           "invalid value: floating point `-1.5`, expected a finite zoom factor "
                           "greater than 0")},
        SetterCase{
            "not_a_number", Set::webview, "set_webview_zoom", R"({"value": "2"})",
            refused("set_webview_zoom", "value", R"(invalid type: string "2", expected f64)")},
        SetterCase{"one_and_a_half", Set::webview, "set_webview_zoom", R"({"value": 1.5})",
                   kReachedWebview},
        SetterCase{"tiny", Set::webview, "set_webview_zoom", R"({"value": 1e-3})",
                   kReachedWebview}),
    [](const auto& info) { return std::string(info.param.label); });

// An icon must have a pixel and four bytes for each of them.
INSTANTIATE_TEST_SUITE_P(
    Icon, commands_setter_arguments,
    ::testing::Values(
        SetterCase{
            "short_pixels", Set::window, "set_icon",
            R"({"value": {"rgba": [255, 0, 0, 255], "width": 2, "height": 2}})",
            "error " + json("the image has 4 bytes of RGBA data, but 2 x 2 pixels need 16").dump()},
        SetterCase{"no_pixels", Set::window, "set_icon",
                   R"({"value": {"rgba": [], "width": 0, "height": 1}})",
                   "error " + json("the image has no pixels (0 x 1)").dump()},
        SetterCase{
            "huge", Set::window, "set_icon",
            R"({"value": {"rgba": [1, 2, 3, 4], "width": 4294967295, "height": 4294967295}})",
            "error " + json("the image has 4 bytes of RGBA data, but 4294967295 x "
                            "4294967295 pixels need 4294967295 x 4294967295 x 4")
                           .dump()},
        SetterCase{"exact", Set::window, "set_icon",
                   R"({"value": {"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2, "height": 1}})",
                   kReachedWindow},
        SetterCase{"extra_bytes_ignored", Set::window, "set_icon",
                   R"({"value": {"rgba": [1, 2, 3, 4, 5], "width": 1, "height": 1}})",
                   kReachedWindow}),
    [](const auto& info) { return std::string(info.param.label); });

// No page can send these (the JSON reader refuses numbers beyond a double),
// but values built in code can.
TEST(commands_zoom_factor, NonFiniteIsRefused) {
    for (const double zoom :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        const auto read = bridge::ArgumentReader<ZoomFactor>::read(json(zoom));
        ASSERT_FALSE(read) << zoom;
        EXPECT_TRUE(read.error().ends_with("expected a finite zoom factor greater than 0"))
            << read.error();
    }
    const auto read = bridge::ArgumentReader<ZoomFactor>::read(json(2.0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, 2.0);
}

}  // namespace
}  // namespace brelq::commands
