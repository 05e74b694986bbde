#define G_LOG_DOMAIN "brelq-scheme"

#include "bridge/scheme.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>

#include "base/fault.h"
#include "base/main_loop.h"
#include "base/main_thread.h"

namespace brelq::bridge {
namespace {

constexpr gsize kBodyReadSize = 1024;

GQuark web_view_label_quark() {
    return g_quark_from_static_string(kWebViewLabelKey);
}

// Work handed to the main thread: complete a request, or (no response) only
// let go of it. WebKit objects must die on the main thread too.
struct MainThreadJob {
    GRef<WebKitURISchemeRequest> request;
    std::optional<SchemeResponse> response;
    std::string uri;
};

void finish_with_response(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    GUnique<GBytes> bytes(g_bytes_new(response.body.data(), response.body.size()));
    auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto reply = GRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    // No reason phrase: WebKit fills in the standard one.
    webkit_uri_scheme_response_set_status(reply.get(), response.status, nullptr);
    if (const auto content_type = response_content_type(response.headers))
        webkit_uri_scheme_response_set_content_type(reply.get(),
                                                    std::string(*content_type).c_str());

    // The page only sees the content type when it is among these as well.
    Owned<SoupMessageHeaders, soup_message_headers_unref> headers(
        soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    for (const auto& [name, value] : response.headers) {
        // libsoup refuses such a name itself, with a warning; it could never
        // reach the page.
        if (!is_http_token(name))
            continue;
        soup_message_headers_append(headers.get(), name.c_str(),
                                    std::string(response_header_value_to_send(value)).c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers.release());  // transfer full
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void complete_on_main_thread(const MainThreadJob& job) {
    if (job.response) {
        finish_with_response(job.request.get(), *job.response);
        g_debug("Answered %s with status %u", job.uri.c_str(), job.response->status);
    }
}

// Runs now when this thread owns the default main context (a handler
// answering inside the dispatch), otherwise from the main thread's loop. The
// request is let go of on the main thread either way.
void submit_to_main_thread(std::unique_ptr<MainThreadJob> job) {
    invoke_on_main_thread([job = std::shared_ptr<MainThreadJob>(std::move(job))] {
        complete_on_main_thread(*job);
        job->request.reset();
    });
}

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, gint code,
                       const char* message) {
    GUnique<GError> error(g_error_new_literal(domain, code, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// A request body left in WebKit's stream for the handler to read, or not.
// Main thread: the stream is read and let go of there.
struct UnreadBody {
    GRef<GInputStream> stream;

    std::vector<std::uint8_t> read() {
        BRELQ_ASSERT_MAIN_THREAD();
        if (!stream)
            return {};
        auto taken = std::move(stream);
        return read_request_body(taken.get());
    }
};

std::optional<SchemeRequest> build_request(WebKitURISchemeRequest* request, const char* uri,
                                           const std::shared_ptr<UnreadBody>& unread) {
    try {
        SchemeRequest record;
        record.uri = uri;
        record.headers =
            collect_request_headers(webkit_uri_scheme_request_get_http_headers(request));
        if (const char* method = webkit_uri_scheme_request_get_http_method(request))
            record.method = method;
        if (!is_well_formed(record))
            return std::nullopt;
        unread->stream =
            GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
        if (unread->stream)
            record.unread_body = [unread] { return unread->read(); };
        return record;
    } catch (const std::exception&) {
        // Out of memory, in effect: the request cannot be formed.
        return std::nullopt;
    }
}

void dispatch(WebKitURISchemeRequest* request, gpointer user_data) noexcept {
    BRELQ_ASSERT_MAIN_THREAD();
    const SchemeHandler& handler = *static_cast<const SchemeHandler*>(user_data);

    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
        finish_with_error(request, G_FILE_ERROR, G_FILE_ERROR_EXIST, "Could not get uri.");
        return;
    }
    const auto unread = std::make_shared<UnreadBody>();
    std::optional<SchemeRequest> record = build_request(request, uri, unread);
    if (!record) {
        finish_with_error(request, G_URI_ERROR, G_URI_ERROR_FAILED,
                          "Internal server error: could not create request.");
        return;
    }
    std::string label = web_view_label(webkit_uri_scheme_request_get_web_view(request));
    handler(std::move(label), std::move(*record), SchemeResponder(request));
    // A body the handler did not read is never read; the stream goes here,
    // on the main thread, whoever keeps the request.
    unread->stream.reset();
}

void destroy_handler(gpointer user_data) noexcept {
    delete static_cast<SchemeHandler*>(user_data);
}

void collect_one_header(const char* name, const char* value, gpointer user_data) noexcept {
    try {
        add_request_header(*static_cast<RequestHeaders*>(user_data), name, value);
    } catch (const std::exception&) {
        // Only allocation can fail here; the header is dropped like an invalid one.
    }
}

}  // namespace

void set_web_view_label(WebKitWebView* view, std::string_view label) {
    g_object_set_qdata_full(G_OBJECT(view), web_view_label_quark(),
                            g_strndup(label.data(), label.size()), g_free);
}

std::string web_view_label(WebKitWebView* view) {
    if (!view)
        return {};
    const auto* label =
        static_cast<const char*>(g_object_get_qdata(G_OBJECT(view), web_view_label_quark()));
    return label ? std::string(label) : std::string();
}

SchemeResponder::SchemeResponder(WebKitURISchemeRequest* request)
    : request_(GRef<WebKitURISchemeRequest>::retain(request)) {
    BRELQ_ASSERT_MAIN_THREAD();
    if (const char* uri = webkit_uri_scheme_request_get_uri(request))
        uri_ = uri;
}

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
    if (this != &other) {
        release_unanswered();
        request_ = std::move(other.request_);
        uri_ = std::move(other.uri_);
    }
    return *this;
}

SchemeResponder::~SchemeResponder() {
    release_unanswered();
}

void SchemeResponder::release_unanswered() noexcept {
    if (!request_)
        return;
    // Deliberate: a handler may decline to answer; the page's request then
    // stays pending. Not a warning, since nothing went wrong.
    g_debug("No answer for %s: its handler dropped the responder", uri_.c_str());
    if (on_main_thread()) {
        request_.reset();
        return;
    }
    try {
        submit_to_main_thread(std::make_unique<MainThreadJob>(
            MainThreadJob{std::move(request_), std::nullopt, std::move(uri_)}));
    } catch (const std::exception&) {
        fault("Could not hand an unanswered scheme request back to the main thread");
    }
}

void SchemeResponder::respond(SchemeResponse response) {
    if (!request_)
        fault(
            "SchemeResponder::respond called on a responder that has already answered or was moved "
            "from");
    submit_to_main_thread(std::make_unique<MainThreadJob>(
        MainThreadJob{std::move(request_), std::move(response), std::move(uri_)}));
}

RequestHeaders collect_request_headers(SoupMessageHeaders* headers) {
    RequestHeaders collected;
    if (headers)
        soup_message_headers_foreach(headers, collect_one_header, &collected);
    return collected;
}

std::vector<std::uint8_t> read_request_body(GInputStream* stream) {
    std::vector<std::uint8_t> body;
    std::array<std::uint8_t, kBodyReadSize> buffer;
    for (;;) {
        GUnique<GError> error;
        const gssize n =
            g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, out(error));
        if (n < 0)
            break;  // keep what came before the failure
        // A short read is not the end of a stream; only a read of nothing is.
        if (n == 0)
            break;
        body.insert(body.end(), buffer.begin(), buffer.begin() + n);
    }
    return body;
}

Status<> register_schemes(WebKitWebContext* context, std::set<std::string>& registered_on_context,
                          SchemeList schemes) {
    BRELQ_ASSERT_MAIN_THREAD();
    for (auto it = schemes.begin(); it != schemes.end(); ++it) {
        const auto& name = it->first;
        if (!it->second)
            fault("The custom protocol '" + name + "' was given no handler");
        if (std::any_of(schemes.begin(), it,
                        [&](const auto& earlier) { return earlier.first == name; }))
            return unexpected("Duplicate custom protocol '" + name +
                              "' registered on the WebViewBuilder");
    }
    const bool any_new = std::any_of(schemes.begin(), schemes.end(), [&](const auto& scheme) {
        return !registered_on_context.contains(scheme.first);
    });
    if (!any_new)
        return ok();

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    if (!security)
        return unexpected(std::string("Fail to fetch security manager"));

    for (auto& [name, handler] : schemes) {
        // The context's first registration keeps serving; requests still
        // carry the label of the web view that issued them.
        if (!registered_on_context.insert(name).second)
            continue;
        // Secure, so an https page may use it without mixed-content blocking.
        // Deliberately not CORS-enabled: cross-origin reads depend on the
        // headers each handler puts on its responses.
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        auto owned = std::make_unique<SchemeHandler>(std::move(handler));
        webkit_web_context_register_uri_scheme(context, name.c_str(), dispatch, owned.release(),
                                               destroy_handler);
    }
    return ok();
}

}  // namespace brelq::bridge
