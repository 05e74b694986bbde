/*
 * Answers GET requests for files directly inside one directory, using a SoupServer on a separate
 * thread. FileServer::start fills an Impl, runs the thread on it and waits for the promise that
 * Impl::run fulfils once it listens or fails. on_request turns a path into a file name, reads the
 * file and sends it. The settings in Impl do not change after the thread starts, so they are read
 * without a lock.
 */
#include "file_server.h"

#include <libsoup/soup.h>

#include <cstring>
#include <future>
#include <thread>

#include "base/gobject_ptr.h"

namespace brelq::bench {

struct FileServer::Impl {
    uint16_t port = 0;
    std::string prefix;
    std::string directory;
    std::thread thread;
    GUnique<GMainContext> context;  // iterated by the server thread only
    GUnique<GMainLoop> loop;

    void run(std::promise<Status<>>* started);
};

namespace {

const char* content_type(const std::string& name) {
    auto ends_with = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        // The length is tested first so that name.size() - n cannot wrap around for a short name.
        // Case matters: a.HTML goes out as application/octet-stream.
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (ends_with(".html"))
        return "text/html; charset=utf-8";
    if (ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (ends_with(".css"))
        return "text/css; charset=utf-8";
    if (ends_with(".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                gpointer owner) noexcept {
    const auto* server = static_cast<const FileServer::Impl*>(owner);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                                 "no-store");
    const std::string p = path;
    const bool inside = p.rfind(server->prefix, 0) == 0 && p.find("..") == std::string::npos &&
                        std::strcmp(soup_server_message_get_method(msg), "GET") == 0;
    std::string name = inside ? p.substr(server->prefix.size()) : std::string();
    gchar* data = nullptr;
    gsize size = 0;
    // The file is read anew for each request, so an edit shows without a restart. When the read
    // fails, data is null and there is nothing to free.
    if (name.empty() || name.find('/') != std::string::npos ||
        !g_file_get_contents((server->directory + "/" + name).c_str(), &data, &size, nullptr)) {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    // libsoup takes over the GLib buffer and frees it, so it must not be freed here.
    soup_server_message_set_response(msg, content_type(name), SOUP_MEMORY_TAKE, data, size);
}

}  // namespace

void FileServer::Impl::run(std::promise<Status<>>* started) {
    g_main_context_push_thread_default(context.get());
    {
        GRef<SoupServer> server =
            adopt_ref(soup_server_new("server-header", "brelq-bench", nullptr));
        soup_server_add_handler(server.get(), nullptr, on_request, this, nullptr);
        GRef<GSocketAddress> address =
            adopt_ref(g_inet_socket_address_new_from_string("127.0.0.1", port));
        GUnique<GError> error;
        if (!soup_server_listen(server.get(), address.get(), SoupServerListenOptions(0),
                                out(error))) {
            started->set_value(unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) +
                                          ": " + error->message));
            g_main_context_pop_thread_default(context.get());
            return;
        }
        started->set_value(ok());
        g_main_loop_run(loop.get());
        soup_server_disconnect(server.get());
    }
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context.get());
}

FileServer::FileServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Expected<std::unique_ptr<FileServer>> FileServer::start(uint16_t port, std::string prefix,
                                                        std::string directory) {
    auto impl = std::make_unique<Impl>();
    impl->port = port;
    impl->prefix = std::move(prefix);
    impl->directory = std::move(directory);
    impl->context.reset(g_main_context_new());
    impl->loop.reset(g_main_loop_new(impl->context.get(), FALSE));
    std::promise<Status<>> started;
    auto listening = started.get_future();
    impl->thread = std::thread([s = impl.get(), &started] { s->run(&started); });
    auto result = listening.get();
    if (!result) {
        // Destroying a joinable std::thread would end the process, so the thread is joined before
        // impl goes.
        impl->thread.join();
        return unexpected(result.error());
    }
    // Moving the pointer leaves Impl at the address the thread holds. Only a listening server gets
    // this far, so the destructor can quit and join without a check.
    return std::unique_ptr<FileServer>(new FileServer(std::move(impl)));
}

FileServer::~FileServer() {
    // Dispatched only while the loop runs, so the quit cannot be lost.
    g_main_context_invoke(
        impl_->context.get(),
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop.get());
    impl_->thread.join();
}

// Uses the port given to start() and adds neither slashes nor escapes: prefix /render/ and name
// a.html end in /render/a.html.
std::string FileServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + impl_->prefix + name;
}

}  // namespace brelq::bench
