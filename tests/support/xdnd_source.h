// Dragging files onto another program's window from the test, the way a file
// manager does it under X11: the source side of the XDND protocol, spoken
// over the test's own X connection, so the program under test meets a real
// drag from outside (GDK's XDND code, GTK's drag destination, WebKit's drop
// target and the shell's handlers, all in their own process).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/expected.h"
#include "support/x11.h"

namespace brelq::test {

struct XdndDrop {
    // What the drag carries as text/uri-list, e.g. "file:///tmp/a%20b.txt".
    std::vector<std::string> uris;
    // Where the pointer enters, then moves to, then drops, inside the target
    // window (its own coordinates).
    int x = 100, y = 100;
    int moved_x = 120, moved_y = 110;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// Drags `drop.uris` onto the top-level `window` and drops them there:
// XdndEnter, XdndPosition at (x, y), XdndPosition at (moved_x, moved_y),
// XdndDrop, each position waiting for the target's XdndStatus and the drop
// for its XdndFinished, while the target's requests for the data are
// answered. The drop is made whether or not the target accepted the
// positions. Fails when the window takes no XDND drops, or stops answering
// (it has gone, say) within the timeout.
Expected<Unit> drop_uris(X11Display& display, XWindowId window, const XdndDrop& drop);

}  // namespace brelq::test
