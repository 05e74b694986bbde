// Serves invoke requests that arrive as HTTP-like requests on the ipc scheme. The command comes
// from the URI path, the key, origin and callback ids from headers, and the arguments from the
// body. The parse has two halves, parse_head() and then parse_body(), so that the gate can turn a
// request away before its body is read. Results and parse errors alike become responses with CORS
// headers, and the responder given to the gate converts a command's result when it arrives.
#define G_LOG_DOMAIN "brelq-ipc"

#include "bridge/ipc_scheme.h"

#include <glib.h>

#include <exception>
#include <utility>

#include "assets/text.h"
#include "base/gobject_ptr.h"
#include "bridge/json_reader.h"
#include "bridge/script_template.h"

namespace brelq::bridge {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kTextPlain = "text/plain";

bool is_optional_whitespace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_whitespace(std::string_view text) {
    while (!text.empty() && is_optional_whitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_optional_whitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A parameter value: a token or a quoted string. `at` moves past it.
bool skip_parameter_value(std::string_view text, std::size_t& at) {
    // A quoted value runs to its first unescaped quote, and `at` ends just after that quote.
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size(); ++at) {
            // Skips the escaped character too, so in "a\"b" the middle quote does not end the
            // value. A string without a closing quote returns false with `at` possibly past the
            // end, and the caller then stops using it.
            if (text[at] == '\\')
                ++at;
            else if (text[at] == '"')
                return ++at, true;
        }
        return false;
    }
    const std::size_t start = at;
    // Tests one character at a time as a token of length one; a value with no such character is
    // refused.
    while (at < text.size() && is_http_token(text.substr(at, 1)))
        ++at;
    return at > start;
}

// The header value when it is present and plain visible ASCII; `failure`
// names the absent case, `not_string` the other.
Expected<std::string> string_header(const SchemeRequest& request, std::string_view name,
                                    std::string_view missing, std::string_view not_string) {
    const std::string* value = request.header(name);
    if (!value)
        return unexpected(std::string(missing));
    if (!is_plain_visible_ascii(*value))
        return unexpected(std::string(not_string));
    return *value;
}

Expected<std::uint32_t> id_header(const SchemeRequest& request, std::string_view name,
                                  std::string_view which) {
    // Start of two messages: for `which` "callback" the failures read "Quarn callback header value
    // must be a string" and "... must be a numeric string". An absent header is named by its full
    // name instead.
    const std::string quarn = "Quarn " + std::string(which) + " header value must be a ";
    auto text =
        string_header(request, name, "missing " + std::string(name) + " header", quarn + "string");
    if (!text)
        return unexpected(std::move(text).error());
    const auto id = parse_u32_decimal(*text);
    if (!id)
        return unexpected(quarn + "numeric string");
    return *id;
}

SchemeResponse with_body(std::uint16_t status, std::string_view content_type,
                         std::string_view body) {
    SchemeResponse response;
    response.status = status;
    // An empty type means no Content-Type header at all, as the answer to OPTIONS needs.
    if (!content_type.empty())
        response.headers.insert("Content-Type", std::string(content_type));
    response.body.assign(body.begin(), body.end());
    return response;
}

}  // namespace

std::string command_from_uri(std::string_view uri) {
    const std::string text(uri);
    // G_URI_FLAGS_ENCODED keeps the escapes in the path, so that decoding happens once, below.
    // Decoded here as well, "%2541" would become "A" instead of "%41".
    GUnique<GUri> parsed(g_uri_parse(
        text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED),
        nullptr));
    // The path belongs to `parsed`, which must live until the decoding is done. A URI that does
    // not parse gives an empty command.
    std::string_view path = parsed ? g_uri_get_path(parsed.get()) : "";
    if (!path.empty())
        path.remove_prefix(1);  // the leading "/"
    // Not g_utf8_make_valid: it would also replace an escaped NUL, which is
    // valid UTF-8.
    return assets::percent_decode_lossy(path);
}

// Checks the syntax of the whole value but keeps just the lower-cased type, subtype and whether
// parameters follow: "Text/HTML; charset=utf-8" gives "text", "html" and true.
std::optional<MediaType> parse_media_type(std::string_view text) {
    text = trim_whitespace(text);
    const std::size_t slash = text.find('/');
    if (slash == text.npos)
        return std::nullopt;
    // The subtype ends at a semicolon or white space. In "text/html; q=1" the slash is at 4 and
    // the end at 9, so the subtype is the 4 characters from 5.
    std::size_t end = text.find_first_of("; \t", slash);
    if (end == text.npos)
        end = text.size();
    MediaType media;
    const std::string_view type = text.substr(0, slash);
    const std::string_view subtype = text.substr(slash + 1, end - slash - 1);
    if (!is_http_token(type) || !is_http_token(subtype))
        return std::nullopt;
    media.type = to_lower_ascii(type);
    media.subtype = to_lower_ascii(subtype);
    // *( OWS ";" OWS [ token "=" ( token / quoted-string ) ] )
    std::size_t at = end;
    // Each round takes one semicolon and at most one parameter after it; anything else between
    // parameters makes the value invalid.
    while (at < text.size()) {
        while (at < text.size() && is_optional_whitespace(text[at]))
            ++at;
        if (at == text.size())
            break;
        if (text[at] != ';')
            return std::nullopt;
        ++at;
        // Set by the semicolon itself, so "a/b;" counts as having parameters.
        media.has_parameters = true;
        while (at < text.size() && is_optional_whitespace(text[at]))
            ++at;
        // An empty parameter is allowed, so "a/b;;c=d" parses; the next round starts at the second
        // semicolon.
        if (at == text.size() || text[at] == ';')
            continue;
        const std::size_t name_start = at;
        while (at < text.size() && text[at] != '=' && is_http_token(text.substr(at, 1)))
            ++at;
        // Needs a name directly followed by "=". In "a/b; c =d" the name stops at the space, so
        // the value is refused.
        if (at == name_start || at == text.size() || text[at] != '=')
            return std::nullopt;
        ++at;
        if (!skip_parameter_value(text, at))
            return std::nullopt;
    }
    return media;
}

namespace {

// What the headers say: the invoke request without its body and headers, and
// how to read the body.
struct RequestHead {
    InvokeRequest invoke;
    bool json_body = false;  // otherwise raw bytes
};

// Every check that needs no body, in the order of the parse.
Expected<RequestHead> parse_head(std::string webview_label, const SchemeRequest& request) {
    // The first failure is the one reported, so the order of the checks below decides which
    // message the page sees.
    RequestHead head;
    InvokeRequest& invoke = head.invoke;
    invoke.webview_label = std::move(webview_label);
    invoke.cmd = command_from_uri(request.uri);

    // Raw bytes are the default: a missing Content-Type, or one that is not plain visible ASCII,
    // is treated as this type and is not an error.
    std::string content_type(kOctetStream);
    if (const std::string* value = request.header("Content-Type");
        value && is_plain_visible_ascii(*value)) {
        // Only the syntax is judged here. A well-formed type that is not supported fails at the
        // end, so "text/plain" without a key is reported as a missing key.
        if (!parse_media_type(*value))
            return unexpected(std::string("unknown content type"));
        content_type = *value;
    }

    auto key = string_header(request, "Quarn-Invoke-Key", "missing Quarn-Invoke-Key header",
                             "Quarn invoke key header value must be a string");
    if (!key)
        return unexpected(std::move(key).error());
    invoke.invoke_key = std::move(*key);

    auto origin = string_header(request, "Origin", "missing Origin header",
                                "Origin header value must be a string");
    if (!origin)
        return unexpected(std::move(origin).error());
    // The Origin header becomes the address the request is judged by, so it has to parse as a URL,
    // not merely be present.
    auto url = parse_page_url(*origin);
    if (!url)
        return unexpected(std::string("Origin header is not a valid URL"));
    invoke.url = std::move(*url);

    auto callback = id_header(request, "Quarn-Callback", "callback");
    if (!callback)
        return unexpected(std::move(callback).error());
    invoke.callback = *callback;
    auto error = id_header(request, "Quarn-Error", "error");
    if (!error)
        return unexpected(std::move(error).error());
    invoke.error = *error;

    // Type and subtype compare without regard to case; any parameter makes
    // the type one that is not implemented.
    const std::string essence = to_lower_ascii(trim_whitespace(content_type));
    if (essence != kOctetStream && essence != kJson)
        return unexpected("content type " + content_type + " is not implemented");
    head.json_body = essence == kJson;
    return head;
}

// The body, the last step of the parse.
Status<> parse_body(RequestHead& head, std::vector<std::uint8_t> body) {
    InvokeRequest& invoke = head.invoke;
    if (!head.json_body) {
        invoke.body = std::move(body);
    } else if (body.empty()) {
        // Empty text is not valid JSON and would fail the check below, so an empty JSON body
        // stands for an object without members.
        invoke.body = nlohmann::json::object();
    } else {
        // Checked here, so that a malformed body fails before the gate; read
        // into a value by the gate, for a request it lets through.
        const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
        // The check must come before the move, because `text` is a view of the bytes in `body`.
        if (auto checked = json_reader::check(text); !checked)
            return unexpected(std::move(checked).error());
        invoke.body = CheckedJsonText{std::move(body)};
    }
    return ok();
}

}  // namespace

// Runs both halves of the parse without asking the gate between them. `document` keeps its default
// of 0; serve_ipc_scheme_request() sets it for the requests it passes on.
Expected<InvokeRequest> parse_scheme_request(std::string webview_label, SchemeRequest request) {
    auto head = parse_head(std::move(webview_label), request);
    if (!head)
        return unexpected(std::move(head).error());
    request.read_body();
    if (auto read = parse_body(*head, std::move(request.body)); !read)
        return unexpected(std::move(read).error());
    // Moved last, because parse_head() reads these headers from the request.
    head->invoke.headers = std::move(request.headers);
    return std::move(head->invoke);
}

void set_cors_headers(SchemeResponse& response) {
    // Entries already under the two lower-case names are left out, so the fixed values below take
    // their place.
    ResponseHeaders kept;
    for (const auto& [name, value] : response.headers) {
        if (name != "access-control-allow-origin" && name != "access-control-expose-headers")
            kept.insert(name, value);
    }
    kept.insert("Access-Control-Allow-Origin", "*");
    // Page scripts can read a custom header of a cross-origin response only when it is listed
    // here; without this they could not tell success from failure.
    kept.insert("Access-Control-Expose-Headers", "Quarn-Response");
    response.headers = std::move(kept);
}

SchemeResponse options_answer() {
    SchemeResponse response = with_body(200, {}, {});
    // A preflight asks whether the custom Quarn headers may be sent, and this permits them. POST
    // needs no such permission under CORS.
    response.headers.insert("Access-Control-Allow-Headers", "*");
    set_cors_headers(response);
    return response;
}

SchemeResponse text_answer(std::uint16_t status, std::string_view text) {
    SchemeResponse response = with_body(status, kTextPlain, text);
    set_cors_headers(response);
    return response;
}

SchemeResponse invoke_answer(InvokeResponse invoke) {
    SchemeResponse response;
    // A failed command also has status 200; the Quarn-Response header, "ok" or "error", tells the
    // two apart. Other statuses come from text_answer(), for requests that never reached a
    // command.
    response.status = 200;
    if (auto* json = std::get_if<JsonText>(&invoke)) {
        response.headers.insert("Quarn-Response", "ok");
        response.headers.insert("Content-Type", std::string(kJson));
        response.body.assign(json->text.begin(), json->text.end());
    } else if (auto* raw = std::get_if<RawBytes>(&invoke)) {
        response.headers.insert("Quarn-Response", "ok");
        response.headers.insert("Content-Type", std::string(kOctetStream));
        // Moved, so a large binary result is not copied; the JSON cases have to copy their
        // characters into the byte vector.
        response.body = std::move(*raw);
    } else {
        const std::string text = json_text(std::get<InvokeFailure>(invoke).value);
        response.headers.insert("Quarn-Response", "error");
        response.headers.insert("Content-Type", std::string(kJson));
        response.body.assign(text.begin(), text.end());
    }
    set_cors_headers(response);
    return response;
}

void serve_ipc_scheme_request(const Gate& gate, std::string webview_label, SchemeRequest request,
                              SchemeAnswer answer) {
    // Comes before every other check, because a preflight carries neither the key nor the callback
    // ids and would fail the parse.
    if (request.method == "OPTIONS") {
        answer(options_answer());
        return;
    }
    if (request.method != "POST") {
        answer(text_answer(405, "only POST and OPTIONS are allowed"));
        return;
    }
    // Must precede the document lookup, which needs a web view that exists.
    if (!gate.webviews().exists(webview_label)) {
        answer(text_answer(500, "failed to acquire webview reference"));
        return;
    }
    // The document the web view shows now is the one that sent it: WebKit
    // cancels a document's requests when another replaces it.
    const DocumentId document = gate.webviews().document(webview_label);
    // The label is given away here, after its last use in this function.
    auto head = parse_head(std::move(webview_label), request);
    if (!head) {
        answer(text_answer(500, head.error()));
        return;
    }
    // A wrong key is dropped before the body is read: a request that is
    // never answered must cost the shell nothing. (The gate checks again.)
    if (!gate.admits(head->invoke))
        return;
    request.read_body();
    // Reached only for an admitted request, so the cost of checking JSON is paid after the key has
    // been accepted.
    if (auto read = parse_body(*head, std::move(request.body)); !read) {
        answer(text_answer(500, read.error()));
        return;
    }
    head->invoke.headers = std::move(request.headers);
    head->invoke.document = document;
    // Copied into its own variable because the order in which the arguments of a call are
    // evaluated is unspecified: the request could be moved away before its command was read.
    std::string command = head->invoke.cmd;
    gate.handle(
        std::move(head->invoke),
        InvokeResponder(std::move(command), [answer = std::move(answer)](InvokeResponse response) {
            answer(invoke_answer(std::move(response)));
        }));
}

SchemeHandler ipc_scheme_handler(std::shared_ptr<const Gate> gate) {
    return [gate = std::move(gate)](std::string label, SchemeRequest request,
                                    SchemeResponder responder) {
        // Shared between the answer function and the catch block, which still needs the responder
        // after that function has been moved into the gate. A std::function also has to be
        // copyable, which a shared pointer is.
        auto shared = std::make_shared<SchemeResponder>(std::move(responder));
        try {
            serve_ipc_scheme_request(
                *gate, std::move(label), std::move(request),
                [shared](SchemeResponse response) { shared->respond(std::move(response)); });
        } catch (const std::exception& error) {
            // Out of memory, in effect; the request cannot be served.
            g_warning("An ipc scheme request failed: %s", error.what());
            // The exception may come after the answer was sent, and a second answer must not
            // follow.
            if (shared->can_respond())
                shared->respond(text_answer(500, "internal error"));
        }
    };
}

}  // namespace brelq::bridge
