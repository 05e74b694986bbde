// The data queue: results too large to travel inside an evaluated script wait
// here until the page pulls them with the channel fetch command.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/invoke.h"

namespace brelq::bridge {

// The next data id, from one process-wide atomic counter that starts at 0
// and wraps after 4294967295. Any thread.
std::uint32_t next_data_id();

// One per application, shared by all web views. Thread-safe. An entry lives
// until the page fetches it; unfetched entries stay until exit.
class DataQueue {
  public:
    // Stores `body` under a fresh id (next_data_id()) and returns the id.
    std::uint32_t push(ResultBody body);
    // Stores `body` under `id`, replacing an entry of that id.
    void store(std::uint32_t id, ResultBody body);
    // Removes and returns the entry of `id`; null when there is none.
    std::optional<ResultBody> take(std::uint32_t id);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, ResultBody> entries_;
};

}  // namespace brelq::bridge
