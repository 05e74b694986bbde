#include "host/window/theme_watch.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "base/main_thread.h"
#include "base/priorities.h"
#include "host/window/dbus_handle.h"
#include "host/window/portal.h"

namespace brelq::window {

struct ThemeWatch::Shared {
    std::mutex mutex;
    std::deque<Theme> queue;
    GSource* source = nullptr;  // null once the watch is gone: later themes are dropped
    std::atomic<bool> stopping{false};

    // Listener thread: queue a theme and wake the main context.
    void push(Theme theme) {
        std::lock_guard lock(mutex);
        if (!source)
            return;
        queue.push_back(theme);
        g_source_set_ready_time(source, 0);
    }
};

namespace {

struct WatchSource {
    GSource base;
    ThemeWatch* owner;
};

Status<> add_match(DBusConnection* connection) {
    Message call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "AddMatch"));
    const std::string rule = portal::setting_changed_rule();
    const char* text = rule.c_str();
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        return unexpected(std::string("out of memory"));
    BusError error;
    Message reply(dbus_connection_send_with_reply_and_block(connection, call.get(),
                                                            portal::kTimeoutMs, error.get()));
    if (!reply)
        return unexpected(error.text());
    return ok();
}

// The listener thread's loop, for the rest of the run (or until the bus
// goes away, after which nothing can arrive any more).
void listen(DBusConnection* connection, ThemeWatch::Shared& shared) noexcept {
    while (!shared.stopping.load()) {
        Message message(dbus_connection_pop_message(connection));
        if (!message) {
            if (!dbus_connection_read_write(connection, portal::kTimeoutMs))
                return;
            continue;
        }
        if (const std::optional<Theme> theme = portal::theme_from_setting_changed(message.get()))
            shared.push(*theme);
    }
}

// Makes the thread's read_write return at once: a message to its own
// connection that asks for no answer. Best effort; without it the thread
// still ends at its next wake-up, within 5 s.
void wake(const std::string& unique_name) {
    Expected<PrivateConnection> bus = portal::open_session_bus();
    if (!bus)
        return;
    Message ping(dbus_message_new_method_call(unique_name.c_str(), "/", "org.freedesktop.DBus.Peer",
                                              "Ping"));
    if (!ping)
        return;
    dbus_message_set_no_reply(ping.get(), TRUE);
    dbus_connection_send(bus->get(), ping.get(), nullptr);
    dbus_connection_flush(bus->get());
}

GSourceFuncs watch_source_funcs = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

Expected<std::unique_ptr<ThemeWatch>> ThemeWatch::start(GMainContext* context, OnTheme on_theme) {
    Expected<PrivateConnection> bus = portal::open_session_bus();
    if (!bus)
        return unexpected(bus.error());
    if (Status<> subscribed = add_match(bus->get()); !subscribed)
        return unexpected(subscribed.error());

    std::unique_ptr<ThemeWatch> watch(new ThemeWatch);
    watch->on_theme_ = std::move(on_theme);
    watch->shared_ = std::make_shared<Shared>();
    const char* unique_name = dbus_bus_get_unique_name(bus->get());
    watch->unique_name_ = unique_name ? unique_name : "";

    watch_source_funcs.dispatch = &ThemeWatch::dispatch;
    watch->source_.reset(g_source_new(&watch_source_funcs, sizeof(WatchSource)));
    GSource* source = watch->source_.get();
    reinterpret_cast<WatchSource*>(source)->owner = watch.get();
    g_source_set_priority(source, priority::kMainThreadTask);
    g_source_set_name(source, "brelq desktop theme changes");
    g_source_attach(source, context);
    watch->shared_->source = source;

    watch->thread_ =
        std::thread([connection = std::move(*bus), shared = watch->shared_]() noexcept {
            listen(connection.get(), *shared);
        });
    return watch;
}

ThemeWatch::~ThemeWatch() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->source = nullptr;
    }
    g_source_destroy(source_.get());
    source_.reset();
    shared_->stopping.store(true);
    if (thread_.joinable()) {
        wake(unique_name_);
        thread_.join();
    }
}

void ThemeWatch::deliver() {
    BRELQ_ASSERT_MAIN_THREAD();
    std::deque<Theme> batch;
    {
        std::lock_guard lock(shared_->mutex);
        batch.swap(shared_->queue);
    }
    for (Theme theme : batch)
        on_theme_(theme);
}

gboolean ThemeWatch::dispatch(GSource* source, GSourceFunc, gpointer) noexcept {
    // Cleared before the queue is taken, so a theme pushed meanwhile wakes
    // the source again.
    g_source_set_ready_time(source, -1);
    reinterpret_cast<WatchSource*>(source)->owner->deliver();
    return G_SOURCE_CONTINUE;
}

}  // namespace brelq::window
