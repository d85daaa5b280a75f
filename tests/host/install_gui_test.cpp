// The installed program in a window, started from a folder that holds only the user's ROM: its
// status bar and icons come from PREFIX/share/velmarune, with no message about a missing file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/images.h"
#include "support/install.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

TEST(InstalledGui, ShowsItsStatusBarFromAnyFolder)
{
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    Xvfb x;
    std::string why;
    if (!x.start(&why)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    TempDir prefix, home;
    std::string missing;
    if (!link_shared_roms(home.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::string exe = install_program(prefix.path, &why);
    ASSERT_FALSE(exe.empty()) << why;

    const std::vector<std::string> env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    // F5 twice once the window is up: the bar without the speed readout, which varies.
    std::thread keys([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const XTool xt{env, home.path};
        xt.keys(xt.find("elmarune", 30000), {"F5", "F5"}, 200);
    });
    const ProgramResult r = run_program({exe, "-R", "soft", "--frames", "200", "--window-bmp", "window.bmp"}, home.path, env, 120);
    keys.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("Unable to open"), std::string::npos) << r.err;

    Picture window, bar, tape;
    ASSERT_TRUE(read_bmp(home.path + "/window.bmp", &window));
    const std::string data = prefix.path + "/share/velmarune/images/";
    ASSERT_TRUE(read_bmp(data + "statusbar.bmp", &bar));
    ASSERT_TRUE(read_bmp(data + "tape_ejected.bmp", &tape));
    ASSERT_EQ(window.height, 480);
    int wrong = 0;
    for (int y = 0; y < 16 && wrong < 5; ++y)
        for (int xx = 0; xx < 640 && wrong < 5; ++xx) {
            const bool in_tape = xx >= 616 && xx < 636;
            const uint32_t want = in_tape ? tape.at(xx - 616, y) : bar.at(xx, y);
            if (window.at(xx, 464 + y) != want) ADD_FAILURE() << "bar pixel (" << xx << ", " << 464 + y << ") " << ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
