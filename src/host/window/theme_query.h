// Theme queries without the main thread: the desktop's preference read from
// the portal on a thread of its own, with a short wait, so that a portal that
// never answers holds neither the main thread nor the caller for long.
#pragma once

#include <chrono>
#include <memory>

#include "host/window/window_event.h"

namespace brelq::window {

// How long a query waits for the portal's answer. A portal that works
// answers in a few milliseconds.
inline constexpr std::chrono::milliseconds kQueryWait{250};

class DesktopPreferenceQuery {
  public:
    DesktopPreferenceQuery();

    // The desktop's preference: a portal read, light when it fails. At most
    // one read runs at a time, on a thread of its own (a query that finds
    // one running waits for that one). When no read ends within `wait`, the
    // preference seen last (remember()) answers, light when none was seen;
    // the read goes on and what it finds is remembered. Any thread.
    Theme query(std::chrono::milliseconds wait = kQueryWait) const;

    // A preference seen elsewhere: a read at window creation, a change the
    // desktop announced. Any thread.
    void remember(Theme theme);

    struct State;

  private:
    // Shared with the reading thread, which may outlive this object.
    std::shared_ptr<State> state_;
};

}  // namespace brelq::window
