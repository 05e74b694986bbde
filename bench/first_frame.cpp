/*
 * Times when a window is first drawn and when the page's colour first shows, by sampling points of
 * the X screen on a separate thread. start() records the points' colours before a program is
 * spawned; the thread then waits for damage or 5 ms, samples, and ends once the page has shown or
 * stop is set. finish() waits for that result on a condition variable. mutex guards stop and
 * times, and the display connection is used by one thread at a time.
 */
#include "first_frame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <array>
#include <condition_variable>
#include <mutex>

namespace brelq::bench {

namespace {

constexpr unsigned long kPageBackground = 0xf4f5f7;
// Inside the body's 2rem padding, left of the centred column, in a
// 1280x840 window at +0+0.
constexpr std::array<std::array<int, 2>, 2> kProbes = {{{16, 16}, {16, 420}}};

unsigned long pixel_at(Display* display, Window root, int x, int y) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    // Wider than a 24-bit colour, so a failed read cannot match the page's background.
    if (!image)
        return ~0ul;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

}  // namespace

struct FirstFrameWatch::State {
    Display* display = nullptr;
    Window root = 0;
    Damage damage = 0;
    int damage_event_base = 0;
    std::array<unsigned long, kProbes.size()> before{};

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    FrameTimes times;

    // Returns true once the page has shown.
    bool sample() {
        // Taken before the pixels are read, so the round trips to the X server do not add to the
        // times.
        const Clock::time_point now = Clock::now();
        bool drawn = false, page = true;
        for (size_t i = 0; i < kProbes.size(); ++i) {
            const unsigned long value = pixel_at(display, root, kProbes[i][0], kProbes[i][1]);
            // One changed point is enough for drawn, but page needs both. On a screen that was
            // black, the page's colour at one point and white at the other sets window_drawn only.
            drawn = drawn || value != before[i];
            page = page && value == kPageBackground;
        }
        std::lock_guard lock(mutex);
        if (drawn && !times.window_drawn)
            times.window_drawn = now;
        if (page && !times.page_shown) {
            times.page_shown = now;
            // Reached when the points already had the page's colour before the spawn, so drawn is
            // false. It keeps window_drawn set whenever page_shown is.
            if (!times.window_drawn)
                times.window_drawn = now;
        }
        changed.notify_all();
        return page;
    }

    void loop() {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stop)
                    return;
            }
            // Polls only when Xlib's queue is empty, because events Xlib has already read no
            // longer make the socket readable. The 5 ms limit also bounds how long this wait can
            // delay noticing stop.
            if (XPending(display) == 0)
                ::poll(&fd, 1, 5);
            bool damaged = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                damaged = damaged || event.type == damage_event_base + XDamageNotify;
            }
            // The damage object reports only on going from empty to non-empty, so it must be
            // emptied to report again. Doing so before sample() lets drawing during the sample
            // raise a new event.
            if (damaged)
                XDamageSubtract(display, damage, None, None);
            if (sample())
                return;
        }
    }
};

FirstFrameWatch::FirstFrameWatch(std::unique_ptr<State> state) : state_(std::move(state)) {
    thread_ = std::thread([s = state_.get()] { s->loop(); });
}

FirstFrameWatch::~FirstFrameWatch() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    if (thread_.joinable())
        thread_.join();
    if (state_->damage)
        XDamageDestroy(state_->display, state_->damage);
    XCloseDisplay(state_->display);
}

Expected<std::unique_ptr<FirstFrameWatch>> FirstFrameWatch::start(const std::string& name) {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(name.c_str());
    if (!state->display)
        return unexpected("cannot open display " + name);
    state->root = DefaultRootWindow(state->display);
    int error_base = 0;
    // Without the extension damage stays 0 and the loop relies on its 5 ms timeout.
    if (XDamageQueryExtension(state->display, &state->damage_event_base, &error_base))
        state->damage = XDamageCreate(state->display, state->root, XDamageReportNonEmpty);
    for (size_t i = 0; i < kProbes.size(); ++i)
        state->before[i] = pixel_at(state->display, state->root, kProbes[i][0], kProbes[i][1]);
    XSync(state->display, False);
    return std::unique_ptr<FirstFrameWatch>(new FirstFrameWatch(std::move(state)));
}

FrameTimes FirstFrameWatch::finish(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    // On timeout the times found so far are returned, so window_drawn may be set while page_shown
    // is empty.
    state_->changed.wait_for(lock, timeout, [&] { return state_->times.page_shown.has_value(); });
    state_->stop = true;
    return state_->times;
}

}  // namespace brelq::bench
