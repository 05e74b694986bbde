// A one-shot reply channel: the main thread answers once, a waiting thread
// reads the answer. A sender dropped without an answer (a message the loop
// discarded at exit) wakes the receiver with "failed to receive message".
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.h"
#include "base/main_thread.h"
#include "base/task_runtime.h"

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

// A waiting getter's faults: waiting on the main thread would wait for
// itself, and waiting on the task runtime's general lane would hold a worker
// that asset requests need while the main thread is busy.
[[noreturn]] void fault_waiting_on_main_thread();
[[noreturn]] void fault_waiting_on_general_lane();

// Hands `send` the answering end of a new channel (`send` posts the work
// that answers on it to the main thread) and waits for the answer. For the
// task runtime's command lane only: a call from the main thread or the
// general lane is a fault. Fails with what `send` fails with, or
// kReplyLost when the work was dropped unanswered.
template <class T>
Expected<T> wait_for_main_thread(const std::function<Status<>(ReplySender<T>)>& send) {
    if (on_main_thread())
        fault_waiting_on_main_thread();
    if (tasks::current_lane() == tasks::Lane::general)
        fault_waiting_on_general_lane();
    auto slot = std::make_shared<OneShot<T>>();
    Status<> sent = send(ReplySender<T>(slot));
    if (!sent)
        return unexpected(std::move(sent).error());
    return slot->wait();
}

}  // namespace brelq::shell
