// Numbers the messages a command streams to one page callback, hands each to the web view as a
// script, and finally tells the page how many there were. Sending takes the next index from the
// counter, builds the script and passes it to the route's web view directory. A live flag travels
// with ownership on every move, so a moved-from object stays silent when it is destroyed.
#define G_LOG_DOMAIN "brelq-ipc"

#include "bridge/channel.h"

#include <glib.h>

#include <exception>
#include <utility>

#include "base/fault.h"
#include "bridge/callback_script.h"
#include "bridge/json_reader.h"
#include "bridge/script_template.h"

namespace brelq::bridge {

Channel::Channel(std::uint32_t callback, ChannelRoute route)
    : callback_(callback), route_(std::move(route)) {
    if (!route_.webviews || !route_.data)
        fault("A channel was opened without a web view directory or data queue");
}

// Clearing the source's flag keeps its destructor away from the route pointers just moved out.
// Numbering carries on: after messages 0 and 1, the new owner sends index 2.
Channel::Channel(Channel&& other) noexcept
    : callback_(other.callback_),
      route_(std::move(other.route_)),
      counter_(other.counter_.load()),
      live_(std::exchange(other.live_, false)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten, since the end script needs the old
        // callback, route and count.
        end();
        callback_ = other.callback_;
        route_ = std::move(other.route_);
        counter_.store(other.counter_.load());
        live_ = std::exchange(other.live_, false);
    }
    return *this;
}

Channel::~Channel() {
    end();
}

Status<> Channel::send(ResultBody message) {
    if (!live_)
        fault("Channel::send on a channel that was moved from");
    // Checked before an index is taken: the page orders messages by index
    // and would wait for a missing one for ever.
    if (const auto* json = std::get_if<JsonText>(&message);
        json && json->text.size() <= kInlineJsonMax && !json_reader::is_valid(json->text)) {
        auto parsed = json_reader::parse(json->text);
        return unexpected(parsed ? std::string("invalid JSON") : std::move(parsed).error());
    }
    const std::uint64_t index = counter_.fetch_add(1);
    auto script = channel_message_script(callback_, index, std::move(message), *route_.data);
    if (!script)
        return unexpected(std::move(script).error());
    route_.webviews->evaluate_in(route_.webview_label, route_.document, std::move(*script));
    return ok();
}

Status<> Channel::send_json(const nlohmann::json& message) {
    return send(JsonText{json_text(message)});
}

void Channel::end() noexcept {
    // The exchange lets the end go out at most once per owner.
    if (!std::exchange(live_, false))
        return;
    try {
        // The count is one past the last index taken: after messages 0, 1 and 2 it is 3.
        route_.webviews->evaluate_in(route_.webview_label, route_.document,
                                     channel_end_script(callback_, counter_.load()));
    } catch (const std::exception&) {
        g_warning("Could not send the end of channel %u", callback_);
    }
}

}  // namespace brelq::bridge
