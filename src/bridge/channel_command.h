// The channel command set "__QUARN_CHANNEL__" with its one command "fetch":
// the page pulls a data queue entry by the id in its "Quarn-Channel-Id"
// request header. The gate exempts it from the permission check.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/command_set.h"
#include "bridge/data_queue.h"

namespace brelq::bridge {

inline constexpr std::string_view kChannelPlugin = "__QUARN_CHANNEL__";
inline constexpr std::string_view kChannelIdHeader = "Quarn-Channel-Id";

inline constexpr std::string_view kMissingChannelId = "missing channel id header";
inline constexpr std::string_view kDataNotFound = "data not found";

// Fetch: "missing channel id header" when the header is absent, not plain
// visible ASCII or not an unsigned 32-bit decimal; "data not found" when the
// queue has no such entry; otherwise the stored body, unchanged, and the
// entry is gone.
CommandResult fetch_channel_data(const RequestHeaders& headers, DataQueue& queue);

CommandSet channel_command_set(std::shared_ptr<DataQueue> queue);

}  // namespace brelq::bridge
