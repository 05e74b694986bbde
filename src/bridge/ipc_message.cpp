// Takes a JSON message posted by a page, turns it into an invoke request for the gate, and builds
// the script that carries the answer back. The handler unpacks the posted value,
// handle_ipc_message() ties it to the document the web view shows, and parse_ipc_message() reads
// its members. The responder given to the gate remembers the web view, document and callback ids,
// so the answer can be made after the handler has returned. Malformed messages end as a console
// error in the sending document.
#define G_LOG_DOMAIN "brelq-ipc"

#include "bridge/ipc_message.h"

#include <glib.h>

#include <exception>
#include <optional>
#include <utility>

#include "base/gobject_ptr.h"
#include "base/main_thread.h"
#include "bridge/callback_script.h"
#include "bridge/json_reader.h"
#include "bridge/page_scripts.h"
#include "bridge/page_url.h"
#include "bridge/scheme.h"
#include "bridge/script_template.h"

namespace brelq::bridge {
namespace {

using nlohmann::json;

// Places failures of a parsed message at the member they concern. The text
// is laid out only when a failure needs a position: a message that reads
// well is scanned once.
class MessageReader {
  public:
    // Keeps a view and a reference, not copies: the message text and the parsed value must both
    // outlive the reader.
    MessageReader(std::string_view body, const json& value) : body_(body), value_(value) {}

    std::string fail(std::string_view message, std::optional<std::string_view> member) const {
        // Starts from the whole text and is cut back. For an object that is its closing brace or
        // the end of the named member's value; for another value such as "42 \n" the loop below
        // steps back from 4 to 2.
        std::size_t consumed = body_.size();
        if (const std::optional<json_reader::ObjectLayout> layout =
                json_reader::object_layout(body_)) {
            consumed = layout->end;
            if (member) {
                // A member the layout does not list leaves the position at the end of the object.
                if (const auto it = layout->value_ends.find(*member);
                    it != layout->value_ends.end())
                    consumed = it->second;
            }
        } else {
            // Not an object: where the value ends, trailing space aside.
            while (consumed > 0 &&
                   std::string_view(" \t\r\n").find(body_[consumed - 1]) != std::string_view::npos)
                --consumed;
        }
        return json_reader::at_position(message, json_reader::position_after(body_, consumed));
    }

    // The pointer leads into the parsed value, so it is good only until that member is moved out
    // or the value goes away.
    const json* member(std::string_view key) const {
        const auto it = value_.find(key);
        return it == value_.end() ? nullptr : &*it;
    }

    // Tests presence, not type: a member whose value is null passes. A missing one has no value to
    // point at, so the failure is placed at the end of the object.
    Expected<const json*> required(std::string_view key) const {
        const json* value = member(key);
        if (!value)
            return unexpected(fail("missing field `" + std::string(key) + "`", std::nullopt));
        return value;
    }

    Expected<std::string> string(std::string_view key) const {
        auto value = required(key);
        if (!value)
            return unexpected(std::move(value).error());
        if (!(*value)->is_string())
            return unexpected(fail(json_reader::invalid_type(**value, "a string"), key));
        return (*value)->get<std::string>();
    }

    Expected<std::uint32_t> u32(std::string_view key) const {
        auto value = required(key);
        if (!value)
            return unexpected(std::move(value).error());
        // read_u32 decides which JSON numbers fit; its error has no position, so fail() adds the
        // end of this member's value.
        auto number = json_reader::read_u32(**value);
        if (!number)
            return unexpected(fail(number.error(), key));
        return *number;
    }

  private:
    std::string_view body_;
    const json& value_;
};

// Reads `options` (absent or null: defaults) into `message`; the text of a
// failure, without position.
std::optional<std::string> read_options(const json* options, IpcMessage& message) {
    // Null is accepted for `options` itself, but not for the members inside it: a null `headers`
    // or `customProtocolIpcBlocked` is a type error.
    if (!options || options->is_null())
        return std::nullopt;
    if (!options->is_object())
        return json_reader::invalid_type(*options, "struct Options");
    if (const auto headers = options->find("headers"); headers != options->end()) {
        if (!headers->is_object())
            return json_reader::invalid_type(*headers, "a map");
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                return json_reader::invalid_type(value, "a string");
            const auto& text = value.get_ref<const std::string&>();
            // Name and value are checked before anything is stored. On failure `message` may
            // already hold earlier headers, which does no harm because the caller then discards
            // it.
            if (!is_http_token(name) || !is_acceptable_request_header_value(text))
                return "invalid header `" + name + "` `" + text + "`";
            // Names that differ only in case end up as one header, and the last one visited wins.
            // nlohmann::json visits keys in byte order, so with "x-a": "1" and "X-A": "2" the
            // upper-case name comes first and "1" remains.
            message.headers.insert_or_assign(to_lower_ascii(name), text);
        }
    }
    if (const auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
        if (!blocked->is_boolean())
            return json_reader::invalid_type(*blocked, "a boolean");
        message.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
    return std::nullopt;
}

// Looks at the first byte only, so JSON text that starts with a space counts as not structured and
// takes the callback script.
bool begins_structured(std::string_view text) {
    return !text.empty() && (text.front() == '{' || text.front() == '[');
}

// The callback script, or the error callback with the reason it could not be
// built.
std::string callback_or_error_script(Expected<std::string> script, std::uint32_t error) {
    if (script)
        return std::move(*script);
    // The reason is wrapped as a JSON string, so this second script is built from text that is
    // valid JSON even when the first was not.
    return *callback_script(error, json_text(json(script.error())));
}

}  // namespace

Expected<IpcMessage> parse_ipc_message(std::string_view body) {
    // Filled for the whole message during the parse and narrowed to the payload at the end.
    json_reader::RepeatedKeys repeated;
    auto parsed = json_reader::parse(body, &repeated);
    if (!parsed)
        return unexpected(std::move(parsed).error());
    // Made before the object check because fail() can also place an error in a value that is not
    // an object.
    MessageReader reader(body, *parsed);
    if (!parsed->is_object())
        return unexpected(
            reader.fail(json_reader::invalid_type(*parsed, "struct Message"), std::nullopt));

    IpcMessage message;
    // The members are read in a fixed order and the first failure is the one reported: {"cmd":1}
    // fails on the type of `cmd`, not on the missing `callback`.
    auto cmd = reader.string("cmd");
    if (!cmd)
        return unexpected(std::move(cmd).error());
    message.cmd = std::move(*cmd);
    auto callback = reader.u32("callback");
    if (!callback)
        return unexpected(std::move(callback).error());
    message.callback = *callback;
    auto error = reader.u32("error");
    if (!error)
        return unexpected(std::move(error).error());
    message.error = *error;
    // Checks only that the member exists; a payload of null is valid and reaches the command as
    // null.
    auto payload = reader.required("payload");
    if (!payload)
        return unexpected(std::move(payload).error());
    // Every failure inside the options is placed where the `options` value ends, not at the header
    // that caused it.
    if (auto failure = read_options(reader.member("options"), message))
        return unexpected(reader.fail(*failure, "options"));
    auto key = reader.string("__QUARN_INVOKE_KEY__");
    if (!key)
        return unexpected(std::move(key).error());
    message.invoke_key = std::move(*key);
    // Moved out once every member has been read: a large payload is not
    // copied.
    message.payload = std::move((*parsed)["payload"]);
    // Must follow the move above, since it looks up the repeats for the payload in its new place;
    // before that, message.payload is still null.
    message.payload_repeated_keys = repeated.within(message.payload);
    return message;
}

// The command that fetches channel data is excluded because its own result would otherwise be
// queued for another fetch.
bool is_direct(std::string_view cmd, bool custom_protocol_ipc_blocked) {
    return cmd != kFetchChannelDataCommand && !custom_protocol_ipc_blocked;
}

std::string message_reply_script(InvokeResponse response, std::uint32_t callback,
                                 std::uint32_t error, bool direct, DataQueue& queue) {
    // Failures take the callback script whatever `direct` says; the channel is for successful
    // results.
    if (auto* failure = std::get_if<InvokeFailure>(&response))
        return callback_or_error_script(callback_script(error, json_text(failure->value)), error);
    if (auto* text = std::get_if<JsonText>(&response)) {
        // With `direct`, {"a":1} goes through the channel while 7 or "x" goes into the callback
        // script. Without it, all three use the callback script.
        if (direct && begins_structured(text->text))
            return callback_or_error_script(
                callback_channel_script(callback, std::move(*text), queue), error);
        return callback_or_error_script(callback_script(callback, text->text), error);
    }
    auto& raw = std::get<RawBytes>(response);
    // Unlike JSON text, raw bytes use the channel whatever they contain. Otherwise bytes 1 and 255
    // are written out as an array of those two numbers.
    if (direct)
        return callback_or_error_script(callback_channel_script(callback, std::move(raw), queue),
                                        error);
    return callback_or_error_script(callback_script(callback, byte_array_text(raw)), error);
}

void handle_ipc_message(const Gate& gate, const std::string& label, std::string_view sender_url,
                        std::string_view body) {
    BRELQ_ASSERT_MAIN_THREAD();
    WebviewDirectory& webviews = gate.webviews();
    if (!webviews.exists(label)) {
        g_debug("Dropped an ipc message from a web view that does not exist");
        return;
    }
    std::optional<PageUrl> url = parse_page_url(sender_url);
    const std::optional<std::string> uri = webviews.current_uri(label);
    const std::optional<PageUrl> shown = uri ? parse_page_url(*uri) : std::nullopt;
    // The order matters: both addresses must have parsed before same_origin() dereferences them.
    // Only the origins are compared, so a page that has changed its path since posting still
    // passes.
    if (!url || !shown || !same_origin(*url, *shown)) {
        // Not attributable to the page the web view shows: neither answered
        // nor reported.
        g_debug("Dropped an ipc message from web view %s, whose sender is not shown",
                label.c_str());
        return;
    }
    // Read once, right after the origin check, and used for the console error, the request and the
    // answer, so that all three concern the same document.
    const DocumentId document = webviews.document(label);
    auto message = parse_ipc_message(body);
    if (!message) {
        webviews.evaluate_in(label, document, console_error_script(message.error()));
        return;
    }

    InvokeRequest request;
    request.webview_label = label;
    request.document = document;
    // Copied, not moved, because is_direct() and the responder below still need the command name.
    request.cmd = message->cmd;
    request.callback = message->callback;
    request.error = message->error;
    // The sender's own address, not the URI the web view shows; the two may differ in path.
    request.url = std::move(*url);
    request.body = std::move(message->payload);
    request.repeated_keys = std::move(message->payload_repeated_keys);
    request.headers = std::move(message->headers);
    request.invoke_key = std::move(message->invoke_key);

    const bool direct = is_direct(message->cmd, message->custom_protocol_ipc_blocked);
    InvokeResponder responder(
        message->cmd,
        [webviews = gate.shared_webviews(), data = gate.shared_data(), label, document,
         callback = message->callback, error = message->error, direct](InvokeResponse response) {
            webviews->evaluate_in(
                label, document,
                message_reply_script(std::move(response), callback, error, direct, *data));
        });
    gate.handle(std::move(request), std::move(responder));
}

std::optional<PostedMessage> posted_message(WebKitJavascriptResult* message) {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!value || !jsc_value_is_object(value))
        return std::nullopt;
    auto member = [value](const char* name) -> std::optional<std::string> {
        // The property getter returns a new reference, which adopt_ref takes over without adding
        // another. A property the object lacks comes back as undefined and fails the string test.
        GRef<JSCValue> member = adopt_ref(jsc_value_object_get_property(value, name));
        if (!member || !jsc_value_is_string(member.get()))
            return std::nullopt;
        // The returned C string belongs to the caller, so it is held by a GUnique that frees it
        // after the copy.
        GUnique<gchar> text(jsc_value_to_string(member.get()));
        return text ? std::optional<std::string>(text.get()) : std::nullopt;
    };
    auto url = member("url");
    auto body = member("message");
    if (!url || !body)
        return std::nullopt;
    return PostedMessage{std::move(*url), std::move(*body)};
}

std::function<void(WebKitWebView*, WebKitJavascriptResult*)> ipc_message_handler(
    std::shared_ptr<const Gate> gate) {
    // The closure holds a share of the gate, which therefore lives at least as long as the
    // handler.
    return [gate = std::move(gate)](WebKitWebView* view, WebKitJavascriptResult* message) {
        try {
            // Only the bridge world can post here, and it always posts
            // {url, message}.
            if (auto posted = posted_message(message))
                handle_ipc_message(*gate, web_view_label(view), posted->url, posted->body);
        } catch (const std::exception& error) {
            g_warning("An ipc message could not be handled: %s", error.what());
        }
    };
}

}  // namespace brelq::bridge
