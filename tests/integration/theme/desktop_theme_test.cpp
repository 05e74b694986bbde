// The desktop theme in the test's own process: GTK under Xvfb, libdbus
// talking to a private session bus on which a fake portal stands in for the
// desktop's. The GTK setting is watched through its notify signal.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"
#include "host/window/theme.h"
#include "host/window/window_host.h"
#include "support/display_test.h"
#include "support/in_process_desktop.h"
#include "support/process.h"

namespace brelq::window {
namespace {

using namespace std::chrono_literals;

// Checks that the desktop's colour preference, read from a portal or signalled by it, ends up in a
// process-wide GTK setting and in ThemeChanged events. The fixture joins a DesktopTheme and a
// WindowHost: window creation reaches the theme through a hook, and watch() brings in the portal's
// signals. A test steers the portal over a second bus connection, runs the main loop until the
// setting's notify lands in notified_, then reads the posted events from events_. The bus and the
// GTK application live for the whole suite, a portal process for one case or less. Queued events
// reach the host only through deliver_events().
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
// SetUp spells the same property name again in its notify signal string, so the two must change
// together.
constexpr const char* kSetting = "gtk-application-prefer-dark-theme";

using test::run_until;

// g_object_get writes a whole gboolean, an int, through the pointer, so the local may not be a
// bool.
bool prefer_dark() {
    gboolean value = FALSE;
    g_object_get(gtk_settings_get_default(), kSetting, &value, nullptr);
    return value;
}

// The settings object is shared by the process and keeps its value from one test to the next, so a
// test that depends on the starting value has to set it first.
void set_prefer_dark(bool value) {
    g_object_set(gtk_settings_get_default(), kSetting, gboolean(value), nullptr);
}

// Only stores what is posted. Nothing is handled until deliver_events() drains the queue, which
// lets a test inspect the events first.
class RecordedEvents final : public WindowEventSink {
  public:
    void post_window_event(WindowId id, WindowEvent event) override {
        queue.emplace_back(id, std::move(event));
    }

    // The themes of the ThemeChanged events posted, in order; every one must
    // name no window.
    std::vector<Theme> themes() const {
        // The queue is read without being emptied, so each call returns the whole history since
        // the last deliver_events(). After dark and then light it gives {Dark, Light}, not just
        // {Light}.
        std::vector<Theme> seen;
        for (const auto& [id, event] : queue)
            if (const auto* changed = std::get_if<ThemeChanged>(&event)) {
                EXPECT_EQ(id, kNoWindow);
                seen.push_back(changed->theme);
            }
        return seen;
    }

    std::deque<std::pair<WindowId, WindowEvent>> queue;
};

// Keeps one string per emission, "main some-event" for a window and "* some-event" for a
// broadcast, and drops the payload. A search for an event name therefore finds it in either form.
class RecordingPages final : public PageEventSink {
  public:
    void emit_to_window(const std::string& label, std::string_view event,
                        const nlohmann::json&) override {
        emitted.push_back(label + " " + std::string(event));
    }
    void emit_to_all(std::string_view event, const nlohmann::json&) override {
        emitted.push_back("* " + std::string(event));
    }
    bool has_window_listener(const std::string&, std::string_view) override { return false; }

    std::vector<std::string> emitted;
};

// The static members are shared by the suite, the others are new for each test. host_ holds
// references to requests_, events_ and pages_, and its hook uses theme_, so the order of creation
// and release below matters.
class DesktopThemeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // libdbus reads the address once per process: one bus for every case.
        auto desktop =
            test::InProcessDesktop::start({.session_bus = true, .temporary_home = false});
        ASSERT_TRUE(desktop) << desktop.error();
        // A static raw pointer takes over the desktop, and TearDownTestSuite deletes it. bus_ only
        // points into it and must not be used after that.
        desktop_ = std::move(*desktop).release();
        bus_ = desktop_->bus();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        application_ = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application_), nullptr, nullptr));
        GUnique<GError> error;
        // A connection of the test's own, apart from GIO's shared session connection. The message
        // bus flag makes it register with the bus on connecting, which it needs before it can call
        // other names or watch them.
        control_ = g_dbus_connection_new_for_address_sync(
            bus_->address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, out(error));
        ASSERT_TRUE(control_) << error->message;
    }

    static void TearDownTestSuite() {
        // adopt_ref takes over the reference the static pointer held without adding one, so the
        // local's destructor releases it.
        GRef<GDBusConnection> control = adopt_ref(control_);
        control_ = nullptr;
        GRef<GtkApplication> application = adopt_ref(application_);
        application_ = nullptr;
        bus_ = nullptr;
        delete desktop_;
        desktop_ = nullptr;
    }

    void SetUp() override {
        // The callback looks host_ up when a request is dispatched, not now. The queue has to
        // exist before the host that is built on it, so no request may be dispatched until host_
        // is set below.
        requests_ = std::make_unique<WindowRequestQueue>(
            g_main_context_default(), [this](WindowId id, WindowRequestQueue::Request& request) {
                host_->dispatch_request(id, request);
            });
        theme_ = std::make_unique<DesktopTheme>(events_);
        WindowHostHooks hooks;
        hooks.events = &events_;
        hooks.pages = &pages_;
        // Window creation calls this hook, which is how the first preference gets applied without
        // watch(). It dereferences theme_, so no window may be created once theme_ has been reset.
        hooks.apply_desktop_theme = [this](GtkWindow*) { theme_->apply_desktop_preference(); };
        host_ = std::make_unique<WindowHost>(application_, *requests_, std::move(hooks));
        // Connected last, so notified_ holds only what happens from here on. GObject notifies on a
        // write even if the value stays the same, so an empty notified_ means that nobody wrote
        // the setting.
        notify_handler_ = g_signal_connect(gtk_settings_get_default(),
                                           "notify::gtk-application-prefer-dark-theme",
                                           G_CALLBACK(on_setting_notify), this);
    }

    void TearDown() override {
        // The settings object outlives the fixture. A handler left connected would call back into
        // a destroyed test on the next write.
        g_signal_handler_disconnect(gtk_settings_get_default(), notify_handler_);
        theme_.reset();  // ends the listener thread
        // With the theme gone, no further ThemeChanged can arrive behind this drain.
        deliver_events();
        for (WindowId id : host_->window_ids()) {
            // A test may have destroyed its window already, and its record may be gone after the
            // drain above, so the id is looked up again.
            if (WindowRecord* record = host_->find(id))
                host_->destroy_window(*record);
            // destroy_window() alone does not remove the record. That takes the events it leads
            // to, so they are delivered repeatedly until find() returns null.
            EXPECT_TRUE(run_until([&] {
                deliver_events();
                return host_->find(id) == nullptr;
            }));
        }
        // The host goes before the request queue it refers to.
        host_.reset();
        requests_.reset();
        stop_portal();
    }

    // Records the value at the moment of each write, so both the number of writes and their order
    // can be checked.
    static void on_setting_notify(GtkSettings*, GParamSpec*, DesktopThemeTest* self) {
        self->notified_.push_back(prefer_dark());
    }

    // Hands the queued window events to the host, as the event loop does.
    void deliver_events() {
        for (auto& [id, event] : events_.queue)
            host_->handle_event(id, event);
        delivered_ += events_.queue.size();
        events_.queue.clear();
    }

    // Starts the fake portal and waits until its name is on the bus.
    void start_portal(std::vector<std::string> args) {
        // The program's path becomes the first argument, ahead of the options. The child gets the
        // private bus address in its environment, so its session bus is the one the test uses.
        args.insert(args.begin(), BRELQ_FAKE_PORTAL_PATH);
        auto portal = test::Process::spawn(
            args, test::with_overrides(test::current_environment(),
                                       {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}));
        ASSERT_TRUE(portal) << portal.error();
        portal_ = std::make_unique<test::Process>(std::move(*portal));
        // A failed assertion here only leaves this helper. The calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(wait_for_portal_name(true)) << portal_->describe();
    }

    void stop_portal() {
        if (!portal_)
            return;
        portal_->kill_group();
        portal_.reset();
        // Waiting for the name to vanish lets a test start the next portal at once. The fake
        // portal does not queue for its name, so it would give up if the old owner still held it.
        EXPECT_TRUE(wait_for_portal_name(false));
    }

    // Waits for the portal's bus name to appear or vanish.
    bool wait_for_portal_name(bool present) {
        // Empty until the bus has reported once, so that waiting for "absent" is not satisfied
        // before anything is known. Waiting for "present" at startup may go from empty to false to
        // true.
        struct Seen {
            std::optional<bool> present;
        } seen;
        const guint watch = g_bus_watch_name_on_connection(
            control_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                static_cast<Seen*>(data)->present = true;
            },
            [](GDBusConnection*, const gchar*, gpointer data) {
                static_cast<Seen*>(data)->present = false;
            },
            &seen, nullptr);
        const bool reached = run_until([&] { return seen.present == present; });
        // The callbacks hold a pointer to the local seen, so the watch must end before this
        // function returns.
        g_bus_unwatch_name(watch);
        return reached;
    }

    // Blocks without running the default main context, so a setting change caused by the call is
    // seen only when the test next runs the loop. A floating parameters value is consumed. On
    // failure the expectation is recorded and null is returned.
    GUnique<GVariant> call_portal(const char* method, GVariant* parameters) {
        GUnique<GError> error;
        GUnique<GVariant> reply(
            g_dbus_connection_call_sync(control_, kPortalName, "/org/freedesktop/portal/desktop",
                                        "app.brelq.test.PortalControl", method, parameters, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, out(error)));
        EXPECT_TRUE(reply) << method << ": " << (error ? error->message : "");
        return reply;
    }

    // The portal emits SettingChanged(name_space, key, value).
    void emit(const char* name_space, const char* key, GVariant* value) {
        call_portal("EmitSettingChanged", g_variant_new("(ssv)", name_space, key, value));
    }

    guint32 portal_reads() {
        GUnique<GVariant> reply = call_portal("ReadCount", nullptr);
        guint32 count = 0;
        // After a failed call the count stays 0, and call_portal() has already recorded the
        // failure.
        if (reply)
            g_variant_get(reply.get(), "(u)", &count);
        return count;
    }

    // Builds a window and lets its queued requests (the event wiring) run,
    // so that destroying it reports Destroyed.
    Expected<WindowRecord*> create_window() {
        Expected<WindowRecord*> window = host_->create_window("main", WindowAttributes{}, nullptr);
        // Runs whatever is ready and stops as soon as nothing is, without blocking.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return window;
    }

    static inline test::InProcessDesktop* desktop_ = nullptr;
    static inline test::DbusSession* bus_ = nullptr;  // the desktop's
    static inline GtkApplication* application_ = nullptr;
    static inline GDBusConnection* control_ = nullptr;

    RecordedEvents events_;
    RecordingPages pages_;
    size_t delivered_ = 0;
    std::unique_ptr<WindowRequestQueue> requests_;
    std::unique_ptr<DesktopTheme> theme_;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<test::Process> portal_;
    std::vector<bool> notified_;
    gulong notify_handler_ = 0;
};

// watch() is not called here, so the value can only come from the read made while the window is
// created.
TEST_F(DesktopThemeTest, ThePreferenceAtStartIsAppliedAtWindowCreation) {
    struct Case {
        const char* name;
        const char* color_scheme;
        bool dark;
    } cases[] = {
        {"dark", "1", true},
        {"no preference", "0", false},
        {"light", "2", false},
        {"a value the portal does not define", "7", false},
    };
    for (const Case& c : cases) {
        // Starts from the opposite of the expected value, so a creation that wrote nothing would
        // fail the check.
        set_prefer_dark(!c.dark);
        start_portal({"--color-scheme", c.color_scheme});
        Expected<WindowRecord*> window = create_window();
        ASSERT_TRUE(window) << c.name << ": " << window.error();
        EXPECT_EQ(prefer_dark(), c.dark) << c.name;
        // Each case has a fresh portal process counting from 0, so 1 means that creating the
        // window read the preference exactly once.
        EXPECT_EQ(portal_reads(), 1u) << c.name;
        host_->destroy_window(**window);
        stop_portal();
    }
}

// Each step flips the setting, so every expected value differs from the one before it.
TEST_F(DesktopThemeTest, LiveChangesFollowTheDesktopAndNameNoWindow) {
    start_portal({"--color-scheme", "0"});
    set_prefer_dark(false);
    ASSERT_TRUE(theme_->watch(g_main_context_default()));
    ASSERT_TRUE(create_window());

    struct Step {
        const char* name;
        guint32 color_scheme;
        bool dark;
    } steps[] = {
        {"to dark", 1, true},
        {"back to light", 2, false},
        {"dark again", 1, true},
        {"to no preference", 0, false},
    };
    std::vector<Theme> expected;
    for (const Step& s : steps) {
        // Clears the previous step's notify, or the wait below would end at once.
        notified_.clear();
        emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(s.color_scheme));
        ASSERT_TRUE(run_until([&] { return !notified_.empty(); }))
            << s.name << ": the setting was not set";
        EXPECT_EQ(prefer_dark(), s.dark) << s.name;
        expected.push_back(s.dark ? Theme::Dark : Theme::Light);
        // Checked without another wait: the event must already be posted when the setting's notify
        // has been seen. Both lists grow together, so the third step compares {Dark, Light, Dark}.
        EXPECT_EQ(events_.themes(), expected) << s.name;
    }

    // The ThemeChanged events name no window: handling them emits nothing.
    pages_.emitted.clear();
    deliver_events();
    for (const std::string& emitted : pages_.emitted)
        EXPECT_EQ(emitted.find("theme-changed"), std::string::npos) << emitted;
}

TEST_F(DesktopThemeTest, OtherSettingsChangeNothing) {
    start_portal({"--color-scheme", "0"});
    set_prefer_dark(false);
    ASSERT_TRUE(theme_->watch(g_main_context_default()));
    notified_.clear();

    // Every foreign value is a 1, which would mean dark under the right key and type, so one that
    // was wrongly applied would turn the setting dark. The values are floating, and emit()
    // consumes each when it packs it.
    struct Foreign {
        const char* name;
        const char* name_space;
        const char* key;
        GVariant* value;
    } foreign[] = {
        {"another key of the namespace", "org.freedesktop.appearance", "accent-color",
         g_variant_new_uint32(1)},
        {"the contrast key", "org.freedesktop.appearance", "contrast", g_variant_new_uint32(1)},
        {"the key in another namespace", "org.gnome.desktop.interface", "color-scheme",
         g_variant_new_uint32(1)},
        {"a value of another type", "org.freedesktop.appearance", "color-scheme",
         g_variant_new_string("1")},
    };
    for (const Foreign& f : foreign)
        emit(f.name_space, f.key, f.value);
    // The portal's signals arrive in order: once this one is applied, the
    // ones before it have been read too.
    emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
    ASSERT_TRUE(run_until([&] { return !notified_.empty(); }));
    // Five signals were sent, and exactly one write and one event may result.
    EXPECT_EQ(notified_, std::vector<bool>{true});
    EXPECT_EQ(events_.themes(), std::vector<Theme>{Theme::Dark});
}

TEST_F(DesktopThemeTest, WithoutAPortalWindowCreationGoesOnAndLeavesTheSettingAlone) {
    // Both values are tried, since a fallback that wrote a fixed one would go unnoticed if only
    // that value were tested.
    for (bool dark : {true, false}) {
        set_prefer_dark(dark);
        notified_.clear();
        Expected<WindowRecord*> window = create_window();
        ASSERT_TRUE(window) << window.error();
        EXPECT_EQ(prefer_dark(), dark);
        EXPECT_EQ(notified_, std::vector<bool>{}) << "the setting was written";
        host_->destroy_window(**window);
    }
    // With no portal to ask and no override set, the answer is light.
    EXPECT_EQ(theme_->query_theme(), Theme::Light);
}

TEST_F(DesktopThemeTest, APortalThatNeverAnswersHoldsConstructionForFiveSecondsAtMost) {
    start_portal({"--silent"});
    set_prefer_dark(true);
    notified_.clear();
    const auto started = std::chrono::steady_clock::now();
    Expected<WindowRecord*> window = create_window();
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(window) << window.error();
    // The lower bound shows that creation really waited for the portal. The upper one leaves room
    // for a slow machine, yet two waits of 5 s in a row would take 10 s and fail.
    EXPECT_GE(waited, 4500ms);
    EXPECT_LT(waited, 8000ms);
    // A read without an answer must not be taken for "no preference", which would have written
    // false here.
    EXPECT_TRUE(prefer_dark());
    EXPECT_EQ(notified_, std::vector<bool>{});
}

TEST_F(DesktopThemeTest, TheOverrideAnswersQueriesWhileDesktopChangesStillApply) {
    start_portal({"--color-scheme", "0"});
    ASSERT_TRUE(theme_->watch(g_main_context_default()));
    // Dark at first, so that the light override below has something to change.
    set_prefer_dark(true);

    theme_->set_application_theme(Theme::Light);
    EXPECT_FALSE(prefer_dark());
    // Taken after watch() and the override, so the later comparisons count only the reads made by
    // queries. ReadCount itself does not add to the count.
    const guint32 reads = portal_reads();
    EXPECT_EQ(theme_->query_theme(), Theme::Light);

    notified_.clear();
    // The fake portal also stores this 1, and it is what the query without an override reads at
    // the end.
    emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
    ASSERT_TRUE(run_until([&] { return !notified_.empty(); }));
    EXPECT_TRUE(prefer_dark()) << "a desktop change applies over the override";
    EXPECT_EQ(theme_->query_theme(), Theme::Light) << "the override still answers";
    EXPECT_EQ(theme_->application_theme(), std::optional<Theme>(Theme::Light));
    EXPECT_EQ(portal_reads(), reads) << "a query with an override set reads no portal";

    theme_->set_application_theme(Theme::Dark);
    // The desktop change had already made the setting dark, so the query below is what shows that
    // the override moved from light to dark.
    EXPECT_TRUE(prefer_dark());
    EXPECT_EQ(theme_->query_theme(), Theme::Dark);

    theme_->set_application_theme(std::nullopt);
    // The setting and the query differ here: clearing the override writes light, although the
    // portal now holds 1, dark.
    EXPECT_FALSE(prefer_dark()) << "no override leaves the light variant in force";
    EXPECT_EQ(theme_->query_theme(), Theme::Dark)
        << "without an override the query reads the portal";
    EXPECT_EQ(portal_reads(), reads + 1);
}

// A query is not held by a portal that never answers: it waits briefly,
// then answers the preference seen last (light while none was seen), and
// the one read that waits for the portal serves every query meanwhile.
TEST_F(DesktopThemeTest, AQueryThePortalLeavesUnansweredAnswersThePreferenceSeenLast) {
    start_portal({"--silent"});
    ASSERT_TRUE(theme_->watch(g_main_context_default()));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(theme_->query_theme(), Theme::Light);
    // Far below the portal's 5 s, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);

    notified_.clear();
    // The silent portal leaves only Read unanswered. It still emits signals, so the preference can
    // become known this way.
    emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
    ASSERT_TRUE(run_until([&] { return !notified_.empty(); }));
    EXPECT_EQ(theme_->query_theme(), Theme::Dark);
    // The count covers watch() and both queries. The second query falls within the first read's
    // wait, so it must share that read.
    EXPECT_EQ(portal_reads(), 1u) << "a query started a second read while one was waiting";
}

}  // namespace
}  // namespace brelq::window
