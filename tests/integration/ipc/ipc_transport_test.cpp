// The page bridge end to end in one process: a real WebKitWebView shows a
// page from 127.0.0.1 with the shell's page scripts, both transports go to
// a gate whose permission tables grant nothing but a small "test" set, and
// the page sees what the hosted service would see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "acl/authority.h"
#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "base/priorities.h"
#include "bridge/channel_command.h"
#include "bridge/gate.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_scheme.h"
#include "bridge/page_scripts.h"
#include "host/webview/web_context_store.h"
#include "host/webview/webview_builder.h"
#include "support/http_server.h"
#include "support/temp_tree.h"
#include "support/web_view_test.h"

namespace brelq::bridge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Scripts in this file repeat this text, and the wrong-key cases use a variant that differs in the
// last character, so a change here has to be made there too.
constexpr const char* kInvokeKey = "ipcTestKey0123456789";

// Iterates the default main context until `done` holds or `timeout` passes.
// A short periodic source keeps the loop turning for conditions that no
// source of their own signals (a file filling up).
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The loop below blocks in each iteration until some source is ready. The tick makes that
    // about 5 ms at most, so both `done` and the deadline are looked at again even when nothing
    // else happens.
    GUnique<GSource> tick(g_timeout_source_new(5));
    g_source_set_callback(
        tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick.get(), nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    // The context holds a reference of its own from the attach, so dropping the local one would
    // leave the timer running.
    g_source_destroy(tick.get());
    // Asked once more, so a condition that came true in the last iteration counts even if the
    // deadline passed with it.
    return done();
}

// The shell's directory of web views, for the views of one test.
class TestWebviews final : public WebviewDirectory {
  public:
    void add(const std::string& label, WebKitWebView* view) { views_[label].set(view); }
    void clear() { views_.clear(); }

    bool exists(const std::string& label) override { return find(label) != nullptr; }
    // No value stands both for an unknown label and for a view that has no URI yet.
    std::optional<std::string> current_uri(const std::string& label) override {
        WebKitWebView* view = find(label);
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        return uri ? std::optional<std::string>(uri) : std::nullopt;
    }
    std::string window_label(const std::string& webview_label) override { return webview_label; }
    // Runs the script at once on the main thread. From another thread it posts a job to the
    // default main context, whose callback calls this method again and then takes the direct path.
    // An unknown label drops the script silently.
    void evaluate(const std::string& label, std::string script) override {
        if (on_main_thread()) {
            if (WebKitWebView* view = find(label))
                webview::evaluate_script(view, std::move(script));
            return;
        }
        // The job owns copies of the label and the script, because the caller may have returned by
        // the time it runs. `self` is a plain pointer, so the directory must live until then.
        struct Job {
            TestWebviews* self;
            std::string label;
            std::string script;
        };
        g_main_context_invoke_full(
            nullptr, priority::kMainThreadTask,
            [](gpointer data) -> gboolean {
                auto* job = static_cast<Job*>(data);
                job->self->evaluate(job->label, std::move(job->script));
                return G_SOURCE_REMOVE;
            },
            new Job{this, label, std::move(script)},
            [](gpointer data) { delete static_cast<Job*>(data); });
    }

  private:
    WebKitWebView* find(const std::string& label) {
        const auto it = views_.find(label);
        return it == views_.end() ? nullptr : it->second.get();
    }

    std::map<std::string, GWeak<WebKitWebView>> views_;
};

// Console warnings and errors of the page end up in window.consoleLog.
constexpr const char* kPage = R"(<!doctype html><meta charset=utf-8><title>ipc</title>
<script>
  window.consoleLog = [];
  for (const level of ['warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      window.consoleLog.push(level + ': ' + args.map((a) => String(a)).join(' '));
      original(...args);
    };
  }
</script><p>ipc test page)";

// Calls the bridge's invoke and reports {ok: value} or {error: value};
// ArrayBuffer results come back as arrays of numbers.
constexpr const char* kInvoke = R"JS(
const s = JSON.parse(spec);
const plain = (v) => v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : v;
try {
  const r = await window.__QUARN_INTERNALS__.invoke(s.cmd, s.payload, s.options);
  return JSON.stringify({ ok: plain(r) });
} catch (e) {
  return JSON.stringify({ error: plain(e) });
}
)JS";

// Each test gets its own server, gate and window; `open_page` then adds the web view and wires
// both transports to the gate. The counters record which transport a request took, which the tests
// check along with what the page saw.
class IpcTransport : public ::testing::Test {
  protected:
    // The variable is set before GTK and WebKit start, so that the processes WebKit launches
    // inherit it.
    static void SetUpTestSuite() {
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        test::start_gtk_on_shared_xvfb();
    }

    // Sets up the page server, the commands and their permission tables, then the gate that uses
    // both, and last the window the view goes into.
    void SetUp() override {
        auto server = test::HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        server_->add_page("/", kPage);

        // A "test" set granted to pages on 127.0.0.1: results of every size.
        CommandSet test{"test", {}};
        // Answers in the form it was asked: raw bytes come back as raw bytes, anything else as
        // JSON.
        test.commands.emplace("echo", immediate([](const CommandCall& call) -> CommandResult {
                                  if (const auto* raw = std::get_if<RawBytes>(&call.body))
                                      return ResultBody(*raw);
                                  return json_result(std::get<json>(call.body));
                              }));
        test.commands.emplace("bytes", immediate([](const CommandCall& call) -> CommandResult {
                                  auto size = CommandArgs(call).required<std::uint32_t>("size");
                                  if (!size)
                                      return command_error(size.error());
                                  RawBytes bytes(*size);
                                  // Byte i is i % 251, so a size of 3 gives 0, 1, 2 and index 251
                                  // starts again at 0.
                                  for (std::size_t i = 0; i < bytes.size(); ++i)
                                      bytes[i] = static_cast<std::uint8_t>(i % 251);
                                  return ResultBody(std::move(bytes));
                              }));
        auto commands = std::make_shared<CommandRegistry>();
        commands->add(std::move(test));
        // The gate below gets the same queue, so a result it parks there can be collected by the
        // channel fetch command.
        commands->add(channel_command_set(data_));

        acl::CommandTable allowed;
        auto loopback = acl::UrlPattern::parse("http://127.0.0.1:*/*");
        ASSERT_TRUE(loopback) << loopback.error();
        // Only these two commands get an entry. The window commands and `greet` are not registered
        // either, yet the tests expect an ACL refusal, so the refusal must not depend on the
        // command existing. The channel fetch has no entry and still reaches its own argument
        // checks.
        for (const char* cmd : {"plugin:test|echo", "plugin:test|bytes"})
            allowed[cmd] = {acl::ResolvedEntry{
                acl::ExecutionContext::remote(*loopback), {"*"}, {}, std::nullopt}};
        authority_ = std::make_unique<acl::Authority>(acl::ResolvedTables{allowed, {}, {}, {}});
        // The gate takes a raw pointer to the authority, which the fixture owns and must keep
        // alive as long as the gate is used.
        gate_ = std::make_shared<const Gate>(
            Gate::Setup{kInvokeKey, authority_.get(), commands, webviews_, data_, {}});

        window_ = test::show_window_with_box(400, 300, &box_);
    }

    // Runs even when SetUp failed half way, hence the null check on the window. The directory is
    // emptied first so that a late answer finds no view, and the loop then turns for 50 ms to let
    // pending callbacks run.
    void TearDown() override {
        webviews_->clear();
        if (window_)
            gtk_widget_destroy(window_);
        run_until([] { return false; }, 50ms);
    }

    // A web view "main" on the test page, its scripts carrying `page_key`,
    // with both transports wired; the scheme handler fails the first
    // `failing_scheme_requests` requests the way a refused load fails.
    WebKitWebView* open_page(const std::string& page_key = kInvokeKey,
                             int failing_scheme_requests = 0) {
        // Tests choose how many requests fail; with 1, the first is refused and the second reaches
        // the gate.
        failures_left_ = failing_scheme_requests;
        webview::WebviewAttributes a;
        a.label = "main";
        a.url = server_->url("/");
        a.incognito = true;  // a context, and scheme registration, of its own
        a.ipc_script = std::string(ipc_shim_script());
        a.ipc_world = kBridgeWorld;
        a.ipc_world_script = std::string(ipc_world_script());
        for (PageScript& s : build_page_scripts(
                 PageScriptInputs{page_key, "main", "main", false, false, false, {}}))
            a.init_scripts.push_back({std::move(s.source), s.main_frame_only});
        // The callbacks hold `this` for the counters, so the fixture has to outlive the context
        // and the view that call them.
        a.register_schemes = [this](WebKitWebContext* context, std::set<std::string>& registered) {
            SchemeList schemes;
            schemes.emplace_back(
                "ipc", [this, ipc = ipc_scheme_handler(gate_)](
                           std::string label, SchemeRequest request, SchemeResponder responder) {
                    // Counted before the failure check, so requests that are made to fail count
                    // too.
                    ++scheme_requests_;
                    if (failures_left_ > 0) {
                        --failures_left_;
                        // No CORS headers: the page's fetch fails.
                        responder.respond(SchemeResponse{});
                        return;
                    }
                    ipc(std::move(label), std::move(request), std::move(responder));
                });
            return register_schemes(context, registered, std::move(schemes));
        };
        // Counts the message and passes it on unchanged; there is no simulated failure on this
        // transport.
        a.on_ipc_message = [this, ipc = ipc_message_handler(gate_)](
                               WebKitWebView* view, WebKitJavascriptResult* message) {
            ++messages_;
            ipc(view, message);
        };
        auto view = webview::build_webview(a, box_, contexts_);
        // An ASSERT_* cannot be used in a function that returns a value, so the failure is
        // recorded and null is returned; callers check for it.
        EXPECT_TRUE(view) << view.error();
        if (!view)
            return nullptr;
        // The label has to match the one in the attributes, under which the view is found again to
        // run callback scripts in.
        webviews_->add("main", *view);
        // A view that has not begun to load is not loading either, so the URI is checked as well.
        EXPECT_TRUE(run_until(
            [&] { return !webkit_web_view_is_loading(*view) && webkit_web_view_get_uri(*view); }));
        return *view;
    }

    // Runs `body` as an async function of `spec` (its JSON text) and returns
    // the JSON its text result holds; null on failure or timeout.
    static std::optional<json> call(WebKitWebView* view, const std::string& body,
                                    const json& spec = json::object()) {
        return test::call_function(view, body, spec);
    }

    // Null `options` are left out of the spec, so the page passes `undefined`, as a caller without
    // options would.
    static std::optional<json> invoke(WebKitWebView* view, const std::string& cmd,
                                      const json& payload = json::object(),
                                      const json& options = nullptr) {
        json spec{{"cmd", cmd}, {"payload", payload}};
        if (!options.is_null())
            spec["options"] = options;
        return call(view, kInvoke, spec);
    }

    // Gives null when the call itself failed, which differs from the empty array of a page that
    // logged nothing.
    static json console_log(WebKitWebView* view) {
        return call(view, "return JSON.stringify(window.consoleLog);").value_or(json());
    }

    // Reverse destruction matters here: the contexts go before the gate, and the gate before the
    // authority it points to.
    std::unique_ptr<test::HttpServer> server_;
    std::shared_ptr<TestWebviews> webviews_ = std::make_shared<TestWebviews>();
    std::shared_ptr<DataQueue> data_ = std::make_shared<DataQueue>();
    std::unique_ptr<acl::Authority> authority_;
    std::shared_ptr<const Gate> gate_;
    webview::WebContextStore contexts_;
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    int failures_left_ = 0;
    int scheme_requests_ = 0;
    int messages_ = 0;
};

struct InvokeCase {
    const char* name;
    std::string cmd;
    json payload;
    json options;
    json outcome;
};

// nlohmann::json reads a list of pairs that begin with a string as an object and other lists as
// arrays: {{"a", {1, "b"}}} is {"a": [1, "b"]}.
const InvokeCase kInvokes[] = {
    {"window_command_refused_by_acl",
     "plugin:window|start_dragging",
     json::object(),
     nullptr,
     {{"error", "Command plugin:window|start_dragging not allowed by ACL"}}},
    {"application_command_refused_by_acl",
     "greet",
     json::object(),
     nullptr,
     {{"error", "Command greet not allowed by ACL"}}},
    {"channel_fetch_without_header",
     "plugin:__QUARN_CHANNEL__|fetch",
     nullptr,
     nullptr,
     {{"error", "missing channel id header"}}},
    {"channel_fetch_of_an_empty_queue",
     "plugin:__QUARN_CHANNEL__|fetch",
     nullptr,
     {{"headers", {{"Quarn-Channel-Id", "5"}}}},
     {{"error", "data not found"}}},
    {"granted_command_answers",
     "plugin:test|echo",
     {{"a", {1, "b"}}},
     nullptr,
     {{"ok", {{"a", {1, "b"}}}}}},
    {"raw_result_is_an_array_buffer",
     "plugin:test|bytes",
     {{"size", 3}},
     nullptr,
     {{"ok", {0, 1, 2}}}},
    {"argument_failure",
     "plugin:test|bytes",
     json::object(),
     nullptr,
     {{"error",
       "invalid args `size` for command `bytes`: command bytes missing required key size"}}},
};

class Invokes : public IpcTransport, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(Invokes, OverTheSchemeTransport) {
    const InvokeCase& c = GetParam();
    WebKitWebView* view = open_page();
    ASSERT_TRUE(view);
    EXPECT_EQ(invoke(view, c.cmd, c.payload, c.options), c.outcome);
    // A refusal is an answer like any other: it takes one scheme request, and the page neither
    // falls back to messages nor logs a warning.
    EXPECT_EQ(scheme_requests_, 1);
    EXPECT_EQ(messages_, 0);
    EXPECT_EQ(console_log(view), json::array());
}

INSTANTIATE_TEST_SUITE_P(Cases, Invokes, ::testing::ValuesIn(kInvokes),
                         [](const auto& info) { return std::string(info.param.name); });

// fetch() straight to the scheme, as a page could do it without the bridge.
constexpr const char* kRawFetch = R"JS(
const s = JSON.parse(spec);
try {
  const r = await fetch('ipc://localhost/plugin%3Awindow%7Cstart_dragging', { method: s.method });
  return JSON.stringify({ status: r.status, type: r.headers.get('Content-Type'),
                          quarn: r.headers.get('Quarn-Response'), body: await r.text() });
} catch (e) {
  return JSON.stringify({ failed: String(e) });
}
)JS";

struct RawFetchCase {
    const char* name;
    const char* method;
    json outcome;
};

// `quarn` is null where the response has no Quarn-Response header, as in these answers, which do
// not come from a command. A POST that lacks the Quarn headers is told about the key.
const RawFetchCase kRawFetches[] = {
    {"post_without_key_and_origin_checks_the_key",
     "POST",
     {{"status", 500},
      {"type", "text/plain"},
      {"quarn", nullptr},
      {"body", "missing Quarn-Invoke-Key header"}}},
    {"get_is_not_allowed",
     "GET",
     {{"status", 405},
      {"type", "text/plain"},
      {"quarn", nullptr},
      {"body", "only POST and OPTIONS are allowed"}}},
    // Readable at all only because "Access-Control-Allow-Origin" is "*".
    {"options_answers_empty",
     "OPTIONS",
     {{"status", 200}, {"type", nullptr}, {"quarn", nullptr}, {"body", ""}}},
};

class RawFetches : public IpcTransport, public ::testing::WithParamInterface<RawFetchCase> {};

TEST_P(RawFetches, AnswerWithStatusAndText) {
    WebKitWebView* view = open_page();
    ASSERT_TRUE(view);
    EXPECT_EQ(call(view, kRawFetch, {{"method", GetParam().method}}), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, RawFetches, ::testing::ValuesIn(kRawFetches),
                         [](const auto& info) { return std::string(info.param.name); });

// A well-formed request whose command name is not UTF-8 once decoded: the
// handler reads it with U+FFFD in place of each bad sequence and the gate
// refuses that name, so the fetch succeeds and the page has no reason to
// fall back to messages.
constexpr const char* kOddNameFetch = R"JS(
const s = JSON.parse(spec);
try {
  const r = await fetch('ipc://localhost/' + s.path, {
    method: 'POST', body: '{}',
    headers: { 'Content-Type': 'application/json', 'Quarn-Callback': '1', 'Quarn-Error': '2',
               'Quarn-Invoke-Key': s.key } });
  return JSON.stringify({ status: r.status, quarn: r.headers.get('Quarn-Response'),
                          body: JSON.parse(await r.text()) });
} catch (e) {
  return JSON.stringify({ failed: String(e) });
}
)JS";

struct OddNameCase {
    const char* name;
    const char* path;
    const char* refused;  // the name in the refusal, as JSON string text
};
// GoogleTest calls this to show the parameter in its output; without it the struct would be
// printed as raw bytes.
void PrintTo(const OddNameCase& c, std::ostream* os) {
    *os << c.path;
}

// In %C3%28 the byte C3 opens a two-byte sequence that 28, an opening parenthesis, does not
// continue: C3 alone becomes U+FFFD and the parenthesis stays. C0 and AF are each invalid, giving
// two replacements. The NUL is kept as a character and must not cut the name to `a`.
const OddNameCase kOddNames[] = {
    {"byte_that_is_not_utf8", "%FF", "\\uFFFD"},
    {"truncated_sequence_inside_a_plugin_name", "plugin%3Awindow%7C%C3%28x",
     "plugin:window|\\uFFFD(x"},
    {"overlong_encoding", "%C0%AF", "\\uFFFD\\uFFFD"},
    {"nul", "a%00b", "a\\u0000b"},
};

class OddCommandNames : public IpcTransport, public ::testing::WithParamInterface<OddNameCase> {};

TEST_P(OddCommandNames, AreRefusedByTheGateNotByThePlumbing) {
    WebKitWebView* view = open_page();
    ASSERT_TRUE(view);
    const json refusal =
        json::parse(std::string("\"Command ") + GetParam().refused + " not allowed by ACL\"");
    EXPECT_EQ(call(view, kOddNameFetch, {{"path", GetParam().path}, {"key", kInvokeKey}}),
              json({{"status", 200}, {"quarn", "error"}, {"body", refusal}}));
    EXPECT_EQ(scheme_requests_, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddCommandNames, ::testing::ValuesIn(kOddNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpcTransport, RefusalIsReadableWithItsHeaders) {
    WebKitWebView* view = open_page();
    ASSERT_TRUE(view);
    // Here the key is right and the permission is missing. That comes back as status 200 with
    // Quarn-Response set to `error`, unlike the missing key, which is a plain 500.
    const auto answer = call(view, R"JS(
      const r = await fetch('ipc://localhost/plugin%3Awindow%7Cstart_dragging', {
        method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', 'Quarn-Invoke-Key': 'ipcTestKey0123456789',
                   'Quarn-Callback': '1', 'Quarn-Error': '2' } });
      return JSON.stringify({ status: r.status, type: r.headers.get('Content-Type'),
                              quarn: r.headers.get('Quarn-Response'), body: await r.json() });
    )JS");
    EXPECT_EQ(answer, json({{"status", 200},
                            {"type", "application/json"},
                            {"quarn", "error"},
                            {"body", "Command plugin:window|start_dragging not allowed by ACL"}}));
}

// Standard error of this process goes to a file while the object lives.
class CapturedStderr {
  public:
    CapturedStderr() {
        char path[] = "/tmp/brelq-ipc-stderr-XXXXXX";
        const int fd = mkstemp(path);
        path_ = path;
        // Text still buffered belongs to the old target, so it is flushed before descriptor 2 is
        // switched.
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    // Putting standard error back comes first; the file is removed only here, so `text` keeps
    // working after an early `restore`.
    ~CapturedStderr() {
        restore();
        unlink(path_.c_str());
    }
    void restore() {
        // -1 means already restored, which lets a test call this early and the destructor call it
        // again.
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The lines that mention `word`.
    std::vector<std::string> lines_with(const std::string& word) const {
        std::vector<std::string> found;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) {
            if (line.find(word) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }

  private:
    std::string path_;
    int saved_ = -1;
};

// Starts a request with a wrong invoke key and leaves its state in
// window.wrongKey: "pending" until a callback of the page is called.
struct WrongKeyCase {
    const char* name;
    const char* start;
};

// Both scripts return the JSON text `""` at once and do not wait for an outcome, since none is
// meant to come. The scheme case takes the wrong key from the page's scripts, while the message
// case writes it out itself.
const WrongKeyCase kWrongKeys[] = {
    {"scheme_transport", R"JS(
      window.wrongKey = 'pending';
      window.__QUARN_INTERNALS__.invoke('plugin:test|echo', { a: 1 }).then(
        () => { window.wrongKey = 'resolved'; }, () => { window.wrongKey = 'rejected'; });
      return '""';
    )JS"},
    {"message_transport", R"JS(
      window.wrongKey = 'pending';
      const internals = window.__QUARN_INTERNALS__;
      const callback = internals.transformCallback(() => { window.wrongKey = 'resolved'; }, true);
      const error = internals.transformCallback(() => { window.wrongKey = 'rejected'; }, true);
      window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback, error, payload: { a: 1 },
                                              options: {}, __QUARN_INVOKE_KEY__: 'ipcTestKey012345678X' }));
      return '""';
    )JS"},
};

class WrongInvokeKey : public IpcTransport, public ::testing::WithParamInterface<WrongKeyCase> {};

TEST_P(WrongInvokeKey, LeavesThePromisePendingAndWritesOneLine) {
    // The page's scripts carry a key that is not the gate's.
    WebKitWebView* view = open_page("ipcTestKey012345678X");
    ASSERT_TRUE(view);
    // Starts after the page has loaded, so output from loading is not captured.
    CapturedStderr captured;
    ASSERT_TRUE(call(view, GetParam().start));
    ASSERT_TRUE(run_until([&] { return !captured.lines_with("invalid invoke key").empty(); }))
        << "no line on standard error: " << captured.text();
    // The gate has given the request up; one full round trip through the
    // scheme later, anything it answered would have arrived.
    EXPECT_EQ(call(view, kRawFetch, {{"method", "OPTIONS"}}).value_or(json())["status"], 200);
    EXPECT_EQ(call(view, "return JSON.stringify(window.wrongKey);"), json("pending"));
    captured.restore();

    const auto lines = captured.lines_with("invoke key");
    // One line means the request was reported once and not tried again over the other transport.
    ASSERT_EQ(lines.size(), 1u) << captured.text();
    EXPECT_NE(lines[0].find("plugin:test|echo"), std::string::npos) << lines[0];
    // The report has to name the command but must not contain the key the gate holds.
    EXPECT_EQ(captured.text().find(kInvokeKey), std::string::npos)
        << "the expected key was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongInvokeKey, ::testing::ValuesIn(kWrongKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpcTransport, OneSchemeFailureSwitchesThePageToMessagesForGood) {
    WebKitWebView* view = open_page(kInvokeKey, 1);
    ASSERT_TRUE(view);

    // The first request fails on the scheme and is sent again as a message.
    EXPECT_EQ(invoke(view, "plugin:window|start_dragging"),
              json({{"error", "Command plugin:window|start_dragging not allowed by ACL"}}));
    // One call used both transports: the failed request and its repeat.
    EXPECT_EQ(scheme_requests_, 1);
    EXPECT_EQ(messages_, 1);
    const json log = console_log(view);
    ASSERT_EQ(log.size(), 1u) << log;
    EXPECT_TRUE(log[0].get<std::string>().starts_with(
        "warn: IPC custom protocol failed, Quarn will now use the postMessage interface instead"))
        << log;

    // Every later request, the channel fetch included, takes the message
    // transport; results come back as evaluated callback scripts.
    EXPECT_EQ(invoke(view, "plugin:test|echo", {{"big", std::string(12000, 'x')}}),
              json({{"ok", {{"big", std::string(12000, 'x')}}}}));
    // On a failed call the null JSON yields size 0 for `ok`, so this fails as a comparison and
    // does not throw.
    EXPECT_EQ(invoke(view, "plugin:test|bytes", {{"size", 2000}}).value_or(json())["ok"].size(),
              2000u);
    EXPECT_EQ(invoke(view, "plugin:__QUARN_CHANNEL__|fetch", nullptr,
                     {{"headers", {{"Quarn-Channel-Id", "1"}}}}),
              json({{"error", "data not found"}}));
    EXPECT_EQ(scheme_requests_, 1);
    // The repeated first request, the echo, the bytes and the channel fetch make four.
    EXPECT_EQ(messages_, 4);
    EXPECT_EQ(console_log(view).size(), 1u);
}

// A message posted without the fallback flag gets its result through the
// callback channel: inline when small, pulled from the data queue over the
// scheme when large.
constexpr const char* kPostDirect = R"JS(
const s = JSON.parse(spec);
const internals = window.__QUARN_INTERNALS__;
const plain = (v) => v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)).length } : v;
const outcome = await new Promise((resolve) => {
  const callback = internals.transformCallback((v) => resolve({ ok: plain(v) }), true);
  const error = internals.transformCallback((e) => resolve({ error: plain(e) }), true);
  window.ipc.postMessage(JSON.stringify({ cmd: s.cmd, callback, error, payload: s.payload, options: {},
                                          __QUARN_INVOKE_KEY__: 'ipcTestKey0123456789' }));
});
return JSON.stringify(outcome);
)JS";

struct DirectCase {
    const char* name;
    std::string cmd;
    json payload;
    json outcome;
    int scheme_requests;  // the data queue fetches
};

// The byte cases sit on both sides of the limit: 1023 is sent inline and 1024 goes through the
// queue. For JSON, 100 and 9000 characters only show one size on each side of the switch. The
// script replaces byte results by their length, so the outcomes hold a count.
const DirectCase kDirect[] = {
    {"small_object_inline",
     "plugin:test|echo",
     {{"a", std::string(100, 'x')}},
     {{"ok", {{"a", std::string(100, 'x')}}}},
     0},
    {"large_object_through_the_queue",
     "plugin:test|echo",
     {{"a", std::string(9000, 'x')}},
     {{"ok", {{"a", std::string(9000, 'x')}}}},
     1},
    {"number_always_inline", "plugin:test|echo", 5, {{"ok", 5}}, 0},
    {"small_bytes_inline", "plugin:test|bytes", {{"size", 1023}}, {{"ok", {{"bytes", 1023}}}}, 0},
    {"large_bytes_through_the_queue",
     "plugin:test|bytes",
     {{"size", 1024}},
     {{"ok", {{"bytes", 1024}}}},
     1},
    {"refusal",
     "plugin:window|minimize",
     json::object(),
     {{"error", "Command plugin:window|minimize not allowed by ACL"}},
     0},
};

class DirectResults : public IpcTransport, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DirectResults, ReachTheCallback) {
    const DirectCase& c = GetParam();
    WebKitWebView* view = open_page();
    ASSERT_TRUE(view);
    EXPECT_EQ(call(view, kPostDirect, {{"cmd", c.cmd}, {"payload", c.payload}}), c.outcome);
    EXPECT_EQ(messages_, 1);
    // A queued result costs one scheme request, the fetch that collects it; inline results cost
    // none.
    EXPECT_EQ(scheme_requests_, c.scheme_requests);
    // The fetch must take the entry out, or large results would pile up.
    EXPECT_EQ(data_->size(), 0u);
    EXPECT_EQ(console_log(view), json::array());
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectResults, ::testing::ValuesIn(kDirect),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpcTransport, MalformedMessageIsReportedInTheConsole) {
    WebKitWebView* view = open_page();
    ASSERT_TRUE(view);
    // The script returns an empty JSON string so that `call` has something to parse; the posted
    // `cmd` is a number where text is expected.
    ASSERT_TRUE(call(view, "window.ipc.postMessage('{\"cmd\": 1}'); return '\"\"';"));
    // The report can arrive after the post has returned, so the console is polled. A failed read
    // gives null, which counts as empty and is tried again.
    ASSERT_TRUE(run_until([&] { return !console_log(view).empty(); }));
    // Column 9 is where the 1 stands in {"cmd": 1}, counting from 1.
    EXPECT_EQ(
        console_log(view),
        json::array({"error: invalid type: integer `1`, expected a string at line 1 column 9"}));
}

}  // namespace
}  // namespace brelq::bridge
