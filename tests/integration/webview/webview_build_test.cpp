// The web view builder against a real WebKitWebView: pages come from a local
// HTTP server, results are read back by evaluating script in the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/gobject_ptr.h"
#include "bridge/scheme.h"
#include "config/context.h"
#include "host/webview/data_directory.h"
#include "host/webview/web_context_store.h"
#include "host/webview/webview_builder.h"
#include "host/window/window_host.h"
#include "support/http_server.h"
#include "support/temp_tree.h"
#include "support/web_view_test.h"

namespace brelq::webview {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::eval;
using test::run_until;
using test::wait_loaded;

// gtest makes a new fixture object for each test, so the server, the window and the context store
// are not carried over; the GTK display is set up once for the suite. Tests build views into box_
// and spin the main loop through run_until, since page loads and script results arrive as main
// loop events.
class WebviewBuild : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Cleared before the suite creates a web context, so that a value inherited from the
        // caller's environment cannot switch automation on. The automation test sets it for
        // itself.
        unsetenv("QUARN_WEBVIEW_AUTOMATION");
        test::start_gtk_on_shared_xvfb();
    }

    void SetUp() override {
        auto home = test::TempDir::create();
        ASSERT_TRUE(home) << home.error();
        home_ = std::make_unique<test::TempDir>(std::move(*home));
        auto server = test::HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        window_ = test::show_window_with_box(400, 300, &box_);
    }

    void TearDown() override {
        gtk_widget_destroy(window_);
        // The condition is constant false, so the loop runs for the full 50 ms and handles what
        // destroying the window left pending. store_ and server_ are still alive at this point,
        // because members go after TearDown.
        run_until([] { return false; }, 50ms);
    }

    // Only a path: the fixture does not create the directory, which lets the incognito test check
    // that it is absent.
    std::string data_dir() const { return home_->path() / "data" / "app.brelq.test"; }

    WebviewAttributes attributes(const std::string& url) const {
        WebviewAttributes a;
        a.label = "main";
        a.url = url;
        a.data_directory = data_dir();
        return a;
    }

    // Members are destroyed in reverse order, so store_ lets go of its contexts while the server
    // and the temporary directory still exist.
    std::unique_ptr<test::TempDir> home_;
    std::unique_ptr<test::HttpServer> server_;
    WebContextStore store_;
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
};

TEST_F(WebviewBuild, PersistentContextKeepsCookiesInTheTextFile) {
    server_->add_page("/", "<!doctype html><title>t</title><p>hello");
    auto view = build_webview(attributes(server_->url("/")), box_, store_);
    ASSERT_TRUE(view) << view.error();
    ASSERT_TRUE(wait_loaded(*view));
    EXPECT_STREQ(static_cast<const char*>(g_object_get_data(G_OBJECT(*view), "webview_id")),
                 "main");
    // The label the bridge reads for the view's requests.
    EXPECT_EQ(bridge::web_view_label(*view), "main");
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(*view)), box_);

    // max-age makes this a persistent cookie rather than one that ends with the session. The
    // closing 1 gives the script a plain result, as setItem returns undefined.
    eval(*view,
         "document.cookie = 'session=abc123; max-age=3600'; localStorage.setItem('k', 'v'); 1");
    const fs::path cookies = fs::path(data_dir()) / "cookies";
    // The cookie file is written in WebKit's own time, so it is opened again on each check. A file
    // that does not exist yet reads as an empty string and the wait goes on. Name and value are
    // separated by a tab in the text format.
    ASSERT_TRUE(run_until([&] {
        std::ifstream in(cookies);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("session\tabc123") != std::string::npos;
    })) << "no cookie line in "
        << cookies;
}

TEST_F(WebviewBuild, IncognitoWritesNothing) {
    server_->add_page("/", "<!doctype html><p>private");
    WebviewAttributes a = attributes(server_->url("/"));
    a.incognito = true;
    a.data_directory.reset();
    auto view = build_webview(a, box_, store_);
    ASSERT_TRUE(view) << view.error();
    ASSERT_TRUE(wait_loaded(*view));
    EXPECT_TRUE(webkit_web_view_is_ephemeral(*view));
    // Cookies and local storage must still work inside the page, in memory. eval returns the
    // result as JSON, so the string p=1 comes back with its quotes.
    EXPECT_EQ(eval(*view,
                   "document.cookie = 'p=1; max-age=3600'; localStorage.setItem('k','v'); "
                   "document.cookie"),
              "\"p=1\"");
    // There is no event for a file that is not written, so a late write gets 300 ms to show up
    // before the directory is checked.
    run_until([] { return false; }, 300ms);
    EXPECT_FALSE(fs::exists(data_dir()));
    // A private view's context is not entered in the store, so a later view cannot be given it by
    // directory.
    EXPECT_TRUE(store_.empty());
}

TEST_F(WebviewBuild, ContextsAreSharedPerDataDirectory) {
    server_->add_page("/", "<p>x");
    auto first = build_webview(attributes(server_->url("/")), box_, store_);
    // Same directory as the first view but another label, so that sharing can only come from the
    // directory.
    WebviewAttributes second_attrs = attributes(server_->url("/"));
    second_attrs.label = "second";
    auto second = build_webview(second_attrs, box_, store_);
    WebviewAttributes other_attrs = attributes(server_->url("/"));
    other_attrs.label = "other";
    other_attrs.data_directory = home_->path() / "elsewhere";
    auto other = build_webview(other_attrs, box_, store_);
    ASSERT_TRUE(first && second && other);
    EXPECT_EQ(webkit_web_view_get_context(*first), webkit_web_view_get_context(*second));
    EXPECT_NE(webkit_web_view_get_context(*first), webkit_web_view_get_context(*other));
    WebContextEntry* entry = store_.find(webkit_web_view_get_context(*first));
    ASSERT_NE(entry, nullptr);
    // The entry records the labels using the context. "other" is missing because its directory
    // gave it a different context.
    EXPECT_EQ(entry->users, (std::set<std::string>{"main", "second"}));
    // The test did not make this directory, so building the view had to.
    EXPECT_TRUE(fs::is_directory(home_->path() / "elsewhere"));
}

TEST_F(WebviewBuild, ScriptsAskedForBeforeCommitRunAfterItInOrder) {
    // The page answers late, so the scripts below are queued before commit.
    server_->add_handler("/slow", [](const test::HttpRequest&) {
        // The handler sleeps on the server's thread, which leaves the GTK main loop free to run
        // meanwhile.
        std::this_thread::sleep_for(300ms);
        return test::HttpResponse{200, "<!doctype html><p>slow", "text/html"};
    });
    auto view = build_webview(attributes(server_->url("/slow")), box_, store_);
    ASSERT_TRUE(view) << view.error();
    // Whichever script runs first creates the array and the rest append to it, so the final value
    // shows both that they ran and in what order. Run too early, a script would set window.order
    // on the initial empty document, and the value would be gone once the page replaced it.
    evaluate_script(*view, "window.order = (window.order || []).concat('first')");
    evaluate_script(*view, "window.order = (window.order || []).concat('second')");
    ASSERT_TRUE(wait_loaded(*view));
    evaluate_script(*view, "window.order = (window.order || []).concat('later')");
    EXPECT_EQ(eval(*view, "window.order"), R"(["first","second","later"])");
}

TEST_F(WebviewBuild, PageCloseRemovesOnlyTheWebView) {
    WebviewAttributes a = attributes("");
    // The page is given as inline HTML, so this test does not need the server.
    a.url.reset();
    a.html = "<!doctype html><p>closing";
    auto view = build_webview(a, box_, store_);
    ASSERT_TRUE(view) << view.error();
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(*view); }));
    // A weak reference becomes null when the view goes away and does not keep it alive, which a
    // counted reference would do.
    GWeak<WebKitWebView> weak(*view);
    webkit_web_view_evaluate_javascript(*view, "window.close()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(run_until([&] { return !weak; })) << "the page could not close its web view";
    EXPECT_TRUE(gtk_widget_get_visible(window_));
    // GTK returns a null list for an empty container, so the passing case has no list to free.
    EXPECT_EQ(gtk_container_get_children(GTK_CONTAINER(box_)), nullptr);
}

TEST_F(WebviewBuild, ProxyUrlMustBeHttpOrSocks5) {
    struct Case {
        const char* url;
        const char* uri;  // null: rejected
    } cases[] = {
        {"http://proxy.local:3128", "http://proxy.local:3128"},
        {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
        {"https://proxy.local:3128", nullptr},
        {"ftp://proxy.local:21", nullptr},
        {"not a url", nullptr},
    };
    // The accepted rows must come back unchanged. The https row shows that a well-formed proxy URL
    // with a familiar scheme is still refused.
    for (const auto& c : cases) {
        auto uri = proxy_uri(c.url);
        if (c.uri) {
            ASSERT_TRUE(uri) << c.url;
            EXPECT_EQ(*uri, c.uri);
        } else {
            ASSERT_FALSE(uri) << c.url;
            EXPECT_EQ(uri.error(), "Invalid proxy url");
        }
    }

    // Through the window host, as a window of the shell would be built.
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
    // Registration runs the application's startup, which GTK requires before windows are added to
    // it.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
    struct Sink final : window::WindowEventSink {
        void post_window_event(window::WindowId, window::WindowEvent) override {}
    } sink;
    window::NullPageEventSink pages;
    std::unique_ptr<window::WindowHost> host;
    // The host's constructor takes the queue, so the queue has to exist first. Its callback
    // captures the host variable by reference and reads it when a request is dispatched, by which
    // time it has been filled in.
    window::WindowRequestQueue requests(
        g_main_context_default(), [&](window::WindowId id, window::WindowRequestQueue::Request& r) {
            host->dispatch_request(id, r);
        });
    host = std::make_unique<window::WindowHost>(app, requests,
                                                window::WindowHostHooks{&sink, &pages, {}, {}, {}});
    WebviewAttributes a = attributes(server_->url("/"));
    a.proxy_url = "ftp://proxy.local:21";
    auto built = host->create_window(
        "main", window::WindowAttributes{}, [&](window::WindowRecord& r) -> Expected<GtkWidget*> {
            // The builder's error is passed on through the callback; the host puts "failed to
            // create webview: " in front of it, as checked below.
            auto view = build_webview(a, GTK_WIDGET(r.content_box), store_);
            if (!view)
                return unexpected(view.error());
            return GTK_WIDGET(*view);
        });
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "failed to create webview: Invalid proxy url");
    // A window whose content could not be built must not stay registered with the host.
    EXPECT_EQ(host->window_count(), 0u);
    // The host was given the application, so it goes first. adopt_ref then takes over the
    // reference from gtk_application_new and drops it at the end of the test; as the last local
    // declared, it would otherwise be released before the host.
    host.reset();
    GRef<GtkApplication> owned = adopt_ref(app);
}

TEST_F(WebviewBuild, AutomationOnlyWhenExactlyTrueAndOnlyOnTheFirstContext) {
    struct Case {
        const char* value;  // null: unset
        bool allowed;
    } cases[] = {{"true", true}, {"TRUE", false},  {"1", false},
                 {"", false},    {nullptr, false}, {"true ", false}};
    // The comparison is exact: another case, a trailing space, an empty value and an unset
    // variable must all read as false.
    for (const auto& c : cases) {
        if (c.value)
            setenv("QUARN_WEBVIEW_AUTOMATION", c.value, 1);
        else
            unsetenv("QUARN_WEBVIEW_AUTOMATION");
        EXPECT_EQ(automation_requested(), c.allowed) << (c.value ? c.value : "(unset)");
    }

    auto home = test::TempDir::create();
    ASSERT_TRUE(home) << home.error();
    setenv("QUARN_WEBVIEW_AUTOMATION", "true", 1);
    // A store of its own, still empty, makes "one" the first context it creates.
    WebContextStore store;
    auto first = store.acquire(std::string(home->path() / "one"), "main");
    auto second = store.acquire(std::string(home->path() / "two"), "other");
    // Unset before the assertions, so that a failing one cannot leave automation on for later
    // tests. WebKit lets a single context per process allow automation, which is why the second
    // must report false even though the variable was set for both.
    unsetenv("QUARN_WEBVIEW_AUTOMATION");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE((*first)->automation_allowed);
    EXPECT_TRUE(webkit_web_context_is_automation_allowed((*first)->context.get()));
    EXPECT_FALSE((*second)->automation_allowed);
    EXPECT_FALSE(webkit_web_context_is_automation_allowed((*second)->context.get()));
}

TEST_F(WebviewBuild, DataDirectoryFollowsXdgDataHomeOnlyWhenAbsolute) {
    const char* saved_xdg = std::getenv("XDG_DATA_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = saved_xdg ? saved_xdg : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(default_data_directory("app.brelq.desktop"), "/data/xdg/app.brelq.desktop");
    // The XDG base directory rules say a relative path is to be ignored, so the result falls back
    // to .local/share under HOME, just as when the variable is unset.
    setenv("XDG_DATA_HOME", "relative/xdg", 1);
    EXPECT_EQ(default_data_directory("app.brelq.desktop"),
              "/home/someone/.local/share/app.brelq.desktop");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(default_data_directory("app.brelq.desktop"),
              "/home/someone/.local/share/app.brelq.desktop");
    if (saved_xdg)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace brelq::webview
