/*
 * Finds a mapped, viewable window on the X display by its exact title, searching depth-first from
 * the root, and then reports its screen rectangle, gives it the keyboard focus, or asks it to
 * close. Each public function opens its own display connection with XOpenDisplay(nullptr), so from
 * the DISPLAY environment variable, and closes it on every return through DisplayPtr; no state is
 * kept between calls. Waiting searches the whole tree again every millisecond until the deadline,
 * while focusing and closing search once.
 */
#include "tests/gui/x11_windows.h"

#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarnwick::gui_test {
namespace {

// Lets unique_ptr call XCloseDisplay on every return path, including the early ones.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

bool HasTitle(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    // XFetchName returns zero when the window has no name; such a window never matches, and there
    // is nothing to free.
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    // An exact comparison: a title that only begins with `title` does not match.
    const bool same = title == name;
    XFree(name);
    return same;
}

bool IsMappedAndViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    // Only IsViewable counts, so a window that is mapped but has an unmapped ancestor
    // (IsUnviewable) is passed over even when its title matches.
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Depth-first over the window tree below `window`.
std::optional<Window> FindTitled(Display* display, Window window, const std::string& title) {
    // The window is checked before its children, so a titled outer window wins over a titled
    // window inside it.
    if (HasTitle(display, window, title) && IsMappedAndViewable(display, window)) {
        return window;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query, as for a window destroyed since it was listed, gives no match for this
    // branch; the caller's loop goes on with the next sibling.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    // Stops at the first subtree with a match, taking children in the stacking order XQueryTree
    // lists them, bottom first.
    for (unsigned i = 0; i < count && !found; ++i) {
        found = FindTitled(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

std::optional<Window> FindOnce(Display* display, const std::string& title) {
    return FindTitled(display, DefaultRootWindow(display), title);
}

}  // namespace

std::optional<ScreenRect> WaitForWindowTitled(const std::string& title,
                                              std::chrono::milliseconds timeout) {
    // One connection serves every poll of the wait; with no display, or a zero timeout, nothing is
    // searched.
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const std::optional<Window> window = FindOnce(display.get(), title)) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display.get(), *window, &attributes);
            int x = 0;
            int y = 0;
            Window child = 0;
            // The attributes' x and y are relative to the parent, which under a reparenting window
            // manager is its frame; translating the origin to the root gives the position on
            // screen.
            XTranslateCoordinates(display.get(), *window, DefaultRootWindow(display.get()), 0, 0,
                                  &x, &y, &child);
            return ScreenRect{x, y, attributes.width, attributes.height};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

bool FocusWindowTitled(const std::string& title) {
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return false;
    }
    const std::optional<Window> window = FindOnce(display.get(), title);
    if (!window) {
        return false;
    }
    XRaiseWindow(display.get(), *window);
    XSetInputFocus(display.get(), *window, RevertToParent, CurrentTime);
    XSync(display.get(), False);
    return true;
}

bool AskWindowTitledToClose(const std::string& title) {
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return false;
    }
    const std::optional<Window> window = FindOnce(display.get(), title);
    if (!window) {
        return false;
    }
    // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW in its first long, the form a close
    // button sends; the window may still refuse, and true only means it was sent.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), *window, False, NoEventMask, &event);
    XSync(display.get(), False);
    return true;
}

}  // namespace tarnwick::gui_test
