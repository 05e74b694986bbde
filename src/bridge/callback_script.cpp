/*
 * Builds the JavaScript text that hands results and channel messages to page callbacks.
 * callback_script() checks a JSON text and writes it as a literal or a JSON.parse expression. The
 * channel functions ask inline_argument() first: a small body goes straight into the script, while
 * a large one is pushed to the data queue and the script fetches it by the id that push returned.
 * Nearly all delivery ends in run_callback_script(), which writes the actual call.
 */
#include "bridge/callback_script.h"

#include <algorithm>

#include "bridge/json_reader.h"
#include "bridge/page_scripts.h"
#include "bridge/script_template.h"

namespace brelq::bridge {
namespace {

// Leaves the parenthesis open; run_callback_script() closes it after the argument.
constexpr std::string_view kRunCallback = "window.__QUARN_INTERNALS__.runCallback(";
constexpr std::string_view kJsonParseOpen = "JSON.parse('";
constexpr std::string_view kJsonParseClose = "')";

// Going through the JSON writer escapes quotes and backslashes, so the text cannot end its literal
// early, and replaces bytes that are not UTF-8.
std::string json_string_literal(std::string_view text) {
    return json_text(nlohmann::json(std::string(text)));
}

// The page-side value of an inline body, or nothing when it must be queued.
Expected<std::optional<std::string>> inline_argument(const ResultBody& body) {
    if (const auto* json = std::get_if<JsonText>(&body)) {
        // The size test comes first, so a text bound for the queue is not parsed here. One of
        // exactly 8191 bytes is still checked and inlined.
        if (json->text.size() > kInlineJsonMax)
            return std::optional<std::string>();
        if (auto valid = json_reader::check(json->text); !valid)
            return unexpected(std::move(valid).error());
        return std::optional<std::string>(json->text);
    }
    const auto& raw = std::get<RawBytes>(body);
    // The raw limit is exclusive: 1023 bytes go inline, 1024 are queued. Inline bytes are rebuilt
    // on the page as an ArrayBuffer.
    if (raw.size() >= kInlineRawLimit)
        return std::optional<std::string>();
    return std::optional<std::string>("new Uint8Array(" + byte_array_text(raw) + ").buffer");
}

std::string message_object(std::string_view message, std::uint64_t index) {
    return "{ message: " + std::string(message) + ", index: " + std::to_string(index) + " }";
}

}  // namespace

std::string run_callback_script(std::uint32_t id, std::string_view argument) {
    std::string script;
    // The 16 spare bytes cover an id of up to 10 digits, the ", " and the closing parenthesis.
    script.reserve(kRunCallback.size() + argument.size() + 16);
    script += kRunCallback;
    script += std::to_string(id);
    script += ", ";
    script += argument;
    script += ")";
    return script;
}

// Each backslash or single quote costs one extra byte for its escape. The 8-byte text ["it's"] has
// one, giving 12 + 8 + 1 + 2 = 23.
std::size_t json_parse_expression_size(std::string_view json_text) {
    const auto escapes = static_cast<std::size_t>(std::count_if(
        json_text.begin(), json_text.end(), [](char c) { return c == '\\' || c == '\''; }));
    return kJsonParseOpen.size() + json_text.size() + escapes + kJsonParseClose.size();
}

CallbackArgumentForm callback_argument_form(char first, std::size_t text_size,
                                            std::size_t expression_size) {
    if (text_size > kJsonParseThreshold && (first == '{' || first == '[') &&
        expression_size < kJsonParseExpressionLimit)
        return CallbackArgumentForm::JsonParse;
    return CallbackArgumentForm::Plain;
}

CallbackArgumentForm callback_argument_form(std::string_view json_text) {
    // Returns before front(), which an empty text does not allow, and spares short texts the
    // escape count. 10240 bytes stay plain; 10241 go on to the full rule.
    if (json_text.size() <= kJsonParseThreshold)
        return CallbackArgumentForm::Plain;
    return callback_argument_form(json_text.front(), json_text.size(),
                                  json_parse_expression_size(json_text));
}

Expected<std::string> callback_script(std::uint32_t id, std::string_view json_text) {
    // Must precede both forms below, since the text becomes part of a script that the page runs.
    if (auto valid = json_reader::check(json_text); !valid)
        return unexpected(std::move(valid).error());
    if (callback_argument_form(json_text) == CallbackArgumentForm::JsonParse)
        return run_callback_script(id, json_parse_expression_from_text(json_text));
    return run_callback_script(id, json_text);
}

std::string byte_array_text(const RawBytes& bytes) {
    std::string text;
    // A byte takes at most three digits and a comma, plus two brackets for the whole, so the text
    // never outgrows the reservation.
    text.reserve(bytes.size() * 4 + 2);
    text += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ',';
        text += std::to_string(bytes[i]);
    }
    text += ']';
    return text;
}

std::string fetch_then_callback_script(std::uint32_t data_id, std::uint32_t callback,
                                       std::optional<std::uint64_t> index) {
    // `response` is the parameter of the arrow function written below, so the two names must
    // match. With index 3 the callback gets { message: response, index: 3 }.
    const std::string value = index ? message_object("response", *index) : "response";
    return "window.__QUARN_INTERNALS__.invoke(" + json_string_literal(kFetchChannelDataCommand) +
           ", null, { headers: { 'Quarn-Channel-Id': '" + std::to_string(data_id) +
           "' } }).then((response) => " + run_callback_script(callback, value) +
           ").catch((e) => console.error(e))";
}

// inline_argument() only reads the body, so it is still whole when it moves into the queue. An
// error returns before the push and leaves no entry behind.
Expected<std::string> callback_channel_script(std::uint32_t callback, ResultBody body,
                                              DataQueue& queue) {
    auto argument = inline_argument(body);
    if (!argument)
        return unexpected(std::move(argument).error());
    if (*argument)
        return run_callback_script(callback, **argument);
    return fetch_then_callback_script(queue.push(std::move(body)), callback, std::nullopt);
}

Expected<std::string> channel_message_script(std::uint32_t callback, std::uint64_t index,
                                             ResultBody body, DataQueue& queue) {
    auto argument = inline_argument(body);
    if (!argument)
        return unexpected(std::move(argument).error());
    // The outer optional-like result is already known to hold a value here; this tests the inner
    // one, which is empty when the body must be queued.
    if (*argument)
        return run_callback_script(callback, message_object(**argument, index));
    return fetch_then_callback_script(queue.push(std::move(body)), callback, index);
}

// Carries the count in the same index field that messages use for their position.
std::string channel_end_script(std::uint32_t callback, std::uint64_t count) {
    return run_callback_script(callback, "{ end: true, index: " + std::to_string(count) + " }");
}

std::string console_error_script(std::string_view message) {
    return "console.error(" + json_string_literal(message) + ")";
}

}  // namespace brelq::bridge
