// Waiting for a condition that has no event to block on: poll it against a
// deadline, with a short back-off, so a test never sleeps a fixed time.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace brelq::test {

using namespace std::chrono_literals;

// Returns true as soon as `condition()` holds, false when `timeout` passes
// first. The condition is always checked once more at the deadline.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto step = std::chrono::microseconds(500);
    for (;;) {
        if (condition())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(step, deadline - now));
        step = std::min<std::chrono::microseconds>(step * 2, 20ms);
    }
}

}  // namespace brelq::test
