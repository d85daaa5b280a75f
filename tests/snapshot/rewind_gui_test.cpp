// The rewind as a user walks it: Ctrl+Backspace pressed three times in the real window steps
// the running machine back about three seconds of emulated time, and --save-snapshot writes
// the machine when the windowed run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/snapshot_writer.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

TEST(RewindGui, CtrlBackspaceStepsBackInTheWindow)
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
                                          "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    std::thread keys([&] {
        const XTool xt{env, dir.path};
        const unsigned long w = xt.find("elmarune", 30000);
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        xt.keys(w, {"ctrl+BackSpace", "ctrl+BackSpace", "ctrl+BackSpace"}, 300);
    });
    const int frames = 500;
    const ProgramResult r = run_program({VM_PROGRAM, "--frames", std::to_string(frames), "--save-snapshot", "end.sna"},
                                        dir.path, env, 120);
    keys.join();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string saved = read_file(dir.path + "/end.sna");
    const SnapBytes file(saved.begin(), saved.end());
    size_t cpu = 0;
    for (const SnapBlockView& b : snapshot_blocks(file))
        if (b.tag == "CPU") cpu = b.offset + 8;
    ASSERT_NE(cpu, 0u) << "no snapshot written at the end of the run";
    const uint32_t cycles = uint32_t(file[cpu]) << 24 | uint32_t(file[cpu + 1]) << 16 | uint32_t(file[cpu + 2]) << 8 | file[cpu + 3];
    // 500 frames were run; three steps back undid two to four seconds of them.
    const double run = cycles / 19968.0;
    EXPECT_LT(run, frames - 90) << "emulated frames at the end";
    EXPECT_GT(run, frames - 210) << "emulated frames at the end";
}

} // namespace
