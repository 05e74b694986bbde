// The message transport: the text a page posts to the "ipc" script message
// handler, read, then handled as the shell handles it. A message that reads
// becomes a request whose payload can be answered by every reply form; one
// that does not is reported on the page's console with its position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/callback_script.h"
#include "bridge/data_queue.h"
#include "bridge/invoke.h"
#include "bridge/ipc_message.h"
#include "bridge/scheme_request.h"
#include "bridge/script_template.h"

#include "one_page_gate.h"
#include "require.h"

namespace {

using namespace brelq::bridge;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    static brelq::fuzz::OnePageGate page;
    page.page->scripts.clear();
    handle_ipc_message(*page.gate, "main", "https://brelq.app/app/", body);
    const std::vector<std::string> scripts = std::move(page.page->scripts);

    auto message = parse_ipc_message(body);
    // One script answers: the console report, or the reply to the request
    // (a refusal: this build grants nothing). A wrong key gets none.
    FUZZ_REQUIRE(scripts.size() == (message && message->invoke_key != "k" ? 0u : 1u));
    if (!message) {
        FUZZ_REQUIRE(scripts.front() == console_error_script(message.error()));
        FUZZ_REQUIRE(message.error().find(" at line ") != std::string::npos);
        FUZZ_REQUIRE(console_error_script(message.error()).starts_with("console.error(\""));
        return 0;
    }
    for (const auto& [name, value] : message->headers) {
        FUZZ_REQUIRE(is_http_token(name) && to_lower_ascii(name) == name);
        FUZZ_REQUIRE(is_acceptable_request_header_value(value));
    }

    // The payload, sent back as a result or as a failure, always makes a
    // script: no reply falls back to the error callback's description.
    const std::string text = json_text(message->payload);
    FUZZ_REQUIRE(callback_script(message->callback, text).has_value());
    DataQueue queue;
    const bool direct = is_direct(message->cmd, message->custom_protocol_ipc_blocked);
    for (InvokeResponse response :
         {InvokeResponse(JsonText{text}), InvokeResponse(InvokeFailure{message->payload}),
          InvokeResponse(RawBytes(text.begin(), text.end()))}) {
        const std::string script = message_reply_script(std::move(response), message->callback,
                                                        message->error, direct, queue);
        FUZZ_REQUIRE(script.starts_with("window.__QUARN_INTERNALS__.runCallback(") ||
                     script.find(std::to_string(message->callback)) != std::string::npos);
    }
    return 0;
}
