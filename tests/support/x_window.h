#pragma once
// The real program's windows on a private X server, for the gui tests: the running program
// started in the background, xdotool to find windows and send keys, and the window's pixels
// read back from the X server (through libX11, loaded when first needed so that the tiers
// that never read a window do not link it).
//
// Every wait is bounded: each helper gives up after its deadline and says so.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/images.h"

// A program running in the background with its standard output and error in files of its
// working directory. The destructor kills it if it still runs.
struct BackgroundProgram {
    pid_t pid = -1;
    std::string cwd;
    int exit_code = -1;   // once waited for: -1 when killed or not started

    bool start(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env);
    // Waits at most timeout_ms for the program to end; false (program still running) otherwise.
    bool wait(int timeout_ms);
    void kill_now();
    bool running();
    std::string err() const;   // what it wrote to standard error so far
    ~BackgroundProgram();
};

// The first viewable window, in the order of the X server's window tree, whose name
// (_NET_WM_NAME, else WM_NAME) or class (either part of WM_CLASS) matches `pattern`, an
// extended regular expression matched without regard to case; 0 when none does. The names
// are compared as the bytes the window stored, so the result does not depend on the locale
// of the test or of the program that made the window.
enum class XMatch { name, cls };
unsigned long x_find_window(const std::string& display, const std::string& pattern, XMatch by);

// xdotool with the environment of the display; at most timeout_s seconds.
struct XTool {
    std::vector<std::string> env;
    std::string cwd;

    std::string run(const std::vector<std::string>& args, int timeout_s = 10) const;
    // The first window whose name matches (see x_find_window), polled until the deadline;
    // 0 when none came.
    unsigned long find(const std::string& name, int timeout_ms) const;
    unsigned long find_class(const std::string& cls, int timeout_ms) const;
    // True once no window of that name is mapped, polled until the deadline.
    bool gone(const std::string& name, int timeout_ms) const;
    // Focuses the window, then sends the keys (xdotool key names) to it.
    void keys(unsigned long window, const std::vector<std::string>& names, int delay_ms = 60) const;
    void type(unsigned long window, const std::string& text, int delay_ms = 40) const;
    std::string display() const;   // DISPLAY of `env`, else of this process
};

// The window's pixels as 0x00RRGGBB; false with the reason when the display or window cannot
// be read.
bool x_capture(const std::string& display, unsigned long window, Picture* out, std::string* why);

// A key event for the X server: an X key symbol pressed (down = 1) or released, `ms` after the
// first event.
struct XKeyAt {
    int ms;
    unsigned long keysym;
    int down;
};
// Sends the events through the XTest extension (as a keyboard would: to the window that has
// the focus), each at its time; false with the reason when the display or the extension cannot
// be used.
bool x_fake_keys(const std::string& display, const std::vector<XKeyAt>& keys, std::string* why);

// Polls `ready` every 50 ms until it holds or timeout_ms passed; its last answer.
template <class F> bool poll_until(int timeout_ms, F ready);
void sleep_ms(int ms);

template <class F> bool poll_until(int timeout_ms, F ready)
{
    for (int waited = 0;; waited += 50) {
        if (ready()) return true;
        if (waited >= timeout_ms) return false;
        sleep_ms(50);
    }
}
