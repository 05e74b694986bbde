// Files dragged onto a web view: GTK's four drag signals emitted on a real
// web view inside a window of the window host, and the page events the
// window emits, seen through a recording page-event sink.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/webview/drag_drop.h"
#include "host/webview/web_context_store.h"
#include "host/webview/webview_builder.h"
#include "host/window/window_host.h"
#include "support/web_view_test.h"

namespace brelq::webview {
namespace {

using namespace std::chrono_literals;
using test::run_until;

TEST(DroppedUris, BecomePaths) {
    struct Case {
        const char* name;
        const char* uri;
        const char* path;
    } cases[] = {
        {"a file", "file:///tmp/notes.txt", "/tmp/notes.txt"},
        {"a space", "file:///tmp/with%20space.txt", "/tmp/with space.txt"},
        {"UTF-8 bytes", "file:///home/u/caf%C3%A9.md", "/home/u/caf\xC3\xA9.md"},
        {"an escaped percent sign", "file:///tmp/100%25.txt", "/tmp/100%.txt"},
        {"lower-case hex digits", "file:///a%2fb", "/a/b"},
        {"a host part stays", "file://server/share/x", "server/share/x"},
        {"another scheme keeps it", "https://example.com/a%20b", "https://example.com/a b"},
        {"the scheme in capitals is not stripped", "FILE:///tmp/x", "FILE:///tmp/x"},
        {"one slash only is not stripped", "file:/tmp/x", "file:/tmp/x"},
        {"a percent sign without hex digits stays", "file:///tmp/%zz", "/tmp/%zz"},
        {"a truncated escape stays", "file:///tmp/x%2", "/tmp/x%2"},
        {"a percent sign at the end stays", "file:///tmp/x%", "/tmp/x%"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_from_uri(c.uri), c.path) << c.name;
}

struct Emitted {
    std::string label;
    std::string event;
    nlohmann::json payload;
};

class RecordingPages final : public window::PageEventSink {
  public:
    void emit_to_window(const std::string& label, std::string_view event,
                        const nlohmann::json& payload) override {
        if (event.substr(0, 12) == "quarn://drag")
            emitted.push_back({label, std::string(event), payload});
    }
    void emit_to_all(std::string_view, const nlohmann::json&) override {}
    bool has_window_listener(const std::string&, std::string_view) override { return false; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Emitted& e : emitted)
            out.push_back(e.event);
        return out;
    }

    std::vector<Emitted> emitted;
};

// Holds window events back until deliver() hands them to the host. Nothing reaches RecordingPages
// through this queue before a test calls deliver().
class QueuedEvents final : public window::WindowEventSink {
  public:
    void post_window_event(window::WindowId id, window::WindowEvent event) override {
        queue.emplace_back(id, std::move(event));
    }
    std::deque<std::pair<window::WindowId, window::WindowEvent>> queue;
};

// What the shell does with a drag report: a DragDrop window event for the
// web view's window.
window::DragDrop to_window_event(const DragEvent& e) {
    using Kind = window::DragDrop::Kind;
    // Indexed by the numeric value of the drag event's kind, so this order must follow that
    // enumeration. Reordering either side would silently report one kind as another.
    const Kind kinds[] = {Kind::Enter, Kind::Over, Kind::Drop, Kind::Leave};
    return {kinds[int(e.kind)], e.paths, e.x, e.y};
}

class DragAndDrop : public test::DisplayTest {
  protected:
    static void SetUpTestSuite() {
        test::DisplayTest::SetUpTestSuite();
        // Without an application id GApplication does not try to be the unique instance, so
        // parallel test runs do not meet each other. It is registered once and shared by the tests
        // of the suite.
        application_ = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application_), nullptr, nullptr));
    }

    void SetUp() override {
        // The queue comes first because the host takes it by reference. Its callback looks up
        // host_ when it runs, so no request may be dispatched until the host below has been
        // stored.
        requests_ = std::make_unique<window::WindowRequestQueue>(
            g_main_context_default(),
            [this](window::WindowId id, window::WindowRequestQueue::Request& r) {
                host_->dispatch_request(id, r);
            });
        window::WindowHostHooks hooks;
        hooks.events = &events_;
        hooks.pages = &pages_;
        host_ = std::make_unique<window::WindowHost>(application_, *requests_, std::move(hooks));

        window::WindowAttributes attributes;
        attributes.title = "drag";
        auto record = host_->create_window(
            "main", attributes, [this](window::WindowRecord& r) -> Expected<GtkWidget*> {
                WebviewAttributes a;
                a.label = r.label;
                a.incognito = true;
                a.html = "<!doctype html><p>drop here";
                // The id is copied out so that the drag callback, which runs long after this
                // builder has returned, does not hold on to the record reference.
                const window::WindowId id = r.id;
                // A report takes the same path as in the shell: it becomes a window event, waits
                // in events_, and reaches pages_ when deliver() gives it to the host.
                a.on_drag_drop = [this, id](const DragEvent& e) {
                    host_->post_event(id, to_window_event(e));
                    return true;
                };
                auto view = build_webview(a, GTK_WIDGET(r.content_box), store_);
                if (!view)
                    return unexpected(view.error());
                return GTK_WIDGET(*view);
            });
        ASSERT_TRUE(record) << record.error();
        view_ = WEBKIT_WEB_VIEW((*record)->webview.get());
        test::drain_ready_sources();

        // This test stands in for the X drag source, which GTK would talk to
        // for WebKit's own drop target: WebKit's class handlers are kept out
        // of these emissions, after the shell's handlers have run.
        for (const char* signal : {"drag-motion", "drag-leave", "drag-drop", "drag-data-received"})
            g_signal_connect(view_, signal, G_CALLBACK(+[](GtkWidget* widget) {
                                 g_signal_stop_emission_by_name(widget, current_signal(widget));
                             }),
                             nullptr);

        GList* targets = g_list_append(
            nullptr, GDK_ATOM_TO_POINTER(gdk_atom_intern_static_string("text/uri-list")));
        // Starting a drag needs the view's GdkWindow, so the view has to be realized by now. The
        // context is ours to release, which TearDown does; the target list stays ours too and is
        // freed right after the call.
        context_ = gdk_drag_begin(gtk_widget_get_window(GTK_WIDGET(view_)), targets);
        g_list_free(targets);
        ASSERT_NE(context_, nullptr);
    }

    void TearDown() override {
        // Still null if SetUp stopped at one of its assertions, since TearDown runs even then.
        if (context_) {
            gdk_drag_abort(context_, GDK_CURRENT_TIME);
            g_object_unref(context_);
        }
        // Works on ids and looks each one up again, so a window that is already gone is skipped.
        for (window::WindowId id : host_->window_ids())
            if (window::WindowRecord* record = host_->find(id))
                host_->destroy_window(*record);
        // Events caused by destroying the windows are handled while the host still exists. The
        // host then goes before the request queue it refers to.
        deliver();
        host_.reset();
        requests_.reset();
    }

    // The name of the signal being emitted on `widget`.
    static const char* current_signal(GtkWidget* widget) {
        // Usable only from inside a handler: outside an emission GLib has no hint to give and
        // returns null.
        GSignalInvocationHint* hint = g_signal_get_invocation_hint(widget);
        return g_signal_name(hint->signal_id);
    }

    // Runs what is ready (the leave idle among it), then hands the queued
    // window events to the host, as the event loop does.
    void deliver() {
        test::drain_ready_sources();
        // The queue is tested again after each event, so events posted while one is being handled
        // are delivered in the same call.
        while (!events_.queue.empty()) {
            // The pair is moved out before the pop, because popping destroys the element at the
            // front.
            auto [id, event] = std::move(events_.queue.front());
            events_.queue.pop_front();
            host_->handle_event(id, event);
        }
    }

    bool motion(int x, int y) {
        gboolean handled = FALSE;
        // The arguments travel as C varargs, so their types must match the signal's exactly, hence
        // the guint cast. The last one is where GTK stores the result; it starts as FALSE for the
        // case that no handler sets it.
        g_signal_emit_by_name(view_, "drag-motion", context_, x, y, guint(GDK_CURRENT_TIME),
                              &handled);
        return handled;
    }

    // GTK's own GtkSelectionData carrying text/uri-list, made the way GTK
    // makes them: by converting a selection this process owns.
    void data_received(const std::vector<std::string>& uris, guint info = kUriListTargetInfo) {
        // A selection name of the test's own keeps the user's real clipboard out of it.
        GtkClipboard* clipboard =
            gtk_clipboard_get(gdk_atom_intern_static_string("BRELQ_TEST_DRAG_DATA"));
        static const GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
        // The clipboard gets a bare pointer to `uris`, which is valid because the data is fetched
        // and the clipboard cleared before this function returns. An assertion failing here leaves
        // only this helper, so the callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(gtk_clipboard_set_with_data(
            clipboard, &target, 1,
            [](GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
                const auto& list = *static_cast<std::vector<std::string>*>(owner);
                std::vector<gchar*> raw;
                for (const std::string& uri : list)
                    raw.push_back(const_cast<gchar*>(uri.c_str()));
                // GTK expects a null-terminated array and finds its end by this entry.
                raw.push_back(nullptr);
                gtk_selection_data_set_uris(data, raw.data());
            },
            [](GtkClipboard*, gpointer) {}, const_cast<std::vector<std::string>*>(&uris)));
        // Waiting runs the main loop, so other ready sources may be dispatched before this
        // returns.
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(
            clipboard, gdk_atom_intern_static_string("text/uri-list"));
        ASSERT_NE(data, nullptr);
        gtk_clipboard_clear(clipboard);
        // The coordinates are zero on purpose to the tests: the enter report carries the position
        // of the last motion, as the 10, 20 in DroppingTwoFiles shows. `info` is passed apart from
        // the data and decides whether the list is taken as URIs.
        g_signal_emit_by_name(view_, "drag-data-received", context_, 0, 0, data, info,
                              guint(GDK_CURRENT_TIME));
        gtk_selection_data_free(data);
    }

    // Reports nothing by itself. The leave is sent from an idle source, which gives a drop that
    // follows at once the chance to come first.
    void leave() { g_signal_emit_by_name(view_, "drag-leave", context_, guint(GDK_CURRENT_TIME)); }

    bool drop(int x, int y) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(view_, "drag-drop", context_, x, y, guint(GDK_CURRENT_TIME),
                              &handled);
        return handled;
    }

    static inline GtkApplication* application_ = nullptr;
    QueuedEvents events_;
    RecordingPages pages_;
    WebContextStore store_;
    std::unique_ptr<window::WindowRequestQueue> requests_;
    std::unique_ptr<window::WindowHost> host_;
    WebKitWebView* view_ = nullptr;
    GdkDragContext* context_ = nullptr;
};

TEST_F(DragAndDrop, DroppingTwoFiles) {
    // The paths are not known yet, so this motion only stores its position. The enter report
    // follows when the data arrives and uses it.
    EXPECT_FALSE(motion(10, 20));
    ASSERT_NO_FATAL_FAILURE(
        data_received({"file:///tmp/notes.txt", "file:///tmp/with%20space.txt"}));
    EXPECT_FALSE(motion(30, 40));
    EXPECT_FALSE(motion(35, 45));
    // No deliver() may come between this and the drop: it would run the idle, and the page would
    // see a leave instead of the drop.
    leave();  // GTK's leave just before the drop
    EXPECT_TRUE(drop(50, 60)) << "the shell takes the drop";
    deliver();

    const nlohmann::json paths = {"/tmp/notes.txt", "/tmp/with space.txt"};
    ASSERT_EQ(pages_.names(), (std::vector<std::string>{"quarn://drag-enter", "quarn://drag-over",
                                                        "quarn://drag-over", "quarn://drag-drop"}));
    for (const Emitted& e : pages_.emitted)
        EXPECT_EQ(e.label, "main");
    // The comparison is on text. nlohmann::json sorts object keys, so "paths" precedes "position",
    // and the coordinates are floating point, so 10 is written as 10.0.
    EXPECT_EQ(pages_.emitted[0].payload.dump(),
              R"({"paths":["/tmp/notes.txt","/tmp/with space.txt"],)"
              R"("position":{"x":10.0,"y":20.0}})");
    EXPECT_EQ(pages_.emitted[1].payload.dump(), R"({"position":{"x":30.0,"y":40.0}})");
    EXPECT_EQ(pages_.emitted[2].payload.dump(), R"({"position":{"x":35.0,"y":45.0}})");
    EXPECT_EQ(pages_.emitted[3].payload.dump(),
              R"({"paths":["/tmp/notes.txt","/tmp/with space.txt"],)"
              R"("position":{"x":50.0,"y":60.0}})");

    // The drag is over: a second drop finds nothing to take.
    EXPECT_FALSE(drop(50, 60));
    deliver();
    EXPECT_EQ(pages_.emitted.size(), 4u);
}

TEST_F(DragAndDrop, ADragThatLeaves) {
    motion(5, 6);
    ASSERT_NO_FATAL_FAILURE(data_received({"file:///tmp/a.png"}));
    motion(7, 8);
    leave();
    // The third event is the leave, which needs the main loop to run its idle, so deliver() is
    // repeated until it has arrived.
    ASSERT_TRUE(run_until([&] {
        deliver();
        return pages_.emitted.size() == 3;
    }));
    EXPECT_EQ(pages_.names(), (std::vector<std::string>{"quarn://drag-enter", "quarn://drag-over",
                                                        "quarn://drag-leave"}));
    EXPECT_EQ(pages_.emitted[0].payload.dump(),
              R"({"paths":["/tmp/a.png"],"position":{"x":5.0,"y":6.0}})");
    EXPECT_TRUE(pages_.emitted[2].payload.is_null());

    // Back to idle: motion is only stored, a leave and a drop do nothing.
    EXPECT_FALSE(motion(9, 9));
    leave();
    EXPECT_FALSE(drop(9, 9));
    deliver();
    EXPECT_EQ(pages_.emitted.size(), 3u);
}

TEST_F(DragAndDrop, ANonFileUriKeepsItsScheme) {
    motion(1, 2);
    ASSERT_NO_FATAL_FAILURE(data_received({"https://example.com/some%20page"}));
    leave();
    EXPECT_TRUE(drop(3, 4));
    deliver();
    ASSERT_EQ(pages_.names(),
              (std::vector<std::string>{"quarn://drag-enter", "quarn://drag-drop"}));
    EXPECT_EQ(pages_.emitted[1].payload.dump(),
              R"({"paths":["https://example.com/some page"],"position":{"x":3.0,"y":4.0}})");
}

// The second list replaces the first rather than adding to it, so both the repeated enter and the
// drop carry "/second" alone.
TEST_F(DragAndDrop, NewDataWhileEnteredReportsEnterAgain) {
    motion(1, 1);
    ASSERT_NO_FATAL_FAILURE(data_received({"file:///first"}));
    ASSERT_NO_FATAL_FAILURE(data_received({"file:///second"}));
    leave();
    EXPECT_TRUE(drop(2, 2));
    deliver();
    ASSERT_EQ(pages_.names(), (std::vector<std::string>{"quarn://drag-enter", "quarn://drag-enter",
                                                        "quarn://drag-drop"}));
    EXPECT_EQ(pages_.emitted[1].payload["paths"], nlohmann::json({"/second"}));
    EXPECT_EQ(pages_.emitted[2].payload["paths"], nlohmann::json({"/second"}));
}

// The data is a proper URI list, but the info number names another target, so no paths are stored.
// Motion, leave and drop then pass without a report, and the drop is left to WebKit.
TEST_F(DragAndDrop, WithoutUriDataNothingIsReported) {
    motion(1, 1);
    ASSERT_NO_FATAL_FAILURE(
        data_received({"file:///tmp/x"}, 1));  // the text target, not the URI list
    motion(2, 2);
    leave();
    EXPECT_FALSE(drop(3, 3)) << "WebKit keeps drops the shell has no paths for";
    deliver();
    EXPECT_EQ(pages_.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace brelq::webview
