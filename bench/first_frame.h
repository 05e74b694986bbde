// When a launched program's window first shows the benchmark page, read from
// the X server the way a user's eye would: pixels on the screen, not a signal
// of the program. Both programs are measured the same way.
//
// The page paints its body #f4f5f7; neither the X root window, GTK's window
// background (#f6f5f4 in Adwaita) nor WebKit's empty view (white) has that
// colour. The watcher samples two points of the body's left margin (root
// coordinates; both programs' windows open at +0+0 on the bare Xvfb) whenever
// the X server reports damage on the screen, and at least every 5 ms.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/expected.h"
#include "beacon_server.h"

namespace brelq::bench {

struct FrameTimes {
    // The first sample in which the probe points no longer show what they
    // showed before the spawn: the window is on screen and drawn.
    std::optional<Clock::time_point> window_drawn;
    // The first sample in which both probe points show the page's background.
    std::optional<Clock::time_point> page_shown;
};

class FirstFrameWatch {
  public:
    // Connects to `display` and samples the probe points once before it
    // returns, so the spawn that follows cannot be missed.
    static Expected<std::unique_ptr<FirstFrameWatch>> start(const std::string& display);
    ~FirstFrameWatch();
    FirstFrameWatch(const FirstFrameWatch&) = delete;
    FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

    // Waits up to `timeout` for the page to show, then stops the watcher.
    FrameTimes finish(std::chrono::milliseconds timeout);

  private:
    struct State;
    explicit FirstFrameWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace brelq::bench
