// A granted page's rights stay with that page, in a real shell whose test
// capability grants the core sets to loopback pages: a frame of another
// origin holding the invoke key cannot use the message transport, a page of
// another origin is judged by its own address, and nothing the granted page
// asked for (listeners, channels) reaches the documents that come after it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/shell_session.h"
#include "support/wait.h"

namespace brelq::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Reads the invoke key as any page can: by looking at the headers its own
// request sender sets.
constexpr const char* kTakeKey = R"(
    window.takeKey = () => new Promise((resolve) => {
      const set = Headers.prototype.set;
      Headers.prototype.set = function (name, value) {
        if (String(name).toLowerCase() === 'quarn-invoke-key') {
          Headers.prototype.set = set;
          resolve(String(value));
        }
        return set.call(this, name, value);
      };
      window.__QUARN_INTERNALS__.invoke('plugin:app|version').catch(() => {});
    });)";

// A message as the page's sender writes it for the message transport.
constexpr const char* kMessageWithKey = R"(
    window.messageWithKey = (key, title) => JSON.stringify({
      cmd: 'plugin:window|set_title', callback: 1, error: 2,
      payload: { label: 'main', value: title }, __QUARN_INVOKE_KEY__: key });)";

// A page of an opaque origin (no capability names it) that catches every
// delivery it can: it predefines the listener registry with the small ids an
// earlier page would have used, and hands back a callback for any id the
// callback table does not hold.
constexpr const char* kCatcherPage = R"(data:text/html,<!doctype html><title>catcher</title><script>
  window.caught = [];
  const I = window.__QUARN_INTERNALS__;
  const h = I.transformCallback((e) => window.caught.push(['listener', e.event]));
  const entry = Object.create(null);
  for (let i = 0; i < 64; i++) entry[i] = { target: { kind: 'Any' }, handlerId: h };
  const registry = Object.create(null);
  for (const name of ['quarn://resize', 'test/ping']) registry[name] = entry;
  Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: registry });
  const get = Map.prototype.get;
  Map.prototype.get = function (id) {
    const found = get.call(this, id);
    return found || ((data) => window.caught.push(['callback', id, data]));
  };
</script>)";

class GrantedIsolation : public ::testing::Test {
  protected:
    void SetUp() override {
        auto shell = ShellSession::start(BRELQ_GRANTED_SHELL_PATH);
        ASSERT_TRUE(shell) << shell.error();
        shell_ = std::move(*shell);
        server().add_page("/framed", R"(<!doctype html><title>framed</title>
            <iframe id=f src="data:text/html,<script>
              onmessage = (e) => {
                const report = { handler: typeof (window.webkit && window.webkit.messageHandlers &&
                                                   window.webkit.messageHandlers.ipc) };
                try {
                  window.webkit.messageHandlers.ipc.postMessage(e.data);
                  report.posted = true;
                } catch (x) {
                  report.posted = false;
                }
                try { parent.ipc.postMessage(e.data); report.parentIpc = true; }
                catch (x) { report.parentIpc = false; }
                parent.postMessage(report, '*');
              };
            </script>"></iframe>)");
    }

    HttpServer& server() { return shell_->server(); }
    Session& session() { return shell_->session(); }

    void open(const std::string& url) {
        ASSERT_TRUE(session().navigate(url));
        ASSERT_TRUE(session().execute_sync(std::string(kTakeKey) + kMessageWithKey));
    }

    json run(const std::string& body) { return shell_->run_async(body); }

    json title() {
        return run(
            "return await window.__QUARN_INTERNALS__.invoke('plugin:window|title', "
            "{ label: 'main' });");
    }

    std::unique_ptr<ShellSession> shell_;
};

TEST_F(GrantedIsolation, AFrameHoldingTheKeyHasNoRouteToTheShell) {
    open(server().url("/framed"));
    // The granted page itself still reaches the shell on the message
    // transport (the path a frame used to take), with the key it holds.
    ASSERT_EQ(
        run("const key = await takeKey(); window.ipc.postMessage(messageWithKey(key, 'mine'));"
            " return true;"),
        json(true));
    ASSERT_TRUE(wait_until([&] { return title() == json("mine"); }, 5000ms)) << title();

    const json report = run(R"(
        const key = await takeKey();
        const reported = new Promise((r) => addEventListener('message', (e) => r(e.data)));
        document.getElementById('f').contentWindow.postMessage(messageWithKey(key, 'taken'), '*');
        return await reported;)");
    EXPECT_EQ(report, json({{"handler", "undefined"}, {"posted", false}, {"parentIpc", false}}));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(title(), json("mine"));
}

TEST_F(GrantedIsolation, APageOfAnotherOriginIsJudgedByItsOwnAddress) {
    open(server().url("/"));
    const json key = run("return await takeKey();");
    ASSERT_TRUE(key.is_string()) << key;
    ASSERT_EQ(run("await window.__QUARN_INTERNALS__.invoke('plugin:window|set_title', "
                  "{ label: 'main', value: 'granted' }); return true;"),
              json(true));
    // An ungranted top-level page posts with the granted page's key.
    ASSERT_TRUE(session().navigate("data:text/html,<title>other</title>"));
    ASSERT_TRUE(session().execute_sync(kMessageWithKey));
    const json refused =
        run("const got = new Promise((r) => { window.__QUARN_INTERNALS__.callbacks.set(2, r); });"
            " window.ipc.postMessage(messageWithKey(" +
            key.dump() + ", 'other')); return await got;");
    EXPECT_EQ(refused, json("Command plugin:window|set_title not allowed by ACL"));
    open(server().url("/"));
    EXPECT_EQ(title(), json("granted"));
}

TEST_F(GrantedIsolation, LaterDocumentsReceiveNothingTheGrantedPageAskedFor) {
    open(server().url("/"));
    ASSERT_EQ(run(R"(
        const I = window.__QUARN_INTERNALS__;
        window.heard = [];
        for (const event of ['quarn://resize', 'test/ping']) {
          const handler = I.transformCallback((e) => window.heard.push(e.event));
          await I.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
        }
        await I.invoke('plugin:event|emit', { event: 'test/ping' });
        while (window.heard.length === 0) await new Promise((r) => setTimeout(r, 10));
        return window.heard;)"),
              json({"test/ping"}));

    ASSERT_TRUE(session().navigate(kCatcherPage));
    ASSERT_TRUE(session().command("POST", "/window/rect", {{"width", 1000}, {"height", 700}}));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(run("return window.caught;"), json::array());

    // Back on a granted page, listening again brings the events as before.
    open(server().url("/"));
    const json heard = run(R"(
        const I = window.__QUARN_INTERNALS__;
        const heard = [];
        const handler = I.transformCallback((e) => heard.push(e.event));
        await I.invoke('plugin:event|listen', { event: 'test/ping', target: { kind: 'Any' }, handler });
        await I.invoke('plugin:event|emit', { event: 'test/ping' });
        while (heard.length === 0) await new Promise((r) => setTimeout(r, 10));
        await new Promise((r) => setTimeout(r, 200));
        return heard;)");
    EXPECT_EQ(heard, json({"test/ping"}));
}

}  // namespace
}  // namespace brelq::test
