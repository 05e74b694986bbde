/*
 * Logs when the X screen changes and sends wheel input to the same server, so that both can be
 * timed on one clock. A logging thread stamps damage reports, marks whether sampled pixel columns
 * changed with them, and appends them to a list under a mutex; callers wait on that list for quiet
 * or have it grouped into frames. Wheel input goes over a connection of its own, so it never
 * touches the one the logging thread is using.
 */
#include "scroll_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <condition_variable>
#include <iterator>

namespace brelq::bench {

namespace {

// Columns of the document in a 1280x840 window at +0+0: the line numbers,
// and two through the text.
constexpr int kColumns[] = {300, 520, 760};
constexpr int kViewHeight = 840;

// The pixels of those columns, for telling whether the document moved.
std::vector<unsigned long> read_columns(Display* display) {
    std::vector<unsigned long> pixels;
    pixels.reserve(std::size(kColumns) * kViewHeight);
    for (int x : kColumns) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, 0, 1, kViewHeight,
                                  AllPlanes, ZPixmap);
        if (!image)
            continue;
        for (int y = 0; y < kViewHeight; ++y)
            pixels.push_back(XGetPixel(image, 0, y));
        XDestroyImage(image);
    }
    return pixels;
}

}  // namespace

// Once the thread runs, it alone uses the display connection, until the destructor has joined it.
// The mutex guards stop and reports.
struct DamageLog::State {
    Display* display = nullptr;
    Damage damage = 0;
    int event_base = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable reported;
    bool stop = false;
    std::vector<Report> reports;
    std::vector<unsigned long> columns;  // as last read; the logging thread's

    // Every report is timestamped when the batch it came in is read; the
    // thread does nothing else, so that is within a poll wake-up of the
    // server's sending it.
    void loop() {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stop)
                    return;
            }
            // Polls only when Xlib's queue is empty, since events already read into it would not
            // make the socket readable. The 20 ms limit bounds how long a stop goes unnoticed on a
            // still screen.
            if (XPending(display) == 0)
                ::poll(&fd, 1, 20);
            const Clock::time_point now = Clock::now();
            std::vector<Report> batch;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != event_base + XDamageNotify)
                    continue;
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                batch.push_back({now, long(notify.area.width) * notify.area.height, false});
            }
            if (batch.empty())
                continue;
            // Read after the stamp, so these round trips don't add to the batch's time, and
            // outside the lock, so callers aren't held up. The whole batch shares one verdict.
            std::vector<unsigned long> now_columns = read_columns(display);
            const bool moved = now_columns != columns;
            columns = std::move(now_columns);
            for (Report& r : batch)
                r.moved = moved;
            std::lock_guard lock(mutex);
            reports.insert(reports.end(), batch.begin(), batch.end());
            reported.notify_all();
        }
    }
};

DamageLog::DamageLog(std::unique_ptr<State> state) : state_(std::move(state)) {
    thread_ = std::thread([s = state_.get()] { s->loop(); });
}

// The thread must be joined before the connection it reads from is closed.
DamageLog::~DamageLog() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    if (thread_.joinable())
        thread_.join();
    XDamageDestroy(state_->display, state_->damage);
    XCloseDisplay(state_->display);
}

Expected<std::unique_ptr<DamageLog>> DamageLog::start(const std::string& name) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(name.c_str());
    if (!state->display)
        return unexpected("cannot open display " + name);
    int error_base = 0;
    if (!XDamageQueryExtension(state->display, &state->event_base, &error_base)) {
        XCloseDisplay(state->display);
        return unexpected("display " + name + " has no DAMAGE extension");
    }
    // Raw rectangles: one report per drawing request, none merged away.
    state->damage = XDamageCreate(state->display, DefaultRootWindow(state->display),
                                  XDamageReportRawRectangles);
    // The baseline for the first batch's comparison, taken before the thread exists and so without
    // a lock.
    state->columns = read_columns(state->display);
    XSync(state->display, False);
    return std::unique_ptr<DamageLog>(new DamageLog(std::move(state)));
}

// Quiet is counted from the last report, even one before the call. With quiet at 500 ms and a
// report at 200 ms, the wait aims for 700 ms; another report at 600 ms moves that to 1100 ms, or
// to the deadline if sooner.
bool DamageLog::wait_quiet(std::chrono::milliseconds quiet,
                           std::chrono::milliseconds timeout) const {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock lock(state_->mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point last =
            state_->reports.empty() ? Clock::time_point{} : state_->reports.back().at;
        if (now - last >= quiet)
            return true;
        if (now >= deadline)
            return false;
        state_->reported.wait_until(lock, std::min(deadline, last + quiet));
    }
}

std::vector<ScreenFrame> DamageLog::frames_since(Clock::time_point since) const {
    std::lock_guard lock(state_->mutex);
    std::vector<ScreenFrame> frames;
    Clock::time_point previous{};
    for (const Report& r : state_->reports) {
        if (r.at < since)
            continue;
        // The gap is measured from the previous report, not from the frame's start: with a gap of
        // 10 ms, reports at 0, 8 and 16 ms are one frame starting at 0, and one at 27 ms opens the
        // next.
        if (frames.empty() || r.at - previous > kFrameGap)
            frames.push_back({r.at, 0, false});
        // A sum over reports, so overlapping rectangles count more than once.
        frames.back().area += r.area;
        frames.back().moved = frames.back().moved || r.moved;
        previous = r.at;
    }
    return frames;
}

Expected<std::unique_ptr<WheelInput>> WheelInput::open(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return unexpected("cannot open display " + name);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return unexpected("display " + name + " has no XTEST extension");
    }
    return std::unique_ptr<WheelInput>(new WheelInput(display));
}

WheelInput::~WheelInput() {
    XCloseDisplay(display_);
}

void WheelInput::move_to(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

Clock::time_point WheelInput::step(bool down) {
    const unsigned button = down ? 5 : 4;
    // Stamped before the requests go out, so the measured delay includes their way to the server.
    const Clock::time_point sent = Clock::now();
    // X delivers a wheel notch as a press and release of button 4 or 5. The last argument is a
    // delay, and CurrentTime is 0, so there is none.
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
    return sent;
}

}  // namespace brelq::bench
