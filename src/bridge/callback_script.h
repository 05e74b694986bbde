// The scripts through which results reach page callbacks without the scheme
// transport: the callback script, the callback channel (results of the
// message transport), and channel messages of commands. Pure text; the
// caller evaluates them in the web view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "bridge/data_queue.h"
#include "bridge/invoke.h"

namespace brelq::bridge {

// JSON objects and arrays longer than this go to the page through
// JSON.parse('...'), which is faster than parsing them as script source.
inline constexpr std::size_t kJsonParseThreshold = 10240;
// ... unless the JSON.parse expression would reach this size (2^30 - 2).
inline constexpr std::size_t kJsonParseExpressionLimit = (std::size_t{1} << 30) - 2;
// Largest JSON text, and smallest raw body, that does not inline: bigger
// ones go through the data queue, so that large raw data never becomes
// script text.
inline constexpr std::size_t kInlineJsonMax = 8191;
inline constexpr std::size_t kInlineRawLimit = 1024;

// "window.__QUARN_INTERNALS__.runCallback(<id>, <argument>)".
std::string run_callback_script(std::uint32_t id, std::string_view argument);

// How a JSON text is written as the callback script's argument.
enum class CallbackArgumentForm { Plain, JsonParse };
// The size of json_parse_expression_from_text(json_text), computed without
// building it.
std::size_t json_parse_expression_size(std::string_view json_text);
// The rule on sizes alone: JsonParse when the text is longer than
// kJsonParseThreshold, begins with '{' or '[' (`first`) and the expression
// would be shorter than kJsonParseExpressionLimit.
CallbackArgumentForm callback_argument_form(char first, std::size_t text_size,
                                            std::size_t expression_size);
CallbackArgumentForm callback_argument_form(std::string_view json_text);

// The callback script for `id` with `json_text` as the argument, in the form
// above. Fails with the JSON reader's description when `json_text` is not
// valid JSON, so that nothing but JSON is ever written into the page.
Expected<std::string> callback_script(std::uint32_t id, std::string_view json_text);

// "[1,2,3]": raw bytes as a JSON array of numbers.
std::string byte_array_text(const RawBytes& bytes);

// The script that pulls the data queue entry `data_id` with the channel
// fetch command and then runs `callback` with the fetched value, wrapped as
// "{ message: response, index: <n> }" when `index` is given; a rejection
// goes to console.error.
std::string fetch_then_callback_script(std::uint32_t data_id, std::uint32_t callback,
                                       std::optional<std::uint64_t> index);

// Callback channel delivery of a command result to `callback` (message
// transport, direct results): JSON text of at most kInlineJsonMax bytes and
// raw bytes under kInlineRawLimit inline, anything larger through `queue`.
// Fails, storing nothing, when inline JSON text is not valid JSON.
Expected<std::string> callback_channel_script(std::uint32_t callback, ResultBody body,
                                              DataQueue& queue);

// One message of a command channel: as callback_channel_script, but the
// page's callback receives "{ message: <value>, index: <index> }".
Expected<std::string> channel_message_script(std::uint32_t callback, std::uint64_t index,
                                             ResultBody body, DataQueue& queue);
// The last message of a command channel: "{ end: true, index: <count> }".
std::string channel_end_script(std::uint32_t callback, std::uint64_t count);

// "console.error(<JSON string of message>)".
std::string console_error_script(std::string_view message);

}  // namespace brelq::bridge
