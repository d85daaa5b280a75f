/*
 * Starts a program in the background and drives and inspects its windows on an X display. Typing
 * by window goes through the xdotool command, while finding windows, reading pixels and sending
 * timed keys call Xlib and XTest directly. Those libraries are loaded at run time on first use,
 * and the loaded function tables are shared by the calls here. Each direct operation opens its own
 * display connection and closes it before returning. The search and the capture also swap in an
 * error handler for their duration, because Xlib's error handler is global to the process.
 */
#include "support/x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <regex.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/run_program.h"

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Returns true as soon as the fork succeeds. A directory that cannot be entered or a program that
// cannot be executed shows up later, as exit code 127 from the child.
bool BackgroundProgram::start(const std::vector<std::string>& argv, const std::string& dir,
                              const std::vector<std::string>& env)
{
    cwd = dir;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        // Relative names, opened after the chdir, so both logs land in the program's directory,
        // where err() looks for its one.
        const int out = open("program.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("program.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        // The recent-file list and any other configuration stay in the test's directory.
        setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
        // putenv keeps the pointer it is given, so each entry needs a copy that lives until the
        // exec. These come after the setenv, so the caller may override XDG_CONFIG_HOME.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return true;
}

// Polls without blocking and, once the program has ended, reaps it and stores its exit code; death
// by a signal gives -1. Clearing pid then keeps kill_now from signalling a process number the
// system may have given to something else.
bool BackgroundProgram::running()
{
    if (pid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    exit_code = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = -1;
    return false;
}

// The condition goes through running(), so when it finds the program ended, exit_code is already
// set.
bool BackgroundProgram::wait(int timeout_ms) { return poll_until(timeout_ms, [&] { return !running(); }); }

// Does nothing once the program has been reaped, so an exit code already collected is kept.
// SIGKILL cannot be caught, which is why the wait here can be a blocking one.
void BackgroundProgram::kill_now()
{
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    exit_code = -1;
}

std::string BackgroundProgram::err() const { return read_file(cwd + "/program.err"); }

BackgroundProgram::~BackgroundProgram() { kill_now(); }

std::string XTool::run(const std::vector<std::string>& args, int timeout_s) const
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd, env, timeout_s).out;
}

unsigned long XTool::find(const std::string& name, int timeout_ms) const
{
    unsigned long id = 0;
    // The assignment inside the condition carries the window out of the lambda; it stays 0 when
    // nothing matched in time.
    poll_until(timeout_ms, [&] { return (id = x_find_window(display(), name, XMatch::name)) != 0; });
    return id;
}

unsigned long XTool::find_class(const std::string& cls, int timeout_ms) const
{
    unsigned long id = 0;
    poll_until(timeout_ms, [&] { return (id = x_find_window(display(), cls, XMatch::cls)) != 0; });
    return id;
}

bool XTool::gone(const std::string& name, int timeout_ms) const
{
    // The search reports viewable windows only, so a window that is merely unmapped also counts as
    // gone.
    return poll_until(timeout_ms, [&] { return x_find_window(display(), name, XMatch::name) == 0; });
}

std::string XTool::display() const
{
    // The first DISPLAY entry in `env` wins over the test's own environment: "DISPLAY=:99" gives
    // ":99", the text after the 8-character prefix.
    for (const std::string& e : env)
        if (e.rfind("DISPLAY=", 0) == 0) return e.substr(8);
    const char* d = std::getenv("DISPLAY");
    return d ? d : "";
}

void XTool::keys(unsigned long window, const std::vector<std::string>& names, int delay_ms) const
{
    const std::string w = std::to_string(window);
    // --sync waits for the focus change to happen; without it the first keys could reach the
    // window focused before.
    run({"windowfocus", "--sync", w});
    // Sent to the focused window: events sent to a named window are marked synthetic, and
    // some toolkits drop those.
    std::vector<std::string> args = {"key", "--delay", std::to_string(delay_ms)};
    args.insert(args.end(), names.begin(), names.end());
    run(args);
}

void XTool::type(unsigned long window, const std::string& text, int delay_ms) const
{
    const std::string w = std::to_string(window);
    run({"windowfocus", "--sync", w});
    run({"type", "--delay", std::to_string(delay_ms), text});
}

namespace {

// libX11, opened once: the few calls the capture makes.
struct XLib {
    // The pointer types come from the Xlib header through decltype, so the signatures are right
    // without linking against the library.
    void* handle = nullptr;
    decltype(&XOpenDisplay) open_display = nullptr;
    decltype(&XCloseDisplay) close_display = nullptr;
    decltype(&XGetWindowAttributes) get_attributes = nullptr;
    decltype(&XGetImage) get_image = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    decltype(&XDefaultRootWindow) default_root = nullptr;
    decltype(&XQueryTree) query_tree = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XGetWindowProperty) get_property = nullptr;
    decltype(&XKeysymToKeycode) keysym_to_keycode = nullptr;
    decltype(&XFlush) flush = nullptr;

    bool load(std::string* why)
    {
        if (handle) return true;
        handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = "libX11.so.6 cannot be loaded";
            return false;
        }
        open_display = reinterpret_cast<decltype(open_display)>(dlsym(handle, "XOpenDisplay"));
        close_display = reinterpret_cast<decltype(close_display)>(dlsym(handle, "XCloseDisplay"));
        get_attributes = reinterpret_cast<decltype(get_attributes)>(dlsym(handle, "XGetWindowAttributes"));
        get_image = reinterpret_cast<decltype(get_image)>(dlsym(handle, "XGetImage"));
        sync = reinterpret_cast<decltype(sync)>(dlsym(handle, "XSync"));
        set_error_handler = reinterpret_cast<decltype(set_error_handler)>(dlsym(handle, "XSetErrorHandler"));
        default_root = reinterpret_cast<decltype(default_root)>(dlsym(handle, "XDefaultRootWindow"));
        query_tree = reinterpret_cast<decltype(query_tree)>(dlsym(handle, "XQueryTree"));
        free = reinterpret_cast<decltype(free)>(dlsym(handle, "XFree"));
        intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(handle, "XInternAtom"));
        get_property = reinterpret_cast<decltype(get_property)>(dlsym(handle, "XGetWindowProperty"));
        keysym_to_keycode = reinterpret_cast<decltype(keysym_to_keycode)>(dlsym(handle, "XKeysymToKeycode"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(handle, "XFlush"));
        if (open_display && close_display && get_attributes && get_image && sync && set_error_handler &&
            default_root && query_tree && free && intern_atom && get_property && keysym_to_keycode && flush)
            return true;
        *why = "libX11.so.6 lacks a function the capture needs";
        return false;
    }
};
XLib xlib;
int x_errors = 0;

// Stands in for Xlib's default error handler, which ends the process. Xlib ignores the return
// value; x_capture reads the counter to learn that a request failed.
int count_error(Display*, XErrorEvent*)
{
    ++x_errors;
    return 0;
}

// The number of zero bits below a colour mask: 0xFF0000 gives 16, 0xFF00 gives 8 and 0xFF gives 0.
// The test for a zero mask keeps the loop from running forever.
int shift_of(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// A text property's bytes as they are stored (UTF-8 for _NET_WM_NAME, Latin-1 or ASCII for
// WM_NAME and WM_CLASS); empty when the window has none.
std::string text_property(Display* d, Window w, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in 32-bit units, so up to 16384 bytes are read and a longer text is
    // cut. Only 8-bit data is taken as text, but the buffer is freed whatever its format.
    if (xlib.get_property(d, w, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) xlib.free(data);
    return text;
}

// One walk of the window tree. The display and the compiled pattern are borrowed, so both must
// stay valid until the walk is over.
struct WindowSearch {
    Display* d;
    Atom net_wm_name, wm_name, wm_class;
    const regex_t* pattern;
    XMatch by;

    bool matches(Window w) const
    {
        std::vector<std::string> texts;
        if (by == XMatch::name) {
            texts = {text_property(d, w, net_wm_name), text_property(d, w, wm_name)};
        } else {
            // WM_CLASS holds the instance and the class, each ended by a zero byte.
            const std::string both = text_property(d, w, wm_class);
            for (size_t at = 0; at < both.size();) {
                // With "xterm", zero, "XTerm", zero (12 bytes), the first pass ends at 5 and the
                // next starts at 6, ends at 11 and moves to 12, which stops the loop. The min
                // covers a last part without its zero byte.
                const size_t end = std::min(both.find('\0', at), both.size());
                texts.push_back(both.substr(at, end - at));
                at = end + 1;
            }
        }
        // Empty texts are skipped, or a pattern such as ".*" would match windows that have no name
        // at all.
        for (const std::string& t : texts)
            if (!t.empty() && regexec(pattern, t.c_str(), 0, nullptr, 0) == 0) return true;
        return false;
    }

    bool visible(Window w) const
    {
        XWindowAttributes a{};
        // IsViewable means that the window and all its ancestors are mapped; a mapped window
        // inside an unmapped parent does not pass.
        return xlib.get_attributes(d, w, &a) && a.map_state == IsViewable;
    }

    // The first matching viewable window below `w`, in the order the tree lists them.
    Window first_below(Window w) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!xlib.query_tree(d, w, &root, &parent, &children, &n)) return 0;
        Window found = 0;
        // Goes depth first: a window is tested before its descendants, and its whole subtree
        // before the next sibling. A window that matches but is not viewable still has its
        // children searched. The first hit ends the loops at every level.
        for (unsigned int i = 0; i < n && !found; ++i) {
            if (matches(children[i]) && visible(children[i])) found = children[i];
            else found = first_below(children[i]);
        }
        if (children) xlib.free(children);
        return found;
    }
};

} // namespace

// Returns 0 when nothing matches, and also when the library, the pattern or the display fails. The
// pattern is an extended regular expression, case-insensitive and not anchored, so "file" also
// finds "Open File".
unsigned long x_find_window(const std::string& display, const std::string& pattern, XMatch by)
{
    std::string why;
    if (!xlib.load(&why)) return 0;
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) return 0;
    Display* d = xlib.open_display(display.c_str());
    unsigned long found = 0;
    if (d) {
        // Windows may go away while the tree is walked: such errors only end that branch.
        auto* previous = xlib.set_error_handler(count_error);
        const WindowSearch search{d, xlib.intern_atom(d, "_NET_WM_NAME", False), xlib.intern_atom(d, "WM_NAME", False),
                                  xlib.intern_atom(d, "WM_CLASS", False), &re, by};
        found = search.first_below(xlib.default_root(d));
        // X errors arrive asynchronously. The sync brings in the outstanding ones while the
        // counting handler is still installed; after the restore they would go to the previous
        // handler.
        xlib.sync(d, False);
        xlib.set_error_handler(previous);
        xlib.close_display(d);
    }
    regfree(&re);
    return found;
}

// Copies the window's pixels into `out` as 0xRRGGBB values, row by row from the top. On failure
// `out` is left as it was and `why` says what went wrong.
bool x_capture(const std::string& display, unsigned long window, Picture* out, std::string* why)
{
    if (!xlib.load(why)) return false;
    Display* d = xlib.open_display(display.c_str());
    if (!d) {
        *why = "cannot open display " + display;
        return false;
    }
    // A window that went away or is not viewable must fail the read, not end the test.
    auto* previous = xlib.set_error_handler(count_error);
    // The window search counts into the same variable, so leftovers from it must not fail this
    // capture.
    x_errors = 0;
    XWindowAttributes a{};
    XImage* img = nullptr;
    // The size comes from the same attributes as the viewable check. The window may still change
    // or vanish before the image request, which then shows up as a null image or a counted error.
    if (xlib.get_attributes(d, window, &a) && a.map_state == IsViewable)
        img = xlib.get_image(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), ~0UL, ZPixmap);
    // Has to come before x_errors is tested, so that errors still on their way are counted.
    xlib.sync(d, False);
    xlib.set_error_handler(previous);
    bool ok = false;
    if (!img || x_errors) {
        *why = "the window's picture cannot be read";
    } else if (img->bits_per_pixel != 32 || !img->red_mask || !img->green_mask || !img->blue_mask) {
        *why = "the window's pixels are not 32-bit true colour";
    } else {
        out->width = img->width;
        out->height = img->height;
        out->rgb.assign(static_cast<size_t>(img->width) * img->height, 0);
        const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) {
                uint32_t p;
                // Rows are bytes_per_line apart, which may be more than width times 4. memcpy
                // reads the pixel without needing an aligned address.
                std::memcpy(&p, img->data + static_cast<size_t>(y) * img->bytes_per_line + static_cast<size_t>(x) * 4, 4);
                const uint32_t r = (p & img->red_mask) >> rs, g = (p & img->green_mask) >> gs, b = (p & img->blue_mask) >> bs;
                // With masks 0xFF0000, 0xFF00 and 0xFF, a pixel 0xFF336699 splits into 0x33, 0x66
                // and 0x99 and is stored as 0x336699; the masks drop the unused top byte.
                out->rgb[static_cast<size_t>(y) * img->width + x] = r << 16 | g << 8 | b;
            }
        ok = true;
    }
    // The image carries its own destroy function, which frees the pixel data too, so no further
    // library symbol is needed.
    if (img) img->f.destroy_image(img);
    xlib.close_display(d);
    return ok;
}

namespace {

// libXtst, opened once: the extension's query and its fake key event.
struct XTestLib {
    void* handle = nullptr;
    int (*query)(Display*, int*, int*, int*, int*) = nullptr;
    int (*fake_key)(Display*, unsigned int, int, unsigned long) = nullptr;

    bool load(std::string* why)
    {
        if (handle) return true;
        handle = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = "libXtst.so.6 cannot be loaded";
            return false;
        }
        query = reinterpret_cast<decltype(query)>(dlsym(handle, "XTestQueryExtension"));
        fake_key = reinterpret_cast<decltype(fake_key)>(dlsym(handle, "XTestFakeKeyEvent"));
        if (query && fake_key) return true;
        *why = "libXtst.so.6 lacks a function the typing needs";
        return false;
    }
};
XTestLib xtest;

} // namespace

// Sends key presses and releases through the X server, as if typed on its keyboard; they go to
// whichever window has the focus, so the caller sets that first. If a key symbol has no key,
// sending stops there, and the events before it have already gone out.
bool x_fake_keys(const std::string& display, const std::vector<XKeyAt>& keys, std::string* why)
{
    if (!xlib.load(why) || !xtest.load(why)) return false;
    Display* d = xlib.open_display(display.c_str());
    if (!d) {
        *why = "cannot open display " + display;
        return false;
    }
    int event_base, error_base, major, minor;
    bool ok = xtest.query(d, &event_base, &error_base, &major, &minor) != 0;
    if (!ok) *why = "the X server has no XTest extension";
    const auto start = std::chrono::steady_clock::now();
    // Times count from the first key: entries at 500 and 580 ms are sent 0 and 80 ms after the
    // start.
    const int first = keys.empty() ? 0 : keys.front().ms;
    // Holds when the last event really went out, not when it was due, since the gap between
    // release and press is measured from it.
    auto last_sent = start;
    for (size_t i = 0; ok && i < keys.size(); ++i) {
        // The key code names a physical key only. Shift is not added for a capital letter, so it
        // needs entries of its own in `keys`.
        const unsigned code = xlib.keysym_to_keycode(d, keys[i].keysym);
        if (!code) {
            *why = "no key sends key symbol " + std::to_string(keys[i].keysym);
            ok = false;
            break;
        }
        // Sleeping until a fixed point, not for a length of time, keeps small delays from adding
        // up over a long sequence.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(keys[i].ms - first));
        // A release and a press of the same key within a few milliseconds are what the
        // server's auto-repeat sends, and toolkits fold them into one held key: when a late
        // send brought them that close, the press waits.
        if (i > 0 && keys[i].down && !keys[i - 1].down && keys[i - 1].keysym == keys[i].keysym)
            std::this_thread::sleep_until(last_sent + std::chrono::milliseconds(8));
        xtest.fake_key(d, code, keys[i].down ? 1 : 0, 0);
        // Xlib buffers requests; without the flush, events could leave together later and lose
        // their spacing.
        xlib.flush(d);
        last_sent = std::chrono::steady_clock::now();
    }
    // Waits until the server has processed the key events before the connection is closed.
    xlib.sync(d, False);
    xlib.close_display(d);
    return ok;
}
