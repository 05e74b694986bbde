// HttpServer seen by an ordinary libsoup client.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "base/gobject_ptr.h"
#include "support/http_server.h"

namespace brelq::test {
namespace {

// Status 0 marks a fetch that got no response, since `fetch` returns the struct untouched after a
// transport error. A later comparison with a real code such as 200 then fails as well.
struct Reply {
    unsigned status = 0;
    std::string body;
    std::string content_type;
    std::string header;  // the value of the header the test asked for
};

// Sends one blocking request through a session of its own, so calls do not share connections or
// cached answers. An empty `body` sends no body at all, and `header` names one response header to
// copy into the reply. A failed request is recorded against the running test but does not end it.
Reply fetch(const std::string& method, const std::string& url, const std::string& body = {},
            const char* header = nullptr) {
    GRef<SoupSession> session = adopt_ref(soup_session_new());
    GRef<SoupMessage> msg = adopt_ref(soup_message_new(method.c_str(), url.c_str()));
    if (!body.empty()) {
        GUnique<GBytes> bytes(g_bytes_new(body.data(), body.size()));
        soup_message_set_request_body_from_bytes(msg.get(), "text/plain", bytes.get());
    }
    soup_message_headers_append(soup_message_get_request_headers(msg.get()), "X-Brelq-Test", "yes");
    GUnique<GError> error;
    GUnique<GBytes> data(soup_session_send_and_read(session.get(), msg.get(), nullptr, out(error)));
    Reply reply;
    if (!data) {
        ADD_FAILURE() << url << ": " << error->message;
        return reply;
    }
    reply.status = soup_message_get_status(msg.get());
    gsize size = 0;
    auto* bytes = static_cast<const char*>(g_bytes_get_data(data.get(), &size));
    // GBytes of length zero can hand back a null pointer; the body then stays empty.
    if (bytes)
        reply.body.assign(bytes, size);
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
    if (const char* type = soup_message_headers_get_one(headers, "Content-Type"))
        reply.content_type = type;
    if (header)
        if (const char* value = soup_message_headers_get_one(headers, header))
            reply.header = value;
    return reply;
}

class HttpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = HttpServer::start();
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }
    std::unique_ptr<HttpServer> server;
};

TEST_F(HttpServerTest, ServesAPageWithItsHeaders) {
    server->add_page("/index.html", "<h1>hi</h1>", "text/html; charset=utf-8",
                     {{"Cross-Origin-Opener-Policy", "same-origin"}});
    EXPECT_EQ(server->url("/index.html"),
              "http://127.0.0.1:" + std::to_string(server->port()) + "/index.html");
    Reply reply = fetch("GET", server->url("/index.html"), {}, "Cross-Origin-Opener-Policy");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "<h1>hi</h1>");
    EXPECT_EQ(reply.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(reply.header, "same-origin");
}

TEST_F(HttpServerTest, RecordsRequestsWithHeadersAndBody) {
    server->add_page("/echo", "ok");
    // The page is registered as /echo, so the query has to be split off both to find the page and
    // to record x=1 on its own.
    fetch("POST", server->url("/echo?x=1"), "payload");
    auto requests = server->requests_for("/echo");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].query, "x=1");
    EXPECT_EQ(requests[0].body, "payload");
    // Sent as X-Brelq-Test: the lookup has to ignore case, as HTTP header names do.
    EXPECT_EQ(requests[0].header("x-brelq-test"), "yes");
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain");
    server->clear_requests();
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpServerTest, HandlersAnswerByLongestPrefix) {
    server->add_handler("/api/", [](const HttpRequest& request) {
        return HttpResponse{201, "api:" + request.path, "application/json", {}};
    });
    server->add_handler("/api/special/", [](const HttpRequest&) {
        return HttpResponse{202, "special"};
    });
    // An exact page under /api/ wins over the handler for that prefix, and /api/special/x goes to
    // the longer of two matching prefixes, hence 202 and not 201.
    server->add_page("/api/page", "exact");
    EXPECT_EQ(fetch("GET", server->url("/api/thing")).body, "api:/api/thing");
    EXPECT_EQ(fetch("GET", server->url("/api/thing")).status, 201u);
    EXPECT_EQ(fetch("GET", server->url("/api/special/x")).status, 202u);
    EXPECT_EQ(fetch("GET", server->url("/api/page")).body, "exact");
    EXPECT_EQ(fetch("GET", server->url("/missing")).status, 404u);
}

TEST_F(HttpServerTest, WaitForRequestSeesARequestFromAnotherThread) {
    server->add_page("/later", "ok");
    // Nothing has been fetched yet, so this call must run out its 10 ms and return empty.
    EXPECT_FALSE(server->wait_for_request("/later", 10ms));
    // Both `fetch` and the wait block, so the client needs a thread. It is joined before the
    // ASSERT below, because returning from the test with a joinable std::thread would terminate
    // the process.
    std::thread client([&] { fetch("GET", server->url("/later")); });
    auto request = server->wait_for_request("/later", 10s);
    client.join();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
}

TEST(HttpServer, StopsCleanlyWithAConnectionStillOpen) {
    auto server = HttpServer::start();
    ASSERT_TRUE(server) << server.error();
    (*server)->add_page("/", "ok");
    // A kept-alive connection from this session is open when the server goes.
    GRef<SoupSession> session = adopt_ref(soup_session_new());
    GRef<SoupMessage> msg = adopt_ref(soup_message_new("GET", (*server)->url("/").c_str()));
    GUnique<GError> error;
    GUnique<GBytes> data(soup_session_send_and_read(session.get(), msg.get(), nullptr, out(error)));
    ASSERT_TRUE(data) << error->message;
    // Copied out first, because the server object that builds the URL is gone after the reset.
    const std::string url = (*server)->url("/");
    // Resets the owning pointer inside the result, which destroys the server while `session` still
    // exists. The second request must then fail rather than be answered over the old connection.
    server->reset();
    GRef<SoupMessage> again = adopt_ref(soup_message_new("GET", url.c_str()));
    GUnique<GBytes> none(
        soup_session_send_and_read(session.get(), again.get(), nullptr, out(error)));
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace brelq::test
