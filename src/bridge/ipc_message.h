// The message transport, shell side: JSON text posted by the page to the
// WebKit script message handler "ipc", and the scripts that carry the answer
// back (callback scripts, or the callback channel for direct results).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/data_queue.h"
#include "bridge/gate.h"
#include "bridge/invoke.h"

namespace brelq::bridge {

// One posted message.
struct IpcMessage {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    nlohmann::json payload;
    // The member names that objects of the payload repeat.
    json_reader::RepeatedKeys payload_repeated_keys;
    RequestHeaders headers;  // `headers` of `options`, names lower-cased
    bool custom_protocol_ipc_blocked = false;
    std::string invoke_key;
};

// Reads the JSON object {cmd, callback, error, payload, options?,
// __QUARN_INVOKE_KEY__}. Failures are the JSON reader's descriptions with
// " at line L column C" (for a member: where its value ends; for a missing
// member: the end of the object), including "invalid header `<name>`
// `<value>`" for an option header that is not a valid name or whose value
// holds a control character other than tab.
Expected<IpcMessage> parse_ipc_message(std::string_view body);

// Whether a result may use the callback channel: the command is not the
// channel fetch and the page has not fallen back from the scheme transport.
bool is_direct(std::string_view cmd, bool custom_protocol_ipc_blocked);

// The script that answers a message-transport request:
//  - failure v: the callback script for `error` with v's JSON text;
//  - JSON text t: through the callback channel to `callback` when t begins
//    with "{" or "[" and `direct`, otherwise the callback script;
//  - raw bytes b: through the callback channel when `direct`, otherwise the
//    callback script with b as a JSON array of numbers;
//  - when that script cannot be built (text that is not JSON), the callback
//    script for `error` with the description as a JSON string.
std::string message_reply_script(InvokeResponse response, std::uint32_t callback,
                                 std::uint32_t error, bool direct, DataQueue& queue);

// Handles one message posted by the document at `sender_url` in the web
// view `label` (main thread); the request is judged by that address.
// Dropped when the web view does not exist, when `sender_url` is not an
// absolute URL, or when the web view's current URI is absent or of another
// origin (the sender is no longer shown). A malformed message is reported in
// the sender's console (console.error) and goes no further. Answers reach
// the sending document only.
void handle_ipc_message(const Gate& gate, const std::string& label, std::string_view sender_url,
                        std::string_view body);

// What the bridge world posts: the page's text and the sender's address.
struct PostedMessage {
    std::string url;
    std::string body;
};

// Reads {url, message} (two strings) from a posted value; null for any
// other value.
std::optional<PostedMessage> posted_message(WebKitJavascriptResult* message);

// The "ipc" script message handler, in the signature the web view layer
// takes; the label is the view's "webview_id" tag. Shares the gate.
std::function<void(WebKitWebView*, WebKitJavascriptResult*)> ipc_message_handler(
    std::shared_ptr<const Gate> gate);

}  // namespace brelq::bridge
