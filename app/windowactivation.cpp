/*
 * Finds a top-level X11 window by exact title or by window id and brings it to the front, on a
 * display connection opened just for that call. withTopLevelWindows opens the display, installs an
 * error handler that ignores errors, lists the windows and runs the caller's search. activate then
 * sends _NET_ACTIVE_WINDOW when the window manager published a client list, or raises and focuses
 * the window itself. The first matching window wins.
 */
#include "app/windowactivation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QByteArray>
#include <vector>

namespace {

// Reads a window's title: _NET_WM_NAME (UTF-8) first, WM_NAME second.
QString windowTitle(Display *display, Window window)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Asks for up to 1024 32-bit units of type UTF8_STRING; a property of another type reports
    // that type, so the text is used only when type equals utf8.
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format,
                           &count, &after, &data) == Success && data) {
        const QString title = QString::fromUtf8(reinterpret_cast<char *>(data), int(count));
        XFree(data);
        if (type == utf8)
            return title;
    }
    char *name = nullptr;
    // Falls back to WM_NAME, decoded in the local 8-bit encoding; the returned string is freed
    // with XFree.
    if (XFetchName(display, window, &name) && name) {
        const QString title = QString::fromLocal8Bit(name);
        XFree(name);
        return title;
    }
    return QString();
}

// Top-level client windows: the window manager's list when it keeps one,
// else the root's children and their children (reparenting frames).
std::vector<Window> topLevelWindows(Display *display, Window root, bool *managed)
{
    std::vector<Window> result;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Only a list in format 32 is taken as window ids; up to 65536 entries are requested.
    if (XGetWindowProperty(display, root, clientList, 0, 65536, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success && data && format == 32) {
        const auto *windows = reinterpret_cast<Window *>(data);
        result.assign(windows, windows + count);
        XFree(data);
        *managed = true;
        return result;
    }
    // A reply that failed the checks may still have returned data, which is freed before the
    // fallback.
    if (data)
        XFree(data);
    *managed = false;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // Two levels are collected because a reparenting window manager places each client inside a
    // frame that is a child of the root.
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            result.push_back(children[i]);
            Window r2 = 0, p2 = 0, *grand = nullptr;
            unsigned int m = 0;
            if (XQueryTree(display, children[i], &r2, &p2, &grand, &m)) {
                result.insert(result.end(), grand, grand + m);
                if (grand)
                    XFree(grand);
            }
        }
        if (children)
            XFree(children);
    }
    return result;
}

int ignoreErrors(Display *, XErrorEvent *) { return 0; }

} // namespace

namespace {

// Asks the window manager to activate the window, or where none answers,
// raises it and gives it the input focus.
void activate(Display *display, Window root, Window window, bool managed)
{
    if (managed) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;   // source: a pager-like request
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root window with the substructure masks, the way requests to the window
        // manager are delivered.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
}

// Runs found(display, root, windows, managed) on the display's top-level
// windows; false without a display.
template<typename Found>
bool withTopLevelWindows(Found found)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // A window may vanish between listing and asking; such errors are not ours.
    auto previousHandler = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    bool managed = false;
    const std::vector<Window> windows = topLevelWindows(display, root, &managed);
    const bool result = found(display, root, windows, managed);
    // XSync sends the activation request and delivers any resulting errors to ignoreErrors before
    // the previous handler is restored.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return result;
}

} // namespace

bool activateWindowByTitle(const QString &title)
{
    return withTopLevelWindows([&](Display *display, Window root, const std::vector<Window> &windows,
                                   bool managed) {
        for (Window window : windows) {
            // The whole title must match exactly, case included; the first window in list order
            // that matches is activated.
            if (windowTitle(display, window) == title) {
                activate(display, root, window, managed);
                return true;
            }
        }
        return false;
    });
}

bool activateWindowById(unsigned long id)
{
    return withTopLevelWindows([&](Display *display, Window root, const std::vector<Window> &windows,
                                   bool managed) {
        for (Window window : windows) {
            // Compared with the X window id; when no listed window has it, the call returns false
            // and nothing is sent.
            if (window == id) {
                activate(display, root, window, managed);
                return true;
            }
        }
        return false;
    });
}
