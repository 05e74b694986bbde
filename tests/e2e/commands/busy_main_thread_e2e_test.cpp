// Nothing a page does stalls the shell: in the test shell, while a modal
// print dialog runs its own loop, and while the desktop portal never
// answers, the page's other requests are still answered at once. Timings
// are taken in the page (performance.now(), 1 ms resolution).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/process.h"
#include "support/shell_session.h"
#include "support/wait.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

using nlohmann::json;

// Polls `window[name]` until the page has put a settled value there (an
// array) or `timeout` passes; the last value seen.
json wait_for_page_value(ShellSession& shell, const std::string& name,
                         std::chrono::milliseconds timeout) {
    return shell.run_until(
        "return window." + name + ";", [](const json& v) { return v.is_array(); }, timeout);
}

// In the page: `timed(promise)` settles as {ok, ms} or {error, ms}, ms being
// the time from the call to its settling.
const char* const kTimed = R"(
    window.timed = (start) => {
        const t0 = performance.now();
        return start().then(ok => ({ok, ms: performance.now() - t0}),
                            e => ({error: String(e), ms: performance.now() - t0}));
    };
    window.invoke = (cmd, args) => window.__QUARN_INTERNALS__.invoke(cmd, args);)";

// What the page measured for one call: its value, and the time it took under
// `bound_ms`.
void expect_timed(const json& settled, const json& value, double bound_ms, const char* what) {
    ASSERT_TRUE(settled.is_object()) << what << ": " << settled.dump();
    EXPECT_EQ(settled.value("ok", json()), value) << what << ": " << settled.dump();
    ASSERT_TRUE(settled.contains("ms") && settled["ms"].is_number()) << settled.dump();
    EXPECT_LT(settled["ms"].get<double>(), bound_ms) << what << " took too long";
}

// A modal dialog runs a nested main loop for as long as it is open; the
// shell's queue must go on in it. With two workers (as on a two-core
// machine), the pending print and a waiting getter must not take the
// workers that asset requests need either. GTK's print backends warn when
// the machine has no system bus, so this shell runs without fatal warnings.
TEST(BusyMainThread, WhileThePrintDialogIsOpenGettersAndAssetsAnswerAtOnce) {
    auto started =
        ShellSession::start(BRELQ_GRANTED_SHELL_PATH, {"G_DEBUG"}, {{"BRELQ_WORKER_THREADS", "2"}});
    ASSERT_TRUE(started) << started.error();
    ShellSession& shell = **started;
    ASSERT_EQ(shell.run(std::string(kTimed) + R"(
        window.printed = 'pending';
        setTimeout(() => invoke('plugin:webview|print', {})
            .then(v => { window.printed = {ok: v}; }, e => { window.printed = {error: String(e)}; }),
            100);
        return true;)"),
              json(true));
    auto x = X11Display::open(shell.env().display());
    ASSERT_TRUE(x) << x.error();
    auto dialog = (*x)->wait_for_window("Print", 20000ms);
    ASSERT_TRUE(dialog) << "no print dialog";

    // The getter first, so that on a shell whose queue stalls it holds a
    // worker before the asset request comes.
    ASSERT_EQ(shell.run(R"(
        window.during = 'pending';
        const size = timed(() => invoke('plugin:window|inner_size', {}));
        const asset = new Promise(resolve => setTimeout(resolve, 50)).then(() =>
            timed(() => fetch('quarn://localhost/index.html', {mode: 'no-cors', cache: 'no-store'})
                .then(answer => answer.type)));
        Promise.all([size, asset]).then(settled => { window.during = settled; });
        return true;)"),
              json(true));
    const json during = wait_for_page_value(shell, "during", 10000ms);
    EXPECT_TRUE(during.is_array())
        << "nothing answered while the dialog was open: " << during.dump();
    EXPECT_EQ(shell.run("return window.printed;"), json("pending")) << "the dialog is still open";

    ASSERT_TRUE((*x)->send_delete_window(dialog->id));
    EXPECT_TRUE((*x)->wait_for_window_gone(dialog->id, 10000ms));
    EXPECT_EQ(shell.run_until(
                  "return window.printed;", [](const json& v) { return v.is_object(); }, 10000ms),
              json({{"ok", nullptr}}));

    ASSERT_TRUE(during.is_array() && during.size() == 2) << during.dump();
    ASSERT_TRUE(during[0].contains("ok")) << during.dump();
    const json size = during[0]["ok"];
    EXPECT_TRUE(size.is_object() && size["width"].is_number_unsigned() &&
                size["height"].is_number_unsigned())
        << size.dump();
    expect_timed(during[0], size, 100, "inner_size");
    // A loopback page sees an asset of the shell's own scheme as opaque.
    expect_timed(during[1], "opaque", 100, "the asset request");
}

// A portal that never answers: a theme query must not hold the main thread
// (the other requests of the page, here path|join, would wait with it), nor
// wait for the portal's 5 s timeout itself. It answers light, as for a portal
// that failed. The window's creation still waits for the portal (up to 5 s)
// before the page loads.
TEST(BusyMainThread, AHangingPortalHoldsNeitherThemeQueriesNorOtherRequests) {
    auto env = ShellEnv::create();
    ASSERT_TRUE(env) << env.error();
    auto portal =
        Process::spawn({BRELQ_FAKE_PORTAL_PATH, "--silent"},
                       with_overrides(current_environment(),
                                      {{"DBUS_SESSION_BUS_ADDRESS", (*env)->bus_address()}}));
    ASSERT_TRUE(portal) << portal.error();
    ASSERT_TRUE(wait_until([&] { return portal->stdout_text() == "ready\n"; }, 10s))
        << portal->describe();
    auto started = ShellSession::start_on(std::move(*env), BRELQ_GRANTED_SHELL_PATH);
    ASSERT_TRUE(started) << started.error();
    ShellSession& shell = **started;

    // path|join goes while the first theme query is waiting for the portal;
    // the second query finds the first one's read still waiting.
    ASSERT_EQ(shell.run(std::string(kTimed) + R"(
        window.answers = 'pending';
        const first = timed(() => invoke('plugin:window|theme', {}));
        const join = new Promise(resolve => setTimeout(resolve, 100)).then(() =>
            timed(() => invoke('plugin:path|join', {paths: ['a', 'b']})));
        const second = first.then(() => timed(() => invoke('plugin:window|theme', {})));
        Promise.all([first, join, second]).then(settled => { window.answers = settled; });
        return true;)"),
              json(true));
    const json answers = wait_for_page_value(shell, "answers", 20000ms);
    ASSERT_TRUE(answers.is_array() && answers.size() == 3) << answers.dump();
    expect_timed(answers[0], "light", 1500, "theme");
    expect_timed(answers[1], "a/b", 500, "path|join");
    expect_timed(answers[2], "light", 1500, "theme again");
}

}  // namespace
}  // namespace brelq::test
