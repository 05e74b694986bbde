/*
 * Inspects and drives the windows of other processes through Xlib. Queries on a window run under
 * an error trap, which turns the asynchronous errors of a vanished window into an empty result
 * instead of the end of the test. Property reads go through one helper that owns the returned
 * memory, and the typed readers check format and count before they use it. Window searches list
 * the candidates first and then take a snapshot of each; the waiting methods repeat such snapshots
 * until a condition holds or time runs out. Traps share one process-wide error slot, so a new trap
 * clears what an earlier one recorded.
 */
#include "support/x11.h"

#include "support/process.h"
#include "support/wait.h"

// Xlib last: its macros would rewrite the names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#if BRELQ_TEST_HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>

namespace brelq::test {

namespace {

// Xlib allocates the buffers it returns, so they must go back through XFree and not through
// delete.
struct XFreeDeleter {
    void operator()(void* p) const {
        if (p)
            XFree(p);
    }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// Windows of other processes may vanish at any moment; Xlib's default error
// handler would then end the test. The handler is process-wide, so it is
// swapped in only around each query and the previous one (GDK's, when the
// test also runs GTK) is put back.
std::atomic<int> last_x_error{0};

// Xlib ignores the return value. The handler must not send requests itself, so it just stores the
// code, and a later error overwrites an earlier one.
int record_x_error(Display*, XErrorEvent* event) {
    last_x_error = event->error_code;
    return 0;
}

// Collects X errors for one scope. Errors arrive later than the request that caused them, so the
// trap has to synchronise with the server wherever it needs to know whose error it is. Keep traps
// apart where the result matters: an inner constructor resets the code that the outer one would
// report.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        // Brings in errors of earlier requests while the previous handler is still installed, so
        // they are not blamed on this scope.
        XSync(display_, False);
        last_x_error = 0;
        previous_ = XSetErrorHandler(record_x_error);
    }
    ~ErrorTrap() {
        // Errors of this scope that are still on their way must reach the recording handler before
        // the previous one returns.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Costs a round trip, because the server must have processed the requests so far before the
    // absence of an error means anything. The code stays set, so asking again still reports the
    // failure.
    bool failed() {
        XSync(display_, False);
        return last_x_error != 0;
    }

  private:
    Display* display_;
    XErrorHandler previous_;
};

struct PropertyData {
    Atom type = None;
    int format = 0;
    // Counts items of `format` bits, not bytes. With format 32 an item occupies a whole long, so
    // three items fill 24 bytes where long has 8.
    unsigned long count = 0;
    XPtr<unsigned char> data;
};

// Returns nothing when the property is absent or the request fails. If the property exists with a
// type other than the requested one, the server reports a count of 0, so callers must check the
// count before they read an item.
std::optional<PropertyData> read_property(Display* display, Window window, const char* name,
                                          Atom type = AnyPropertyType) {
    // True means look up without creating: a name that nobody has interned yet cannot be a
    // property on a window.
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    PropertyData result;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is given in 32-bit units, and LONG_MAX / 4 asks for the whole value at once, so
    // `after` needs no second read.
    int status = XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, type,
                                    &result.type, &result.format, &result.count, &after, &data);
    result.data.reset(data);
    if (status != Success || result.type == None || !data)
        return std::nullopt;
    return result;
}

std::optional<pid_t> window_pid(Display* display, Window window) {
    auto property = read_property(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (!property || property->format != 32 || property->count < 1)
        return std::nullopt;
    // Format 32 comes back as an array of long, whatever the width of long.
    return static_cast<pid_t>(reinterpret_cast<long*>(property->data.get())[0]);
}

// Prefers the EWMH title and falls back to the older WM_NAME. The bytes are taken as they are,
// with the length from the count and no conversion of the encoding.
std::optional<std::string> window_title(Display* display, Window window) {
    auto property = read_property(display, window, "_NET_WM_NAME");
    if (!property || property->format != 8)
        property = read_property(display, window, "WM_NAME");
    if (!property || property->format != 8)
        return std::nullopt;
    return std::string(reinterpret_cast<char*>(property->data.get()), property->count);
}

bool has_property(Display* display, Window window, const char* name) {
    return read_property(display, window, name).has_value();
}

}  // namespace

Expected<std::unique_ptr<X11Display>> X11Display::open(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return unexpected("cannot open display " + name);
    return std::unique_ptr<X11Display>(new X11Display(display, name));
}

X11Display::~X11Display() {
    XCloseDisplay(display_);
}

std::optional<X11WindowInfo> X11Display::window_info(XWindowId window) {
    // The whole snapshot lies under one trap, so a window that disappears halfway gives nothing
    // rather than a half-filled record.
    ErrorTrap trap(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || trap.failed())
        return std::nullopt;
    X11WindowInfo info;
    info.id = window;
    info.width = attributes.width;
    info.height = attributes.height;
    info.viewable = attributes.map_state == IsViewable;
    Window child;
    // The position in the attributes is relative to the parent, which under a reparenting window
    // manager is the frame. Translating the window's origin gives root coordinates in both cases.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &info.x, &info.y,
                          &child);
    info.pid = window_pid(display_, window);
    info.title = window_title(display_, window).value_or("");
    if (trap.failed())
        return std::nullopt;
    return info;
}

// Gathers ids in a first pass and reads details in a second. The inner block ends the first trap
// before window_info() sets up its own. A window that vanishes between the passes is dropped
// there.
std::vector<X11WindowInfo> X11Display::client_windows(bool viewable_only) {
    std::vector<Window> candidates;
    {
        ErrorTrap trap(display_);
        // Depth 0: the root's children; deeper only looking for WM_STATE,
        // the mark a reparenting window manager leaves on the client.
        std::function<void(Window, int)> walk = [&](Window parent, int depth) {
            Window root_return, parent_return;
            Window* raw_children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, parent, &root_return, &parent_return, &raw_children, &count))
                return;
            XPtr<Window> children(raw_children);
            for (unsigned int i = 0; i < count; ++i) {
                Window child = children.get()[i];
                XWindowAttributes attributes;
                // Override-redirect windows such as menus and tooltips bypass the window manager,
                // so they are skipped along with their subtrees.
                if (!XGetWindowAttributes(display_, child, &attributes) ||
                    attributes.override_redirect)
                    continue;
                bool candidate = has_property(display_, child, "WM_STATE");
                // Without a window manager there is no WM_STATE, so a direct child of the root
                // also counts when it has a pid or a title.
                if (!candidate && depth == 0)
                    candidate = window_pid(display_, child) || window_title(display_, child);
                if (candidate)
                    candidates.push_back(child);
                else if (depth < 2)
                    walk(child, depth + 1);
            }
        };
        walk(DefaultRootWindow(display_), 0);
    }
    std::vector<X11WindowInfo> windows;
    for (Window window : candidates) {
        auto info = window_info(window);
        if (info && (info->viewable || !viewable_only))
            windows.push_back(std::move(*info));
    }
    return windows;
}

// Returns the first match in the order of client_windows(). The result of the wait is not needed,
// because `found` stays empty on a timeout. `match` may run many times, also on windows it has
// already rejected, since their title or pid can be set later.
std::optional<X11WindowInfo> X11Display::wait_for_window(
    const std::function<bool(const X11WindowInfo&)>& match, std::chrono::milliseconds timeout) {
    std::optional<X11WindowInfo> found;
    wait_until(
        [&] {
            for (auto& info : client_windows()) {
                if (match(info)) {
                    found = std::move(info);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::optional<X11WindowInfo> X11Display::wait_for_window(pid_t pid,
                                                         std::chrono::milliseconds timeout) {
    return wait_for_window([pid](const X11WindowInfo& info) { return info.pid == pid; }, timeout);
}

std::optional<X11WindowInfo> X11Display::wait_for_window(std::string_view title,
                                                         std::chrono::milliseconds timeout) {
    // The view is captured without a copy; that holds because the wait finishes before this call
    // returns.
    return wait_for_window([title](const X11WindowInfo& info) { return info.title == title; },
                           timeout);
}

// Unmapping is enough: a window that still exists but is no longer viewable counts as gone, as
// does one that can't be queried.
bool X11Display::wait_for_window_gone(XWindowId window, std::chrono::milliseconds timeout) {
    return wait_until(
        [&] {
            auto info = window_info(window);
            return !info || !info->viewable;
        },
        timeout);
}

// An empty optional covers both a window that has gone and one without a title property.
std::optional<std::string> X11Display::title(XWindowId window) {
    ErrorTrap trap(display_);
    auto title = window_title(display_, window);
    if (trap.failed())
        return std::nullopt;
    return title;
}

std::optional<X11Size> X11Display::size(XWindowId window) {
    ErrorTrap trap(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || trap.failed())
        return std::nullopt;
    return X11Size{attributes.width, attributes.height};
}

// The flags say which fields the client really supplied, so a size without its flag is left at its
// default instead of being reported as 0 by 0.
std::optional<X11SizeHints> X11Display::normal_hints(XWindowId window) {
    ErrorTrap trap(display_);
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, window, &hints, &supplied) || trap.failed())
        return std::nullopt;
    X11SizeHints result;
    result.flags = hints.flags;
    if (hints.flags & PMinSize)
        result.min_size = X11Size{hints.min_width, hints.min_height};
    if (hints.flags & PMaxSize)
        result.max_size = X11Size{hints.max_width, hints.max_height};
    if (hints.flags & PBaseSize)
        result.base_size = X11Size{hints.base_width, hints.base_height};
    return result;
}

// The property is a run of icons, each a width, a height and then width times height pixels. With
// 6 values, a 2 by 2 icon takes 2 + 4 and ends the loop exactly. With 5 values just 3 remain for
// its 4 pixels, so reading stops there and the icons found before are kept.
std::vector<X11Icon> X11Display::icons(XWindowId window) {
    ErrorTrap trap(display_);
    std::vector<X11Icon> icons;
    auto property = read_property(display_, window, "_NET_WM_ICON", XA_CARDINAL);
    if (!property || property->format != 32 || trap.failed())
        return icons;
    const long* values = reinterpret_cast<const long*>(property->data.get());
    unsigned long at = 0;
    while (at + 2 <= property->count) {
        X11Icon icon;
        icon.width = static_cast<int>(values[at]);
        icon.height = static_cast<int>(values[at + 1]);
        at += 2;
        const unsigned long pixels = static_cast<unsigned long>(icon.width) * icon.height;
        // Compares with what is left rather than adding to `at`, so a huge claimed size cannot
        // wrap around. Sizes of zero or less end the loop too.
        if (icon.width <= 0 || icon.height <= 0 || pixels > property->count - at)
            break;
        icon.argb.reserve(pixels);
        for (unsigned long i = 0; i < pixels; ++i)
            icon.argb.push_back(static_cast<uint32_t>(values[at + i]));
        at += pixels;
        icons.push_back(std::move(icon));
    }
    return icons;
}

// An empty list stands for a missing property as well as for a window that has gone.
std::vector<std::string> X11Display::protocols(XWindowId window) {
    ErrorTrap trap(display_);
    std::vector<std::string> names;
    Atom* raw_atoms = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display_, window, &raw_atoms, &count))
        return names;
    XPtr<Atom> atoms(raw_atoms);
    for (int i = 0; i < count; ++i) {
        XPtr<char> name(XGetAtomName(display_, atoms.get()[i]));
        if (name)
            names.emplace_back(name.get());
    }
    return names;
}

std::vector<std::string> X11Display::net_wm_state(XWindowId window) {
    ErrorTrap trap(display_);
    std::vector<std::string> names;
    auto property = read_property(display_, window, "_NET_WM_STATE", XA_ATOM);
    if (!property || property->format != 32 || trap.failed())
        return names;
    // Atoms arrive as an array of long, like other format 32 data, so reading them as 32-bit
    // integers would go wrong where long is wider.
    const long* atoms = reinterpret_cast<const long*>(property->data.get());
    for (unsigned long i = 0; i < property->count; ++i) {
        XPtr<char> name(XGetAtomName(display_, static_cast<Atom>(atoms[i])));
        if (name)
            names.emplace_back(name.get());
    }
    return names;
}

std::optional<X11MotifHints> X11Display::motif_hints(XWindowId window) {
    ErrorTrap trap(display_);
    auto property = read_property(display_, window, "_MOTIF_WM_HINTS");
    if (!property || property->format != 32 || property->count < 3 || trap.failed())
        return std::nullopt;
    const long* values = reinterpret_cast<const long*>(property->data.get());
    // The first three values are the flags, functions and decorations; anything after them is
    // ignored.
    return X11MotifHints{values[0], values[1], values[2]};
}

// Gives 0xRRGGBB with 8 bits per channel, whatever the depth of the window. The server refuses the
// read with an error if the window is not viewable or the point lies outside it, and that becomes
// an empty result.
std::optional<uint32_t> X11Display::pixel(XWindowId window, int x, int y) {
    ErrorTrap trap(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || trap.failed())
        return std::nullopt;
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image || trap.failed()) {
        if (image)
            XDestroyImage(image);
        return std::nullopt;
    }
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Decomposes the value with the window visual's masks.
    const Visual* visual = attributes.visual;
    const auto channel = [value](unsigned long mask) -> uint32_t {
        // A visual without colour masks would leave the loop below with no set bit to find.
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long bits = mask >> shift;
        // Scales the channel to 0..255. For mask 0xF800 the shift is 11 and `bits` is 31, so a
        // value of 0x8000 gives 16 * 255 / 31 = 131, and a full channel gives 255.
        return static_cast<uint32_t>(((value & mask) >> shift) * 255 / bits);
    };
    return channel(visual->red_mask) << 16 | channel(visual->green_mask) << 8 |
           channel(visual->blue_mask);
}

// Looks at direct children of the root, where override-redirect windows stay because no window
// manager reparents them. One that vanishes during the loop is not counted, and a failed query
// gives 0.
std::size_t X11Display::mapped_popups() {
    ErrorTrap trap(display_);
    Window root_return, parent;
    Window* raw_children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &raw_children,
                    &count))
        return 0;
    XPtr<Window> children(raw_children);
    std::size_t popups = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children.get()[i], &attributes) &&
            attributes.override_redirect && attributes.map_state == IsViewable)
            ++popups;
    }
    return popups;
}

std::optional<std::pair<std::string, std::string>> X11Display::wm_class(XWindowId window) {
    ErrorTrap trap(display_);
    XClassHint hint{};
    if (!XGetClassHint(display_, window, &hint) || trap.failed())
        return std::nullopt;
    XPtr<char> name(hint.res_name);
    XPtr<char> klass(hint.res_class);
    // The order is instance name, then class name; a missing part becomes an empty string.
    return std::make_pair(std::string(name ? name.get() : ""),
                          std::string(klass ? klass.get() : ""));
}

std::optional<bool> X11Display::urgent(XWindowId window) {
    ErrorTrap trap(display_);
    XPtr<XWMHints> hints(XGetWMHints(display_, window));
    if (trap.failed())
        return std::nullopt;
    // A window without WM_HINTS is reported as not urgent, while an empty optional is kept for X
    // errors.
    return hints && (hints->flags & XUrgencyHint) != 0;
}

std::optional<XWindowId> X11Display::transient_for(XWindowId window) {
    ErrorTrap trap(display_);
    Window parent = None;
    const bool set = XGetTransientForHint(display_, window, &parent) != 0;
    if (trap.failed())
        return std::nullopt;
    // Three outcomes: empty for an X error, 0 for a window that is transient for nothing,
    // otherwise the id of its parent window.
    return set ? XWindowId(parent) : XWindowId(0);
}

// Climbs from the window to its ancestor directly below the root, which is the frame if the window
// manager reparents. An unmanaged window stops at the first step and yields its own geometry.
std::optional<X11Rect> X11Display::frame(XWindowId window) {
    ErrorTrap trap(display_);
    const Window root = DefaultRootWindow(display_);
    Window top = window;
    for (;;) {
        Window root_return, parent;
        Window* raw_children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, top, &root_return, &parent, &raw_children, &count))
            return std::nullopt;
        XPtr<Window> children(raw_children);
        if (parent == root || parent == None)
            break;
        top = parent;
    }
    Window root_return;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display_, top, &root_return, &x, &y, &width, &height, &border, &depth) ||
        trap.failed())
        return std::nullopt;
    // The border lies outside the reported width and height: 640 wide with a border of 1 takes up
    // 642. The position needs no translation, since the parent of `top` is the root.
    return X11Rect{x, y, static_cast<int>(width + 2 * border),
                   static_cast<int>(height + 2 * border)};
}

X11Size X11Display::screen_size() {
    const int screen = DefaultScreen(display_);
    return X11Size{DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

std::optional<std::string> X11Display::window_manager_name() {
    ErrorTrap trap(display_);
    auto check =
        read_property(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check || check->format != 32 || check->count < 1 || trap.failed())
        return std::nullopt;
    // The root property may outlive the window manager that set it. Its title is therefore read
    // from the window it names, and a destroyed window raises an error that ends in an empty
    // result.
    const Window wm = static_cast<Window>(reinterpret_cast<const long*>(check->data.get())[0]);
    auto name = window_title(display_, wm);
    if (trap.failed())
        return std::nullopt;
    return name;
}

// Tests the alpha byte alone, so colour bits under zero alpha don't matter. An image without
// pixels is blank as well.
bool X11CursorImage::blank() const {
    return std::all_of(argb.begin(), argb.end(), [](uint32_t pixel) { return pixel >> 24 == 0; });
}

std::optional<X11CursorImage> X11Display::cursor_image() {
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(display_, &event_base, &error_base))
        return std::nullopt;
    // The server takes no XFIXES request before the version is agreed on.
    int major = 4, minor = 0;
    if (!XFixesQueryVersion(display_, &major, &minor) || major < 1)
        return std::nullopt;
    ErrorTrap trap(display_);
    XPtr<XFixesCursorImage> image(XFixesGetCursorImage(display_));
    if (!image || trap.failed())
        return std::nullopt;
    X11CursorImage cursor{image->width, image->height, image->xhot, image->yhot, {}};
    // 32 bits of ARGB in each unsigned long.
    const std::size_t count = std::size_t(image->width) * image->height;
    cursor.argb.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        cursor.argb.push_back(static_cast<uint32_t>(image->pixels[i]));
    return cursor;
}

Expected<Unit> X11Display::move_pointer(XWindowId window, int x, int y) {
    ErrorTrap trap(display_);
    // With 0 as the source window the pointer moves wherever it is now, and x and y count from the
    // origin of `window`. The check that follows also makes sure the server has handled the move
    // before this returns.
    XWarpPointer(display_, 0, window, 0, 0, 0, 0, x, y);
    if (trap.failed())
        return unexpected(std::string("the window has gone"));
    return ok();
}

// Asks the client to close the window and returns without waiting for it; wait_for_window_gone()
// can follow. The protocol list is read before the trap is set up, because protocols() has a trap
// of its own.
Expected<Unit> X11Display::send_delete_window(XWindowId window) {
    auto listed = protocols(window);
    if (std::find(listed.begin(), listed.end(), "WM_DELETE_WINDOW") == listed.end())
        return unexpected(std::string("window does not list WM_DELETE_WINDOW in WM_PROTOCOLS"));
    ErrorTrap trap(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask and no propagation, the server delivers the event to the client
    // that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    if (trap.failed())
        return unexpected(std::string("the window has gone"));
    return ok();
}

// Clicks at a point given relative to the window, through XTEST when built with it and through the
// xdotool program otherwise. Both act on the real pointer, so whatever window lies on top at that
// point receives the click.
Expected<Unit> X11Display::click(XWindowId window, int x, int y, unsigned button) {
#if BRELQ_TEST_HAVE_XTEST
    ErrorTrap trap(display_);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor))
        return unexpected("display " + name_ + " has no XTEST extension");
    int root_x = 0, root_y = 0;
    Window child;
    // Fake motion takes screen coordinates, so the point is translated first; that also reveals a
    // window that has gone.
    if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x,
                               &root_y, &child) ||
        trap.failed())
        return unexpected(std::string("the window has gone"));
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    if (trap.failed())
        return unexpected(std::string("XTEST click failed"));
    return ok();
#else
    // xdotool opens its own connection, so it needs the display name. --sync makes it wait for the
    // pointer to arrive before it clicks.
    auto xdotool =
        Process::spawn({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
                        std::to_string(x), std::to_string(y), "click", std::to_string(button)},
                       with_overrides(current_environment(), {{"DISPLAY", name_}}));
    if (!xdotool)
        return unexpected(xdotool.error());
    auto status = xdotool->wait_exit(10s);
    if (!status || !status->success())
        return unexpected("xdotool failed: " + xdotool->describe());
    return ok();
#endif
}

}  // namespace brelq::test
