/*
 * Checks the list of scripts that build_page_scripts puts together for a web view: their order,
 * their frame flag, and how each setting shows in their text. Most tests start from
 * main_window_inputs(), change a field or two, build the list and recognise each entry by a text
 * from kSignatures. The order tests compare recognised names with kBridge, while later tests
 * address scripts by their position in that same order, so a change of order touches both.
 * Separate tests cover how the inputs are taken from the configuration, the ipc shim that stays
 * outside the list, and whether the embedded scripts equal the .js files on disk.
 */
#include "bridge/page_scripts.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/script_template.h"

namespace brelq::bridge {
namespace {

// Tests search for this text in the built scripts, so it must not occur in any script by itself,
// or InvokeKeyIsOnlyInTheRequestSender would fail for the wrong reason.
constexpr const char* kKey = "HelloWorldHelloWorld";

// Baseline that the cases modify. Fields not set here keep their defaults, and the MainWindow case
// expects those defaults to add nothing beyond kBridge.
PageScriptInputs main_window_inputs() {
    PageScriptInputs inputs;
    inputs.invoke_key = kKey;
    inputs.window_label = "main";
    inputs.webview_label = "main";
    return inputs;
}

// A text that only one script of the list holds, to tell them apart.
struct Signature {
    const char* script;
    const char* text;
};

// When a script is edited so that its text here no longer occurs, identify() reports it as
// "unknown" and the order tests fail. The last entry matches a comment that the test data puts in
// its own initialization scripts.
const Signature kSignatures[] = {
    {"bridge root", "Object.defineProperty(window, 'isQuarn'"},
    {"request sender", "headers.set('Quarn-Invoke-Key', invokeKey)"},
    {"metadata", "Object.defineProperty(window.__QUARN_INTERNALS__, 'metadata'"},
    {"core", "Object.defineProperty(window.__QUARN_INTERNALS__, '__QUARN_PATTERN__'"},
    {"path", "Object.defineProperty(window.__QUARN_INTERNALS__.plugins, 'path'"},
    {"event plugin", "Object.defineProperty(window, '__QUARN_EVENT_PLUGIN_INTERNALS__'"},
    {"drag regions", "document.addEventListener('mousedown'"},
    {"zoom hotkeys", "'plugin:webview|set_webview_zoom'"},
    {"own script", "/* the web view's own */"},
};

// Collects all matching names instead of stopping at the first. A script that held both the core
// and the path text would come out as "core + path", which equals no expected name, so signatures
// that stop being unique show up as a failure.
std::string identify(const std::string& source) {
    std::string found;
    for (const Signature& s : kSignatures) {
        if (source.find(s.text) != std::string::npos)
            found += found.empty() ? s.script : std::string(" + ") + s.script;
    }
    return found.empty() ? "unknown" : found;
}

struct OrderCase {
    const char* name;
    // Applied to a fresh main_window_inputs() in each test, so cases do not affect one another.
    std::function<void(PageScriptInputs&)> configure;
    // Names as spelled in kSignatures, in list order.
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderCase. Without it a failing case would be printed as raw bytes, since the struct has no
// stream operator.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ScriptOrder, ListsTheScriptsInInjectionOrder) {
    PageScriptInputs inputs = main_window_inputs();
    GetParam().configure(inputs);
    const PageScripts scripts = build_page_scripts(inputs);
    std::vector<std::string> order;
    for (const PageScript& script : scripts)
        order.push_back(identify(script.source));
    EXPECT_EQ(order, GetParam().expected);
}

// Own scripts are left out because they bring their own flag; OwnScriptsKeepTheirFrameFlag covers
// them. An unrecognised script is still checked.
TEST_P(ScriptOrder, EveryBridgeScriptIsTopFrameOnly) {
    PageScriptInputs inputs = main_window_inputs();
    GetParam().configure(inputs);
    for (const PageScript& script : build_page_scripts(inputs)) {
        if (identify(script.source) != "own script") {
            EXPECT_TRUE(script.main_frame_only) << identify(script.source);
        }
    }
}

TEST_P(ScriptOrder, EveryMarkerIsFilled) {
    PageScriptInputs inputs = main_window_inputs();
    GetParam().configure(inputs);
    for (const PageScript& script : build_page_scripts(inputs)) {
        // Only the common prefixes of the template markers are searched for, so a marker with a
        // new name is caught without a change here.
        EXPECT_EQ(script.source.find("__TEMPLATE_"), std::string::npos) << identify(script.source);
        EXPECT_EQ(script.source.find("__RAW_"), std::string::npos) << identify(script.source);
    }
}

// Positions matter as well as names: 1 is the request sender, 2 the metadata, 3 the core, 4 the
// path, 5 the event plugin and 6 the drag regions. Tests below index the list with these numbers.
// It must also stay defined above kOrders, whose initialisation copies it through bridge_then().
const std::vector<std::string> kBridge = {"bridge root", "request sender", "metadata",    "core",
                                          "path",        "event plugin",   "drag regions"};

std::vector<std::string> bridge_then(std::vector<std::string> more) {
    std::vector<std::string> all = kBridge;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

const OrderCase kOrders[] = {
    {"MainWindow", [](PageScriptInputs&) {}, kBridge},
    {"ZoomHotkeysComeLast", [](PageScriptInputs& i) { i.zoom_hotkeys_enabled = true; },
     bridge_then({"zoom hotkeys"})},
    {"OwnScriptsFollowDragRegions",
     [](PageScriptInputs& i) {
         // Two scripts with different flags show that neither the count nor the flag changes where
         // own scripts go.
         i.initialization_scripts = {{"/* the web view's own */ 1;", true},
                                     {"/* the web view's own */ 2;", false}};
     },
     bridge_then({"own script", "own script"})},
    {"ZoomAfterOwnScripts",
     [](PageScriptInputs& i) {
         i.zoom_hotkeys_enabled = true;
         i.initialization_scripts = {{"/* the web view's own */", true}};
     },
     bridge_then({"own script", "zoom hotkeys"})},
    {"FreezeAndHttpsChangeNoOrder",
     [](PageScriptInputs& i) {
         i.freeze_prototype = true;
         i.use_https_scheme = true;
     },
     kBridge},
    {"OtherLabels",
     [](PageScriptInputs& i) {
         // Quotes, a backslash and U+2028, which older JavaScript treats as a line end inside a
         // string literal, must neither disturb the order nor hide a signature.
         i.window_label = "it's \\ \"odd\" \u2028";
         i.webview_label = "view:1/x_y-z";
     },
     kBridge},
};

// The case name becomes part of the test name, so it must be unique within the array and made of
// letters and digits, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Settings, ScriptOrder, testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

struct ConfigCase {
    const char* name;
    // Receives default-constructed configurations; the Defaults case therefore also pins the
    // default window label to "main".
    std::function<void(config::WindowConfig&, config::Config&)> configure;
    std::function<void(PageScriptInputs&)> expect;  // changes from the main window's inputs
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class InputsFromConfig : public testing::TestWithParam<ConfigCase> {};

// Runs each case twice over: configure changes the configuration, expect makes the matching change
// to the baseline inputs, and the two results are compared field by field. A new field in
// PageScriptInputs needs its own line here, or it goes unchecked.
TEST_P(InputsFromConfig, TakeTheWindowAndApplicationSettings) {
    config::WindowConfig window;
    config::Config app;
    GetParam().configure(window, app);
    PageScriptInputs expected = main_window_inputs();
    GetParam().expect(expected);
    const PageScriptInputs inputs = page_script_inputs(kKey, window, app);
    EXPECT_EQ(inputs.invoke_key, expected.invoke_key);
    EXPECT_EQ(inputs.window_label, expected.window_label);
    EXPECT_EQ(inputs.webview_label, expected.webview_label);
    EXPECT_EQ(inputs.use_https_scheme, expected.use_https_scheme);
    EXPECT_EQ(inputs.zoom_hotkeys_enabled, expected.zoom_hotkeys_enabled);
    EXPECT_EQ(inputs.freeze_prototype, expected.freeze_prototype);
    EXPECT_TRUE(inputs.initialization_scripts.empty());
}

const ConfigCase kConfigs[] = {
    {"Defaults", [](config::WindowConfig&, config::Config&) {}, [](PageScriptInputs&) {}},
    {"Label", [](config::WindowConfig& w, config::Config&) { w.label = "second"; },
     [](PageScriptInputs& i) {
         i.window_label = "second";
         i.webview_label = "second";
     }},
    {"HttpsScheme", [](config::WindowConfig& w, config::Config&) { w.use_https_scheme = true; },
     [](PageScriptInputs& i) { i.use_https_scheme = true; }},
    {"ZoomHotkeys", [](config::WindowConfig& w, config::Config&) { w.zoom_hotkeys_enabled = true; },
     [](PageScriptInputs& i) { i.zoom_hotkeys_enabled = true; }},
    {"FreezePrototype", [](config::WindowConfig&, config::Config& a) { a.freeze_prototype = true; },
     [](PageScriptInputs& i) { i.freeze_prototype = true; }},
};

INSTANTIATE_TEST_SUITE_P(Configurations, InputsFromConfig, testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageScripts, CompiledMainWindowGetsTheBridgeOnly) {
    const config::Config app = config::compiled_config();
    // Fatal on purpose, because the next statement reads windows[0].
    ASSERT_FALSE(app.windows.empty());
    const PageScripts scripts = build_page_scripts(page_script_inputs(kKey, app.windows[0], app));
    std::vector<std::string> order;
    for (const PageScript& script : scripts)
        order.push_back(identify(script.source));
    EXPECT_EQ(order, kBridge);
    EXPECT_NE(scripts[2].source.find(R"(currentWindow: { label: "main" })"), std::string::npos);
    EXPECT_NE(scripts[2].source.find(R"(currentWebview: { label: "main" })"), std::string::npos);
}

TEST(PageScripts, OwnScriptsKeepTheirFrameFlag) {
    PageScriptInputs inputs = main_window_inputs();
    inputs.initialization_scripts = {{"/* the web view's own */ all;", false}};
    const PageScripts scripts = build_page_scripts(inputs);
    ASSERT_FALSE(scripts.empty());
    // With zoom hotkeys off, own scripts end the list, so back() is the one added above.
    EXPECT_EQ(scripts.back(), (PageScript{"/* the web view's own */ all;", false}));
}

TEST(PageScripts, IsAPureFunctionOfItsInputs) {
    EXPECT_EQ(build_page_scripts(main_window_inputs()), build_page_scripts(main_window_inputs()));
}

TEST(PageScripts, InvokeKeyIsOnlyInTheRequestSender) {
    for (const PageScript& script : build_page_scripts(main_window_inputs())) {
        const bool holds_key = script.source.find(kKey) != std::string::npos;
        // Comparing the two booleans covers both directions: the key turning up in another script
        // fails, and so does the key missing from the sender.
        EXPECT_EQ(holds_key, identify(script.source) == "request sender")
            << identify(script.source);
    }
    const PageScripts scripts = build_page_scripts(main_window_inputs());
    EXPECT_NE(scripts[1].source.find(
                  "const invokeKey = " + json_parse_expression(nlohmann::json(kKey)) + ";"),
              std::string::npos);
}

TEST(PageScripts, LabelsAreJsonStringLiterals) {
    PageScriptInputs inputs = main_window_inputs();
    inputs.window_label = "win'dow";
    inputs.webview_label = "web\"view\\\u00e9";
    const std::string metadata = build_page_scripts(inputs)[2].source;
    EXPECT_NE(metadata.find(R"(currentWindow: { label: "win'dow" })"), std::string::npos)
        << metadata;
    EXPECT_NE(metadata.find(R"(currentWebview: { label: "web\"view\\\u00e9" })"), std::string::npos)
        << metadata;
}

struct SettingCase {
    const char* name;
    std::function<void(PageScriptInputs&)> configure;
    // Position in the built list, in the order of kBridge.
    std::size_t script;
    const char* present;  // must appear
    const char* absent;   // must not appear (empty: no check)
};

void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingEffect : public testing::TestWithParam<SettingCase> {};

TEST_P(SettingEffect, ShowsInTheScriptText) {
    PageScriptInputs inputs = main_window_inputs();
    GetParam().configure(inputs);
    const PageScripts scripts = build_page_scripts(inputs);
    ASSERT_LT(GetParam().script, scripts.size());
    const std::string& source = scripts[GetParam().script].source;
    EXPECT_NE(source.find(GetParam().present), std::string::npos) << source;
    // Must be a valid pointer even when there is no check, as it is dereferenced. The guard is
    // needed because find() with an empty text succeeds at position 0, which would fail the
    // expectation.
    if (*GetParam().absent) {
        EXPECT_EQ(source.find(GetParam().absent), std::string::npos) << source;
    }
}

// FreezeOff relies on its absent text; the present one merely has to be something the core always
// holds. FreezeOn then looks for that same absent text, which shows that the search string is
// spelled as the script has it. The operating system and path values are fixed to Linux ones.
const SettingCase kSettings[] = {
    {"FreezeOff", [](PageScriptInputs&) {}, 3, "(function () {", "Object.freeze(Object.prototype)"},
    {"FreezeOn", [](PageScriptInputs& i) { i.freeze_prototype = true; }, 3,
     "Object.freeze(Object.prototype)", ""},
    {"HttpScheme", [](PageScriptInputs&) {}, 3, R"(const protocolScheme = JSON.parse('"http"');)",
     ""},
    {"HttpsScheme", [](PageScriptInputs& i) { i.use_https_scheme = true; }, 3,
     R"(const protocolScheme = JSON.parse('"https"');)", ""},
    {"OsNameInCore", [](PageScriptInputs&) {}, 3, R"(const osName = JSON.parse('"linux"');)", ""},
    {"PatternInCore", [](PageScriptInputs&) {}, 3,
     R"(deepFreeze(JSON.parse('{"pattern":"brownfield"}')))", ""},
    {"IsolationOriginEmpty", [](PageScriptInputs&) {}, 3,
     R"(const isolationOrigin = JSON.parse('""');)", ""},
    {"OsNameInSender", [](PageScriptInputs&) {}, 1, R"(const osName = JSON.parse('"linux"');)", ""},
    {"ChannelCommandInSender", [](PageScriptInputs&) {}, 1,
     R"(const fetchChannelDataCommand = JSON.parse('"plugin:__QUARN_CHANNEL__|fetch"');)", ""},
    {"SerializerInSender", [](PageScriptInputs&) {}, 1,
     "const processIpcMessage = function processIpcMessage(message) {", ""},
    {"PathSeparators", [](PageScriptInputs&) {}, 4, R"(sep: JSON.parse('"/"'),)", ""},
    {"PathDelimiter", [](PageScriptInputs&) {}, 4, R"(delimiter: JSON.parse('":"'),)", ""},
    {"UnregisterListenerArrow", [](PageScriptInputs&) {}, 5,
     "unregisterListener: (event, eventId) => {", ""},
    {"DragOsName", [](PageScriptInputs&) {}, 6, R"(const osName = JSON.parse('"linux"');)", ""},
};

INSTANTIATE_TEST_SUITE_P(Inputs, SettingEffect, testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

struct WrapCase {
    const char* name;
    // Position in the built list; file names the embedded source the script is made from, and the
    // two must belong together.
    std::size_t script;
    const char* file;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WrappedScript : public testing::TestWithParam<WrapCase> {};

// Inside a function, names such as osName, which the sender, the core and the drag script each
// declare as a const, stay local instead of clashing in the page's global scope.
TEST_P(WrappedScript, RunsInAFunctionOfItsOwn) {
    const PageScripts scripts = build_page_scripts(main_window_inputs());
    const std::string& source = scripts[GetParam().script].source;
    EXPECT_TRUE(source.starts_with("(function () { ")) << source.substr(0, 40);
    EXPECT_TRUE(source.ends_with(" })();")) << source.substr(source.size() - 40);
    // The file must end its last line, or the closing text would sit in a
    // line comment.
    EXPECT_TRUE(embedded_script(GetParam().file).ends_with("\n"));
}

const WrapCase kWrapped[] = {
    {"Path", 4, "path.js"},
    {"EventPlugin", 5, "event_plugin.js"},
    {"DragRegions", 6, "drag.js"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, WrappedScript, testing::ValuesIn(kWrapped),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IpcShim, IsTheShimFile) {
    // Equality with the embedded text means the shim is used as it stands, with no values filled
    // in.
    EXPECT_EQ(ipc_shim_script(), embedded_script("ipc_shim.js"));
    EXPECT_NE(ipc_shim_script().find("Object.defineProperty(window, 'ipc'"), std::string::npos);
    // The page's world has no message handler: the shim hands over to the
    // bridge world, which alone posts to it.
    EXPECT_EQ(ipc_shim_script().find("messageHandlers"), std::string::npos);
    EXPECT_NE(ipc_world_script().find("window.webkit.messageHandlers.ipc"), std::string::npos);
    EXPECT_NE(ipc_shim_script().find("Object.freeze("), std::string::npos);
}

// Compares whole texts, so it would not notice a list entry that merely contains the shim.
TEST(IpcShim, IsNotInTheList) {
    for (const PageScript& script : build_page_scripts(main_window_inputs()))
        EXPECT_NE(script.source, ipc_shim_script());
}

// Binary mode keeps line ends untranslated, which the byte comparison needs. A file that cannot be
// opened yields an empty string, and the caller rejects that.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Works in both directions: each .js file must be embedded with the same bytes, and the final set
// comparison catches an embedded script whose file is gone. Subdirectories are not searched.
TEST(EmbeddedScripts, EqualTheFileBytes) {
    std::set<std::string> on_disk;
    for (const auto& entry : std::filesystem::directory_iterator(BRELQ_PAGE_SCRIPTS_DIR)) {
        if (entry.path().extension() != ".js")
            continue;
        const std::string name = entry.path().filename().string();
        on_disk.insert(name);
        const std::string bytes = read_file(entry.path());
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(embedded_script(name), bytes) << name;
    }
    std::set<std::string> embedded;
    for (const EmbeddedScript& script : embedded_scripts())
        embedded.insert(std::string(script.file_name));
    EXPECT_EQ(embedded, on_disk);
}

// The strict comparison also rules out two entries with the same name, which the set in the test
// above would silently merge.
TEST(EmbeddedScripts, AreSortedByName) {
    const auto scripts = embedded_scripts();
    for (std::size_t i = 1; i < scripts.size(); ++i)
        EXPECT_LT(scripts[i - 1].file_name, scripts[i].file_name);
}

}  // namespace
}  // namespace brelq::bridge
