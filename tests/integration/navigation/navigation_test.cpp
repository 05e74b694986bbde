// Navigation decisions, page-load reports and requests for new windows in a
// real web view, with pages from a local HTTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/webview/web_context_store.h"
#include "host/webview/webview_builder.h"
#include "support/http_server.h"
#include "support/temp_tree.h"
#include "support/web_view_test.h"

namespace brelq::webview {
namespace {

using namespace std::chrono_literals;
using test::current_uri;
using test::eval;
using test::run_until;
using test::wait_loaded;

// Each test gets its own server, window and context store, because GoogleTest makes a new fixture
// object per test. The handlers set by attributes() capture the fixture and append to navigations_
// and loads_ while the main loop runs, so a test reads the two lists after a wait such as
// wait_loaded().
class Navigation : public test::DisplayTest {
  protected:
    void SetUp() override {
        auto server = test::HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        // ASSERT_TRUE returns from SetUp on failure, so this dereference needs no check of its
        // own.
        server_ = std::move(*server);
        window_ = test::show_window_with_box(600, 400, &box_);
    }

    // GoogleTest calls this before the fixture's members are destroyed, so the window goes while
    // the store and the vectors the handlers write to still exist.
    void TearDown() override { gtk_widget_destroy(window_); }

    // What the main window's web view gets: every navigation allowed, page
    // loads reported; here both are also recorded.
    WebviewAttributes attributes(const std::string& url) {
        WebviewAttributes a;
        a.label = "main";
        a.url = url;
        a.incognito = true;
        a.on_navigation = [this](const std::string& uri) {
            navigations_.push_back(uri);
            return true;
        };
        a.on_page_load = [this](const std::string& uri, PageLoad progress) {
            // A full page load becomes two pairs, {uri, "started"} and {uri, "finished"}. Any
            // progress other than Started is recorded as finished.
            loads_.emplace_back(uri, progress == PageLoad::Started ? "started" : "finished");
        };
        return a;
    }

    // A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
    // value. The caller gets nullptr and has to stop by itself, hence the ASSERT_NE after each
    // call.
    WebKitWebView* build(const WebviewAttributes& a) {
        auto view = build_webview(a, box_, store_);
        EXPECT_TRUE(view) << (view ? "" : view.error());
        return view ? *view : nullptr;
    }

    // The local "other site": the same server under another host name,
    // which makes another origin.
    std::string other_origin_url(const std::string& path) const {
        return "http://localhost:" + std::to_string(server_->port()) + path;
    }

    // The elements have ids so that scripts can click or submit them. The link to the other site
    // needs an absolute URL, as a relative one would stay on this origin. No element points to
    // /popup; the window.open scripts name it themselves.
    void add_start_page() {
        server_->add_page("/start",
                          "<!doctype html><title>start</title>"
                          "<a id='other' href='" +
                              other_origin_url("/other") +
                              "'>other site</a>"
                              "<a id='blank' target='_blank' href='/blank'>new window</a>"
                              "<form id='form' target='_blank' action='/form'></form>");
        server_->add_page("/other", "<!doctype html><title>other</title><p>elsewhere");
        server_->add_page("/blank", "<!doctype html><p>blank");
        server_->add_page("/popup", "<!doctype html><p>popup");
        server_->add_page("/form", "<!doctype html><p>form");
    }

    std::unique_ptr<test::HttpServer> server_;
    WebContextStore store_;
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    std::vector<std::string> navigations_;
    std::vector<std::pair<std::string, std::string>> loads_;
};

TEST_F(Navigation, ALinkToAnotherOriginNavigatesInPlace) {
    add_start_page();
    const std::string start = server_->url("/start");
    WebKitWebView* view = build(attributes(start));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(wait_loaded(view, start));
    // Counted once the page is in, so the fixture's own window is part of the baseline and a
    // difference later can be put down to the click.
    const unsigned windows = test::toplevel_count();

    eval(view, "document.getElementById('other').click()");
    const std::string other = other_origin_url("/other");
    ASSERT_TRUE(wait_loaded(view, other)) << "still at " << current_uri(view);

    // eval() returns JSON text, so a string comes back with its quotes.
    EXPECT_EQ(eval(view, "document.title"), "\"other\"");
    // The first load goes through the handler as well, so the list begins with the start page.
    // Comparing whole lists also catches a decision asked for twice.
    EXPECT_EQ(navigations_, (std::vector<std::string>{start, other}));
    const std::vector<std::pair<std::string, std::string>> expected_loads = {
        {start, "started"}, {start, "finished"}, {other, "started"}, {other, "finished"}};
    EXPECT_EQ(loads_, expected_loads);
    EXPECT_EQ(test::toplevel_count(), windows);
    ASSERT_TRUE(server_->wait_for_request("/other", 1s));
    // The assertion above makes sure there is a request to dereference. The Host header proves
    // that the request went out under the other host name and not under the start page's.
    EXPECT_EQ(server_->wait_for_request("/other", 1s)->header("Host"),
              "localhost:" + std::to_string(server_->port()));
}

TEST_F(Navigation, RequestsForNewWindowsDoNothing) {
    add_start_page();
    const std::string start = server_->url("/start");
    WebKitWebView* view = build(attributes(start));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(wait_loaded(view, start));
    const unsigned windows = test::toplevel_count();
    // The start page has already been recorded, so the check at the end compares with this count
    // and not with zero.
    const size_t navigations = navigations_.size();

    // The expected results are JSON text: a boolean is a bare true, a string keeps its quotes. The
    // link and form scripts end in location.pathname, so their result shows that the page is still
    // /start.
    struct Case {
        const char* name;
        const char* script;
        const char* result;
    } cases[] = {
        {"window.open returns null", "window.open('/popup') === null", "true"},
        {"window.open with a name and features", "window.open('/popup', 'x', 'width=200') === null",
         "true"},
        {"a target=_blank link", "document.getElementById('blank').click(); location.pathname",
         "\"/start\""},
        {"a form aimed at a new window",
         "document.getElementById('form').submit(); location.pathname", "\"/start\""},
    };
    // The cases share one view and run in order. Each must leave the start page in place, or the
    // elements the later scripts look up would be gone.
    for (const Case& c : cases)
        EXPECT_EQ(eval(view, c.script), c.result) << c.name;

    // A window or a load would come from a later turn of the main loop, after eval() has returned,
    // so the checks below need this pause to mean anything.
    test::observe_for(500ms);
    EXPECT_EQ(current_uri(view), start);
    EXPECT_EQ(test::toplevel_count(), windows) << "a window opened";
    // The server's record also covers a load in some view that the test holds no pointer to.
    for (const char* path : {"/popup", "/blank", "/form"})
        EXPECT_TRUE(server_->requests_for(path).empty()) << path << " was loaded somewhere";
    EXPECT_EQ(navigations_.size(), navigations)
        << "a new-window request reached the navigation handler";
}

TEST_F(Navigation, TheNavigationHandlerDecides) {
    server_->add_page("/start",
                      "<!doctype html><a id='denied' href='/denied'>no</a>"
                      "<a id='allowed' href='/allowed'>yes</a>");
    server_->add_page("/denied", "<!doctype html><p>denied");
    server_->add_page("/allowed", "<!doctype html><p>allowed");
    WebviewAttributes a = attributes(server_->url("/start"));
    // Replaces the handler that allows everything. The URI is recorded before the decision, so
    // refused ones show up in navigations_ too.
    a.on_navigation = [this](const std::string& uri) {
        navigations_.push_back(uri);
        // A URL ending in /denied contains the text, so find() gives a position and the result is
        // false. For /start and /allowed it gives npos, and the navigation goes ahead.
        return uri.find("/denied") == std::string::npos;
    };
    WebKitWebView* view = build(a);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(wait_loaded(view, server_->url("/start")));

    eval(view, "document.getElementById('denied').click()");
    // Waits for the handler to be asked, since the click's navigation need not have been decided
    // when eval() returns.
    ASSERT_TRUE(run_until([&] { return navigations_.back() == server_->url("/denied"); }));
    // Decisions are taken in order: once the allowed page is in, the denied
    // one can no longer be on its way.
    eval(view, "document.getElementById('allowed').click()");
    ASSERT_TRUE(wait_loaded(view, server_->url("/allowed"))) << "still at " << current_uri(view);
    EXPECT_TRUE(server_->requests_for("/denied").empty());
}

TEST_F(Navigation, ANewWindowHookIsAskedOnlyWhenPresent) {
    add_start_page();
    WebviewAttributes a = attributes(server_->url("/start"));
    std::vector<std::string> asked;
    // Returning no view refuses the request, and the script then sees null from window.open, as it
    // does without a hook.
    a.on_new_window = [&](WebKitWebView*, const std::string& uri) -> WebKitWebView* {
        asked.push_back(uri);
        return nullptr;  // refused
    };
    WebKitWebView* view = build(a);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(wait_loaded(view, server_->url("/start")));
    EXPECT_EQ(eval(view, "window.open('/popup') === null"), "true");
    // The script passes a relative path, but the hook is given the absolute URL.
    EXPECT_EQ(asked, std::vector<std::string>{server_->url("/popup")});
}

TEST_F(Navigation, ADownloadHookIsToldBeforeAndAfterWhenPresent) {
    server_->add_page("/start", "<!doctype html><a id='get' href='/report.bin'>get</a>");
    // The binary type and the attachment disposition make WebKit treat the response as a download
    // instead of showing it.
    server_->add_page("/report.bin", "the payload", "application/octet-stream",
                      {{"Content-Disposition", "attachment; filename=\"report.bin\""}});
    auto directory = test::TempDir::create();
    ASSERT_TRUE(directory) << directory.error();
    // Differs from the served name, so a file found here shows that the destination set by the
    // hook was used.
    const std::filesystem::path target = directory->path() / "saved.bin";

    struct Finished {
        std::string uri, destination;
        bool success;
    };
    std::vector<std::string> started;
    std::string proposed;
    std::vector<Finished> finished;
    WebviewAttributes a = attributes(server_->url("/start"));
    // The destination is both input and output: it arrives holding the proposed place, which is
    // copied before the hook overwrites it with a file URI.
    a.on_download.started = [&](const std::string& uri, std::string& destination) {
        started.push_back(uri);
        proposed = destination;
        destination = "file://" + target.string();
        return true;
    };
    a.on_download.finished = [&](const std::string& uri, const std::string& destination,
                                 bool success) {
        finished.push_back({uri, destination, success});
    };
    WebKitWebView* view = build(a);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(wait_loaded(view, server_->url("/start")));

    eval(view, "document.getElementById('get').click()");
    // The file is read further down, so the wait is for the finished hook and not for the started
    // one.
    ASSERT_TRUE(run_until([&] { return !finished.empty(); }));
    EXPECT_EQ(started, std::vector<std::string>{server_->url("/report.bin")});
    EXPECT_EQ(proposed.substr(0, 7), "file://");
    // The last 11 characters are "/report.bin". The directory between the scheme and the name
    // depends on the machine, so it is left unchecked.
    EXPECT_EQ(proposed.substr(proposed.size() - 11), "/report.bin");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].uri, server_->url("/report.bin"));
    EXPECT_EQ(finished[0].destination, "file://" + target.string());
    EXPECT_TRUE(finished[0].success);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the payload");
    EXPECT_EQ(current_uri(view), server_->url("/start")) << "a download does not navigate";
}

}  // namespace
}  // namespace brelq::webview
