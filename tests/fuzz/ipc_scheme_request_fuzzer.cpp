// The ipc scheme's request handling: the parser, then the whole handler
// (method, web view, parse, gate) as a page reaches it. An input is a request
// as text: the first line "METHOD URI", header lines "Name: value" up to an
// empty line, then the body. Headers enter the request record as the scheme
// dispatch adds them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assets/text.h"
#include "bridge/invoke.h"
#include "bridge/ipc_scheme.h"
#include "bridge/json_reader.h"
#include "bridge/scheme_request.h"

#include "one_page_gate.h"
#include "require.h"

namespace {

using namespace brelq::bridge;

// The next line of `text` (without its "\n" or "\r\n"); `text` moves past it.
std::string_view take_line(std::string_view& text) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == text.npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

SchemeRequest request_from(std::string_view text) {
    SchemeRequest request;
    const std::string_view first = take_line(text);
    const std::size_t space = first.find(' ');
    request.method = std::string(first.substr(0, space));
    if (space != first.npos)
        request.uri = std::string(first.substr(space + 1));
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        std::string_view value = colon == line.npos ? "" : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        add_request_header(request.headers, line.substr(0, colon), value);
    }
    request.body.assign(text.begin(), text.end());
    return request;
}

bool is_lower_token(std::string_view text) {
    return is_http_token(text) && to_lower_ascii(text) == text;
}

// Every answer the handler gives: at most one, with the CORS headers. A
// request whose headers read well but whose key is wrong gets none, whatever
// its body: the key is checked before the body is read.
void check_served(const SchemeRequest& request) {
    static brelq::fuzz::OnePageGate page;
    std::vector<SchemeResponse> answers;
    serve_ipc_scheme_request(*page.gate, "main", request,
                             [&](SchemeResponse answer) { answers.push_back(std::move(answer)); });
    SchemeRequest head_only = request;
    head_only.body = {'{', '}'};
    const bool head_parses = parse_scheme_request("main", head_only).has_value();
    const std::string* key = request.header("Quarn-Invoke-Key");
    const bool answered = request.method != "POST" || !head_parses || (key && *key == "k");
    FUZZ_REQUIRE(answers.size() == (answered ? 1u : 0u));
    for (const SchemeResponse& answer : answers) {
        FUZZ_REQUIRE(answer.status == 200 || answer.status == 405 || answer.status == 500);
        FUZZ_REQUIRE(answer.headers.values("access-control-allow-origin").size() == 1);
        FUZZ_REQUIRE(answer.headers.values("access-control-expose-headers").size() == 1);
        if (request.method == "OPTIONS")
            FUZZ_REQUIRE(answer.status == 200);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SchemeRequest request =
        request_from(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [name, value] : request.headers) {
        FUZZ_REQUIRE(is_lower_token(name));
        FUZZ_REQUIRE(is_acceptable_request_header_value(value));
    }

    // The command name is UTF-8 whatever the URI holds (an escaped NUL
    // included).
    const std::string cmd = command_from_uri(request.uri);
    FUZZ_REQUIRE(brelq::assets::utf8_lossy(cmd) == cmd);

    if (const std::string* type = request.header("content-type")) {
        if (const auto media = parse_media_type(*type)) {
            FUZZ_REQUIRE(is_lower_token(media->type));
            FUZZ_REQUIRE(is_lower_token(media->subtype));
        }
    }

    const std::string* callback_header = request.header("Quarn-Callback");
    const std::string* error_header = request.header("Quarn-Error");
    const auto callback = callback_header ? parse_u32_decimal(*callback_header) : std::nullopt;
    const auto error = error_header ? parse_u32_decimal(*error_header) : std::nullopt;

    auto invoke = parse_scheme_request("main", request);
    check_served(request);
    if (!invoke) {
        FUZZ_REQUIRE(!invoke.error().empty());
        SchemeResponse answer = text_answer(500, invoke.error());
        set_cors_headers(answer);
        FUZZ_REQUIRE(answer.headers.get("access-control-allow-origin") != nullptr);
        return 0;
    }
    FUZZ_REQUIRE(invoke->cmd == cmd);
    FUZZ_REQUIRE(callback && invoke->callback == *callback);
    FUZZ_REQUIRE(error && invoke->error == *error);
    FUZZ_REQUIRE(!invoke->url.scheme.empty());
    // A JSON body that passed the check is read by the gate: it must parse.
    const bool checked = std::holds_alternative<CheckedJsonText>(invoke->body);
    auto body = read_body(std::move(invoke->body));
    FUZZ_REQUIRE(body.has_value());
    if (checked)
        FUZZ_REQUIRE(std::holds_alternative<nlohmann::json>(*body));
    return 0;
}
