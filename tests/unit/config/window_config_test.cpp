/*
 * Drives the reader that turns window JSON into a WindowConfig, through tables of accepted and
 * refused records, and then the key table and the absolute-URL parser. Most records go through two
 * entry points, raw text and an already parsed value, which must agree on the result and on the
 * exact error message. Cases that depend on repeated keys or on their order go through the text
 * reader alone, because parsing into a value first loses both. The key tests walk
 * window_config_keys() and hold each alias to the same behaviour as its key.
 */
#include "config/window_config.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/absolute_url.h"

namespace brelq::config {
namespace {

using Kind = WebviewUrl::Kind;

// ---------------------------------------------------------------------------
// Records that read successfully: each case states how the result differs
// from the all-defaults record, so a stray change to another field shows.

struct AcceptedCase {
    const char* name;
    const char* json;
    // Receives an all-defaults record and applies the changes the JSON should cause; an empty body
    // means the result must equal the defaults.
    std::function<void(WindowConfig&)> expect;
};

// Shows a failing case by its name, since the stored function has no readable form of its own.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigWindowAccepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(ConfigWindowAccepted, FromText) {
    const AcceptedCase& c = GetParam();
    WindowConfig expected;
    c.expect(expected);
    // The string_view takes the text path. The next test sends the same row down the path for
    // parsed values.
    auto result = window_config_from_json(std::string_view(c.json));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result == expected);
}

TEST_P(ConfigWindowAccepted, FromParsedValue) {
    const AcceptedCase& c = GetParam();
    WindowConfig expected;
    c.expect(expected);
    // nlohmann's parse throws on malformed input, so each row has to be well-formed JSON. Broken
    // text is tested separately, further down.
    auto result = window_config_from_json(nlohmann::json::parse(c.json));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result == expected);
}

// Each row runs through both readers. It must not repeat a key in the same spelling, because
// parsing into a value would keep only one of the two and the readers would disagree.
const AcceptedCase kAccepted[] = {
    {"EmptyObjectIsAllDefaults", "{}", [](WindowConfig&) {}},
    {"WidthAloneKeepsDefaultHeight", R"({"width": 1024})", [](WindowConfig& w) { w.width = 1024; }},
    {"HeightAloneKeepsDefaultWidth", R"({"height": 700.5})",
     [](WindowConfig& w) { w.height = 700.5; }},
    {"IntegerAndFloatSizes", R"({"minWidth": 900, "min-height": 600.25})",
     [](WindowConfig& w) {
         // One key in camel case and one in kebab case may share an object, as they name different
         // fields. The integer 900 is taken where a floating-point number is expected.
         w.min_width = 900;
         w.min_height = 600.25;
     }},
    {"NullOptionalIsNone", R"({"x": null, "userAgent": null, "devtools": null})",
     [](WindowConfig&) {}},
    {"PositionAndFlags", R"({"x": -10, "y": 20, "resizable": false, "center": true})",
     [](WindowConfig& w) {
         w.x = -10;
         w.y = 20;
         w.resizable = false;
         w.center = true;
     }},
    {"KebabAlias", R"({"user-agent": "UA/1", "skip-taskbar": true})",
     [](WindowConfig& w) {
         w.user_agent = "UA/1";
         w.skip_taskbar = true;
     }},
    {"DisableInputAccessoryViewCamel", R"({"disableInputAccessoryView": true})",
     [](WindowConfig& w) { w.disable_input_accessory_view = true; }},
    {"DisableInputAccessoryViewKebab", R"({"disable-input-accessory-view": true})",
     [](WindowConfig& w) { w.disable_input_accessory_view = true; }},
    {"DisableInputAccessoryViewSnake", R"({"disable_input_accessory_view": true})",
     [](WindowConfig& w) { w.disable_input_accessory_view = true; }},

    // url
    {"UrlHttpsIsExternal", R"({"url": "https://brelq.app/app/"})",
     [](WindowConfig& w) {
         w.url = {Kind::External, "https://brelq.app/app/"};
     }},
    {"UrlHttpIsExternal", R"({"url": "http://localhost:1420"})",
     [](WindowConfig& w) {
         w.url = {Kind::External, "http://localhost:1420"};
     }},
    {"UrlSchemeLetterCaseIgnored", R"({"url": "HTTPS://Example.com/"})",
     [](WindowConfig& w) {
         // Letter case is ignored only to classify the URL; the stored value keeps the spelling it
         // was given.
         w.url = {Kind::External, "HTTPS://Example.com/"};
     }},
    {"UrlOtherSchemeIsCustomProtocol", R"({"url": "quarn://localhost/x"})",
     [](WindowConfig& w) {
         // An absolute URL whose scheme is neither http nor https lands here, whatever the scheme
         // is called.
         w.url = {Kind::CustomProtocol, "quarn://localhost/x"};
     }},
    {"UrlDataIsCustomProtocol", R"({"url": "data:text/html,hi"})",
     [](WindowConfig& w) {
         // No slashes or host are needed for this kind: a scheme followed by a colon is enough.
         w.url = {Kind::CustomProtocol, "data:text/html,hi"};
     }},
    {"UrlFileNameIsApp", R"({"url": "index.html"})",
     [](WindowConfig& w) {
         w.url = {Kind::App, "index.html"};
     }},
    {"UrlRelativePathIsApp", R"({"url": "sub/page.html"})",
     [](WindowConfig& w) {
         w.url = {Kind::App, "sub/page.html"};
     }},
    {"UrlHttpWithoutHostIsApp", R"({"url": "http://"})",
     [](WindowConfig& w) {
         // An http URL without a host does not count as absolute, so it falls through to an
         // application path instead of being refused.
         w.url = {Kind::App, "http://"};
     }},

    // theme: null is none, only "dark" in any case is dark
    {"ThemeNull", R"({"theme": null})", [](WindowConfig&) {}},
    {"ThemeUpperDark", R"({"theme": "DARK"})", [](WindowConfig& w) { w.theme = Theme::Dark; }},
    {"ThemeLight", R"({"theme": "Light"})", [](WindowConfig& w) { w.theme = Theme::Light; }},
    {"ThemeOtherIsLight", R"({"theme": "other"})", [](WindowConfig& w) { w.theme = Theme::Light; }},

    // titleBarStyle: lower-cased, unknown is visible
    {"TitleBarOverlay", R"({"titleBarStyle": "Overlay"})",
     [](WindowConfig& w) { w.title_bar_style = TitleBarStyle::Overlay; }},
    {"TitleBarTransparentUpper", R"({"title-bar-style": "TRANSPARENT"})",
     [](WindowConfig& w) { w.title_bar_style = TitleBarStyle::Transparent; }},
    {"TitleBarUnknownIsVisible", R"({"titleBarStyle": "weird"})",
     [](WindowConfig& w) { w.title_bar_style = TitleBarStyle::Visible; }},

    // sub-records
    {"PreventOverflowFlag", R"({"preventOverflow": true})",
     [](WindowConfig& w) { w.prevent_overflow = PreventOverflow(true); }},
    {"PreventOverflowMargin", R"({"prevent-overflow": {"width": 10, "height": -4}})",
     [](WindowConfig& w) {
         // The field takes either a flag or a margin. A negative side is accepted, but both sides
         // must be given: the refused table has a margin with the width alone.
         w.prevent_overflow = PreventOverflow(Margin{10, -4});
     }},
    {"ColorSixDigits", R"({"backgroundColor": "#0c1d19"})",
     [](WindowConfig& w) {
         // Six digits carry no alpha, so it is filled in as 255, fully opaque.
         w.background_color = Color{0x0c, 0x1d, 0x19, 255};
     }},
    {"ColorEightDigits", R"({"backgroundColor": "#0C1D1980"})",
     [](WindowConfig& w) {
         // The fourth pair is alpha, here 0x80 or 128. Upper-case digits read the same as the
         // lower-case ones above.
         w.background_color = Color{0x0c, 0x1d, 0x19, 0x80};
     }},
    {"ColorShortForm", R"({"backgroundColor": "#abc"})",
     [](WindowConfig& w) {
         // Each short digit is doubled, so a becomes 0xaa, and the missing alpha again becomes
         // 255.
         w.background_color = Color{0xaa, 0xbb, 0xcc, 255};
     }},
    {"ColorArrayRgb", R"({"background-color": [1, 2, 3]})",
     [](WindowConfig& w) {
         w.background_color = Color{1, 2, 3, 255};
     }},
    {"ColorArrayRgba", R"({"backgroundColor": [1, 2, 3, 0]})",
     [](WindowConfig& w) {
         // An alpha of 0 that is given must be kept and not mistaken for a missing one, which
         // would become 255.
         w.background_color = Color{1, 2, 3, 0};
     }},
    {"BackgroundThrottlingSuspend", R"({"backgroundThrottling": "suspend"})",
     [](WindowConfig& w) { w.background_throttling = BackgroundThrottling::Suspend; }},
    {"TrafficLightPosition", R"({"trafficLightPosition": {"x": 12, "y": 18.5}})",
     [](WindowConfig& w) {
         w.traffic_light_position = TrafficLightPosition{12, 18.5};
     }},
    {"WindowEffects",
     R"({"windowEffects": {"effects": ["blur"], "state": "active", "radius": 4,
         "color": "#00000080"}})",
     [](WindowConfig& w) {
         // The braces fill the members in declaration order: effects, state, radius, colour.
         // Reordering the struct would break this row.
         w.window_effects =
             WindowEffects{{"blur"}, WindowEffectState::Active, 4.0, Color{0, 0, 0, 0x80}};
     }},
    {"DataStoreIdentifier", R"({"dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]})",
     [](WindowConfig& w) {
         // Exactly 16 entries, ending in 255, the largest value a byte can hold.
         w.data_store_identifier =
             DataStoreIdentifier{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
     }},
    {"ScrollBarStyle", R"({"scrollBarStyle": "fluentOverlay"})",
     [](WindowConfig& w) { w.scroll_bar_style = ScrollBarStyle::FluentOverlay; }},
    {"ProxyUrl", R"({"proxyUrl": "http://127.0.0.1:8080"})",
     [](WindowConfig& w) { w.proxy_url = "http://127.0.0.1:8080"; }},
    {"Devtools", R"({"devtools": false})", [](WindowConfig& w) { w.devtools = false; }},
};

// Names the tests after their rows, so a failure points at a row instead of an index; two rows
// must not share a name.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigWindowAccepted, testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// The accepted rows compare against a default-constructed WindowConfig, so a changed default would
// pass there unnoticed. Here the defaults are written out as literals.
TEST(ConfigWindowDefaults, EmptyObjectGivesTheDocumentedWindow) {
    auto result = window_config_from_json("{}");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->label, "main");
    EXPECT_EQ(result->title, "Quarn App");
    EXPECT_EQ(result->width, 800);
    EXPECT_EQ(result->height, 600);
    EXPECT_EQ(result->url.kind, Kind::App);
    EXPECT_EQ(result->url.value, "index.html");
    EXPECT_TRUE(result->create);
    EXPECT_TRUE(result->allow_link_preview);
    EXPECT_TRUE(result->general_autofill_enabled);
    EXPECT_EQ(result->title_bar_style, TitleBarStyle::Visible);
    EXPECT_FALSE(result->theme.has_value());
}

// ---------------------------------------------------------------------------
// Records that are refused, with the exact text a page would see.

struct RejectedCase {
    const char* name;
    const char* json;
    // Compared for equality, so any change of wording in the reader has to be repeated in these
    // rows.
    const char* error;
};

void PrintTo(const RejectedCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigWindowRejected : public testing::TestWithParam<RejectedCase> {};

TEST_P(ConfigWindowRejected, FromText) {
    const RejectedCase& c = GetParam();
    auto result = window_config_from_json(std::string_view(c.json));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
}

// The parsed path must produce the same words as the text path. The duplicate-field rows still
// work here because their spellings differ, so both members survive parsing.
TEST_P(ConfigWindowRejected, FromParsedValue) {
    const RejectedCase& c = GetParam();
    auto result = window_config_from_json(nlohmann::json::parse(c.json));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
}

// A duplicate is reported under the key's main name, whichever spellings were used. Null is
// refused for plain fields such as width or visible, although optional ones accept it. A number of
// the right type but out of range, such as 256 for a colour channel, is an invalid value, while
// 0.5 is an invalid type. Keep to one problem per row: a parsed object is walked in sorted key
// order, so with two problems the readers could report different ones.
const RejectedCase kRejected[] = {
    {"KeyAndAliasTwice", R"({"minWidth": 900, "min-width": 900})", "duplicate field `minWidth`"},
    {"AliasThenKey", R"({"min-width": 1, "minWidth": 2})", "duplicate field `minWidth`"},
    {"TwoAliasesOfOneKey",
     R"({"disable-input-accessory-view": true, "disable_input_accessory_view": true})",
     "duplicate field `disableInputAccessoryView`"},
    {"UrlNumber", R"({"url": 5})",
     "data did not match any variant of untagged enum WebviewUrlDeserializer"},
    {"UrlNull", R"({"url": null})",
     "data did not match any variant of untagged enum WebviewUrlDeserializer"},
    {"WidthString", R"({"width": "x"})", "invalid type: string \"x\", expected f64"},
    {"WidthNull", R"({"width": null})", "invalid type: null, expected f64"},
    {"FlagInteger", R"({"resizable": 1})", "invalid type: integer `1`, expected a boolean"},
    {"FlagNull", R"({"visible": null})", "invalid type: null, expected a boolean"},
    {"TitleNumber", R"({"title": 1.5})", "invalid type: floating point `1.5`, expected a string"},
    {"OptionalSizeBoolean", R"({"maxWidth": true})", "invalid type: boolean `true`, expected f64"},
    {"ThemeNumber", R"({"theme": 5})", "invalid type: integer `5`, expected a string"},
    {"TitleBarStyleNull", R"({"titleBarStyle": null})", "invalid type: null, expected a string"},
    {"LabelObject", R"({"label": {}})", "invalid type: map, expected a string"},
    {"NotAnObject", "[1, 2]", "invalid type: sequence, expected struct WindowConfig"},
    {"PreventOverflowString", R"({"preventOverflow": "yes"})",
     "data did not match any variant of untagged enum PreventOverflow"},
    {"PreventOverflowHalfMargin", R"({"preventOverflow": {"width": 10}})",
     "data did not match any variant of untagged enum PreventOverflow"},
    {"ColorName", R"({"backgroundColor": "red"})",
     "invalid value: string \"red\", expected a colour as \"#RGB\", \"#RGBA\", \"#RRGGBB\" or "
     "\"#RRGGBBAA\""},
    {"ColorChannelTooLarge", R"({"backgroundColor": [256, 0, 0]})",
     "invalid value: integer `256`, expected u8"},
    {"ColorChannelFloat", R"({"backgroundColor": [0.5, 0, 0]})",
     "invalid type: floating point `0.5`, expected u8"},
    {"ColorTwoChannels", R"({"backgroundColor": [1, 2]})",
     "invalid length 2, expected an array of 3 or 4 bytes"},
    {"BackgroundThrottlingUnknown", R"({"backgroundThrottling": "sometimes"})",
     "unknown variant `sometimes`, expected one of `disabled`, `suspend`, `throttle`"},
    {"ScrollBarStyleUnknown", R"({"scrollBarStyle": "thin"})",
     "unknown variant `thin`, expected `default` or `fluentOverlay`"},
    {"TrafficLightMissingY", R"({"trafficLightPosition": {"x": 1}})", "missing field `y`"},
    {"TrafficLightExtraMember", R"({"trafficLightPosition": {"x": 1, "y": 2, "z": 3}})",
     "unknown field `z`, expected `x` or `y`"},
    {"DataStoreIdentifierShort", R"({"dataStoreIdentifier": [1, 2, 3]})",
     "invalid length 3, expected an array of 16 bytes"},
    {"ProxyUrlRelative", R"({"proxyUrl": "not a url"})",
     "invalid value: string \"not a url\", expected an absolute URL"},
    {"WindowEffectsUnknownState", R"({"windowEffects": {"state": "sleepy"}})",
     "unknown variant `sleepy`, expected one of `followsWindowActiveState`, `active`, "
     "`inactive`"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigWindowRejected, testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the text reader still sees a key repeated with the same spelling, and
// the order in which problems appear.
const RejectedCase kConfigWindowRejectedText[] = {
    {"SameKeyTwice", R"({"title": "a", "title": "b"})", "duplicate field `title`"},
    {"SameAliasTwice", R"({"min-width": 1, "min-width": 2})", "duplicate field `minWidth`"},
    {"FirstProblemWinsTypeError", R"({"title": 5, "title": "x"})",
     "invalid type: integer `5`, expected a string"},
    {"FirstProblemWinsDuplicate", R"({"title": "x", "title": "y", "width": "wide"})",
     "duplicate field `title`"},
    {"ScalarDocument", "5", "invalid type: integer `5`, expected struct WindowConfig"},
};

// A fixture of its own, so that these rows are not also run through the parsed-value test.
class ConfigWindowRejectedText : public testing::TestWithParam<RejectedCase> {};

TEST_P(ConfigWindowRejectedText, FromText) {
    const RejectedCase& c = GetParam();
    // Reading stops at the first problem in written order. With title 5 and then title "x", the
    // type error comes before the repeat is reached. With "x", "y" and a bad width, the repeat is
    // reported and the width is not. Parsing first would have kept only the last title and hidden
    // both.
    auto result = window_config_from_json(std::string_view(c.json));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigWindowRejectedText,
                         testing::ValuesIn(kConfigWindowRejectedText),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigWindowReader, MalformedTextReportsTheParser) {
    // The comma before the closing brace is what makes this malformed.
    auto result = window_config_from_json(std::string_view(R"({"title": "a",})"));
    ASSERT_FALSE(result.has_value());
    // Looks for a fragment only, because the rest of the message is worded by the JSON library and
    // may change with it.
    EXPECT_NE(result.error().find("parse error"), std::string::npos) << result.error();
}

// The full text of the unknown-field error is part of what a page sees.
TEST(ConfigWindowReader, UnknownFieldListsEverySpellingInOrder) {
    // Each key is followed directly by its aliases, so a new key or alias has to be entered here
    // at its place in the order. The pieces are adjacent literals that join into one string, which
    // is why each ends with its own space.
    const std::string expected =
        "unknown field `colour`, expected one of `label`, `create`, `url`, `userAgent`, "
        "`user-agent`, `dragDropEnabled`, `drag-drop-enabled`, `center`, `x`, `y`, `width`, "
        "`height`, `minWidth`, `min-width`, `minHeight`, `min-height`, `maxWidth`, `max-width`, "
        "`maxHeight`, `max-height`, `preventOverflow`, `prevent-overflow`, `resizable`, "
        "`maximizable`, `minimizable`, `closable`, `title`, `fullscreen`, `focus`, `focusable`, "
        "`transparent`, `maximized`, `visible`, `decorations`, `alwaysOnBottom`, "
        "`always-on-bottom`, `alwaysOnTop`, `always-on-top`, `visibleOnAllWorkspaces`, "
        "`visible-on-all-workspaces`, `contentProtected`, `content-protected`, `skipTaskbar`, "
        "`skip-taskbar`, `windowClassname`, `theme`, `titleBarStyle`, `title-bar-style`, "
        "`trafficLightPosition`, `traffic-light-position`, `hiddenTitle`, `hidden-title`, "
        "`acceptFirstMouse`, `accept-first-mouse`, `tabbingIdentifier`, `tabbing-identifier`, "
        "`additionalBrowserArgs`, `additional-browser-args`, `shadow`, `windowEffects`, "
        "`window-effects`, `incognito`, `parent`, `proxyUrl`, `proxy-url`, `zoomHotkeysEnabled`, "
        "`zoom-hotkeys-enabled`, `browserExtensionsEnabled`, `browser-extensions-enabled`, "
        "`useHttpsScheme`, `use-https-scheme`, `devtools`, `backgroundColor`, "
        "`background-color`, `backgroundThrottling`, `background-throttling`, "
        "`javascriptDisabled`, `javascript-disabled`, `allowLinkPreview`, `allow-link-preview`, "
        "`disableInputAccessoryView`, `disable-input-accessory-view`, "
        "`disable_input_accessory_view`, `dataDirectory`, `data-directory`, "
        "`dataStoreIdentifier`, `data-store-identifier`, `scrollBarStyle`, `scroll-bar-style`, "
        "`activityName`, `activity-name`, `createdByActivityName`, `created-by-activity-name`, "
        "`requestedBySceneIdentifier`, `requested-by-scene-identifier`, "
        "`generalAutofillEnabled`, `general-autofill-enabled`";
    // The second text puts a valid key first: the message must stay the same and still list title,
    // although it has already been used.
    for (const char* text : {R"({"colour": "#fff"})", R"({"title": "t", "colour": 1})"}) {
        auto result = window_config_from_json(std::string_view(text));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), expected);
    }
}

TEST(ConfigWindowReader, KeysAreCaseSensitive) {
    auto result = window_config_from_json(R"({"Width": 5})");
    ASSERT_FALSE(result.has_value());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It spares repeating the long list checked above.
    EXPECT_EQ(result.error().rfind("unknown field `Width`, expected one of `label`, ", 0), 0u);
}

// ---------------------------------------------------------------------------
// The key table itself.

std::string kebab_case(std::string_view camel) {
    // Builds the expected alias independently of the key table: every capital becomes a hyphen and
    // its small letter, so "minWidth" gives "min-width". A leading capital would give a leading
    // hyphen.
    std::string kebab;
    for (char c : camel) {
        // The character functions are undefined for negative values other than EOF, which a plain
        // char can hold, hence the cast.
        if (std::isupper(static_cast<unsigned char>(c))) {
            kebab += '-';
            kebab += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            kebab += c;
        }
    }
    return kebab;
}

TEST(ConfigWindowKeys, SixtyOneKeysNinetySevenSpellings) {
    auto keys = window_config_keys();
    EXPECT_EQ(keys.size(), 61u);
    // The set drops repeats while the counter does not, so the two agree only if no spelling
    // occurs twice. A shared spelling would leave a JSON key with two possible fields.
    std::set<std::string_view> spellings;
    size_t count = 0;
    for (const WindowConfigKey& key : keys) {
        spellings.insert(key.name);
        ++count;
        for (std::string_view alias : key.aliases) {
            // An empty view marks an unused alias slot and is not a spelling.
            if (!alias.empty()) {
                spellings.insert(alias);
                ++count;
            }
        }
    }
    // The sum is 61 names, one alias for each of the 35 keys that have any, and a second one for
    // disableInputAccessoryView: 61 + 35 + 1 = 97.
    EXPECT_EQ(count, 97u);
    EXPECT_EQ(spellings.size(), count) << "a spelling is listed twice";
}

TEST(ConfigWindowKeys, AliasesAreKebabCaseExceptTheSnakeCaseOne) {
    // These 26 keys have a single spelling. A new key must either join this list or carry its
    // kebab-case alias. Note windowClassname, which has a capital and still no alias.
    const std::set<std::string_view> without_alias = {
        "label",       "create",          "url",         "center",      "x",
        "y",           "width",           "height",      "title",       "fullscreen",
        "focus",       "focusable",       "transparent", "maximized",   "visible",
        "decorations", "windowClassname", "theme",       "shadow",      "incognito",
        "parent",      "devtools",        "resizable",   "maximizable", "minimizable",
        "closable"};
    for (const WindowConfigKey& key : window_config_keys()) {
        // Adds the key's name to any failure inside the loop, which would otherwise not say which
        // key was being checked.
        SCOPED_TRACE(std::string(key.name));
        if (without_alias.contains(key.name)) {
            EXPECT_TRUE(key.aliases[0].empty());
            EXPECT_TRUE(key.aliases[1].empty());
            continue;
        }
        // The first slot holds the kebab-case form; a second alias is allowed for one key only.
        EXPECT_EQ(key.aliases[0], kebab_case(key.name));
        if (key.name == "disableInputAccessoryView") {
            EXPECT_EQ(key.aliases[1], "disable_input_accessory_view");
        } else {
            EXPECT_TRUE(key.aliases[1].empty());
        }
    }
}

// Every spelling is accepted on its own and lands on its key: reading the same
// value under the key and under an alias gives the same record.
TEST(ConfigWindowKeys, EverySpellingIsAccepted) {
    for (const WindowConfigKey& key : window_config_keys()) {
        for (std::string_view alias : key.aliases) {
            if (alias.empty()) {
                continue;
            }
            // Null serves as a probe that suits every field type: an optional field accepts it and
            // others refuse it, and either outcome can be compared. The inner pair of a string and
            // a value makes the library build an object rather than an array.
            nlohmann::json under_key = {{std::string(key.name), nullptr}};
            nlohmann::json under_alias = {{std::string(alias), nullptr}};
            auto a = window_config_from_json(under_key);
            auto b = window_config_from_json(under_alias);
            // An alias the reader did not know would give an unknown-field error, so it would
            // differ from its key either here or in the message below. Stopping here also
            // guarantees that both results hold the same side when they are read.
            ASSERT_EQ(a.has_value(), b.has_value()) << alias;
            if (a.has_value()) {
                EXPECT_TRUE(*a == *b) << alias;
            } else {
                EXPECT_EQ(a.error(), b.error()) << alias;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The absolute-URL check behind the url classification.

struct UrlCase {
    const char* name;
    const char* text;
    std::optional<std::string> scheme;  // none: not an absolute URL
};

// Labels a failing case with the row's name.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigAbsoluteUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ConfigAbsoluteUrl, Classifies) {
    const UrlCase& c = GetParam();
    auto url = parse_absolute_url(c.text);
    // Once both sides agree on having a value, the dereference of the expected scheme below is
    // valid.
    ASSERT_EQ(url.has_value(), c.scheme.has_value());
    if (url) {
        EXPECT_EQ(url->scheme, *c.scheme);
    }
}

const UrlCase kUrls[] = {
    {"Https", "https://brelq.app/app/", "https"},
    {"HttpWithPort", "http://localhost:1420/", "http"},
    {"HttpIpv6", "http://[::1]:8080/", "http"},
    {"HttpUserinfo", "http://user:pw@host/", "http"},
    {"HttpSingleSlashStillHasHost", "http:host/path", "http"},
    {"SchemeIsLowerCased", "HtTpS://x", "https"},
    {"SurroundingSpaceIgnored", "  https://x  ", "https"},
    {"SchemeWithPlusDotDash", "web+app.v-1:thing", "web+app.v-1"},
    {"OpaqueScheme", "mailto:someone@example.com", "mailto"},
    {"EmptyOpaquePath", "quarn:", "quarn"},
    {"FileWithoutHost", "file:///tmp/x", "file"},
    {"HttpNoHost", "http://", std::nullopt},
    {"HttpEmptyHostWithPort", "http://:80/", std::nullopt},
    {"HttpUserinfoWithoutHost", "http://user@/", std::nullopt},
    {"HttpSpaceInHost", "http://a b/", std::nullopt},
    {"HttpPortTooLarge", "http://host:65536/", std::nullopt},
    {"HttpPortNotNumeric", "http://host:port/", std::nullopt},
    {"HttpsUnclosedIpv6", "https://[::1/", std::nullopt},
    {"RelativePath", "sub/page.html", std::nullopt},
    {"FileName", "index.html", std::nullopt},
    {"AbsolutePath", "/index.html", std::nullopt},
    {"SchemeStartsWithDigit", "1abc:x", std::nullopt},
    {"Empty", "", std::nullopt},
    {"ColonFirst", ":foo", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigAbsoluteUrl, testing::ValuesIn(kUrls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::config
