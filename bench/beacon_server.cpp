/*
 * Serves one page, its extra files and two POST endpoints with libsoup on a separate thread, and
 * keeps what a launched program sent and when. start() waits on a promise until run() is listening
 * or has failed. From then on on_request passes arrivals to the record_ methods, which write
 * arrivals_ under mutex_ while the driver's thread sleeps on beacon_arrived_ in a wait_ method.
 * The order for a run is begin_run(), spawn, wait.
 */
#include "beacon_server.h"

#include <libsoup/soup.h>

#include <cstring>

namespace brelq::bench {

namespace {

constexpr const char* kBeaconPath = "/loaded";
constexpr const char* kReportPath = "/report";

// GLib gives a null pointer for a body of zero bytes, which becomes an empty string.
std::string body_text(SoupServerMessage* msg) {
    GUnique<GBytes> body(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
    return data ? std::string(data, size) : std::string();
}

// Exceptions cannot unwind through libsoup's C frames, so noexcept ends the process instead. Paths
// are matched exactly, and a known path with the wrong method falls through to 404.
void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                gpointer owner) noexcept {
    // Taken first: the handler runs once the whole request has been read.
    const Clock::time_point now = Clock::now();
    auto* server = static_cast<BeaconServer*>(owner);
    const char* method = soup_server_message_get_method(msg);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");

    if (std::strcmp(path, server->page_path().c_str()) == 0 && std::strcmp(method, "GET") == 0) {
        server->record_page_request(now);
        // Replaces by name after Cache-Control was set, so a page header of that name wins, and of
        // two entries with one name the last stays.
        for (const auto& [name, value] : server->page().headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        const std::string& html = server->page().html;
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                         html.data(), html.size());
        return;
    }
    const auto& files = server->page().files;
    if (auto file = files.find(path); file != files.end() && std::strcmp(method, "GET") == 0) {
        for (const auto& [name, value] : server->page().headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        const ServedFile& served = file->second;
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        soup_server_message_set_response(msg, served.content_type.c_str(), SOUP_MEMORY_COPY,
                                         served.body.data(), served.body.size());
        return;
    }
    if (std::strcmp(path, kBeaconPath) == 0 && std::strcmp(method, "POST") == 0) {
        server->record_beacon(now, body_text(msg));
        soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
        return;
    }
    if (std::strcmp(path, kReportPath) == 0 && std::strcmp(method, "POST") == 0) {
        server->record_report(now, body_text(msg));
        soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
        return;
    }
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
}

}  // namespace

Expected<std::unique_ptr<BeaconServer>> BeaconServer::start(uint16_t port, std::string page_path,
                                                            ServedPage page) {
    std::unique_ptr<BeaconServer> server(new BeaconServer());
    server->page_path_ = std::move(page_path);
    server->page_ = std::move(page);
    server->context_.reset(g_main_context_new());
    server->loop_.reset(g_main_loop_new(server->context_.get(), FALSE));
    std::promise<Status<>> started;
    auto listening = started.get_future();
    // page_path_ and page_ are set before the thread starts and not changed later, so on_request
    // reads them without the mutex. `started` lives in this stack frame: run() must not touch it
    // after set_value.
    server->thread_ = std::thread([s = server.get(), port, &started] { s->run(port, &started); });
    auto result = listening.get();
    if (!result) {
        // Joining here leaves thread_ not joinable, so the destructor does not try to quit a loop
        // that never ran.
        server->thread_.join();
        return unexpected(result.error());
    }
    return server;
}

void BeaconServer::run(uint16_t port, std::promise<Status<>>* started) {
    // SoupServer attaches its sources to the thread's default context, so the push has to come
    // before the server is created; otherwise loop_ would not dispatch its requests.
    g_main_context_push_thread_default(context_.get());
    {
        GRef<SoupServer> server =
            adopt_ref(soup_server_new("server-header", "brelq-bench", nullptr));
        soup_server_add_handler(server.get(), nullptr, on_request, this, nullptr);
        GRef<GSocketAddress> address =
            adopt_ref(g_inet_socket_address_new_from_string("127.0.0.1", port));
        GUnique<GError> error;
        if (!soup_server_listen(server.get(), address.get(), SoupServerListenOptions(0),
                                out(error))) {
            std::string text =
                "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error->message;
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE))
                text +=
                    " (the port is taken: is another benchmark running? Pick another with "
                    "bench/run.sh --port P, which rebuilds the shell for it)";
            started->set_value(unexpected(std::move(text)));
            g_main_context_pop_thread_default(context_.get());
            return;
        }
        started->set_value(ok());
        g_main_loop_run(loop_.get());
        soup_server_disconnect(server.get());
    }
    // The reference to the server is dropped by now. This dispatches, without blocking, what its
    // shutdown left ready in the context.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
}

BeaconServer::~BeaconServer() {
    if (thread_.joinable()) {
        // Dispatched only while the loop runs, so the quit cannot be lost.
        g_main_context_invoke(
            context_.get(),
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_.get());
        // Has to finish before the members are destroyed, because run() uses context_ and loop_
        // until it returns.
        thread_.join();
    }
}

void BeaconServer::begin_run() {
    std::lock_guard lock(mutex_);
    arrivals_ = {};
}

std::optional<Arrivals> BeaconServer::wait_loaded(std::chrono::milliseconds timeout) {
    return wait_arrivals(1, timeout);
}

std::optional<Arrivals> BeaconServer::wait_arrivals(size_t count,
                                                    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so beacons that came before the call count and a
    // count of 0 returns at once. Reports wake this wait too; with count 2 and one beacon in, it
    // goes back to sleep.
    if (!beacon_arrived_.wait_for(lock, timeout, [&] { return arrivals_.beacons.size() >= count; }))
        return std::nullopt;
    return arrivals_;
}

std::optional<Arrivals> BeaconServer::wait_reported(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!beacon_arrived_.wait_for(lock, timeout, [&] { return arrivals_.reported.has_value(); }))
        return std::nullopt;
    return arrivals_;
}

Arrivals BeaconServer::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

void BeaconServer::record_page_request(Clock::time_point at) {
    std::lock_guard lock(mutex_);
    // A reload keeps the first time. Nothing is notified, as no wait depends on this field.
    if (!arrivals_.page_requested)
        arrivals_.page_requested = at;
}

void BeaconServer::record_beacon(Clock::time_point at, std::string body) {
    {
        std::lock_guard lock(mutex_);
        // The first beacon goes into loaded and beacon_body as well as the list, so its body is
        // copied here and moved only below. Beacons A and B leave beacon_body A and beacons {A,
        // B}.
        if (!arrivals_.loaded) {
            arrivals_.loaded = at;
            arrivals_.beacon_body = body;
        }
        arrivals_.beacons.push_back({at, std::move(body)});
    }
    beacon_arrived_.notify_all();
}

void BeaconServer::record_report(Clock::time_point at, std::string body) {
    {
        std::lock_guard lock(mutex_);
        // Later reports are dropped and wake nobody, until begin_run() clears the first.
        if (arrivals_.reported)
            return;
        arrivals_.reported = at;
        arrivals_.report_body = std::move(body);
    }
    beacon_arrived_.notify_all();
}

}  // namespace brelq::bench
