// What every page of the shipped binary gets from the shell: the bridge
// globals, the invoke key on its requests, drag regions, and the embedded
// loading page on quarn://localhost.
#include <gtest/gtest.h>

#include <regex>

#include "support/http_server.h"
#include "support/shell_env.h"
#include "support/webdriver.h"

namespace brelq::test {
namespace {

// scheme://host of the compiled-in start URL: the asset scheme's window origin.
std::string start_origin() {
    const std::string url = BRELQ_START_URL;
    const auto scheme_end = url.find("://");
    const auto host_end = url.find('/', scheme_end + 3);
    return url.substr(0, host_end);
}

// Records every bridge request the page's sender makes, by wrapping fetch: the
// shipped binary never answers them, so the promises stay pending.
constexpr const char* kRecordBridgeRequests = R"(
    window.bridgeRequests = [];
    const realFetch = window.fetch;
    window.fetch = function (url, init) {
        if (String(url).startsWith('ipc://')) {
            const headers = {};
            for (const [k, v] of new Headers((init && init.headers) || {})) headers[k.toLowerCase()] = v;
            window.bridgeRequests.push({url: String(url), headers});
            return new Promise(() => {});
        }
        return realFetch.apply(this, arguments);
    };
)";

class PageBridge : public ::testing::Test {
  protected:
    // A failed ASSERT here leaves SetUp with a fatal failure, and GoogleTest then skips the test
    // body, so the tests can use session_ without checking it first.
    void SetUp() override {
        auto server = HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        // The listener stands before the iframe, so it is registered by the time the frame posts
        // its report, and the message cannot be missed.
        server_->add_page("/", R"(<!doctype html><title>page</title>
            <script>addEventListener('message', e => { window.frameReport = e.data; });</script>
            <iframe src='/frame'></iframe>)");
        server_->add_page("/frame", R"(<!doctype html><p>frame<script>
            parent.postMessage([typeof window.__QUARN_INTERNALS__, typeof window.ipc], '*');</script>)");
        // One region has the bare attribute and one the value "deep", each with a plain child and
        // a clickable one, so the drag cases can tell the two modes apart. The "own" button
        // carries the attribute itself.
        server_->add_page("/drag", R"(<!doctype html>
            <div id=region data-quarn-drag-region style="height:50px">
              <span id=inner>text</span><button id=button>b</button>
              <button id=own data-quarn-drag-region>own</button>
            </div>
            <div id=deep data-quarn-drag-region=deep><p><span id=deepchild>deep</span></p>
              <a id=link href=#>link</a></div>)");
        auto env = ShellEnv::create();
        ASSERT_TRUE(env) << env.error();
        env_ = std::move(*env);
        session_ = start_session();
        ASSERT_TRUE(session_);
    }

    // Starts a new driver and one shell session on it, with the environment taken from the same
    // env_ each time. GoogleTest's ASSERT macros need a void function, so failures are recorded
    // with EXPECT and reported to the caller as nullptr.
    std::unique_ptr<Session> start_session() {
        auto driver = WebDriver::start(env_->environment({{"QUARN_WEBVIEW_AUTOMATION", "true"}}));
        EXPECT_TRUE(driver) << (driver ? "" : driver.error());
        if (!driver)
            return nullptr;
        // The driver is stored in the fixture because it has to outlive the session returned from
        // here. Assigning it destroys any earlier driver, so a caller starting a second run drops
        // the old session first.
        driver_ = std::move(*driver);
        SessionOptions options;
        options.binary = BRELQ_SHELL_PATH;
        auto session = driver_->new_session(options);
        EXPECT_TRUE(session) << (session ? "" : session.error().describe());
        return session ? std::move(*session) : nullptr;
    }

    // A script that fails marks the test as failed but does not stop it; the caller goes on with a
    // JSON null.
    nlohmann::json run(std::string_view script) {
        auto value = session_->execute_sync(script);
        EXPECT_TRUE(value) << script << "\n" << (value ? "" : value.error().describe());
        return value ? *value : nlohmann::json();
    }

    // The key the page's sender attaches to its requests.
    std::string observed_invoke_key() {
        // The fetch wrapper lives in the current document and is lost on navigation, so it is
        // installed again on each call.
        run(kRecordBridgeRequests);
        // The promise from invoke is deliberately not returned: the recorder never settles it, and
        // a script that returns a promise is waited for.
        run("window.__QUARN_INTERNALS__.invoke('probe'); return null;");
        const auto requests = run("return window.bridgeRequests;");
        // Anything but exactly one request carrying the header gives an empty key, which the
        // callers' pattern and length checks turn into a failure.
        if (requests.size() != 1 || !requests[0]["headers"].contains("quarn-invoke-key"))
            return "";
        return requests[0]["headers"]["quarn-invoke-key"];
    }

    // Members are destroyed in reverse order: the session ends first, then its driver, then the
    // environment and the page server they were using.
    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<ShellEnv> env_;
    std::unique_ptr<WebDriver> driver_;
    std::unique_ptr<Session> session_;
};

TEST_F(PageBridge, GlobalsAreInPlaceAndProtected) {
    ASSERT_TRUE(session_->navigate(server_->url("/")));
    EXPECT_EQ(run("return window.isQuarn;"), true);
    EXPECT_EQ(run("return typeof window.ipc.postMessage;"), "function");
    EXPECT_EQ(run("return Object.isFrozen(window.ipc);"), true);
    // The filter keeps the names that are absent, so an empty array means all are present and a
    // failure lists exactly what is missing.
    const auto members = run(R"(const q = window.__QUARN_INTERNALS__;
        return ['plugins', 'postMessage', 'metadata', '__QUARN_PATTERN__', 'ipc', 'convertFileSrc',
                'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'invoke']
            .filter(name => !(name in q));)");
    EXPECT_EQ(members, nlohmann::json::array()) << "missing members";
    EXPECT_EQ(run("return window.__QUARN_INTERNALS__.metadata;"),
              nlohmann::json::parse(
                  R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"));
    // The slash is escaped along with the space, so the whole path arrives as a single URL
    // segment. The optional second argument replaces the asset scheme.
    EXPECT_EQ(run("return window.__QUARN_INTERNALS__.convertFileSrc('a b/c');"),
              "asset://localhost/a%20b%2Fc");
    EXPECT_EQ(run("return window.__QUARN_INTERNALS__.convertFileSrc('a b/c', 'ipc');"),
              "ipc://localhost/a%20b%2Fc");
    EXPECT_EQ(run("return window.__QUARN_INTERNALS__.plugins.path;"),
              nlohmann::json({{"sep", "/"}, {"delimiter", ":"}}));
    EXPECT_EQ(run("return typeof window.__QUARN_EVENT_PLUGIN_INTERNALS__.unregisterListener;"),
              "function");

    // Writing to a protected property throws in strict code and is silently ignored otherwise. The
    // catch blocks cover the first case, and the value read back decides the result in both.
    EXPECT_EQ(run(R"(const p = window.__QUARN_INTERNALS__.__QUARN_PATTERN__;
        try { p.pattern = 'isolation'; } catch (e) {}
        try { window.__QUARN_INTERNALS__.__QUARN_PATTERN__ = {pattern: 'x'}; } catch (e) {}
        return window.__QUARN_INTERNALS__.__QUARN_PATTERN__.pattern;)"),
              "brownfield");
    // Object.keys lists only enumerable properties, so -1 means isQuarn is hidden from enumeration
    // although it can be read.
    EXPECT_EQ(run(R"(const q = window.__QUARN_INTERNALS__; const before = q.invoke;
        try { q.invoke = () => 'replaced'; } catch (e) {}
        return q.invoke === before && Object.keys(window).indexOf('isQuarn') === -1;)"),
              true);
    EXPECT_EQ(run("return Object.getOwnPropertyDescriptor(window, 'isQuarn').writable;"), false);

    // The frame reports what it sees from the inside.
    EXPECT_EQ(
        run(R"(return new Promise(r => { const poll = () => window.frameReport ? r(window.frameReport)
                                                                           : setTimeout(poll, 10); poll(); });)"),
        nlohmann::json({"undefined", "undefined"}));
}

TEST_F(PageBridge, RequestsCarryTheProcessInvokeKey) {
    ASSERT_TRUE(session_->navigate(server_->url("/")));
    const std::string key = observed_invoke_key();
    EXPECT_TRUE(std::regex_match(key, std::regex(R"([0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]{20})")))
        << key;

    // Another page of the same run carries the same key...
    ASSERT_TRUE(session_->navigate(server_->url("/drag")));
    EXPECT_EQ(observed_invoke_key(), key);

    // ...and the next run another one.
    session_.reset();
    // The session goes before the driver it runs on, and both go before the restart, so the next
    // key comes from a new process.
    driver_.reset();
    session_ = start_session();
    ASSERT_TRUE(session_);
    ASSERT_TRUE(session_->navigate(server_->url("/")));
    const std::string next = observed_invoke_key();
    // Without the length check, an empty string from a failed observation would also differ from
    // the first key and pass.
    EXPECT_EQ(next.size(), 20u);
    EXPECT_NE(next, key);
}

TEST_F(PageBridge, DragRegionsStartDraggingOnlyWhereTheyShould) {
    ASSERT_TRUE(session_->navigate(server_->url("/drag")));
    run(kRecordBridgeRequests);
    // The detail value is the click count of the mouse event. In the expected URLs %3A is a colon
    // and %7C a bar, so the first case stands for the command plugin:window|start_dragging.
    struct Case {
        const char* target;
        int detail;
        const char* sends;  // empty: nothing
    } cases[] = {
        {"region", 1, "ipc://localhost/plugin%3Awindow%7Cstart_dragging"},
        {"region", 2, "ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize"},
        {"region", 3, ""},
        {"inner", 1, ""},  // a plain child of a non-deep region
        {"button", 1, ""},
        {"own", 1, "ipc://localhost/plugin%3Awindow%7Cstart_dragging"},
        {"deepchild", 1, "ipc://localhost/plugin%3Awindow%7Cstart_dragging"},
        {"link", 1, ""},
    };
    for (const auto& c : cases) {
        // The list is emptied for each case because the page is not reloaded in between.
        // Dispatching runs the handlers before the next statement, and the list is read in the
        // same script.
        const auto sent = run(std::string(R"(window.bridgeRequests.length = 0;
            const target = document.getElementById(')") +
                              c.target + R"(');
            const event = new MouseEvent('mousedown', {bubbles: true, cancelable: true, composed: true,
                                                       button: 0, detail: )" +
                              std::to_string(c.detail) + R"(});
            target.dispatchEvent(event);
            return window.bridgeRequests.map(r => r.url);)");
        // An empty string's first character is the terminator, which selects the branch expecting
        // no request. Otherwise exactly one request must have been sent.
        if (*c.sends)
            EXPECT_EQ(sent, nlohmann::json::array({c.sends})) << c.target << " detail " << c.detail;
        else
            EXPECT_EQ(sent, nlohmann::json::array()) << c.target << " detail " << c.detail;
    }
    // Other buttons never drag.
    EXPECT_EQ(run(R"(window.bridgeRequests.length = 0;
        document.getElementById('region').dispatchEvent(
            new MouseEvent('mousedown', {bubbles: true, button: 2, detail: 1}));
        return window.bridgeRequests.length;)"),
              0);
}

TEST_F(PageBridge, AssetSchemeServesTheLoadingPage) {
    // The last path names no page of its own, yet must show the same document as the root and
    // index.html.
    for (const char* url : {"quarn://localhost", "quarn://localhost/",
                            "quarn://localhost/index.html", "quarn://localhost/settings/profile"}) {
        SCOPED_TRACE(url);
        ASSERT_TRUE(session_->navigate(url));
        EXPECT_EQ(run("return document.title;"), "BRELQ");
        EXPECT_EQ(run("return document.body.textContent.trim();"), "Loading BRELQ\u2026");
        EXPECT_EQ(run("return document.contentType;"), "text/html");
    }
    // Runs in the document the loop left open. The query and fragment must not keep index.html
    // from being found.
    const auto page = run(R"(return fetch('quarn://localhost/index.html?x=1#top').then(async r => ({
        status: r.status, type: r.headers.get('content-type'),
        origin: r.headers.get('access-control-allow-origin'),
        csp: r.headers.get('content-security-policy'),
        size: (await r.arrayBuffer()).byteLength}));)");
    EXPECT_EQ(page["status"], 200);
    EXPECT_EQ(page["type"], "text/html");
    EXPECT_EQ(page["origin"], start_origin());
    // Headers.get returns null for an absent header, so this checks that no policy is sent at all.
    EXPECT_TRUE(page["csp"].is_null());
    EXPECT_EQ(page["size"], 316);

    const auto svg = run(R"(return fetch('quarn://localhost/logo.svg').then(async r => ({
        type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength}));)");
    // The type follows the path's extension, while the size is the same 316 bytes as index.html
    // above.
    EXPECT_EQ(svg["type"], "image/svg+xml");
    EXPECT_EQ(svg["size"], 316);
}

}  // namespace
}  // namespace brelq::test
