/*
 * Answers a page's request for a queued body by reading an id from a request header and taking
 * that entry out of the data queue. The same function backs the one command that the set
 * registers.
 */
#include "bridge/channel_command.h"

#include "bridge/scheme_request.h"

namespace brelq::bridge {

CommandResult fetch_channel_data(const RequestHeaders& headers, DataQueue& queue) {
    // Header names are stored in lower case, so the constant is folded before the lookup.
    const auto it = headers.find(to_lower_ascii(kChannelIdHeader));
    std::optional<std::uint32_t> id;
    if (it != headers.end() && is_plain_visible_ascii(it->second))
        id = parse_u32_decimal(it->second);
    if (!id)
        return command_error(std::string(kMissingChannelId));
    auto body = queue.take(*id);
    if (!body)
        return command_error(std::string(kDataNotFound));
    return std::move(*body);
}

CommandSet channel_command_set(std::shared_ptr<DataQueue> queue) {
    CommandSet set{std::string(kChannelPlugin), {}};
    // The lambda holds its own share of the queue, which therefore lives at least as long as this
    // handler.
    set.add("fetch", Runs::immediately,
            [queue](const CommandCall& call) { return fetch_channel_data(call.headers, *queue); })
        .answers(
            "the queued body whose data id the Quarn-Channel-Id header names, unchanged (JSON or "
            "raw bytes)")
        .fails_with({kMissingChannelId, kDataNotFound});
    return set;
}

}  // namespace brelq::bridge
