/*
 * Runs a libsoup server for tests on a thread and main context of its own, so requests are
 * answered while the test thread is busy or blocked. start() launches run() and waits on a promise
 * for the port. For a request, on_request copies the message, handle() records it and picks the
 * response, and the result is copied back into the message. Routes and recorded requests are
 * shared between the threads under mutex_, and request_arrived_ wakes a waiting test. The
 * destructor quits the loop and joins the thread.
 */
#include "support/http_server.h"

#include <libsoup/soup.h>
#include <strings.h>

#include <exception>

namespace brelq::test {

namespace {

// Copies everything into owned strings, because the record of requests outlives the libsoup
// message.
HttpRequest read_request(SoupServerMessage* msg) {
    HttpRequest request;
    request.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    request.path = g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri))
        request.query = query;
    // Headers are kept as a list of pairs, so repeated names stay separate entries.
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer headers) {
            static_cast<HttpHeaders*>(headers)->emplace_back(name, value);
        },
        &request.headers);
    GUnique<GBytes> body(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
    // GBytes may give a null pointer for an empty body, and then request.body stays empty.
    if (data)
        request.body.assign(data, size);
    return request;
}

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                gpointer owner) noexcept {
    HttpResponse response;
    // A C++ exception must not unwind through libsoup's C frames, and leaving a noexcept function
    // would end the process. It becomes a 500 response that the test can see.
    try {
        response = static_cast<HttpServer*>(owner)->handle(read_request(msg));
    } catch (const std::exception& e) {
        response = {500, std::string("handler threw: ") + e.what()};
    } catch (...) {
        response = {500, "handler threw"};
    }
    soup_server_message_set_status(msg, response.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // SOUP_MEMORY_COPY is needed because response is a local and its body is gone when this
    // function returns.
    soup_server_message_set_response(msg, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
}

}  // namespace

// Header names compare without regard to case, so "content-type" finds "Content-Type". Lengths are
// compared first, which keeps a mere prefix from matching and the comparison within both strings.
// The first match wins when a name is repeated.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    return std::nullopt;
}

Expected<std::unique_ptr<HttpServer>> HttpServer::start() {
    std::unique_ptr<HttpServer> server(new HttpServer());
    server->context_.reset(g_main_context_new());
    server->loop_.reset(g_main_loop_new(server->context_.get(), FALSE));
    std::promise<Expected<uint16_t>> started;
    auto port = started.get_future();
    // The promise lives in this stack frame; waiting on the future below keeps the frame in place
    // until run() has reported a port or an error.
    server->thread_ = std::thread([s = server.get(), &started] { s->run(&started); });
    auto result = port.get();
    if (!result) {
        // run() returns after reporting an error. Joining here leaves the thread unjoinable, so
        // the destructor skips its quit request.
        server->thread_.join();
        return unexpected(result.error());
    }
    server->port_ = *result;
    return server;
}

void HttpServer::run(std::promise<Expected<uint16_t>>* started) {
    // libsoup attaches its sources to the thread's default context, so this has to come before the
    // server is created. Otherwise they would land on the global context that the test's GTK loop
    // uses.
    g_main_context_push_thread_default(context_.get());
    {
        // The inner block releases the server before the context is drained below.
        GRef<SoupServer> server =
            adopt_ref(soup_server_new("server-header", "brelq-test", nullptr));
        // A null path registers the callback for every path; the routing is done in handle().
        soup_server_add_handler(server.get(), nullptr, on_request, this, nullptr);
        GUnique<GError> error;
        if (!soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, out(error))) {
            started->set_value(unexpected(std::string("listen: ") + error->message));
            g_main_context_pop_thread_default(context_.get());
            return;
        }
        GSList* uris = soup_server_get_uris(server.get());
        uint16_t port =
            uris ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        // The socket is already listening, so a client that connects before the loop starts waits
        // in the queue instead of being refused.
        started->set_value(port);

        g_main_loop_run(loop_.get());
        // Closes the listener and every client connection still open.
        soup_server_disconnect(server.get());
    }
    // Let the sources that the disconnect left behind finish on this thread.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
}

HttpServer::~HttpServer() {
    if (thread_.joinable()) {
        // Dispatched only while the loop runs, so a quit cannot be lost.
        g_main_context_invoke(
            context_.get(),
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_.get());
        // The thread uses the context, the loop and the routes, so it must end before the members
        // are destroyed.
        thread_.join();
    }
}

std::string HttpServer::url(std::string_view path) const {
    std::string result = "http://127.0.0.1:" + std::to_string(port_);
    if (path.empty() || path.front() != '/')
        result += '/';
    result += path;
    return result;
}

// Adding the same path again replaces the page. The lock allows this while the server is
// answering.
void HttpServer::add_page(std::string path, std::string body, std::string content_type,
                          HttpHeaders headers) {
    std::lock_guard lock(mutex_);
    pages_[std::move(path)] =
        HttpResponse{200, std::move(body), std::move(content_type), std::move(headers)};
}

void HttpServer::add_handler(std::string path_prefix, HttpHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[std::move(path_prefix)] = std::move(handler);
}

HttpResponse HttpServer::handle(HttpRequest request) {
    HttpHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before routing, so requests that end in a 404 or a throwing handler are in the
        // record too.
        requests_.push_back(request);
        request_arrived_.notify_all();
        // An exact page wins over a handler, even one whose prefix is the whole path.
        if (auto page = pages_.find(request.path); page != pages_.end())
            return page->second;
        size_t best = 0;
        for (const auto& [prefix, candidate] : handlers_) {
            // The longest matching prefix wins whatever the map's order: with "/" and "/api", a
            // request for /api/x goes to "/api". The !handler test lets an empty prefix, whose
            // length does not exceed 0, be chosen at all.
            if (request.path.starts_with(prefix) && (!handler || prefix.size() > best)) {
                // A copy, so that the handler can still be called after the lock is released, even
                // if its route is replaced meanwhile.
                handler = candidate;
                best = prefix.size();
            }
        }
    }
    // Called unlocked: a handler may add routes or read the record.
    if (handler)
        return handler(request);
    return HttpResponse{404, "not found: " + request.path};
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<HttpRequest> HttpServer::requests_for(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<HttpRequest> found;
    for (const auto& request : requests_)
        if (request.path == path)
            found.push_back(request);
    return found;
}

std::optional<HttpRequest> HttpServer::wait_for_request(std::string_view path,
                                                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<HttpRequest> found;
    // The predicate runs before the first wait, so a request recorded earlier satisfies it at
    // once; call clear_requests() first to wait for a new one. The oldest match is returned, or
    // nullopt when the timeout passes.
    request_arrived_.wait_for(lock, timeout, [&] {
        for (const auto& request : requests_) {
            if (request.path == path) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

void HttpServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace brelq::test
