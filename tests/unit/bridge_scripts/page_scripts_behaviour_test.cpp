// Runs the assembled page scripts in a bare JavaScriptCore context, with the
// browser pieces they touch stubbed by page_stub.js, and checks what a page
// sees: globals and their attributes, the request sender's two transports,
// callbacks, event delivery, drag regions and zoom hotkeys.
#include <jsc/jsc.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/gobject_ptr.h"
#include "bridge/events.h"
#include "bridge/page_scripts.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;

// The kBehaviour rows repeat this text in the expected headers and messages, and the last row
// searches the page for it. A change here has to be made there too; otherwise the search row would
// look for a text that is in no script and pass without testing anything.
constexpr const char* kKey = "HelloWorldHelloWorld";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error here; the page then has no `stub`, and the scripts that use it report the
// throw.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The switches for the https scheme, the zoom hotkeys and the prototype freeze keep their
// defaults. A test that needs another value sets it on the returned copy before it makes a Page,
// because the Page constructor builds the scripts from the inputs and later changes have no
// effect.
PageScriptInputs main_window_inputs() {
    PageScriptInputs inputs;
    inputs.invoke_key = kKey;
    inputs.window_label = "main";
    inputs.webview_label = "main";
    return inputs;
}

// One page: the stub, then (optionally) what the page had before, then the
// shim and the bridge scripts in order.
class Page {
  public:
    // The order of the scripts matters. A bare JavaScriptCore context has no window, document or
    // fetch, so the stub comes first. `before` follows it but precedes the bridge scripts, which
    // lets a row leave an earlier __QUARN_INTERNALS__ in the page and see that its members are
    // kept. jsc_context_new hands over its reference, so adopt takes it without adding one.
    explicit Page(const PageScriptInputs& inputs, std::string_view before = {})
        : context_(GRef<JSCContext>::adopt(jsc_context_new())) {
        run_or_fail("page_stub.js", read_file(BRELQ_PAGE_STUB));
        if (!before.empty())
            run_or_fail("before.js", before);
        // The bridge world and the page share one context here.
        run_or_fail("ipc_world.js", ipc_world_script());
        run_or_fail("ipc_shim.js", ipc_shim_script());
        // Raised before use, so the first built script is reported as script-2.js and the next as
        // script-3.js.
        int number = 1;
        for (const PageScript& script : build_page_scripts(inputs))
            run_or_fail("script-" + std::to_string(++number) + ".js", script.source);
    }

    // Runs `source`; the exception report when it throws. Promise reactions
    // have run when this returns.
    std::optional<std::string> run(const std::string& uri, std::string_view source) {
        GRef<JSCValue> result = GRef<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
            context_.get(), source.data(), static_cast<gssize>(source.size()), uri.c_str(), 1));
        // This pointer is borrowed from the context and must not be released here. The context
        // keeps an exception until it is cleared.
        JSCException* exception = jsc_context_get_exception(context_.get());
        if (!exception)
            return std::nullopt;
        // The report is a new string that GUnique frees; a null report is replaced by a fixed
        // word. It is copied out before the exception is cleared, and the clearing keeps the next
        // run from reporting this throw again.
        GUnique<gchar> report(jsc_exception_report(exception));
        std::string text = report ? report.get() : "exception";
        jsc_context_clear_exception(context_.get());
        return text;
    }

    // ADD_FAILURE does not end the function it is used in, so this also works from the
    // constructor, and the scripts after a failed one still run.
    void run_or_fail(const std::string& uri, std::string_view source) {
        if (auto exception = run(uri, source))
            ADD_FAILURE() << uri << " threw: " << *exception;
    }

    // The JSON value of `expression` (undefined reads as null).
    json value(const std::string& expression) {
        const std::string source = "JSON.stringify((" + expression + ") ?? null)";
        GRef<JSCValue> result = GRef<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
            context_.get(), source.c_str(), static_cast<gssize>(source.size()), "check.js", 1));
        // The failure is recorded here with the expression that threw. The discarded value only
        // gives the caller something to compare.
        if (JSCException* exception = jsc_context_get_exception(context_.get())) {
            GUnique<gchar> report(jsc_exception_report(exception));
            ADD_FAILURE() << expression << " threw: " << (report ? report.get() : "exception");
            jsc_context_clear_exception(context_.get());
            return json::value_t::discarded;
        }
        GUnique<gchar> text(jsc_value_to_string(result.get()));
        // With the last argument false, bad text gives a discarded value and not a C++ exception,
        // so the test fails in its own comparison.
        return json::parse(text.get(), nullptr, false);
    }

  private:
    // One context for the life of the page: what a script leaves in `window` or `stub` is there
    // for later run and value calls.
    GRef<JSCContext> context_;
};

// ---------------------------------------------------------------------------
// Globals and members: defined with a value only, so read-only, not
// enumerable and not configurable.

struct GlobalCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must differ between the rows of a table.
    const char* name;
    // A JavaScript expression for the object that owns the property. The property has to be its
    // own: for an inherited or missing one the descriptor is undefined, and reading `.writable`
    // from it throws and is reported.
    const char* object;
    const char* property;
    const char* type;  // typeof the value
};

// GoogleTest calls this to print a parameter; without it the struct would be shown as raw bytes.
void PrintTo(const GlobalCase& c, std::ostream* os) {
    *os << c.name;
}

class PageGlobal : public testing::TestWithParam<GlobalCase> {};

// Reads the property's descriptor in a fresh page. Assigning and looking again would not tell
// enough: outside strict mode a write to a read-only property is dropped without an exception, and
// enumerable and configurable would stay untested.
TEST_P(PageGlobal, IsReadOnlyHiddenAndFixed) {
    Page page(main_window_inputs());
    const GlobalCase& c = GetParam();
    const std::string descriptor =
        std::string("Object.getOwnPropertyDescriptor(") + c.object + ", '" + c.property + "')";
    // The 'value' test tells a plain value from a getter. A getter's descriptor has no `writable`,
    // so that place would read null and not false. For WindowIpc the array is [false, false,
    // false, true, "object"].
    EXPECT_EQ(page.value("[" + descriptor + ".writable, " + descriptor + ".enumerable, " +
                         descriptor + ".configurable, 'value' in " + descriptor + ", typeof " +
                         descriptor + ".value]"),
              json({false, false, false, true, c.type}));
}

// `plugins` itself has no row, and InternalsShowOnlyPlugins below shows it as the one enumerable
// key of the internals; its member `path` is fixed all the same.
const GlobalCase kGlobals[] = {
    {"WindowIpc", "window", "ipc", "object"},
    {"IsQuarn", "window", "isQuarn", "boolean"},
    {"Internals", "window", "__QUARN_INTERNALS__", "object"},
    {"PostMessage", "window.__QUARN_INTERNALS__", "postMessage", "function"},
    {"Metadata", "window.__QUARN_INTERNALS__", "metadata", "object"},
    {"Pattern", "window.__QUARN_INTERNALS__", "__QUARN_PATTERN__", "object"},
    {"InternalsIpc", "window.__QUARN_INTERNALS__", "ipc", "function"},
    {"ConvertFileSrc", "window.__QUARN_INTERNALS__", "convertFileSrc", "function"},
    {"TransformCallback", "window.__QUARN_INTERNALS__", "transformCallback", "function"},
    {"UnregisterCallback", "window.__QUARN_INTERNALS__", "unregisterCallback", "function"},
    {"RunCallback", "window.__QUARN_INTERNALS__", "runCallback", "function"},
    {"Callbacks", "window.__QUARN_INTERNALS__", "callbacks", "object"},
    {"Invoke", "window.__QUARN_INTERNALS__", "invoke", "function"},
    {"ListenersFunction", "window", "__internal_unstable_listeners_function_id__", "function"},
    {"PathPlugin", "window.__QUARN_INTERNALS__.plugins", "path", "object"},
    {"EventPluginInternals", "window", "__QUARN_EVENT_PLUGIN_INTERNALS__", "object"},
};

// The name generator replaces the default numbers, so one row can be run with a filter such as
// Globals/PageGlobal.IsReadOnlyHiddenAndFixed/WindowIpc.
INSTANTIATE_TEST_SUITE_P(Globals, PageGlobal, testing::ValuesIn(kGlobals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Behaviour: run `action`, let promises settle, then read `check`.

struct BehaviourCase {
    const char* name;
    // Changes the inputs before the scripts are built, for labels and switches. Rows without a
    // need for it pass no_change.
    std::function<void(PageScriptInputs&)> configure;
    const char* before;  // page state before the bridge scripts
    // Runs as one script after the bridge scripts. Rows that choose an answer set stub.respond
    // first and then call stub.invoke, so that the fetch meets it.
    const char* action;
    // A single expression, evaluated after `action` and `then`. Several results are put into one
    // array, so one comparison covers them.
    const char* check;
    // A string result needs its own quotes inside the literal: R"("/")" stands for the text /,
    // while true and numbers stand bare.
    const char* expected;  // JSON
    // Run after the action has settled, for steps that depend on it.
    const char* then = "";
};

void PrintTo(const BehaviourCase& c, std::ostream* os) {
    *os << c.name;
}

class PageBehaviour : public testing::TestWithParam<BehaviourCase> {};

// One row, one page: the inputs, then the Page with its scripts, then `action`, `then` and the
// check. An empty `action` or `then` is a script that does nothing.
TEST_P(PageBehaviour, MatchesTheContract) {
    const BehaviourCase& c = GetParam();
    PageScriptInputs inputs = main_window_inputs();
    // Calling an empty std::function would throw, so the test lets a row leave the slot empty.
    if (c.configure)
        c.configure(inputs);
    Page page(inputs, c.before);
    page.run_or_fail("action.js", c.action);
    // A separate evaluation, because promise reactions run when the one before returns. In
    // FallbackIsKeptForThePage the first fetch fails only in such a reaction; a second invoke
    // inside `action` could still go out through fetch, and the expected one fetch and two posted
    // messages would not hold.
    page.run_or_fail("then.js", c.then);
    // Arrays must match in order, while the order of keys in an object does not matter.
    EXPECT_EQ(page.value(c.check), json::parse(c.expected)) << c.check;
}

void no_change(PageScriptInputs&) {}

// An invoke registers two callbacks, ids 1 and 2 in these pages, which travel as the
// quarn-callback and quarn-error headers. The call resolves only when Quarn-Response is exactly
// ok; OK or no such header rejects. The content type decides how the body is read: as JSON, text
// or an ArrayBuffer. Once a fetch fails, the message goes out as JSON text through the handler,
// with customProtocolIpcBlocked set and the key inside, and the page stays on that transport.
// After an answer both ids are forgotten.
const BehaviourCase kBehaviour[] = {
    // The bridge root and the shim.
    {"IsQuarnIsTrue", no_change, "", "", "window.isQuarn", "true"},
    {"InternalsShowOnlyPlugins", no_change, "", "", "Object.keys(window.__QUARN_INTERNALS__)",
     R"(["plugins"])"},
    {"ExistingInternalsAreKept", no_change,
     "window.__QUARN_INTERNALS__ = { plugins: { mine: 1 }, early: true };", "",
     "[window.__QUARN_INTERNALS__.early, window.__QUARN_INTERNALS__.plugins.mine, "
     "typeof window.__QUARN_INTERNALS__.invoke, window.__QUARN_INTERNALS__.plugins.path.sep]",
     R"([true, 1, "function", "/"])"},
    {"IpcShimIsFrozen", no_change, "", "", "[Object.isFrozen(window.ipc), Object.keys(window.ipc)]",
     R"([true, ["postMessage"]])"},
    // As text, as the message handler has always read it, with the sending
    // document's address.
    {"IpcShimForwardsTheArgument", no_change, "",
     "window.ipc.postMessage('text'); window.ipc.postMessage({ a: [1] });",
     "[stub.posted, stub.senders]",
     R"([["text", "[object Object]"], ["https://brelq.app/app/", "https://brelq.app/app/"]])"},
    // What the page does to the DOM after the shim was made does not stop a
    // message, and a page listener never sees one.
    {"IpcShimSurvivesAPageThatReplacesDispatch", no_change, "",
     "stub.seen = 0; window.document.addEventListener('__QUARN_IPC_MESSAGE__', () => stub.seen++);"
     "EventTarget.prototype.dispatchEvent = () => false; window.CustomEvent = null;"
     "window.ipc.postMessage('kept');",
     "[stub.posted, stub.seen]", R"([["kept"], 0])"},
    {"IpcShimCannotBeReplaced", no_change, "",
     "window.ipc.postMessage = () => {}; window.ipc = {}; window.ipc.postMessage('still');",
     "stub.posted", R"(["still"])"},

    // Metadata and constants.
    {"MetadataLabelsOfTheMainWindow", no_change, "", "", "window.__QUARN_INTERNALS__.metadata",
     R"({"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})"},
    {"MetadataAwkwardLabels",
     [](PageScriptInputs& i) {
         // The label holds a single and a double quote, so neither kind of script quote could
         // carry it unescaped.
         i.window_label = "it's \"w\"";
         i.webview_label = "back\\slash \u2028 </script> é";
     },
     "", "", "window.__QUARN_INTERNALS__.metadata",
     R"({"currentWindow": {"label": "it's \"w\""},
         "currentWebview": {"label": "back\\slash \u2028 </script> é"}})"},
    {"PathConstants", no_change, "", "", "window.__QUARN_INTERNALS__.plugins.path",
     R"({"sep": "/", "delimiter": ":"})"},
    {"PathConstantsAreFixed", no_change, "",
     "window.__QUARN_INTERNALS__.plugins.path = { sep: '\\\\' };",
     "window.__QUARN_INTERNALS__.plugins.path.sep", R"("/")"},

    // Pattern and the IPC entry.
    {"PatternIsBrownfield", no_change, "", "", "window.__QUARN_INTERNALS__.__QUARN_PATTERN__",
     R"({"pattern": "brownfield"})"},
    {"PatternCannotBeChanged", no_change, "",
     "window.__QUARN_INTERNALS__.__QUARN_PATTERN__.pattern = 'isolation';"
     "window.__QUARN_INTERNALS__.__QUARN_PATTERN__ = { pattern: 'isolation' };",
     "[window.__QUARN_INTERNALS__.__QUARN_PATTERN__.pattern,"
     " Object.isFrozen(window.__QUARN_INTERNALS__.__QUARN_PATTERN__),"
     " (() => { 'use strict'; try { window.__QUARN_INTERNALS__.__QUARN_PATTERN__.pattern = 'x';"
     " return 'assigned'; } catch (e) { return e.name; } })()]",
     R"(["brownfield", true, "TypeError"])"},
    {"InvokeCannotBeReplaced", no_change, "",
     "stub.original = window.__QUARN_INTERNALS__.invoke;"
     "window.__QUARN_INTERNALS__.invoke = function () { return 'replaced'; };",
     "window.__QUARN_INTERNALS__.invoke === stub.original", "true"},
    {"IpcEntryIsFrozen", no_change, "", "", "Object.isFrozen(window.__QUARN_INTERNALS__.ipc)",
     "true"},
    {"IpcEntryPassesTheMessageToTheSender", no_change, "",
     "window.__QUARN_INTERNALS__.ipc({ cmd: 'plugin:app|version', callback: 7, error: 8,"
     " payload: { n: 1 } });",
     "stub.fetches.map((f) => [f.url, f.body, f.headers['quarn-callback'],"
     " f.headers['quarn-error']])",
     R"([["ipc://localhost/plugin%3Aapp%7Cversion", "{\"n\":1}", "7", "8"]])"},

    // convertFileSrc.
    {"ConvertFileSrcAsset", no_change, "", "", "window.__QUARN_INTERNALS__.convertFileSrc('a b/c')",
     R"("asset://localhost/a%20b%2Fc")"},
    {"ConvertFileSrcIpc", no_change, "", "",
     "window.__QUARN_INTERNALS__.convertFileSrc('a b/c', 'ipc')", R"("ipc://localhost/a%20b%2Fc")"},
    {"ConvertFileSrcCommand", no_change, "", "",
     "window.__QUARN_INTERNALS__.convertFileSrc('plugin:window|start_dragging', 'ipc')",
     R"("ipc://localhost/plugin%3Awindow%7Cstart_dragging")"},
    {"ConvertFileSrcIgnoresHttpsOnLinux", [](PageScriptInputs& i) { i.use_https_scheme = true; },
     "", "", "window.__QUARN_INTERNALS__.convertFileSrc('/tmp/x.png')",
     R"("asset://localhost/%2Ftmp%2Fx.png")"},

    // Callbacks.
    {"CallbacksIsAMap", no_change, "", "", "window.__QUARN_INTERNALS__.callbacks instanceof Map",
     "true"},
    {"TransformCallbackIdComesFromCrypto", no_change, "", "",
     "[window.__QUARN_INTERNALS__.transformCallback(() => {}),"
     " window.__QUARN_INTERNALS__.transformCallback(() => {})]",
     "[1, 2]"},
    {"OnceCallbackIsRemovedWhenRun", no_change, "",
     "stub.id = window.__QUARN_INTERNALS__.transformCallback((x) => { stub.got = x; }, true);"
     "window.__QUARN_INTERNALS__.runCallback(stub.id, 5);",
     "[stub.got, window.__QUARN_INTERNALS__.callbacks.has(stub.id)]", "[5, false]"},
    {"LastingCallbackStays", no_change, "",
     "stub.got = [];"
     "stub.id = window.__QUARN_INTERNALS__.transformCallback((x) => { stub.got.push(x); });"
     "window.__QUARN_INTERNALS__.runCallback(stub.id, 1);"
     "window.__QUARN_INTERNALS__.runCallback(stub.id, 2);",
     "[stub.got, window.__QUARN_INTERNALS__.callbacks.has(stub.id), stub.warnings]",
     "[[1, 2], true, []]"},
    {"CallbackWithoutFunction", no_change, "",
     "stub.id = window.__QUARN_INTERNALS__.transformCallback(undefined, true);"
     "window.__QUARN_INTERNALS__.runCallback(stub.id, 1);",
     "[window.__QUARN_INTERNALS__.callbacks.has(stub.id), stub.warnings]", "[false, []]"},
    {"UnregisterCallbackForgetsTheId", no_change, "",
     "stub.id = window.__QUARN_INTERNALS__.transformCallback(() => { stub.ran = true; });"
     "window.__QUARN_INTERNALS__.unregisterCallback(stub.id);",
     "window.__QUARN_INTERNALS__.callbacks.has(stub.id)", "false"},
    {"RunCallbackForUnknownIdWarns", no_change, "",
     "window.__QUARN_INTERNALS__.runCallback(12345, 'late');", "stub.warnings",
     R"(["[QUARN] Couldn't find callback id 12345. This can happen when the page is reloaded while the shell is still working on an asynchronous operation."])"},

    // invoke over the scheme transport.
    {"InvokeFetchesTheIpcScheme", no_change, "", "stub.invoke('plugin:window|start_dragging');",
     "stub.fetches",
     R"([{"url": "ipc://localhost/plugin%3Awindow%7Cstart_dragging", "method": "POST",
          "body": "{}",
          "headers": {"content-type": "application/json", "quarn-callback": "1",
                      "quarn-error": "2", "quarn-invoke-key": "HelloWorldHelloWorld"}}])"},
    {"InvokeResolvesOnOk", no_change, "",
     "stub.respond = () => ({ headers: { 'Quarn-Response': 'ok',"
     " 'Content-Type': 'application/json' }, body: '{\"a\":1}' });"
     "stub.invoke('plugin:app|version');",
     "[stub.resolved, window.__QUARN_INTERNALS__.callbacks.size]", R"([[{"ok": {"a": 1}}], 0])"},
    {"InvokeRejectsOnError", no_change, "",
     "stub.respond = () => ({ headers: { 'Quarn-Response': 'error',"
     " 'Content-Type': 'application/json' },"
     " body: '\"Command plugin:window|start_dragging not allowed by ACL\"' });"
     "stub.invoke('plugin:window|start_dragging');",
     "[stub.resolved, window.__QUARN_INTERNALS__.callbacks.size]",
     R"([[{"error": "Command plugin:window|start_dragging not allowed by ACL"}], 0])"},
    {"PlainTextAnswerRejectsWithTheText", no_change, "",
     "stub.respond = () => ({ headers: { 'Content-Type': 'text/plain' },"
     " body: 'missing Origin header' });"
     "stub.invoke('plugin:app|version');",
     "stub.resolved", R"([{"error": "missing Origin header"}])"},
    {"ResponseOtherThanOkIsAnError", no_change, "",
     "stub.respond = () => ({ headers: { 'Quarn-Response': 'OK',"
     " 'Content-Type': 'application/json' }, body: '1' });"
     "stub.invoke('plugin:app|version');",
     "stub.resolved", R"([{"error": 1}])"},
    {"ContentTypeIsCutAtTheFirstComma", no_change, "",
     "stub.respond = () => ({ headers: { 'Quarn-Response': 'ok',"
     " 'Content-Type': 'application/json, text/plain' }, body: '[1,2]' });"
     "stub.invoke('plugin:app|version');",
     "stub.resolved", R"([{"ok": [1, 2]}])"},
    {"RawAnswerIsAnArrayBuffer", no_change, "",
     "stub.respond = () => ({ headers: { 'Quarn-Response': 'ok',"
     " 'Content-Type': 'application/octet-stream' }, body: 'hi' });"
     "stub.invoke('plugin:image|rgba');",
     "[stub.resolved[0].ok instanceof ArrayBuffer, Array.from(new "
     "Uint8Array(stub.resolved[0].ok))]",
     "[true, [104, 105]]"},
    {"PageHeadersAreSentButCannotOverrideTheBridgeOnes", no_change, "",
     "stub.invoke('plugin:app|version', {}, { headers: { 'Quarn-Callback': '999',"
     " 'Quarn-Invoke-Key': 'forged', 'X-Extra': 'yes', 'Quarn-Channel-Id': '4' } });",
     "stub.fetches[0].headers",
     R"({"content-type": "application/json", "quarn-callback": "1", "quarn-error": "2",
         "quarn-invoke-key": "HelloWorldHelloWorld", "x-extra": "yes",
         "quarn-channel-id": "4"})"},
    {"AThrowingPageCallbackIsNotResent", no_change, "",
     "const id = window.__QUARN_INTERNALS__.transformCallback(() => { throw new Error('bug'); });"
     "window.__QUARN_INTERNALS__.postMessage({ cmd: 'plugin:app|version', callback: id,"
     " error: id, payload: {} });",
     "[stub.fetches.length, stub.posted.length, stub.warnings]", "[1, 0, []]"},

    // The payload serializer.
    {"ArrayBufferPayloadIsRaw", no_change, "",
     "stub.invoke('plugin:fs|write', new Uint8Array([1, 2, 3]).buffer);",
     "[stub.fetches[0].headers['content-type'], stub.fetches[0].body instanceof ArrayBuffer]",
     R"(["application/octet-stream", true])"},
    {"TypedArrayPayloadIsRaw", no_change, "",
     "stub.invoke('plugin:fs|write', new Uint16Array([1]));",
     "[stub.fetches[0].headers['content-type'], stub.fetches[0].body instanceof Uint16Array]",
     R"(["application/octet-stream", true])"},
    {"DataViewPayloadIsRaw", no_change, "",
     "stub.invoke('plugin:fs|write', new DataView(new ArrayBuffer(2)));",
     "stub.fetches[0].headers['content-type']", R"("application/octet-stream")"},
    {"ArrayPayloadIsRaw", no_change, "", "stub.invoke('plugin:fs|write', [1, 2]);",
     "[stub.fetches[0].headers['content-type'], stub.fetches[0].body]",
     R"(["application/octet-stream", [1, 2]])"},
    {"ObjectPayloadIsJson", no_change, "",
     "stub.invoke('plugin:x|y', { text: \"it's\", n: null, list: [1, 'a'] });",
     "[stub.fetches[0].headers['content-type'], stub.fetches[0].body]",
     R"(["application/json", "{\"text\":\"it's\",\"n\":null,\"list\":[1,\"a\"]}"])"},
    {"MapBecomesAnObject", no_change, "",
     "stub.invoke('plugin:x|y', new Map([['a', 1], ['b', new Map([['c', 2]])]]));",
     "stub.fetches[0].body", R"("{\"a\":1,\"b\":{\"c\":2}}")"},
    {"NestedBytesBecomeArrays", no_change, "",
     "stub.invoke('plugin:x|y', { bytes: new Uint8Array([7, 8]),"
     " buffer: new Uint8Array([9]).buffer });",
     "stub.fetches[0].body", R"("{\"bytes\":[7,8],\"buffer\":[9]}")"},
    {"ToIpcKeyIsCalled", no_change, "",
     "class Channel { constructor(id) { this.id = id; }"
     " __QUARN_TO_IPC_KEY__() { return `__CHANNEL__:${this.id}`; } }"
     "stub.invoke('plugin:x|y', { onEvent: new Channel(4), own: { __QUARN_TO_IPC_KEY__: () => 9 } "
     "});",
     "stub.fetches[0].body", R"("{\"onEvent\":\"__CHANNEL__:4\",\"own\":9}")"},
    {"DefaultPayloadIsAnEmptyObject", no_change, "", "stub.invoke('plugin:x|y');",
     "stub.fetches[0].body", R"("{}")"},

    // Falling back to the message handler.
    {"FailedFetchFallsBackToTheMessageHandler", no_change, "",
     "stub.respond = () => ({ fail: 'Load failed' });"
     "stub.invoke('plugin:window|start_dragging', { a: 1 }, { headers: { h: 'v' } });",
     "[stub.warnings, stub.posted.map((m) => JSON.parse(m))]",
     R"([["IPC custom protocol failed, Quarn will now use the postMessage interface instead TypeError: Load failed"],
         [{"cmd": "plugin:window|start_dragging", "callback": 1, "error": 2,
           "options": {"headers": {"h": "v"}, "customProtocolIpcBlocked": true},
           "payload": {"a": 1}, "__QUARN_INVOKE_KEY__": "HelloWorldHelloWorld"}]])"},
    {"FallbackWithoutOptions", no_change, "",
     "stub.respond = () => ({ fail: 'Load failed' });"
     "stub.invoke('plugin:app|version');",
     "JSON.parse(stub.posted[0]).options", R"({"customProtocolIpcBlocked": true})"},
    {"FallbackIsKeptForThePage", no_change, "",
     "stub.respond = () => ({ fail: 'Load failed' });"
     "stub.invoke('plugin:app|version');",
     "[stub.fetches.length, stub.warnings.length, stub.posted.map((m) => JSON.parse(m).cmd)]",
     R"([1, 1, ["plugin:app|version", "plugin:__QUARN_CHANNEL__|fetch"]])",
     "stub.invoke('plugin:__QUARN_CHANNEL__|fetch', null);"},
    {"FallbackSerializesBytesAsArrays", no_change, "",
     "stub.respond = () => ({ fail: 'Load failed' });"
     "stub.invoke('plugin:x|y', { b: new Uint8Array([1, 2]) });",
     "JSON.parse(stub.posted[0]).payload", R"({"b": [1, 2]})"},
    {"FallbackAnswerArrivesThroughRunCallback", no_change, "",
     "stub.respond = () => ({ fail: 'Load failed' });"
     "stub.invoke('plugin:app|version');",
     "[stub.resolved, window.__QUARN_INTERNALS__.callbacks.size]", R"([[{"ok": "1.0.0"}], 0])",
     "const m = JSON.parse(stub.posted[0]);"
     "window.__QUARN_INTERNALS__.runCallback(m.callback, '1.0.0');"},

    // Event delivery and unregistration.
    {"DeliveryCallsTheListedListenersInOrder", no_change, "",
     "const registry = Object.create(null);"
     "Object.defineProperty(window, '__internal_unstable_listeners_object_id__',"
     " { value: registry });"
     "const entry = Object.create(null);"
     "Object.defineProperty(registry, 'quarn://resize', { value: entry });"
     "stub.got = [];"
     "const handler = window.__QUARN_INTERNALS__.transformCallback((e) => {"
     " stub.got.push(JSON.parse(JSON.stringify(e))); });"
     "Object.defineProperty(entry, '7', { value: { target: { kind: 'Any' }, handlerId: handler },"
     " configurable: true });"
     "Object.defineProperty(entry, '3', { value: { target: { kind: 'App' }, handlerId: handler },"
     " configurable: true });"
     "window.__internal_unstable_listeners_function_id__("
     " { event: 'quarn://resize', payload: { width: 5 } }, [7, 9, 3]);",
     "stub.got",
     R"([{"event": "quarn://resize", "payload": {"width": 5}, "id": 7},
         {"event": "quarn://resize", "payload": {"width": 5}, "id": 3}])"},
    {"DeliveryWithoutRegistryDoesNothing", no_change, "",
     "window.__internal_unstable_listeners_function_id__({ event: 'quarn://blur', payload: null },"
     " [1, 2]);",
     "[stub.warnings, stub.errors]", "[[], []]"},
    {"UnregisterListenerForgetsTheHandler", no_change, "",
     "const registry = Object.create(null);"
     "Object.defineProperty(window, '__internal_unstable_listeners_object_id__',"
     " { value: registry });"
     "const entry = Object.create(null);"
     "Object.defineProperty(registry, 'quarn://focus', { value: entry });"
     "stub.handler = window.__QUARN_INTERNALS__.transformCallback(() => {});"
     "Object.defineProperty(entry, '4', { value: { target: { kind: 'Any' },"
     " handlerId: stub.handler }, configurable: true });"
     "window.__QUARN_EVENT_PLUGIN_INTERNALS__.unregisterListener('quarn://focus', 4);"
     "window.__QUARN_EVENT_PLUGIN_INTERNALS__.unregisterListener('quarn://focus', 5);"
     "window.__QUARN_EVENT_PLUGIN_INTERNALS__.unregisterListener('quarn://other', 4);",
     "[window.__QUARN_INTERNALS__.callbacks.has(stub.handler),"
     " '4' in window.__internal_unstable_listeners_object_id__['quarn://focus']]",
     "[false, true]"},
    {"UnregisterListenerWithoutRegistry", no_change, "",
     "window.__QUARN_EVENT_PLUGIN_INTERNALS__.unregisterListener('quarn://focus', 1);",
     "Object.keys(window.__QUARN_EVENT_PLUGIN_INTERNALS__)", R"(["unregisterListener"])"},

    // The prototype freeze switch.
    {"PrototypeFreezeOff", no_change, "", "", "Object.isFrozen(Object.prototype)", "false"},
    {"PrototypeFreezeOn", [](PageScriptInputs& i) { i.freeze_prototype = true; }, "",
     "stub.invoke('plugin:app|version', { a: 1 });",
     "[Object.isFrozen(Object.prototype), stub.resolved]", R"([true, [{"ok": null}]])"},

    // The key stays out of reach of the page.
    {"InvokeKeyIsInNoGlobalOrFunctionText", no_change, "", "",
     "(() => { const key = 'HelloWorldHelloWorld'; const seen = [];"
     " const visit = (name, value, depth) => {"
     "   if (typeof value === 'function' && String(value).includes(key)) seen.push(name);"
     "   if (typeof value === 'string' && value.includes(key)) seen.push(name);"
     "   if (value && typeof value === 'object' && depth < 3)"
     "     for (const k of Object.getOwnPropertyNames(value))"
     "       if (k !== 'stub') { try { visit(name + '.' + k, value[k], depth + 1); } catch (e) {} }"
     "   if (typeof value === 'function' && depth < 3)"
     "     for (const k of Object.getOwnPropertyNames(value))"
     "       if (k !== 'caller' && k !== 'arguments') visit(name + '.' + k, value[k], depth + 1);"
     " };"
     " for (const k of Object.getOwnPropertyNames(window)) if (k !== 'stub') visit(k, window[k], "
     "0);"
     " return seen; })()",
     "[]"},
};

// Each row runs as a test of its own with its own page, so what one row does to the globals cannot
// reach another.
INSTANTIATE_TEST_SUITE_P(Scripts, PageBehaviour, testing::ValuesIn(kBehaviour),
                         [](const auto& info) { return std::string(info.param.name); });

// The shell's own listen and delivery scripts in a page: listeners land in
// the page registry as the delivery function expects them.
TEST(ShellEventScripts, ListenThenDeliver) {
    // Three sides have to agree here: the listen script fills the registry, the page's callbacks
    // hold the handlers, and the delivery script calls them by listener id. The kBehaviour rows
    // build their registry by hand; this test uses the generated scripts.
    Page page(main_window_inputs());
    // h1 keeps the whole event and h2 only its id, so the record shows which handler ran, in which
    // order and with what. The JSON round trip stores a plain copy of the event as it was at the
    // call.
    page.run_or_fail("setup.js",
                     "stub.got = [];"
                     "stub.h1 = window.__QUARN_INTERNALS__.transformCallback((e) => {"
                     " stub.got.push(['h1', JSON.parse(JSON.stringify(e))]); });"
                     "stub.h2 = window.__QUARN_INTERNALS__.transformCallback((e) => {"
                     " stub.got.push(['h2', e.id]); });");
    // The ids are made in the page, and the C++ side needs them as numbers to write them into the
    // listen scripts.
    const std::uint32_t h1 = page.value("stub.h1").get<std::uint32_t>();
    const std::uint32_t h2 = page.value("stub.h2").get<std::uint32_t>();
    // The third argument is the handler's callback id, the last one the listener id under which
    // the entry is stored. The two are independent: listener 4 points to h1 and listener 9 to h2.
    page.run_or_fail("listen-1.js", listen_script("quarn://resize", {{"kind", "Any"}}, h1, 4));
    page.run_or_fail("listen-2.js", listen_script("quarn://resize",
                                                  {{"kind", "Window"}, {"label", "main"}}, h2, 9));
    // Registering twice under one event reuses the entry.
    EXPECT_EQ(page.value("Object.getOwnPropertyNames("
                         "window.__internal_unstable_listeners_object_id__['quarn://resize'])"),
              json({"4", "9"}));
    // The registry has no prototype, so an event name cannot meet an inherited member such as
    // toString, and a plain assignment on `window` does not replace it. Entry 9 shows what
    // delivery has to find: the target and the handler's callback id.
    EXPECT_EQ(
        page.value(
            "[Object.getPrototypeOf(window.__internal_unstable_listeners_object_id__),"
            " Object.getOwnPropertyDescriptor(window, '__internal_unstable_listeners_object_id__')"
            ".writable, window.__internal_unstable_listeners_object_id__['quarn://resize'][9]]"),
        json::parse(
            R"([null, false, {"target": {"kind": "Window", "label": "main"}, "handlerId": )" +
            std::to_string(h2) + "}]"));
    // Not in the order of registration, and 5 was not registered. Delivery follows this list, so
    // h2 runs first for 9, then h1 for 4, and 5 is passed over.
    const std::vector<std::uint32_t> ids = {9, 4, 5};
    // The payload goes in as JSON text and arrives in the event as an object.
    page.run_or_fail("deliver.js",
                     delivery_script("quarn://resize", R"({"width":2560,"height":1680})", ids));
    page.run_or_fail("deliver-unknown.js", delivery_script("quarn://move", "null", ids));
    EXPECT_EQ(page.value("stub.got"), json::parse(R"([["h2", 9], ["h1", {"event": "quarn://resize",
                              "payload": {"width": 2560, "height": 1680}, "id": 4}]])"));
}

// ---------------------------------------------------------------------------
// Drag regions: build a few elements, press the mouse, see what is sent.

struct DragCase {
    const char* name;
    const char* dom;  // defines `target`, optionally `prefix` (nodes before it)
    // As in the DOM's MouseEvent: 0 is the main button, 1 the middle one, 2 the secondary one.
    int button;
    // The click count of the press. 1 starts a drag and 2 toggles maximize; 0 and 3 send nothing.
    int detail;
    const char* sent;  // the command, or "" for nothing
};

void PrintTo(const DragCase& c, std::ostream* os) {
    *os << c.name;
}

class DragRegion : public testing::TestWithParam<DragCase> {};

// Presses the mouse on `target` and reads back three things: which command went out, whether the
// event was stopped, and the body of the request.
TEST_P(DragRegion, SendsTheWindowCommand) {
    const DragCase& c = GetParam();
    Page page(main_window_inputs());
    // The row's code runs inside a function, so its constants stay out of the global scope; only
    // the event is kept, in stub.event. `el` makes an element under an optional parent. typeof
    // does not throw for a name that was not declared, so rows without `prefix` get an empty list.
    page.run_or_fail("drag.js", std::string("(() => { const el = (tag, attributes, parent) =>"
                                            " new HTMLElement(tag, attributes, parent); ") +
                                    c.dom + "\nstub.event = stub.mousedown(target, { button: " +
                                    std::to_string(c.button) +
                                    ", detail: " + std::to_string(c.detail) +
                                    ", pathPrefix: typeof prefix === 'undefined' ? [] : prefix });"
                                    " })();");
    const bool sent = *c.sent != '\0';
    // The empty array is written out, because a default json is null and would not equal the []
    // that the page returns.
    const json expected_commands = sent ? json::array({c.sent}) : json::array();
    // Cuts the fixed prefix off and decodes the rest: plugin%3Awindow%7Cstart_dragging becomes
    // plugin:window|start_dragging. The whole list is compared, so a second command would fail the
    // row too.
    EXPECT_EQ(page.value("stub.fetches.map((f) => decodeURIComponent(f.url.slice("
                         "'ipc://localhost/'.length)))"),
              expected_commands);
    // The event is stopped exactly when a command is sent. A press on a button inside a region
    // must keep its default action and reach the page's other listeners.
    EXPECT_EQ(page.value("[stub.event.defaultPrevented, stub.event.immediatePropagationStopped]"),
              json({sent, sent}));
    // Without a command there is no fetches[0], and reading its body would throw.
    if (sent) {
        // json("{}") is a string, the text of the body, and not an empty object.
        EXPECT_EQ(page.value("stub.fetches[0].body"), json("{}"));
    }
}

constexpr const char* kStart = "plugin:window|start_dragging";
constexpr const char* kToggle = "plugin:window|internal_toggle_maximize";

// The search goes from the target outwards, and the first deciding element wins. An empty or true
// attribute works only on the target itself; on an ancestor it ends the search with nothing. deep
// covers descendants too, and false ends the search, so deep inside false still drags. Other
// values and nodes that are no elements are passed over. Clickable elements without the attribute
// end the search: buttons, links, form fields, labels, summaries, contenteditable unless false,
// tabindex 0 and the roles listed with an empty result. A button that carries the attribute drags.
const DragCase kDrags[] = {
    {"RegionItself", "const target = el('DIV', { 'data-quarn-drag-region': '' });", 0, 1, kStart},
    {"RegionTrue", "const target = el('HEADER', { 'data-quarn-drag-region': 'true' });", 0, 1,
     kStart},
    {"DoubleClickTogglesMaximize", "const target = el('DIV', { 'data-quarn-drag-region': '' });", 0,
     2, kToggle},
    {"TripleClickSendsNothing", "const target = el('DIV', { 'data-quarn-drag-region': '' });", 0, 3,
     ""},
    {"NoClickCountSendsNothing", "const target = el('DIV', { 'data-quarn-drag-region': '' });", 0,
     0, ""},
    {"MiddleButtonSendsNothing", "const target = el('DIV', { 'data-quarn-drag-region': '' });", 1,
     1, ""},
    {"SecondaryButtonSendsNothing", "const target = el('DIV', { 'data-quarn-drag-region': '' });",
     2, 1, ""},
    {"ButtonInsideRegion",
     "const region = el('DIV', { 'data-quarn-drag-region': '' });"
     "const target = el('BUTTON', {}, region);",
     0, 1, ""},
    {"ButtonCarryingTheAttribute",
     "const region = el('DIV', { 'data-quarn-drag-region': '' });"
     "const target = el('BUTTON', { 'data-quarn-drag-region': '' }, region);",
     0, 1, kStart},
    {"ChildOfPlainRegion",
     "const region = el('DIV', { 'data-quarn-drag-region': '' });"
     "const target = el('SPAN', {}, region);",
     0, 1, ""},
    {"DeepRegionDescendant",
     "const region = el('DIV', { 'data-quarn-drag-region': 'deep' });"
     "const target = el('SPAN', {}, el('SECTION', {}, region));",
     0, 1, kStart},
    {"DeepRegionDescendantDoubleClick",
     "const region = el('DIV', { 'data-quarn-drag-region': 'deep' });"
     "const target = el('SPAN', {}, region);",
     0, 2, kToggle},
    {"ButtonInsideDeepRegion",
     "const region = el('DIV', { 'data-quarn-drag-region': 'deep' });"
     "const target = el('SPAN', {}, el('BUTTON', {}, region));",
     0, 1, ""},
    {"FalseInsideDeepRegion",
     "const region = el('DIV', { 'data-quarn-drag-region': 'deep' });"
     "const target = el('SPAN', {}, el('DIV', { 'data-quarn-drag-region': 'false' }, region));",
     0, 1, ""},
    {"DeepInsideFalse",
     "const outer = el('DIV', { 'data-quarn-drag-region': 'false' });"
     "const target = el('SPAN', {}, el('DIV', { 'data-quarn-drag-region': 'deep' }, outer));",
     0, 1, kStart},
    {"PlainRegionInsideDeepEndsTheWalk",
     "const region = el('DIV', { 'data-quarn-drag-region': 'deep' });"
     "const target = el('SPAN', {}, el('DIV', { 'data-quarn-drag-region': '' }, region));",
     0, 1, ""},
    {"OtherValueIsSkipped",
     "const region = el('DIV', { 'data-quarn-drag-region': 'deep' });"
     "const target = el('DIV', { 'data-quarn-drag-region': 'yes' }, region);",
     0, 1, kStart},
    {"OtherValueAloneSendsNothing",
     "const target = el('DIV', { 'data-quarn-drag-region': 'yes' });", 0, 1, ""},
    {"NoRegion", "const target = el('SPAN', {}, el('DIV', {}));", 0, 1, ""},
    {"LinkInsideDeepRegion",
     "const target = el('A', {}, el('DIV', { 'data-quarn-drag-region': 'deep' }));", 0, 1, ""},
    {"InputInsideDeepRegion",
     "const target = el('INPUT', {}, el('DIV', { 'data-quarn-drag-region': 'deep' }));", 0, 1, ""},
    {"SelectInsideDeepRegion",
     "const target = el('SELECT', {}, el('DIV', { 'data-quarn-drag-region': 'deep' }));", 0, 1, ""},
    {"TextareaInsideDeepRegion",
     "const target = el('TEXTAREA', {}, el('DIV', { 'data-quarn-drag-region': 'deep' }));", 0, 1,
     ""},
    {"LabelInsideDeepRegion",
     "const target = el('LABEL', {}, el('DIV', { 'data-quarn-drag-region': 'deep' }));", 0, 1, ""},
    {"SummaryInsideDeepRegion",
     "const target = el('SUMMARY', {}, el('DIV', { 'data-quarn-drag-region': 'deep' }));", 0, 1,
     ""},
    {"ContentEditableInsideDeepRegion",
     "const target = el('DIV', { contenteditable: '' },"
     " el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, ""},
    {"ContentEditableFalseIsNotClickable",
     "const target = el('DIV', { contenteditable: 'false' },"
     " el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, kStart},
    {"TabIndexInsideDeepRegion",
     "const target = el('DIV', { tabindex: '0' }, el('DIV', { 'data-quarn-drag-region': 'deep' "
     "}));",
     0, 1, ""},
    {"TabIndexMinusOneIsNotClickable",
     "const target = el('DIV', { tabindex: '-1' },"
     " el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, kStart},
    {"RoleButtonInsideDeepRegion",
     "const target = el('DIV', { role: 'button' }, el('DIV', { 'data-quarn-drag-region': 'deep' "
     "}));",
     0, 1, ""},
    {"RoleLinkInsideDeepRegion",
     "const target = el('DIV', { role: 'link' }, el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, ""},
    {"RoleMenuItemInsideDeepRegion",
     "const target = el('LI', { role: 'menuitem' },"
     " el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, ""},
    {"RoleTabInsideDeepRegion",
     "const target = el('DIV', { role: 'tab' }, el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, ""},
    {"RoleCheckboxInsideDeepRegion",
     "const target = el('DIV', { role: 'checkbox' },"
     " el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, ""},
    {"RoleRadioInsideDeepRegion",
     "const target = el('DIV', { role: 'radio' }, el('DIV', { 'data-quarn-drag-region': 'deep' "
     "}));",
     0, 1, ""},
    {"RoleSwitchInsideDeepRegion",
     "const target = el('DIV', { role: 'switch' }, el('DIV', { 'data-quarn-drag-region': 'deep' "
     "}));",
     0, 1, ""},
    {"RoleOptionInsideDeepRegion",
     "const target = el('DIV', { role: 'option' }, el('DIV', { 'data-quarn-drag-region': 'deep' "
     "}));",
     0, 1, ""},
    {"OtherRoleIsNotClickable",
     "const target = el('DIV', { role: 'presentation' },"
     " el('DIV', { 'data-quarn-drag-region': 'deep' }));",
     0, 1, kStart},
    {"NonElementNodesAreSkipped",
     "const target = { tagName: 'svg' };"
     "const prefix = [{ nodeName: '#text' }];"
     "target.parent = el('DIV', { 'data-quarn-drag-region': 'deep' });",
     0, 1, kStart},
    {"NonElementTargetIsNotThePlainRegion",
     "const target = { tagName: 'path' };"
     "target.parent = el('DIV', { 'data-quarn-drag-region': '' });",
     0, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Clicks, DragRegion, testing::ValuesIn(kDrags),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Zoom hotkeys: key presses and wheel turns, and the levels that are sent.

struct ZoomCase {
    const char* name;
    const char* events;  // calls of stub.windowEvent
    const char* levels;  // JSON array of the levels sent, to three decimals
};

void PrintTo(const ZoomCase& c, std::ostream* os) {
    *os << c.name;
}

class ZoomHotkeys : public testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomHotkeys, SendTheClampedLevel) {
    PageScriptInputs inputs = main_window_inputs();
    // Must be set before the Page is made: without it the scripts add no key or wheel listener, as
    // ZoomHotkeysOff shows.
    inputs.zoom_hotkeys_enabled = true;
    Page page(inputs);
    // `key` and `wheel` hold Control unless told otherwise, so a row names it only to leave it
    // out.
    page.run_or_fail("zoom.js",
                     std::string("const key = (k, ctrlKey = true) =>"
                                 " stub.windowEvent('keydown', { key: k, ctrlKey });"
                                 "const wheel = (deltaY, ctrlKey = true) =>"
                                 " stub.windowEvent('mousewheel', { deltaY, ctrlKey });") +
                         GetParam().events);
    // Builds a list of the zoom command's address as long as the number of requests, so each
    // request must go to that command however many there are. The count itself is settled by the
    // comparison of the levels below.
    EXPECT_EQ(
        page.value("stub.fetches.map((f) => f.url)"),
        json(std::vector<std::string>(page.value("stub.fetches.length").get<std::size_t>(),
                                      "ipc://localhost/plugin%3Awebview%7Cset_webview_zoom")));
    // Steps of 0.2 do not add up exactly in binary floating point: 0.8 - 0.2 gives
    // 0.6000000000000001. Times 1000, rounded and divided again, it is 0.6.
    EXPECT_EQ(page.value("stub.fetches.map((f) => Math.round(JSON.parse(f.body).value * 1000)"
                         " / 1000)"),
              json::parse(GetParam().levels));
}

// A step is 0.2 and the level stays between 0.2 and 10. From 1 it takes 45 steps to reach 10, so
// 50 presses send 10 six times: a press at the limit still sends. The clamped level is the one
// kept, since after six presses down a single press up gives 0.4. The size of deltaY does not
// count: -3 is one step in, 3 one step out, and 0 is taken as a turn down.
const ZoomCase kZooms[] = {
    {"EqualsZoomsIn", "key('=');", "[1.2]"},
    {"PlusZoomsIn", "key('+'); key('+');", "[1.2, 1.4]"},
    {"MinusZoomsOut", "key('-');", "[0.8]"},
    {"ZeroResets", "key('='); key('='); key('0');", "[1.2, 1.4, 1]"},
    {"OtherKeysDoNothing", "key('a'); key('Control'); key('9');", "[]"},
    {"WithoutControlNothing", "key('=', false); wheel(-1, false);", "[]"},
    {"ClampedAtTheTop", "for (let i = 0; i < 50; i++) key('=');",
     "[1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.2, 4.4, 4.6, 4.8,"
     " 5, 5.2, 5.4, 5.6, 5.8, 6, 6.2, 6.4, 6.6, 6.8, 7, 7.2, 7.4, 7.6, 7.8, 8, 8.2, 8.4, 8.6,"
     " 8.8, 9, 9.2, 9.4, 9.6, 9.8, 10, 10, 10, 10, 10, 10]"},
    {"ClampedAtTheBottom", "for (let i = 0; i < 6; i++) key('-'); key('=');",
     "[0.8, 0.6, 0.4, 0.2, 0.2, 0.2, 0.4]"},
    {"WheelUpZoomsIn", "wheel(-3);", "[1.2]"},
    {"WheelDownZoomsOut", "wheel(3);", "[0.8]"},
    {"WheelWithoutDeltaZoomsOut", "wheel(0);", "[0.8]"},
};

INSTANTIATE_TEST_SUITE_P(Events, ZoomHotkeys, testing::ValuesIn(kZooms),
                         [](const auto& info) { return std::string(info.param.name); });

struct WheelCase {
    const char* name;
    bool ctrl;
    bool prevented;
};

void PrintTo(const WheelCase& c, std::ostream* os) {
    *os << c.name;
}

class ZoomWheel : public testing::TestWithParam<WheelCase> {};

// Without Control the wheel belongs to the page and scrolls as usual; only with Control held is
// the turn taken for zooming and its default action prevented.
TEST_P(ZoomWheel, PreventsTheDefaultOnlyWhenZooming) {
    PageScriptInputs inputs = main_window_inputs();
    inputs.zoom_hotkeys_enabled = true;
    Page page(inputs);
    // windowEvent returns the event after its listeners ran, so the flag can be read in the same
    // expression.
    EXPECT_EQ(page.value(std::string("stub.windowEvent('mousewheel', { deltaY: -1, ctrlKey: ") +
                         (GetParam().ctrl ? "true" : "false") + " }).defaultPrevented"),
              json(GetParam().prevented));
    // A passive listener could not prevent the browser's own zoom.
    EXPECT_EQ(page.value("stub.windowListeners.mousewheel[0].options.passive"), json(false));
}

const WheelCase kWheels[] = {
    {"WithControl", true, true},
    {"WithoutControl", false, false},
};

INSTANTIATE_TEST_SUITE_P(Wheel, ZoomWheel, testing::ValuesIn(kWheels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZoomHotkeysOff, ListenForNothing) {
    Page page(main_window_inputs());
    // JSON.stringify writes undefined inside an array as null, so two nulls mean that the stub has
    // no listener list for either event.
    EXPECT_EQ(page.value("[stub.windowListeners.keydown, stub.windowListeners.mousewheel]"),
              json({nullptr, nullptr}));
}

// ---------------------------------------------------------------------------
// Every combination of settings gives scripts that run without an exception.

struct SettingsCase {
    const char* name;
    bool https;
    bool zoom;
    bool freeze;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class AllScripts : public testing::TestWithParam<SettingsCase> {};

TEST_P(AllScripts, RunWithoutException) {
    PageScriptInputs inputs = main_window_inputs();
    inputs.use_https_scheme = GetParam().https;
    inputs.zoom_hotkeys_enabled = GetParam().zoom;
    inputs.freeze_prototype = GetParam().freeze;
    Page page(inputs);  // any exception is reported as a failure
    // A script could also catch its own error and log it, so the stub's warnings and errors must
    // be empty. The type of `invoke` shows that the internals were really set up.
    EXPECT_EQ(page.value("[typeof window.__QUARN_INTERNALS__.invoke, stub.warnings, stub.errors]"),
              json({"function", json::array(), json::array()}));
}

// The rows are all switches off, each switch alone and all three together. The first row sets them
// to false itself, so it does not depend on the defaults of PageScriptInputs.
const SettingsCase kSettings[] = {
    {"Defaults", false, false, false}, {"Https", true, false, false},
    {"Zoom", false, true, false},      {"Freeze", false, false, true},
    {"Everything", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Settings, AllScripts, testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelq::bridge
