// The records that travel between WebKitGTK's custom-scheme callbacks and the
// shell's scheme handlers, and the byte rules that decide which headers pass.
// Nothing here touches WebKit, so the rules are testable without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelq::bridge {

// Header name (an HTTP token, lower case) -> one value.
using RequestHeaders = std::map<std::string, std::string, std::less<>>;

// One request on a custom scheme, built fresh by the dispatch and owned by
// the handler once delivered.
struct SchemeRequest {
    std::string method = "GET";
    std::string uri;  // exactly as WebKitGTK reports it, e.g. "ipc://localhost/..."
    RequestHeaders headers;
    // Empty when the request has none, and until read_body() has read it.
    std::vector<std::uint8_t> body;
    // The dispatch hands a handler the method, URI and headers with the body
    // still in WebKit's stream, so that a request can be refused on those
    // alone without its body (which a page can make hundreds of megabytes
    // long) ever being read. Reads the body out of the stream; null when
    // there is nothing left to read. Usable only during the handler's call,
    // on the main thread: the dispatch lets go of the stream when the
    // handler returns, and a later call reads nothing.
    std::function<std::vector<std::uint8_t>()> unread_body;

    // Moves an unread body into `body`, once; a no-op when nothing is left
    // to read.
    void read_body();

    // The value of a header, the name compared without regard to case; null
    // when absent. Points into `headers`.
    const std::string* header(std::string_view name) const;
};

// An ordered multi-map of response headers. Names are stored, and sent, in
// lower case whatever case the handler used; a name may carry several values.
class ResponseHeaders {
  public:
    using Entry = std::pair<std::string, std::string>;

    void insert(std::string_view name, std::string value);

    // The first value of `name` (any case); null when absent. Points into
    // this object and is invalidated by the next insert.
    const std::string* get(std::string_view name) const;
    // Every value of `name` (any case), in insertion order.
    std::vector<std::string_view> values(std::string_view name) const;

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

  private:
    std::vector<Entry> entries_;
};

// What a handler answers; consumed by SchemeResponder::respond.
struct SchemeResponse {
    std::uint16_t status = 200;
    ResponseHeaders headers;
    std::vector<std::uint8_t> body;
};

// An HTTP token (RFC 9110 tchar+): header names and methods.
bool is_http_token(std::string_view text);

// A request header value the handlers may see: no byte below 0x20 other than
// tab, and no 0x7F. Bytes from 0x80 up pass unchanged.
bool is_acceptable_request_header_value(std::string_view value);

// Only visible ASCII (0x20..0x7E) and tabs: what libsoup and WebKit take
// unchanged as a response header value or content type.
bool is_plain_visible_ascii(std::string_view text);

std::string to_lower_ascii(std::string_view text);

// Adds one received header to `headers` under its lower-cased name, replacing
// any earlier value of that name, so the last of several same-named headers
// wins. A pair with an invalid name or value is dropped; returns whether the
// pair was kept.
bool add_request_header(RequestHeaders& headers, std::string_view name, std::string_view value);

// The value sent for a response header: unchanged when plain visible ASCII,
// otherwise empty (the header itself is still sent).
std::string_view response_header_value_to_send(std::string_view value);

// The content type handed to WebKit: the first "content-type" value when it
// is plain visible ASCII, otherwise none.
std::optional<std::string_view> response_content_type(const ResponseHeaders& headers);

// Whether a request record can be handed to a handler: the URI parses as an
// absolute URI and the method is a token.
bool is_well_formed(const SchemeRequest& request);

}  // namespace brelq::bridge
