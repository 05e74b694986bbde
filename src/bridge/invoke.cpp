// Turns transport bodies and id strings into the form commands use, and carries one answer back
// per invoke request. A responder is pending while deliver_ is set; respond(), leave_unanswered()
// and moving from it clear that field. Destroying or overwriting a pending responder answers with
// a failure through the same respond() path.
#define G_LOG_DOMAIN "brelq-ipc"

#include "bridge/invoke.h"

#include <glib.h>

#include <exception>
#include <utility>

#include "base/fault.h"
#include "bridge/json_reader.h"

namespace brelq::bridge {

InvokeResponse refusal(std::string message) {
    return InvokeFailure{nlohmann::json(std::move(message))};
}

Expected<InvokeBody> read_body(RequestBody body, json_reader::RepeatedKeys* repeated) {
    if (auto* json = std::get_if<nlohmann::json>(&body))
        return InvokeBody(std::move(*json));
    if (auto* raw = std::get_if<RawBytes>(&body))
        return InvokeBody(std::move(*raw));
    // `text` refers into `body`, which lives until the function returns, so the view given to the
    // parser stays valid.
    const RawBytes& text = std::get<CheckedJsonText>(body).text;
    auto value = json_reader::parse(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), repeated);
    if (!value)
        return unexpected(std::move(value).error());
    return InvokeBody(std::move(*value));
}

// A lone "+" is null, as is "++7", because one sign at most is stripped.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit: the value is at most 4294967295 before the next one, so times
        // ten plus nine cannot overflow 64 bits. "4294967296" fails on its last digit.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

InvokeResponder::InvokeResponder(std::string command, Deliver deliver)
    : command_(std::move(command)), deliver_(std::move(deliver)) {
    if (!deliver_)
        fault("InvokeResponder for " + command_ + " was given no delivery function");
}

// A moved-from std::function has an unspecified state, so the exchange empties it explicitly;
// otherwise both responders might answer.
InvokeResponder::InvokeResponder(InvokeResponder&& other) noexcept
    : command_(std::move(other.command_)), deliver_(std::exchange(other.deliver_, nullptr)) {}

InvokeResponder& InvokeResponder::operator=(InvokeResponder&& other) noexcept {
    if (this != &other) {
        // The request held so far must be answered before its delivery function is overwritten.
        answer_forgotten();
        command_ = std::move(other.command_);
        deliver_ = std::exchange(other.deliver_, nullptr);
    }
    return *this;
}

InvokeResponder::~InvokeResponder() {
    answer_forgotten();
}

void InvokeResponder::respond(InvokeResponse response) {
    if (!deliver_)
        fault("InvokeResponder::respond called for " + command_ +
              " after it answered, gave up or was moved from");
    // Cleared before the call, so a delivery that throws or looks at this responder again finds it
    // already used.
    Deliver deliver = std::exchange(deliver_, nullptr);
    deliver(std::move(response));
}

void InvokeResponder::leave_unanswered() {
    if (!deliver_)
        fault("InvokeResponder::leave_unanswered called for " + command_ +
              " after it answered, gave up or was moved from");
    deliver_ = nullptr;
}

void InvokeResponder::answer_forgotten() noexcept {
    if (!deliver_)
        return;
    g_warning("%s was dropped without an answer", command_.c_str());
    try {
        respond(refusal("Command " + command_ + " did not answer"));
    } catch (const std::exception&) {
        // Out of memory while answering: the request stays pending.
    }
}

}  // namespace brelq::bridge
