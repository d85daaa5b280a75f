// The real program in a window on a private X server: F2 opens the monitor, "d $F88F" typed
// with Return lists the ROM there, and "qe" ends the program, which writes the window as it
// was shown. The console's rows, read back from the window's pixels through the GUI font,
// must be the listing the same program prints for the same command in a headless run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/font.h"
#include "support/images.h"
#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

constexpr int CONSOLE_X = 0, CONSOLE_Y = 228;

// The character of the GUI font drawn in the 8 x 12 cell, in whatever two colours; '?' when
// none matches.
char read_cell(const Picture& p, int x0, int y0)
{
    for (int code = 32; code < 127; ++code) {
        uint32_t on = 0, off = 0;
        bool have_on = false, have_off = false, fits = true;
        for (int y = 0; y < GUI_FONT_HEIGHT && fits; ++y)
            for (int x = 0; x < GUI_FONT_WIDTH && fits; ++x) {
                const bool set = GUI_FONT[code][y] >> (7 - x) & 1;
                const uint32_t px = p.at(x0 + x, y0 + y);
                uint32_t& want = set ? on : off;
                bool& have = set ? have_on : have_off;
                if (!have) {
                    want = px;
                    have = true;
                } else if (want != px) {
                    fits = false;
                }
            }
        if (fits && (!have_on || !have_off || on != off)) return static_cast<char>(code);
    }
    return '?';
}

std::string console_row(const Picture& p, int row)
{
    std::string t;
    for (int col = 1; col <= 48; ++col) t += read_cell(p, CONSOLE_X + 8 * col, CONSOLE_Y + 12 * row);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out.push_back(l);
        at = end + 1;
    }
    return out;
}

TEST(MonitorWindowGui, TypedListingShowsOnTheConsole)
{
    Xvfb x;
    std::string why;
    if (!x.start(&why)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    TempDir dir;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;

    // What the listing is: the same command in a headless run.
    std::ofstream(dir.path + "/list.txt") << "d $F88F\nqe\n";
    const ProgramResult h = run_program({VM_PROGRAM, "--headless", "-b", "--monitor-script", "list.txt"}, dir.path);
    ASSERT_EQ(h.exit_code, 0) << h.err;
    const std::vector<std::string> out = lines_of(h.out);
    std::vector<std::string> want;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == "]d $F88F") want.assign(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(i) + 17);
    ASSERT_EQ(want.size(), 17u) << h.out;
    // The headless run stands at $F88F (the reset address): its listing marks that line as
    // the next instruction, which the windowed one, at the BASIC prompt, does not.
    if (want[1].size() > 13 && want[1][13] == '>') want[1][13] = ' ';

    const std::vector<std::string> env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    std::thread keys([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const XTool xt{env, dir.path};
            xt.keys(xt.find("elmarune", 30000), {"F2"}, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run_program({"xdotool", "type", "--delay", "60", "d $F88F"}, dir.path, env, 30);
        run_program({"xdotool", "key", "--delay", "200", "Return"}, dir.path, env, 30);
        run_program({"xdotool", "type", "--delay", "60", "qe"}, dir.path, env, 30);
        run_program({"xdotool", "key", "--delay", "200", "Return"}, dir.path, env, 30);
    });
    const ProgramResult r = run_program({VM_PROGRAM, "-R", "soft", "--window-bmp", "window.bmp"}, dir.path, env, 60);
    keys.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Picture window;
    ASSERT_TRUE(read_bmp(dir.path + "/window.bmp", &window));
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 480);

    // Rows 1-18: the echoed command, the sixteen listing lines, then "]qe".
    std::vector<std::string> rows;
    for (int row = 1; row <= 18; ++row) rows.push_back(console_row(window, row));
    EXPECT_EQ(rows.back(), "]qe");
    rows.pop_back();
    EXPECT_EQ(rows, want);
}

} // namespace
