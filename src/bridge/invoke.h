// What every bridge request becomes, whichever transport brought it, and the
// three-way answer that goes back: the invoke request, the invoke response
// and the one-shot responder that carries the response to the transport.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/json_reader.h"
#include "bridge/page_url.h"
#include "bridge/scheme_request.h"
#include "bridge/webview_directory.h"

namespace brelq::bridge {

using RawBytes = std::vector<std::uint8_t>;

// A result as JSON text. Holds valid JSON: commands make it from a value
// (json_text), the data queue hands back what was stored.
struct JsonText {
    std::string text;
    bool operator==(const JsonText&) const = default;
};

// A request body: JSON, or the raw bytes of an "application/octet-stream" body.
using InvokeBody = std::variant<nlohmann::json, RawBytes>;

// A JSON body that the scheme transport has checked to be valid JSON text
// but not read yet: building the value is most of a large body's cost, and
// a refused request never needs it. The gate reads it for the command.
struct CheckedJsonText {
    RawBytes text;
    bool operator==(const CheckedJsonText&) const = default;
};

// What a transport hands the gate as the body.
using RequestBody = std::variant<nlohmann::json, RawBytes, CheckedJsonText>;

// The body as a command receives it: checked JSON text becomes its value,
// and `repeated` the record of the member names its objects repeat (left as
// it is for the other bodies). Fails with the JSON reader's description
// should the parser refuse text that the check passed (no such text is
// known).
Expected<InvokeBody> read_body(RequestBody body, json_reader::RepeatedKeys* repeated = nullptr);

// A command's successful result: JSON text or raw bytes.
using ResultBody = std::variant<JsonText, RawBytes>;

// A failed command or a refusal; the shell's own are JSON strings.
struct InvokeFailure {
    nlohmann::json value;
    bool operator==(const InvokeFailure&) const = default;
};

// Success with JSON text, success with raw bytes, or failure.
using InvokeResponse = std::variant<JsonText, RawBytes, InvokeFailure>;

// A failure whose value is the JSON string `message`.
InvokeResponse refusal(std::string message);

// An unsigned 32-bit decimal number as the wire carries ids: ASCII digits
// with an optional leading "+"; null for anything else or out of range.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

struct InvokeRequest {
    std::string webview_label;  // the web view that issued it (a window shares it)
    std::string cmd;            // e.g. "plugin:window|start_dragging"
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    // The document that sent it, as the web view directory numbers them.
    DocumentId document = 0;
    PageUrl url;  // the "Origin" header, or the sending document's URL
    RequestBody body;
    // The member names that objects of a JSON value body repeat, as its
    // parser found them (checked text is read by the gate, which finds them
    // itself).
    json_reader::RepeatedKeys repeated_keys;
    RequestHeaders headers;  // lower-case names
    std::string invoke_key;
};

// The one answer to one invoke request. Move-only; respond() may be called
// from any thread, once. The transport's delivery function runs on the
// thread that calls respond().
//
// A responder destroyed without an answer is a bug in the command that held
// it: the destructor logs a warning naming the command and answers with the
// failure "Command {} did not answer". The one deliberate exception is
// leave_unanswered().
class InvokeResponder {
  public:
    using Deliver = std::function<void(InvokeResponse)>;

    // `command` names the request in diagnostics.
    InvokeResponder(std::string command, Deliver deliver);
    InvokeResponder(InvokeResponder&& other) noexcept;
    InvokeResponder& operator=(InvokeResponder&& other) noexcept;
    InvokeResponder(const InvokeResponder&) = delete;
    InvokeResponder& operator=(const InvokeResponder&) = delete;
    ~InvokeResponder();

    // Delivers `response`. Calling it on a responder that has answered, was
    // left unanswered or was moved from is a programming error and aborts.
    void respond(InvokeResponse response);

    // Gives the request up without any answer, on purpose: the page's
    // callbacks are never called. Same misuse rule as respond().
    void leave_unanswered();

    // False once answered, given up or moved from.
    bool can_respond() const { return static_cast<bool>(deliver_); }
    const std::string& command() const { return command_; }

  private:
    void answer_forgotten() noexcept;

    std::string command_;
    Deliver deliver_;
};

}  // namespace brelq::bridge
