/*
 * Plays the source side of one XDND drag against another client's window. drop_uris() installs an
 * X error handler and runs a short-lived Source, which takes XdndSelection, sends an enter, two
 * positions and a drop, and waits for the replies. All waiting goes through serve_until(), whose
 * event loop also answers requests for the data, so a target may fetch the URIs before it replies.
 * The error code is a global because Xlib passes its handler no user data.
 */
#include "support/xdnd_source.h"

// Xlib last: its macros would rewrite the names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace brelq::test {
namespace {

using Clock = std::chrono::steady_clock;

// The version this source speaks; the target's XdndAware may say less.
constexpr long kXdndVersion = 5;

std::atomic<int> xdnd_error{0};

// Stands in for Xlib's default handler, which would end the test process if the target window
// vanished during the drag. Xlib ignores the return value; serve_until() and failure() read the
// stored code.
int record_error(Display*, XErrorEvent* event) {
    xdnd_error = event->error_code;
    return 0;
}

// One drag from one unmapped window of the test's connection.
class Source {
  public:
    Source(Display* display, Window target) : display_(display), target_(target) {
        atoms_.aware = intern("XdndAware");
        atoms_.enter = intern("XdndEnter");
        atoms_.position = intern("XdndPosition");
        atoms_.status = intern("XdndStatus");
        atoms_.drop = intern("XdndDrop");
        atoms_.finished = intern("XdndFinished");
        atoms_.selection = intern("XdndSelection");
        atoms_.copy = intern("XdndActionCopy");
        atoms_.uri_list = intern("text/uri-list");
        atoms_.targets = intern("TARGETS");
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        // Without this mask no PropertyNotify arrives and server_time() would wait until the
        // deadline. ClientMessage and SelectionRequest need no mask.
        XSelectInput(display_, window_, PropertyChangeMask);
    }
    ~Source() {
        XSetSelectionOwner(display_, atoms_.selection, None, time_);
        XDestroyWindow(display_, window_);
        // Brings in any remaining X errors while drop_uris() still has record_error installed.
        XSync(display_, False);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    Expected<Unit> run(const XdndDrop& drop) {
        // One deadline covers the whole drag, not each wait. data_ and finished_ are never reset,
        // so a Source serves a single run().
        deadline_ = Clock::now() + drop.timeout;
        for (const std::string& uri : drop.uris)
            data_ += uri + "\r\n";

        // A target that announces 4 gets 4, one that announces 7 gets 5, and one without a usable
        // XdndAware counts as 0 and is refused.
        const long version = std::min(kXdndVersion, target_version());
        if (version < 3)
            return unexpected(std::string("the window takes no XDND drops"));
        if (!server_time())
            return unexpected(std::string("no time stamp from the X server"));
        // Ownership comes before XdndEnter, since the target may ask for the data as soon as it
        // hears of the drag.
        XSetSelectionOwner(display_, atoms_.selection, window_, time_);

        // The version sits in the top byte: 5 << 24 is 0x05000000. The clear lowest bit says that
        // the type slots after it hold the full list, here one type and two empty slots.
        send(atoms_.enter,
             {static_cast<long>(window_), version << 24, static_cast<long>(atoms_.uri_list), 0, 0});
        for (auto [x, y] : {std::pair{drop.x, drop.y}, std::pair{drop.moved_x, drop.moved_y}}) {
            int root_x = 0, root_y = 0;
            Window child;
            XTranslateCoordinates(display_, target_, DefaultRootWindow(display_), x, y, &root_x,
                                  &root_y, &child);
            // Cleared before each position, or the reply to the first would end the wait for the
            // second.
            status_ = false;
            // Root coordinates share one long, x in the upper 16 bits: root point (110, 120) gives
            // (110 << 16) | 120 = 7209080.
            send(atoms_.position, {static_cast<long>(window_), 0, (long(root_x) << 16) | root_y,
                                   static_cast<long>(time_), static_cast<long>(atoms_.copy)});
            if (!serve_until([this] { return status_; }))
                return failure("no XdndStatus for a position");
        }
        send(atoms_.drop, {static_cast<long>(window_), 0, static_cast<long>(time_), 0, 0});
        if (!serve_until([this] { return finished_; }))
            return failure("no XdndFinished for the drop");
        return ok();
    }

  private:
    Atom intern(const char* name) { return XInternAtom(display_, name, False); }

    // Reads one 32-bit item. Xlib hands format 32 data back as an array of long, even where long
    // has 64 bits, hence the cast. A missing property, another type or a failed call leaves the
    // version at 0.
    long target_version() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long version = 0;
        if (XGetWindowProperty(display_, target_, atoms_.aware, 0, 1, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            version = reinterpret_cast<long*>(data)[0];
        if (data)
            XFree(data);
        return version;
    }

    // A time stamp from the server: the time of a change to our own window.
    bool server_time() {
        // Appending zero bytes leaves the name as it is but still makes the server send a
        // PropertyNotify with its time.
        XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
        return serve_until([&] { return time_ != CurrentTime; });
    }

    void send(Atom type, std::array<long, 5> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target_;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        std::copy(data.begin(), data.end(), event.xclient.data.l);
        // With an empty event mask the event goes to the client that created the target window.
        XSendEvent(display_, target_, False, NoEventMask, &event);
        XFlush(display_);
    }

    // Answers a conversion of XdndSelection: the URI list, or the targets.
    void answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // Clients older than ICCCM 2 may name no property.
        const Atom property = request.property != None ? request.property : request.target;
        // None tells the requestor that the conversion was refused; only the two branches below
        // replace it.
        reply.xselection.property = None;
        if (request.selection == atoms_.selection && request.target == atoms_.uri_list) {
            XChangeProperty(display_, request.requestor, property, atoms_.uri_list, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(data_.data()),
                            static_cast<int>(data_.size()));
            reply.xselection.property = property;
        } else if (request.selection == atoms_.selection && request.target == atoms_.targets) {
            const long offered[] = {static_cast<long>(atoms_.targets),
                                    static_cast<long>(atoms_.uri_list)};
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    void handle(const XEvent& event) {
        switch (event.type) {
            case PropertyNotify:
                // Only the first stamp is kept, so the selection and the messages all carry the
                // same time.
                if (event.xproperty.window == window_ && time_ == CurrentTime)
                    time_ = event.xproperty.time;
                break;
            case SelectionRequest:
                answer(event.xselectionrequest);
                break;
            case ClientMessage:
                if (event.xclient.message_type == atoms_.status)
                    status_ = true;
                else if (event.xclient.message_type == atoms_.finished)
                    finished_ = true;
                break;
            default:
                break;
        }
    }

    // Handles events until `done` holds, the deadline passes or an X error
    // (the target window gone) is seen.
    bool serve_until(const std::function<bool()>& done) {
        XFlush(display_);
        while (!done()) {
            if (xdnd_error != 0)
                return false;
            // Xlib may already have read events into its own queue, where poll() on the socket
            // can't see them, so the queue is emptied before sleeping.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            if (done())
                return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            // Sleeps at most 50 ms a round: with 10000 ms left it waits 50, with 30 left it waits
            // 30.
            poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
        return true;
    }

    Unexpected<std::string> failure(const std::string& what) const {
        return unexpected(what + (xdnd_error != 0 ? " (X error " + std::to_string(xdnd_error) +
                                                        ": the window has gone?)"
                                                  : ""));
    }

    struct Atoms {
        Atom aware, enter, position, status, drop, finished, selection, copy, uri_list, targets;
    };

    Display* display_;
    Window target_;
    Window window_ = None;
    Atoms atoms_{};
    // CurrentTime (0) doubles as "no stamp yet".
    Time time_ = CurrentTime;
    std::string data_;
    Clock::time_point deadline_;
    bool status_ = false;
    bool finished_ = false;
};

}  // namespace

Expected<Unit> drop_uris(X11Display& display, XWindowId window, const XdndDrop& drop) {
    Display* x = display.get();
    // Errors from earlier requests reach the previous handler here and aren't blamed on the drag.
    XSync(x, False);
    xdnd_error = 0;
    const XErrorHandler previous = XSetErrorHandler(record_error);
    Expected<Unit> result = ok();
    {
        Source source(x, window);
        result = source.run(drop);
    }
    XSetErrorHandler(previous);
    return result;
}

}  // namespace brelq::test
