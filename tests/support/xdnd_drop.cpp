/*
 * Plays the source side of an XDND drag over libX11, whose functions are looked up at run time and
 * kept in one shared table. Each call opens its own display connection, creates a source window
 * that owns the selection, and announces one file to the target. A single event loop then drives
 * the exchange: the target's status reply triggers the drop message, selection requests are
 * answered with the file's URI, and the finished message ends it. The function table must be
 * loaded before any other helper here runs, since they all call through it.
 */
#include "support/xdnd_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstring>

namespace {

// libX11, opened once: the calls a drag source makes.
struct XDndLib {
    void* handle = nullptr;
    // Each pointer takes its type from the Xlib header through decltype, which does not evaluate
    // its operand, so the signatures are checked without linking the library.
    decltype(&XOpenDisplay) open_display = nullptr;
    decltype(&XCloseDisplay) close_display = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XCreateSimpleWindow) create_window = nullptr;
    decltype(&XDestroyWindow) destroy_window = nullptr;
    decltype(&XSetSelectionOwner) set_selection_owner = nullptr;
    decltype(&XSendEvent) send_event = nullptr;
    decltype(&XChangeProperty) change_property = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) next_event = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XGetWindowAttributes) get_attributes = nullptr;
    decltype(&XTranslateCoordinates) translate = nullptr;
    decltype(&XConnectionNumber) connection = nullptr;

    template <class F> bool sym(F* f, const char* name)
    {
        *f = reinterpret_cast<F>(dlsym(handle, name));
        return *f != nullptr;
    }

    bool load(std::string* why)
    {
        if (handle) return true;
        handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = "libX11.so.6 cannot be loaded";
            return false;
        }
        // The && chain stops at the first name that cannot be found, leaving the later pointers
        // null.
        const bool ok = sym(&open_display, "XOpenDisplay") && sym(&close_display, "XCloseDisplay") &&
                        sym(&intern_atom, "XInternAtom") && sym(&create_window, "XCreateSimpleWindow") &&
                        sym(&destroy_window, "XDestroyWindow") && sym(&set_selection_owner, "XSetSelectionOwner") &&
                        sym(&send_event, "XSendEvent") && sym(&change_property, "XChangeProperty") &&
                        sym(&pending, "XPending") && sym(&next_event, "XNextEvent") && sym(&flush, "XFlush") &&
                        sym(&get_attributes, "XGetWindowAttributes") && sym(&translate, "XTranslateCoordinates") &&
                        sym(&connection, "XConnectionNumber");
        if (!ok) *why = "libX11.so.6 lacks a function a drag source needs";
        return ok;
    }
};
XDndLib xl;

// file:// and the path with every byte outside the unreserved set and '/' percent-encoded.
std::string file_uri(const std::string& path)
{
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri + "\r\n";
}

struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, action_copy, uri_list;
};

// With an empty event mask the X server delivers the event to the client that created the target
// window. Format 32 means five longs on the Xlib side, even where a long has 64 bits.
void send_client(Display* d, Window target, Atom type, const long data[5])
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
    xl.send_event(d, target, False, NoEventMask, &e);
    xl.flush(d);
}

// The next event within the deadline; false when none came.
bool next_event(Display* d, std::chrono::steady_clock::time_point deadline, XEvent* out)
{
    // Events already queued are returned even after the deadline; the time is checked only when
    // the queue is empty.
    while (!xl.pending(d)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const int fd = xl.connection(d);
        fd_set in;
        FD_ZERO(&in);
        FD_SET(fd, &in);
        // select may change both the set and the timeout, so they are rebuilt on each pass. The 20
        // ms cap bounds how far a wait can overrun the deadline, and its result is not needed
        // because XPending looks again.
        timeval tv{0, 20000};
        select(fd + 1, &in, nullptr, nullptr, &tv);
    }
    xl.next_event(d, out);
    return true;
}

// Gives the target the selection it asked for: the URI list in the property it named.
void answer_request(Display* d, const XSelectionRequestEvent& r, const Atoms& a, const std::string& uri)
{
    XEvent n{};
    n.xselection.type = SelectionNotify;
    n.xselection.display = d;
    n.xselection.requestor = r.requestor;
    n.xselection.selection = r.selection;
    n.xselection.target = r.target;
    n.xselection.time = r.time;
    // None tells the requestor that the conversion was refused. It stays so for any target type
    // other than text/uri-list, and the reply is still sent so that the requestor is not left
    // waiting.
    n.xselection.property = None;
    if (r.target == a.uri_list && r.property != None) {
        // The property has to be written before the notification goes out, because the requestor
        // reads it on receiving that event.
        xl.change_property(d, r.requestor, r.property, a.uri_list, 8, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
        n.xselection.property = r.property;
    }
    xl.send_event(d, r.requestor, False, NoEventMask, &n);
    xl.flush(d);
}

bool drop(Display* d, Window target, const std::string& path, std::string* why, int timeout_ms)
{
    const Atoms a{xl.intern_atom(d, "XdndAware", False),    xl.intern_atom(d, "XdndEnter", False),
                  xl.intern_atom(d, "XdndPosition", False), xl.intern_atom(d, "XdndStatus", False),
                  xl.intern_atom(d, "XdndDrop", False),     xl.intern_atom(d, "XdndFinished", False),
                  xl.intern_atom(d, "XdndSelection", False), xl.intern_atom(d, "XdndActionCopy", False),
                  xl.intern_atom(d, "text/uri-list", False)};
    XWindowAttributes wa{};
    if (!xl.get_attributes(d, target, &wa)) {
        *why = "the target window cannot be read";
        return false;
    }
    const Window root = wa.root;
    int rx = 0, ry = 0;
    Window child;
    xl.translate(d, target, root, wa.width / 2, wa.height / 2, &rx, &ry, &child);
    // This window is never mapped; it exists to own the selection and to be the address for the
    // target's replies.
    const Window src = xl.create_window(d, root, 0, 0, 1, 1, 0, 0, 0);
    // Ownership comes before the first message, since the target may ask for the data as soon as
    // it knows of the drag.
    xl.set_selection_owner(d, a.selection, src, CurrentTime);
    const std::string uri = file_uri(path);
    // One deadline covers the whole exchange, not each wait separately.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);

    // The protocol version, 5, sits in the top byte of the second value; its low bit is clear,
    // meaning that the offered types fit in the three slots that follow, of which one is used.
    const long enter[5] = {static_cast<long>(src), 5L << 24, static_cast<long>(a.uri_list), 0, 0};
    send_client(d, target, a.enter, enter);
    // Root coordinates are packed as x in the high 16 bits and y in the low 16: a centre at (400,
    // 90) gives 400 * 65536 + 90 = 26214490. The mask keeps a negative y from overwriting x.
    const long position[5] = {static_cast<long>(src), 0, (static_cast<long>(rx) << 16) | (ry & 0xFFFF), CurrentTime,
                              static_cast<long>(a.action_copy)};
    send_client(d, target, a.position, position);
    bool accepted = false, dropped = false, finished = false;
    XEvent e;
    while (!finished && next_event(d, deadline, &e)) {
        // The dropped flag lets only the first status reply count, so a later one cannot send a
        // second drop.
        if (e.type == ClientMessage && e.xclient.message_type == a.status && !dropped) {
            // Bit 0 of the second value says whether the target would take the drop here.
            accepted = e.xclient.data.l[1] & 1;
            if (!accepted) break;
            const long drop_msg[5] = {static_cast<long>(src), 0, CurrentTime, 0, 0};
            send_client(d, target, a.drop, drop_msg);
            dropped = true;
        } else if (e.type == SelectionRequest) {
            answer_request(d, e.xselectionrequest, a, uri);
        } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
            finished = true;
        }
    }
    // Destroying the window also gives up the selection, so it must outlive the loop in which the
    // target may still request the data.
    xl.destroy_window(d, src);
    xl.flush(d);
    if (finished) return true;
    *why = !dropped ? (accepted ? "the drop was not sent" : "the window did not accept the drag")
                    : "the window did not finish the drop";
    return false;
}

} // namespace

bool xdnd_drop_file(const std::string& display, unsigned long window, const std::string& path, std::string* why,
                    int timeout_ms)
{
    if (!xl.load(why)) return false;
    Display* d = xl.open_display(display.c_str());
    if (!d) {
        *why = "cannot open display " + display;
        return false;
    }
    // The result is held so that the connection is closed on success and failure alike.
    const bool ok = drop(d, window, path, why, timeout_ms);
    xl.close_display(d);
    return ok;
}
