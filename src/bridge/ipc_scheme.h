// The scheme transport, shell side: the `ipc` scheme's handler. A page's
// POST to ipc://localhost/<percent-encoded command> becomes an invoke
// request for the gate, and the gate's invoke response becomes the HTTP
// answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "bridge/gate.h"
#include "bridge/invoke.h"
#include "bridge/scheme.h"
#include "bridge/scheme_request.h"

namespace brelq::bridge {

// The command name of a request URI: the path without its leading "/",
// percent-decoded, invalid UTF-8 replaced by U+FFFD. Query and host are not
// used.
std::string command_from_uri(std::string_view uri);

// A media type "type/subtype *(; parameter)" (RFC 9110; "*/*" is one). Null
// when `text` does not parse.
struct MediaType {
    std::string type;     // lower case
    std::string subtype;  // lower case
    bool has_parameters = false;
};
std::optional<MediaType> parse_media_type(std::string_view text);

// The invoke request of a POST, or the first failure in this order: content
// type, "Quarn-Invoke-Key", "Origin", "Quarn-Callback", "Quarn-Error", a
// content type other than JSON or raw bytes, body. The command name comes
// first and cannot fail. The body is read only once everything before it
// has passed. A JSON body is validated here and left as CheckedJsonText; the
// gate reads it into a value.
Expected<InvokeRequest> parse_scheme_request(std::string webview_label, SchemeRequest request);

// The answers of the handler, CORS headers included.
SchemeResponse options_answer();
SchemeResponse text_answer(std::uint16_t status, std::string_view text);
SchemeResponse invoke_answer(InvokeResponse response);

// Sets "Access-Control-Allow-Origin" "*" and "Access-Control-Expose-Headers"
// "Quarn-Response", replacing any earlier values of those names.
void set_cors_headers(SchemeResponse& response);

// Completes one scheme request; any thread, at most once.
using SchemeAnswer = std::function<void(SchemeResponse)>;

// The handler's work for one request (main thread): method checks, the web
// view, the parse, the gate. `answer` is called once, now or when the
// command completes, or never for a request with a wrong invoke key. A
// request with a wrong key is dropped once its headers have been parsed,
// before its body is read.
void serve_ipc_scheme_request(const Gate& gate, std::string webview_label, SchemeRequest request,
                              SchemeAnswer answer);

// The `ipc` scheme handler for register_schemes. Shares the gate.
SchemeHandler ipc_scheme_handler(std::shared_ptr<const Gate> gate);

}  // namespace brelq::bridge
