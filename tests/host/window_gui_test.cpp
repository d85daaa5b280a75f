// The real program in a window on a private X server, once per renderer: the emulated screen
// must be the frame buffer doubled at (80, 14), and after F5 twice the bar at the bottom must be
// the status bar picture with the empty tape's icon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/run_dir.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

struct Renderer { const char* name; const char* mode; };
const Renderer RENDERERS[] = {{"software", "soft"}, {"OpenGL", "opengl"}};

void PrintTo(const Renderer& r, std::ostream* os) { *os << r.name; }

class WindowGui : public testing::TestWithParam<Renderer> {};

TEST_P(WindowGui, ScreenAndStatusBarAreWhereTheyBelong)
{
    Xvfb x;
    std::string why;
    if (!x.start(&why)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    TempDir dir;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::vector<std::string> env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    const bool can_type = !find_in_path("xdotool").empty();
    // F5 twice, once the window is up: the bar without the speed readout, which varies.
    std::thread keys;
    if (can_type) {
        keys = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const XTool xt{env, dir.path};
            xt.keys(xt.find("elmarune", 30000), {"F5", "F5"}, 200);
        });
    }
    const ProgramResult r = run_program({VM_PROGRAM, "-R", GetParam().mode, "--frames", "200", "--window-bmp",
                                         "window.bmp", "--screen-png", "frame.png"},
                                        dir.path, env, 120);
    if (keys.joinable()) keys.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;

    Picture window, frame, bar, tape;
    ASSERT_TRUE(read_bmp(dir.path + "/window.bmp", &window));
    ASSERT_TRUE(read_png(dir.path + "/frame.png", &frame));
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 480);
    ASSERT_EQ(frame.width, 240);
    ASSERT_EQ(frame.height, 224);
    int wrong = 0;
    for (int y = 0; y < 448 && wrong < 5; ++y)
        for (int xx = 0; xx < 480 && wrong < 5; ++xx)
            if (window.at(80 + xx, 14 + y) != frame.at(xx / 2, y / 2))
                ADD_FAILURE() << "screen pixel (" << 80 + xx << ", " << 14 + y << ") " << ++wrong;
    EXPECT_EQ(wrong, 0);

    if (!can_type) GTEST_SKIP() << "xdotool is not installed: the status bar after F5 is not checked";
    ASSERT_TRUE(read_bmp(std::string(VM_SOURCE_DIR) + "/images/statusbar.bmp", &bar));
    ASSERT_TRUE(read_bmp(std::string(VM_SOURCE_DIR) + "/images/tape_ejected.bmp", &tape));
    wrong = 0;
    for (int y = 0; y < 16 && wrong < 5; ++y)
        for (int xx = 0; xx < 640 && wrong < 5; ++xx) {
            const bool in_tape = xx >= 616 && xx < 636;
            const uint32_t want = in_tape ? tape.at(xx - 616, y) : bar.at(xx, y);
            if (window.at(xx, 464 + y) != want) ADD_FAILURE() << "bar pixel (" << xx << ", " << 464 + y << ") " << ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// A tape named with -t: CLOAD"" is typed, the motor starts, and the bar's tape icon is the
// committed "playing" image. The tape holds a few sync bytes and no header, so the ROM keeps searching (and the
// motor keeps running) for the whole run.
TEST_P(WindowGui, TapeIconShowsTheTapePlaying)
{
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    Xvfb x;
    std::string why;
    if (!x.start(&why)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    TempDir dir;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    {
        std::FILE* f = std::fopen((dir.path + "/blank.tap").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string blank = std::string(3, '\x16') + std::string(20000, '\x55');
        std::fwrite(blank.data(), 1, blank.size(), f);
        std::fclose(f);
    }
    const std::vector<std::string> env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    std::thread keys([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const XTool xt{env, dir.path};
            xt.keys(xt.find("elmarune", 30000), {"F5", "F5"}, 200);
    });
    const ProgramResult r = run_program({VM_PROGRAM, "-R", GetParam().mode, "--turbotape", "off", "-t", "blank.tap",
                                         "--frames", "250", "--window-bmp", "window.bmp"},
                                        dir.path, env, 120);
    keys.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Picture window, play;
    ASSERT_TRUE(read_bmp(dir.path + "/window.bmp", &window));
    ASSERT_TRUE(read_bmp(std::string(VM_SOURCE_DIR) + "/images/tape_play.bmp", &play));
    ASSERT_EQ(window.height, 480);
    int wrong = 0;
    for (int y = 0; y < play.height && wrong < 5; ++y)
        for (int xx = 0; xx < play.width && wrong < 5; ++xx)
            if (window.at(616 + xx, 464 + y) != play.at(xx, y))
                ADD_FAILURE() << "tape icon pixel (" << xx << ", " << y << ") " << ++wrong;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowGui, testing::ValuesIn(RENDERERS),
                         [](const testing::TestParamInfo<Renderer>& i) { return std::string(i.param.mode); });

// Keys typed into the real window by the X server, each held for a moment only (xdotool sends
// press and release back to back): every one reaches the BASIC line.
TEST(WindowTyping, QuickKeysAllArrive)
{
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    Xvfb x;
    std::string why;
    if (!x.start(&why)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    TempDir dir;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::vector<std::string> env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy"};
    // Typing starts once BASIC is up and scanning its keyboard (about 2.5 s after start).
    std::thread keys([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        const XTool xt{env, dir.path};
            xt.type(xt.find("elmarune", 30000), "print 7-2", 80);
        run_program({"xdotool", "key", "Return"}, dir.path, env, 30);
    });
    const ProgramResult r =
        run_program({VM_PROGRAM, "-R", "soft", "--frames", "500", "--screen-text", "screen.txt"}, dir.path, env, 120);
    keys.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = read_file(dir.path + "/screen.txt");
    EXPECT_NE(text.find("PRINT 7-2 "), std::string::npos) << text;
    EXPECT_NE(text.find(" 5 "), std::string::npos) << text;
}

} // namespace
