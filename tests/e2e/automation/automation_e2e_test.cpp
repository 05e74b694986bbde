// The shipped binary under WebKitWebDriver: sessions start only when the
// environment allows automation, scripts run, and web data persists across
// restarts in the user's data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/http_server.h"
#include "support/shell_env.h"
#include "support/wait.h"
#include "support/webdriver.h"
#include "support/x11.h"

namespace brelq::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, with no error raised. The cookie test
// relies on that: it polls this function while the browser may not have written its jar yet, and
// an empty result is just a search that finds nothing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each test gets its own page server, held by the fixture, and builds the environment, the driver
// and the session itself in that order. Those are locals of the test body, so they are destroyed
// before server_ and the browser never outlives the server it loads from.
class Automation : public ::testing::Test {
  protected:
    // The assertion is fatal, and googletest skips the test body after a fatal failure here, so
    // the tests may use server_ without checking it.
    void SetUp() override {
        auto server = HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        server_->add_page("/", "<!doctype html><title>local page</title><p>hello");
    }

    // A driver whose browsers run in `env` with the automation variable as
    // given (nullptr: unset).
    std::unique_ptr<WebDriver> start_driver(const ShellEnv& env, const char* automation) {
        // The variable is erased from a copy before the wanted value is set. Without the erase, a
        // value inherited from the caller's environment would remain in the nullptr case and the
        // browser would not see it as unset.
        Environment vars = env.environment();
        vars.erase("QUARN_WEBVIEW_AUTOMATION");
        if (automation)
            vars["QUARN_WEBVIEW_AUTOMATION"] = automation;
        auto driver = WebDriver::start(vars);
        // The fatal ASSERT macros need a function returning void, so a failed start is recorded
        // here and null is returned. Callers have to assert on the pointer before using it.
        EXPECT_TRUE(driver) << (driver ? "" : driver.error());
        return driver ? std::move(*driver) : nullptr;
    }

    // The refusal test passes 5 s in place of the default, because each of its four attempts is
    // expected to fail and should not be given the full 30 s.
    static SessionOptions shell_session(std::chrono::seconds timeout = 30s) {
        SessionOptions options;
        options.binary = BRELQ_SHELL_PATH;
        options.start_timeout = timeout;
        return options;
    }

    std::unique_ptr<HttpServer> server_;
};

TEST_F(Automation, SessionNavigatesAndRunsScripts) {
    auto env = ShellEnv::create();
    ASSERT_TRUE(env) << env.error();
    auto driver = start_driver(**env, "true");
    ASSERT_TRUE(driver);
    auto session = driver->new_session(shell_session());
    ASSERT_TRUE(session) << session.error().describe();

    ASSERT_TRUE((*session)->navigate(server_->url("/"))) << "navigate failed";
    auto title = (*session)->title();
    ASSERT_TRUE(title) << title.error().describe();
    EXPECT_EQ(*title, "local page");

    // The list becomes the script's arguments object, so 20 and 22 arrive as numbers and their sum
    // comes back as the number 42, not as text.
    auto sum = (*session)->execute_sync("return arguments[0] + arguments[1];", {20, 22});
    ASSERT_TRUE(sum) << sum.error().describe();
    EXPECT_EQ(*sum, 42);
    // A promise returned from a synchronous script is awaited, so the result is the value it
    // resolves to after 10 ms.
    auto awaited =
        (*session)->execute_sync("return new Promise(r => setTimeout(() => r('later'), 10));");
    ASSERT_TRUE(awaited) << awaited.error().describe();
    EXPECT_EQ(*awaited, "later");
    // An asynchronous script ends when it calls the callback that the driver appends as the last
    // argument. No arguments are passed here, so the callback is arguments[0].
    auto async = (*session)->execute_async(
        "const done = arguments[arguments.length - 1]; setTimeout(() => done(location.pathname), "
        "10);");
    ASSERT_TRUE(async) << async.error().describe();
    EXPECT_EQ(*async, "/");

    auto rect = (*session)->window_rect();
    ASSERT_TRUE(rect) << rect.error().describe();
    EXPECT_EQ(rect->width, 1280);
    EXPECT_EQ(rect->height, 840);
}

// A long page, with or without an element that needs a compositing layer.
std::string long_page(bool with_layer) {
    std::string page = "<!doctype html><title>long page</title><body style='margin:0'>";
    if (with_layer)
        page +=
            "<div style='position:absolute;top:10px;left:10px;width:40px;height:40px;"
            "will-change:transform;background:#36c'></div>";
    // Two thousand paragraphs make the page far taller than the window, so there is room to
    // scroll. The optional box differs only in asking for its own layer.
    for (int line = 0; line < 2000; ++line)
        page += "<p>line " + std::to_string(line) + "</p>";
    return page;
}

// The mouse wheel, sent through the X server as a user's, scrolls the page,
// whether WebKit draws it with compositing layers or without.
TEST_F(Automation, TheWheelScrollsPagesWithAndWithoutLayers) {
    ShellEnvOptions options;
    options.own_display = true;  // the shell's window is the only one there
    auto env = ShellEnv::create(options);
    ASSERT_TRUE(env) << env.error();
    auto driver = start_driver(**env, "true");
    ASSERT_TRUE(driver);
    auto session = driver->new_session(shell_session());
    ASSERT_TRUE(session) << session.error().describe();
    auto x = X11Display::open((*env)->display());
    ASSERT_TRUE(x) << x.error();
    // The predicate accepts whatever window appears, which is right only because this test has a
    // display to itself.
    auto window = (*x)->wait_for_window([](const X11WindowInfo&) { return true; }, 10s);
    ASSERT_TRUE(window) << "no window of the shell on " << (*env)->display();

    for (const bool with_layer : {false, true}) {
        SCOPED_TRACE(with_layer ? "page with a layer" : "page without layers");
        const std::string path = with_layer ? "/layer" : "/plain";
        server_->add_page(path, long_page(with_layer));
        ASSERT_TRUE((*session)->navigate(server_->url(path))) << "navigate failed";
        // Two frames drawn: the page is on the screen and takes input.
        auto drawn = (*session)->execute_async(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(scrollY)));");
        ASSERT_TRUE(drawn) << drawn.error().describe();
        // The loop below takes any scrollY above 0 as proof that the wheel worked, so the page has
        // to start at exactly 0.
        ASSERT_EQ(*drawn, 0) << "the page opened scrolled";

        // Button 5, one wheel step down in the middle of the view, until the
        // page moves; a handful of steps at most.
        double scrolled = 0;
        bool moved = false;
        // A step that has no effect within one second is followed by another, so a single lost
        // event does not fail the test. Ten steps limit the wait to about ten seconds.
        for (int step = 0; step < 10 && !moved; ++step) {
            ASSERT_TRUE((*x)->click(window->id, window->width / 2, window->height / 2, 5));
            moved = wait_until(
                [&] {
                    auto y = (*session)->execute_sync("return scrollY;");
                    // A failed script or a non-numeric answer counts as 0, which keeps the polling
                    // going instead of ending it.
                    scrolled = y && y->is_number() ? y->get<double>() : 0;
                    return scrolled > 0;
                },
                1s);
        }
        EXPECT_TRUE(moved) << "scrollY still " << scrolled << " after the wheel steps";
    }
}

TEST_F(Automation, IsRefusedUnlessTheVariableIsExactlyTrue) {
    auto env = ShellEnv::create();
    ASSERT_TRUE(env) << env.error();
    // The cast is needed for the list to deduce one element type: a bare nullptr has a type of its
    // own and would not compile beside the string literals.
    for (const char* value : {"TRUE", "1", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(value ? std::string("QUARN_WEBVIEW_AUTOMATION=\"") + value + "\"" : "unset");
        auto driver = start_driver(**env, value);
        ASSERT_TRUE(driver);
        auto session = driver->new_session(shell_session(5s));
        EXPECT_FALSE(session) << "a session started without automation being allowed";
        // The shell that the refused attempt launched is ended with the driver.
        driver.reset();
    }
}

TEST_F(Automation, CookiesSurviveARestartInTheTextCookieFile) {
    auto env = ShellEnv::create();
    ASSERT_TRUE(env) << env.error();
    const fs::path cookies = (*env)->home().data_home() / "app.brelq.desktop" / "cookies";
    {
        // The inner scope ends the session and its driver before the second launch. The cookie
        // seen later must therefore come from disk, not from a browser that is still running.
        auto driver = start_driver(**env, "true");
        ASSERT_TRUE(driver);
        auto session = driver->new_session(shell_session());
        ASSERT_TRUE(session) << session.error().describe();
        ASSERT_TRUE((*session)->navigate(server_->url("/")));
        // The max-age of 86400 seconds makes this a persistent cookie. Without it the cookie would
        // last only for the browser session and would not be kept across the restart.
        auto set = (*session)->execute_sync(
            "document.cookie = 'signin=kept-across-restarts; max-age=86400'; return "
            "document.cookie;");
        ASSERT_TRUE(set) << set.error().describe();
        EXPECT_EQ(*set, "signin=kept-across-restarts");
        // The network process writes the jar as cookies change.
        wait_until(
            [&] {
                return read_file(cookies).find("signin\tkept-across-restarts") != std::string::npos;
            },
            10s);
    }
    const std::string jar = read_file(cookies);
    // The jar line is matched in two pieces because the expiry time lies between them and changes
    // with each run. The first piece holds host, subdomain flag, path and secure flag, the second
    // the name and value.
    EXPECT_NE(jar.find("127.0.0.1\tFALSE\t/\tFALSE\t"), std::string::npos) << jar;
    EXPECT_NE(jar.find("\tsignin\tkept-across-restarts"), std::string::npos) << jar;

    // The same env is used again, so the new shell finds the data directory that the first one
    // wrote.
    auto driver = start_driver(**env, "true");
    ASSERT_TRUE(driver);
    auto session = driver->new_session(shell_session());
    ASSERT_TRUE(session) << session.error().describe();
    ASSERT_TRUE((*session)->navigate(server_->url("/")));
    auto cookie = (*session)->execute_sync("return document.cookie;");
    ASSERT_TRUE(cookie) << cookie.error().describe();
    EXPECT_EQ(*cookie, "signin=kept-across-restarts");
}

}  // namespace
}  // namespace brelq::test
