// The scroll benchmark's view of the X server: wheel steps sent as a user's
// (XTEST button 4/5 presses, so they go X -> GTK -> WebKit), and every change
// of the screen, timestamped as it arrives (XDamage on the root window). Under
// Xvfb a damage report means the pixels are already in the frame buffer: it
// is the frame on the screen, whichever process drew it and however.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/expected.h"
#include "beacon_server.h"

struct _XDisplay;

namespace brelq::bench {

// One frame on the screen: a burst of damage reports with no gap longer
// than kFrameGap between them (a GTK window draws a frame in one go).
struct ScreenFrame {
    Clock::time_point start;  // its first damage report
    long area = 0;            // pixels damaged, summed over its reports
    // Whether the document moved: three columns of the view, read after each
    // batch of reports, differ from the previous read. A frame that only
    // redraws the overlay scroll bar (fading in or out) has not moved.
    bool moved = false;
};

inline constexpr std::chrono::milliseconds kFrameGap{3};

class DamageLog {
  public:
    // Connects to `display` and starts recording.
    static Expected<std::unique_ptr<DamageLog>> start(const std::string& display);
    ~DamageLog();
    DamageLog(const DamageLog&) = delete;
    DamageLog& operator=(const DamageLog&) = delete;

    // Waits until nothing has been drawn for `quiet`, or `timeout` passed;
    // true when the screen went quiet.
    bool wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const;
    // The frames whose first report came at or after `since`.
    std::vector<ScreenFrame> frames_since(Clock::time_point since) const;

  private:
    struct Report {
        Clock::time_point at;
        long area;
        bool moved;
    };
    struct State;
    explicit DamageLog(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::thread thread_;
};

// Wheel steps through XTEST, on a connection of its own.
class WheelInput {
  public:
    static Expected<std::unique_ptr<WheelInput>> open(const std::string& display);
    ~WheelInput();
    WheelInput(const WheelInput&) = delete;
    WheelInput& operator=(const WheelInput&) = delete;

    // Puts the pointer at (x, y) on the root window, where the steps go.
    void move_to(int x, int y);
    // One notch down (button 5) or up (button 4), press and release, and
    // returns when the server has taken both; the time is taken just before
    // they are sent.
    Clock::time_point step(bool down);

  private:
    explicit WheelInput(_XDisplay* display) : display_(display) {}
    _XDisplay* display_;
};

}  // namespace brelq::bench
