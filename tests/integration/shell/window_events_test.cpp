// Window construction and the window events it reports, in-process under
// Xvfb. Page events go to a recording sink instead of pages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>

#include "config/context.h"
#include "host/window/window_host.h"
#include "support/display_test.h"

namespace brelq::window {
namespace {

using namespace std::chrono_literals;

struct Emitted {
    std::string label;  // empty for emit_to_all
    std::string event;
    nlohmann::json payload;
};

// Both kinds of emission go into one list, so a test can check the order between them.
class RecordingPages final : public PageEventSink {
  public:
    void emit_to_window(const std::string& label, std::string_view event,
                        const nlohmann::json& payload) override {
        emitted.push_back({label, std::string(event), payload});
    }
    void emit_to_all(std::string_view event, const nlohmann::json& payload) override {
        emitted.push_back({"", std::string(event), payload});
    }
    bool has_window_listener(const std::string& label, std::string_view event) override {
        return listeners.count(label + " " + std::string(event)) > 0;
    }

    // Returns the first match, not the latest. The pointer leads into the vector, so it must not
    // be used after another event has been recorded.
    const Emitted* find(std::string_view event) const {
        for (const auto& e : emitted)
            if (e.event == event)
                return &e;
        return nullptr;
    }

    std::vector<Emitted> emitted;
    std::set<std::string> listeners;  // "label event"
};

// Posting just stores the event. The host sees it later, when pump_until takes it off the queue,
// so posting never calls back into the host.
class QueuedEvents final : public WindowEventSink {
  public:
    void post_window_event(WindowId id, WindowEvent event) override {
        queue.emplace_back(id, std::move(event));
    }
    std::deque<std::pair<WindowId, WindowEvent>> queue;
};

class WindowEvents : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::start_gtk_on_shared_xvfb();
        // A fatal assertion in the helper returns from the helper alone, so its failure has to be
        // checked here before GTK is used.
        if (::testing::Test::HasFatalFailure())
            return;
        // One application serves the whole suite. It has no id, so registering it does not look
        // for another running instance, and it must be registered before windows are added to it.
        application_ = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application_), nullptr, nullptr));
    }

    void SetUp() override {
        // host_ is read when a request is dispatched, not when the lambda is made, so the queue
        // can be built before the host that is given it. No request may be dispatched until host_
        // is set.
        requests_ = std::make_unique<WindowRequestQueue>(
            g_main_context_default(), [this](WindowId id, WindowRequestQueue::Request& request) {
                host_->dispatch_request(id, request);
            });
        // The hooks point at members of the fixture. These are declared before host_, so they are
        // destroyed after it.
        WindowHostHooks hooks;
        hooks.events = &events_;
        hooks.pages = &pages_;
        hooks.on_last_window_destroyed = [this] { ++exit_requests_; };
        host_ = std::make_unique<WindowHost>(application_, *requests_, std::move(hooks));
    }

    void TearDown() override {
        // Let queued requests (the event wiring) run, then close what is left.
        pump_until([] { return false; }, 50ms);
        for (WindowId id : host_->window_ids()) {
            host_->destroy_window(*host_->find(id));
            // destroy_window does not have to finish at once: the record may go only after GTK and
            // the queued events have run, so each window is waited for by its id.
            EXPECT_TRUE(pump_until([&] { return host_->find(id) == nullptr; }));
        }
    }

    // Runs GTK and hands queued window events to the host, as the event loop
    // does, until `done` holds or the deadline passes.
    template <class Done>
    bool pump_until(Done&& done, std::chrono::milliseconds timeout = 10s) {
        // A predicate that always returns false turns this into a pump for a fixed time, which the
        // tests use to give unwanted events a chance to show up.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // FALSE keeps the iteration from blocking, so this drains what is ready and then moves
            // on to the queued window events.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            while (!events_.queue.empty()) {
                // The event is moved out and popped before the host handles it, so the handler may
                // post new events without disturbing the one in hand. Those are handled in this
                // same loop.
                auto [id, event] = std::move(events_.queue.front());
                events_.queue.pop_front();
                host_->handle_event(id, event);
            }
            if (done())
                return true;
            // A short sleep keeps the loop from spinning while nothing is pending.
            g_usleep(1000);
        }
        // One last check after the deadline, so a condition that became true during the final
        // sleep still counts.
        return done();
    }

    WindowRecord* create_main_window() {
        const config::WindowConfig& config = config::compiled_context().config().windows.at(0);
        // The null third argument means that no content is built for the window. A failure is
        // recorded here and comes back as null, which callers must check before they use the
        // record.
        auto record = host_->create_window(config.label, attributes_from_config(config), nullptr);
        EXPECT_TRUE(record) << (record ? "" : record.error());
        return record ? *record : nullptr;
    }

    static inline GtkApplication* application_ = nullptr;
    QueuedEvents events_;
    RecordingPages pages_;
    int exit_requests_ = 0;
    std::unique_ptr<WindowRequestQueue> requests_;
    std::unique_ptr<WindowHost> host_;
};

TEST_F(WindowEvents, MainWindowIsBuiltFromItsRecord) {
    WindowRecord* record = create_main_window();
    ASSERT_NE(record, nullptr);
    GtkWindow* window = record->window.get();
    EXPECT_STREQ(gtk_window_get_title(window), "BRELQ");
    EXPECT_TRUE(gtk_window_get_resizable(window));
    EXPECT_TRUE(gtk_window_get_decorated(window));
    EXPECT_TRUE(gtk_window_get_deletable(window));
    EXPECT_TRUE(GTK_IS_BOX(gtk_bin_get_child(GTK_BIN(window))));
    EXPECT_EQ(record->label, "main");
    EXPECT_EQ(host_->find_by_label("main"), record);

    // The size reaches the record while the main loop runs, so it is waited for and not read
    // straight after creation.
    ASSERT_TRUE(pump_until([&] { return record->width == 1280 && record->height == 840; }))
        << record->width << " x " << record->height;
    const Emitted* created = pages_.find("quarn://window-created");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->label, "");  // to every listener
    EXPECT_EQ(created->payload, nlohmann::json({{"label", "main"}}));
}

TEST_F(WindowEvents, CloseWithoutListenerDestroysAndRequestsExit) {
    WindowRecord* record = create_main_window();
    ASSERT_NE(record, nullptr);
    // The id is copied because the record goes away with the window; later lookups must not touch
    // the record.
    const WindowId id = record->id;
    pump_until([] { return false; }, 200ms);  // let the event wiring request run
    gtk_window_close(record->window.get());
    ASSERT_TRUE(pump_until([&] { return host_->find(id) == nullptr; }));

    // Other events, such as resize or move, may lie between these two, so they are filtered out
    // before the order is compared.
    std::vector<std::string> order;
    for (const auto& e : pages_.emitted)
        if (e.event == "quarn://close-requested" || e.event == "quarn://destroyed") {
            order.push_back(e.event);
            EXPECT_EQ(e.label, "main");
            EXPECT_TRUE(e.payload.is_null());
        }
    EXPECT_EQ(order, (std::vector<std::string>{"quarn://close-requested", "quarn://destroyed"}));
    // Exactly one request: closing the single window must neither miss the hook nor call it twice.
    EXPECT_EQ(exit_requests_, 1);
}

TEST_F(WindowEvents, CloseListenerHoldsTheClose) {
    // With this entry has_window_listener answers true for the main window, which leaves the
    // decision to close with the page.
    pages_.listeners.insert("main quarn://close-requested");
    WindowRecord* record = create_main_window();
    ASSERT_NE(record, nullptr);
    const WindowId id = record->id;
    pump_until([] { return false; }, 200ms);
    gtk_window_close(record->window.get());
    ASSERT_TRUE(pump_until([&] { return pages_.find("quarn://close-requested") != nullptr; }));
    // The close request has been seen by now. The extra time lets a destruction that wrongly
    // follows it appear before the checks.
    pump_until([] { return false; }, 300ms);
    EXPECT_NE(host_->find(id), nullptr);
    EXPECT_EQ(pages_.find("quarn://destroyed"), nullptr);
    EXPECT_EQ(exit_requests_, 0);
}

TEST_F(WindowEvents, ResizeReportsTheLatestInnerSizeInPhysicalPixels) {
    WindowRecord* record = create_main_window();
    ASSERT_NE(record, nullptr);
    // Waits for the initial size first, so that the resize below is a change from a settled
    // window.
    pump_until([&] { return record->width == 1280; });
    gtk_window_resize(record->window.get(), 1000, 700);
    // Searches all recorded events, because sizes other than the requested one may be reported
    // before it.
    auto resized_to = [&](int w, int h) {
        for (const auto& e : pages_.emitted)
            if (e.event == "quarn://resize" &&
                e.payload == nlohmann::json({{"width", w}, {"height", h}}))
                return true;
        return false;
    };
    ASSERT_TRUE(pump_until([&] { return resized_to(1000, 700); }));
    const Emitted* moved = pages_.find("quarn://move");
    ASSERT_NE(moved, nullptr);
    // Only the presence of the coordinates is checked, since the position depends on where the
    // window was placed.
    EXPECT_TRUE(moved->payload.contains("x") && moved->payload.contains("y"));
    EXPECT_EQ(moved->label, "main");
}

TEST_F(WindowEvents, FailedContentRemovesTheWindow) {
    const config::WindowConfig& config = config::compiled_context().config().windows.at(0);
    // The content callback fails on purpose. Its text must come back behind the "failed to create
    // webview: " prefix.
    auto record = host_->create_window(
        config.label, attributes_from_config(config),
        [](WindowRecord&) -> Expected<GtkWidget*> { return unexpected(std::string("boom")); });
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), "failed to create webview: boom");
    // The window must be gone as soon as create_window returns, with no created event sent for it.
    EXPECT_EQ(host_->window_count(), 0u);
    EXPECT_EQ(pages_.find("quarn://window-created"), nullptr);
    // Pumping gives a late destroy event time to arrive; a window that never came to be must not
    // count as the last one and end the program.
    pump_until([] { return false; }, 200ms);
    EXPECT_EQ(exit_requests_, 0);
}

TEST_F(WindowEvents, MinLargerThanMaxDoesNotStopPlacement) {
    WindowAttributes a;
    a.title = "odd";
    a.inner_size = LogicalSize{500, 400};
    // The limits contradict each other: at least 900 wide and at most 300. Centring and overflow
    // prevention are both on, so placement has to cope with them, and the window must still be
    // created with its title.
    a.min_width = LogicalPixels{900};
    a.max_width = LogicalPixels{300};
    a.center = true;
    a.prevent_overflow = OverflowMargin{};
    auto record = host_->create_window("odd", a, nullptr);
    ASSERT_TRUE(record) << record.error();
    EXPECT_STREQ(gtk_window_get_title((*record)->window.get()), "odd");
}

// GTK calls setlocale, so a desktop with a comma-decimal locale formats
// numbers with commas; the alpha in the window's CSS must not follow it.
TEST_F(WindowEvents, BackgroundColourKeepsItsAlphaUnderACommaDecimalLocale) {
    struct RestoreNumericLocale {
        // The name is copied into a string because a later setlocale call may overwrite the buffer
        // it returns. The destructor restores it also when an assertion leaves the test early, as
        // the locale belongs to the whole process.
        std::string previous = std::setlocale(LC_NUMERIC, nullptr);
        ~RestoreNumericLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }
    } restore;
    // This has to come after GTK has started, which the suite setup took care of, because GTK's
    // own setlocale call would replace it. A null result means the locale is not installed.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing: run scripts/install-deps.sh";
    WindowRecord* record = create_main_window();
    ASSERT_NE(record, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(record->window.get()));

    struct Case {
        Rgba color;
        double alpha;
    };
    // In this locale 128 / 255 would print as "0,50...", which CSS does not read as one number.
    // The values 1 and 254 lie about 0.004 from the ends, more than the tolerance of 0.001, so
    // rounding to 0 or 1 would be noticed.
    const Case cases[] = {
        {{10, 20, 30, 128}, 128 / 255.0},
        {{200, 100, 0, 1}, 1 / 255.0},
        {{0, 0, 255, 254}, 254 / 255.0},
        {{1, 2, 3, 0}, 0.0},
        {{4, 5, 6, 255}, 1.0},
    };
    for (const Case& c : cases) {
        // All cases use the same window, so each colour must also replace the one set before it.
        host_->set_background_color(*record, c.color);
        GdkRGBA* raw = nullptr;
        // Reads the colour GTK has resolved from the CSS and not the text that was written. The
        // call allocates a GdkRGBA that the caller must free, which the unique_ptr below does.
        gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &raw,
                              nullptr);
        const std::unique_ptr<GdkRGBA, decltype(&gdk_rgba_free)> shown(raw, gdk_rgba_free);
        ASSERT_NE(shown, nullptr);
        // Converted to int so that the failure message shows a number and not a character.
        const int alpha = int(c.color.a);
        EXPECT_NEAR(shown->alpha, c.alpha, 1e-3) << "alpha " << alpha;
        EXPECT_NEAR(shown->red, c.color.r / 255.0, 1e-3) << "alpha " << alpha;
        EXPECT_NEAR(shown->blue, c.color.b / 255.0, 1e-3) << "alpha " << alpha;
    }
}

}  // namespace
}  // namespace brelq::window
