// Channels: a stream of messages from a command to one page callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/expected.h"
#include "bridge/data_queue.h"
#include "bridge/invoke.h"
#include "bridge/webview_directory.h"

namespace brelq::bridge {

// Where a command's channels deliver: the issuing web view and document, and
// the shared data queue. Nothing reaches a later document of the web view.
struct ChannelRoute {
    std::shared_ptr<WebviewDirectory> webviews;
    std::shared_ptr<DataQueue> data;
    std::string webview_label;
    DocumentId document = 0;
};

// A page callback id with its web view and a message counter from 0.
// Move-only; the channel ends when the last owner drops it: the page then
// receives "{ end: true, index: <messages sent> }". Sending and dropping are
// thread-safe (the counter is atomic; scripts are queued to the main thread).
class Channel {
  public:
    Channel(std::uint32_t callback, ChannelRoute route);
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    // Sends one message with the next index: JSON text of at most 8191
    // bytes and raw bytes under 1024 inline, larger through the data queue.
    // Fails, consuming no index, when JSON text is not valid JSON. Sending
    // on a moved-from channel is a programming error and aborts.
    Status<> send(ResultBody message);
    // The same for a JSON value.
    Status<> send_json(const nlohmann::json& message);

    std::uint32_t callback() const { return callback_; }
    std::uint64_t messages_sent() const { return counter_.load(); }

  private:
    void end() noexcept;

    std::uint32_t callback_ = 0;
    ChannelRoute route_;
    std::atomic<std::uint64_t> counter_{0};
    bool live_ = true;
};

}  // namespace brelq::bridge
