// A one-shot reply channel: the main thread answers once, a waiting thread
// reads the answer. A sender dropped without an answer (a message the loop
// discarded at exit) wakes the receiver with "failed to receive message".
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.h"

namespace brelq::shell {

inline constexpr const char* kReplyLost = "failed to receive message";
// What a sender hears once the event loop has ended (or before it exists).
inline constexpr std::string_view kLoopClosed = "the event loop has been closed";

template <class T>
class OneShot {
  public:
    // Answers; a second answer is ignored. Any thread.
    void answer(Expected<T> value) {
        {
            std::lock_guard lock(mutex_);
            if (value_)
                return;
            value_.emplace(std::move(value));
        }
        ready_.notify_all();
    }

    // Waits for the answer. Never call it on the main thread: the answer
    // comes from there.
    Expected<T> wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return value_.has_value(); });
        return std::move(*value_);
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Expected<T>> value_;
};

// The answering end: copyable (it travels inside a std::function); when the
// last copy goes without an answer, the receiver learns that nothing
// answered.
template <class T>
class ReplySender {
  public:
    explicit ReplySender(std::shared_ptr<OneShot<T>> slot)
        : guard_(std::make_shared<Guard>(std::move(slot))) {}

    void send(Expected<T> value) const { guard_->slot->answer(std::move(value)); }

  private:
    struct Guard {
        explicit Guard(std::shared_ptr<OneShot<T>> s) : slot(std::move(s)) {}
        ~Guard() { slot->answer(unexpected(std::string(kReplyLost))); }
        std::shared_ptr<OneShot<T>> slot;
    };
    std::shared_ptr<Guard> guard_;
};

}  // namespace brelq::shell
