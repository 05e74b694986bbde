// The "app", "image" and "resources" command sets through the handler
// contract, sharing one set of resource tables as in the shell.
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_sets.h"
#include "invoke_harness.h"

namespace brelq::commands {
namespace {

using nlohmann::json;
using testing::invoke;
using testing::ok_value;

// Records the themes handed to the main thread.
struct ThemeRecorder {
    // Guards themes, since set_app_theme does not answer on the test's own thread while the test
    // reads the list from there.
    std::mutex mutex;
    // Holds the themes in the order of the calls; nullopt stands for a call whose theme was null
    // or left out.
    std::vector<std::optional<AppTheme>> themes;
};

// GoogleTest builds a new fixture for each test, so the resource tables start empty and tests can
// check exact table sizes.
class CommandsSets : public ::testing::Test {
  protected:
    // Declared ahead of the command sets because members are initialised in declaration order and
    // the sets below are built from this pointer.
    std::shared_ptr<ResourceTables> tables_ = std::make_shared<ResourceTables>();
    std::shared_ptr<ThemeRecorder> themes_ = std::make_shared<ThemeRecorder>();
    // The callback captures its own shared_ptr to the recorder, so the recorder lives as long as
    // the callback does and does not depend on the fixture.
    bridge::CommandSet app_ = app_command_set(config::compiled_context(), tables_,
                                              AppCommandHost{[themes = themes_](auto theme) {
                                                  std::lock_guard lock(themes->mutex);
                                                  themes->themes.push_back(theme);
                                              }});
    // Built on the same tables as resources_, which is why an id returned by "new" can be closed
    // through the other set.
    bridge::CommandSet image_ = image_command_set(tables_);
    bridge::CommandSet resources_ = resources_command_set(tables_);

    // A new image in web view "main"; its id.
    ResourceId new_image(json body) {
        // The id comes back as JSON, as a page would receive it. The body must be one that "new"
        // accepts, since a refused call has no id to convert.
        return ok_value(invoke(image_, "new", std::move(body))).get<ResourceId>();
    }
};

// ---------------------------------------------------------------------------
// app

struct AppCase {
    const char* label;
    const char* command;
    json body;
    // Status and payload in one string: "ok" or "error", a space, then the payload as JSON text.
    // Quotes inside an error message therefore appear escaped.
    std::string outcome;
};
void PrintTo(const AppCase& c, std::ostream* os) {
    *os << c.label;
}

// WithParamInterface adds GetParam to the existing fixture. Deriving from TestWithParam as well
// would bring in a second testing::Test base.
class commands_app_set : public CommandsSets, public ::testing::WithParamInterface<AppCase> {};

TEST_P(commands_app_set, Answers) {
    EXPECT_EQ(invoke(app_, GetParam().command, GetParam().body).outcome, GetParam().outcome);
}

// Adjacent raw strings join into one message, so a space before a closing delimiter is part of the
// expected text. The uuid cases mark the limits: 16 elements of 255 pass, 15 elements fail on
// length, and a 300 among 16 elements fails as too large for a byte. The number 1 is not taken as
// a boolean.
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_app_set,
    ::testing::Values(
        AppCase{"version", "version", json::object(), R"(ok "1.0.0")"},
        AppCase{"name", "name", json::object(), R"(ok "BRELQ")"},
        AppCase{"quarn_version", "quarn_version", json::object(), R"(ok "2.11.5")"},
        AppCase{"identifier", "identifier", json::object(),
                std::string("ok \"") + TEST_BRELQ_IDENTIFIER + "\""},
        AppCase{"bundle_type", "bundle_type", json::object(), R"(ok "deb")"},
        AppCase{"supports_multiple_windows", "supports_multiple_windows", json::object(),
                "ok true"},
        AppCase{"app_show", "app_show", json::object(), "ok null"},
        AppCase{"app_hide", "app_hide", json::object(), "ok null"},
        AppCase{"fetch_data_store_identifiers", "fetch_data_store_identifiers", json::object(),
                "ok []"},
        AppCase{"remove_data_store", "remove_data_store", json{{"uuid", std::vector<int>(16, 255)}},
                "ok null"},
        AppCase{"remove_data_store_short_uuid", "remove_data_store",
                json{{"uuid", std::vector<int>(15, 0)}},
                R"(error "invalid args `uuid` for command `remove_data_store`: invalid length )"
                R"(15, expected an array of length 16")"},
        AppCase{"remove_data_store_byte_300", "remove_data_store",
                json{{"uuid", {300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
                R"(error "invalid args `uuid` for command `remove_data_store`: invalid value: )"
                R"(integer `300`, expected u8")"},
        AppCase{"remove_data_store_missing", "remove_data_store", json::object(),
                R"(error "invalid args `uuid` for command `remove_data_store`: command )"
                R"(remove_data_store missing required key uuid")"},
        AppCase{"set_dock_visibility", "set_dock_visibility", json{{"visible", false}}, "ok null"},
        AppCase{"set_dock_visibility_not_boolean", "set_dock_visibility", json{{"visible", 1}},
                R"(error "invalid args `visible` for command `set_dock_visibility`: invalid )"
                R"(type: integer `1`, expected a boolean")"},
        AppCase{"set_app_theme_dark", "set_app_theme", json{{"theme", "dark"}}, "ok null"},
        AppCase{"set_app_theme_other", "set_app_theme", json{{"theme", "blue"}},
                R"(error "invalid args `theme` for command `set_app_theme`: unknown variant )"
                R"(`blue`, expected `light` or `dark`")"}),
    [](const auto& info) { return std::string(info.param.label); });

// Looks in the command map itself, so a listener command that was registered just to answer with
// an error would still fail here.
TEST_F(CommandsSets, ListenerCommandsAreNotImplemented) {
    EXPECT_FALSE(app_.commands.contains("register_listener"));
    EXPECT_FALSE(app_.commands.contains("remove_listener"));
    EXPECT_EQ(app_.plugin, "app");
}

// A null theme and a missing one both reach the host as nullopt, hence the two equal entries at
// the end. The comparison depends on order, so each theme must be recorded before the next call
// starts.
TEST_F(CommandsSets, SetAppThemeHandsTheThemeOn) {
    invoke(app_, "set_app_theme", json{{"theme", "dark"}});
    invoke(app_, "set_app_theme", json{{"theme", "light"}});
    invoke(app_, "set_app_theme", json{{"theme", nullptr}});
    invoke(app_, "set_app_theme", json::object());
    // Held to the end of the test, so the list cannot change during the comparison.
    std::lock_guard lock(themes_->mutex);
    EXPECT_EQ(themes_->themes, (std::vector<std::optional<AppTheme>>{
                                   AppTheme::dark, AppTheme::light, std::nullopt, std::nullopt}));
}

// Compares the thread that gave the answer with the thread of the test. The call to version is the
// counterpart: it must answer on the calling thread, so moving a command from one kind to the
// other shows up here.
TEST_F(CommandsSets, AsynchronousCommandsAnswerOnTheTaskRuntime) {
    for (const auto& [command, body] : std::vector<std::pair<const char*, json>>{
             {"set_app_theme", json{{"theme", "dark"}}},
             {"fetch_data_store_identifiers", {}},
             {"remove_data_store", json{{"uuid", std::vector<int>(16, 0)}}},
             {"set_dock_visibility", json{{"visible", true}}}}) {
        EXPECT_NE(invoke(app_, command, body).thread, std::this_thread::get_id()) << command;
    }
    EXPECT_EQ(invoke(app_, "version", json::object()).thread, std::this_thread::get_id());
}

// Each call adds a new resource instead of handing out a shared one. That is why the ids differ
// and the table of "main" holds two entries, while a web view that made no call has none.
TEST_F(CommandsSets, DefaultWindowIconIsANewImageInTheCallingWebView) {
    const auto first = ok_value(invoke(app_, "default_window_icon", json::object(), "main"));
    const auto second = ok_value(invoke(app_, "default_window_icon", json::object(), "main"));
    // The nlohmann type check is strict: a string or a negative number would fail it.
    ASSERT_TRUE(first.is_number_unsigned());
    EXPECT_NE(first, second);
    EXPECT_EQ(invoke(image_, "size", json{{"rid", first}}).outcome,
              R"(ok {"width":32,"height":32})");
    // The pixels arrive as a JSON array with one element per byte, so 32 x 32 pixels of four
    // channels make 4096 elements.
    EXPECT_EQ(ok_value(invoke(image_, "rgba", json{{"rid", first}})).size(), 32u * 32u * 4u);
    EXPECT_EQ(tables_->webview("main")->size(), 2u);
    EXPECT_EQ(tables_->webview("other")->size(), 0u);
}

// ---------------------------------------------------------------------------
// image

TEST_F(CommandsSets, NewThenSizeAndRgba) {
    // One pixel is four bytes in the order red, green, blue, alpha; this one is opaque red.
    const ResourceId id = new_image(json{{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
    EXPECT_EQ(invoke(image_, "size", json{{"rid", id}}).outcome, R"(ok {"width":1,"height":1})");
    EXPECT_EQ(invoke(image_, "rgba", json{{"rid", id}}).outcome, "ok [255,0,0,255]");
}

// The outcome is compared as text, so key order counts. A default nlohmann object sorts its keys
// and would put height before width. The unequal sides also reveal swapped values. An empty pixel
// list is accepted for 7 by 3, which lets other tests leave out pixels they do not need.
TEST_F(CommandsSets, SizeKeepsWidthFirst) {
    const ResourceId id = new_image(json{{"rgba", json::array()}, {"width", 7}, {"height", 3}});
    EXPECT_EQ(invoke(image_, "size", json{{"rid", id}}).outcome, R"(ok {"width":7,"height":3})");
}

// Equal content is not merged: the same body sent twice gives two resources.
TEST_F(CommandsSets, TwoNewImagesHaveDifferentIds) {
    const json body{{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}};
    EXPECT_NE(new_image(body), new_image(body));
}

// A body for "new" that must be refused, with the full outcome text expected for it.
struct ImageArgumentCase {
    const char* label;
    json body;
    std::string outcome;
};
void PrintTo(const ImageArgumentCase& c, std::ostream* os) {
    *os << c.label;
}

class commands_image_new : public CommandsSets,
                           public ::testing::WithParamInterface<ImageArgumentCase> {};

// The empty table shows that a refused call leaves no half-made image behind.
TEST_P(commands_image_new, RejectsDuringConversion) {
    EXPECT_EQ(invoke(image_, "new", GetParam().body).outcome, GetParam().outcome);
    EXPECT_EQ(tables_->webview("main")->size(), 0u);
}

// The wording separates two kinds of failure. A whole number outside the range, such as 256 or -1
// for a byte, is an invalid value; a fraction, a string or a non-array is an invalid type. In
// element_256 the 255 before it is accepted, so the message names the second element. The last
// case also lacks width and height, yet the error is about rgba.
INSTANTIATE_TEST_SUITE_P(
    Cases, commands_image_new,
    ::testing::Values(
        ImageArgumentCase{"element_256", json{{"rgba", {255, 256}}, {"width", 1}, {"height", 1}},
                          R"(error "invalid args `rgba` for command `new`: invalid value: )"
                          R"(integer `256`, expected u8")"},
        ImageArgumentCase{"element_negative", json{{"rgba", {-1}}, {"width", 1}, {"height", 1}},
                          R"(error "invalid args `rgba` for command `new`: invalid value: )"
                          R"(integer `-1`, expected u8")"},
        ImageArgumentCase{"element_fraction", json{{"rgba", {0.5}}, {"width", 1}, {"height", 1}},
                          R"(error "invalid args `rgba` for command `new`: invalid type: )"
                          R"(floating point `0.5`, expected u8")"},
        ImageArgumentCase{"element_string", json{{"rgba", {"ff"}}, {"width", 1}, {"height", 1}},
                          R"(error "invalid args `rgba` for command `new`: invalid type: )"
                          R"(string \"ff\", expected u8")"},
        ImageArgumentCase{"rgba_not_an_array", json{{"rgba", "x"}, {"width", 1}, {"height", 1}},
                          R"(error "invalid args `rgba` for command `new`: invalid type: )"
                          R"(string \"x\", expected a sequence")"},
        ImageArgumentCase{"width_missing", json{{"rgba", json::array()}, {"height", 1}},
                          R"(error "invalid args `width` for command `new`: command new missing )"
                          R"(required key width")"},
        ImageArgumentCase{"height_negative",
                          json{{"rgba", json::array()}, {"width", 1}, {"height", -1}},
                          R"(error "invalid args `height` for command `new`: invalid value: )"
                          R"(integer `-1`, expected u32")"},
        // rgba is converted before width and height.
        ImageArgumentCase{"rgba_first", json{{"rgba", {256}}},
                          R"(error "invalid args `rgba` for command `new`: invalid value: )"
                          R"(integer `256`, expected u8")"}),
    [](const auto& info) { return std::string(info.param.label); });

// The constants are pasted between quotes without escaping, so these comparisons hold as long as
// the messages contain nothing that JSON would escape. The call with RawBytes has no JSON object
// to take a path from and still gets the same answer.
TEST_F(CommandsSets, FromBytesAndFromPathAreNotEnabled) {
    EXPECT_EQ(invoke(image_, "from_bytes", json{{"bytes", {1, 2}}}).outcome,
              "error \"" + std::string(kFromBytesNotEnabled) + "\"");
    EXPECT_EQ(invoke(image_, "from_path", json{{"path", "/x.png"}}).outcome,
              "error \"" + std::string(kFromPathNotEnabled) + "\"");
    // The arguments are not read.
    EXPECT_EQ(invoke(image_, "from_path", bridge::RawBytes{}).outcome,
              "error \"" + std::string(kFromPathNotEnabled) + "\"");
}

// A resource whose kind is not image, for tests that need an entry of the wrong kind or one with
// no content.
class MenuStandIn : public Resource {
  public:
    ResourceKind kind() const override { return ResourceKind::menu; }
};

// The id does exist in the caller's table, but an entry of another kind is reported just like an
// unknown id.
TEST_F(CommandsSets, RgbaOfAMenuIsInvalid) {
    const ResourceId id = tables_->webview("main")->add(std::make_shared<MenuStandIn>());
    const std::string invalid = "error \"The resource id " + std::to_string(id) + " is invalid.\"";
    EXPECT_EQ(invoke(image_, "rgba", json{{"rid", id}}).outcome, invalid);
    EXPECT_EQ(invoke(image_, "size", json{{"rid", id}}).outcome, invalid);
}

// The lookup goes through the table of the calling web view, so an id made in "main" means nothing
// when "other" sends it.
TEST_F(CommandsSets, ImagesBelongToTheirWebView) {
    const ResourceId id = new_image(json{{"rgba", json::array()}, {"width", 1}, {"height", 1}});
    EXPECT_EQ(invoke(image_, "size", json{{"rid", id}}, "other").outcome,
              "error \"The resource id " + std::to_string(id) + " is invalid.\"");
}

// A numeric string is not converted, and a missing key has its own message, different from that of
// a wrong type.
TEST_F(CommandsSets, RidMustBeAnUnsigned32BitNumber) {
    EXPECT_EQ(invoke(image_, "size", json{{"rid", "1"}}).outcome,
              R"(error "invalid args `rid` for command `size`: invalid type: string \"1\", )"
              R"(expected u32")");
    EXPECT_EQ(invoke(image_, "rgba", json::object()).outcome,
              R"(error "invalid args `rid` for command `rgba`: command rgba missing required )"
              R"(key rid")");
}

// ---------------------------------------------------------------------------
// resources

TEST_F(CommandsSets, CloseTwiceFailsTheSecondTime) {
    // A successful close takes the entry out of the table, so afterwards both a second close and
    // an image command report the id as invalid.
    const ResourceId id = new_image(json{{"rgba", json::array()}, {"width", 1}, {"height", 1}});
    EXPECT_EQ(invoke(resources_, "close", json{{"rid", id}}).outcome, "ok null");
    EXPECT_EQ(invoke(resources_, "close", json{{"rid", id}}).outcome,
              "error \"The resource id " + std::to_string(id) + " is invalid.\"");
    EXPECT_EQ(invoke(image_, "size", json{{"rid", id}}).outcome,
              "error \"The resource id " + std::to_string(id) + " is invalid.\"");
}

// Neither id is in the web view's own table, so close has to go on to the tables of the window and
// the application.
TEST_F(CommandsSets, CloseReachesTheWindowAndApplicationTables) {
    const ResourceId in_window = tables_->window("main")->add(std::make_shared<MenuStandIn>());
    const ResourceId in_application = tables_->application().add(std::make_shared<MenuStandIn>());
    EXPECT_EQ(invoke(resources_, "close", json{{"rid", in_window}}, "main", "main").outcome,
              "ok null");
    EXPECT_EQ(invoke(resources_, "close", json{{"rid", in_application}}, "main", "main").outcome,
              "ok null");
    // The sizes prove that the entries were removed, which the "ok null" answers alone would not.
    EXPECT_EQ(tables_->window("main")->size(), 0u);
    EXPECT_EQ(tables_->application().size(), 0u);
}

// The call comes from "main", so an entry held by the window "other" is reported as invalid.
TEST_F(CommandsSets, CloseDoesNotReachAnotherWindow) {
    const ResourceId id = tables_->window("other")->add(std::make_shared<MenuStandIn>());
    EXPECT_EQ(invoke(resources_, "close", json{{"rid", id}}, "main", "main").outcome,
              "error \"The resource id " + std::to_string(id) + " is invalid.\"");
}

// Builds the call by hand instead of using invoke, because the reader is tested apart from any
// command. The name set_icon matters only as text in the error message.
TEST_F(CommandsSets, JsImageArgumentReader) {
    const ResourceId id = new_image(json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
    bridge::CommandCall call;
    call.command = "set_icon";
    call.body = json{{"icon", id}, {"bad", true}};
    const bridge::CommandArgs args(call);
    // Reading takes two steps: this one checks the form of the argument, and image_from_js then
    // looks the id up in the table it is given.
    const auto icon = args.required<JsImage>("icon");
    ASSERT_TRUE(icon) << icon.error();
    const auto image = image_from_js(*icon, *tables_->webview("main"));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ((*image)->rgba().size(), 4u);
    // A boolean matches none of the accepted forms, so it fails at the first step and no table is
    // consulted.
    const auto bad = args.required<JsImage>("bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "invalid args `bad` for command `set_icon`: data did not match any variant of "
              "untagged enum JsImage");
}

}  // namespace
}  // namespace brelq::commands
