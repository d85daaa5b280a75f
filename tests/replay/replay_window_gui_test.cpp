// A windowed session recorded and replayed: a person types a line at BASIC's prompt, drops
// Oricium on the window, types CLOAD"" and plays the game for 30 s with the arrow keys and
// space, all through the X server (XTest, an XDND drop), with --record on. The run ends after
// its frames and saves its last picture and its memory; the recording replayed without a
// window gives the same picture and the same memory.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <thread>
#include <vector>

#include "replay/replay_file.h"
#include "support/human_typing.h"
#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xdnd_drop.h"
#include "support/xvfb.h"

namespace {

std::vector<XKeyAt> typed(const std::string& text)
{
    const HumanTiming t{"steady", 120, 60, 30, 20};
    std::vector<XKeyAt> out;
    for (const TimedKey& k : human_typing(text, t)) {
        const unsigned long sym = k.key == TYPED_SHIFT ? XK_Shift_L
                                  : k.key == '\r'      ? XK_Return
                                                       : static_cast<unsigned long>(k.key);
        out.push_back({k.ms, sym, k.down});
    }
    return out;
}

// 30 s of play: a key of the four arrows and space held for 150 ms every 400 ms.
std::vector<XKeyAt> play()
{
    const unsigned long keys[] = {XK_Left, XK_space, XK_Up, XK_Right, XK_space, XK_Down, XK_Left, XK_Up};
    std::vector<XKeyAt> out;
    for (int i = 0, ms = 0; ms < 30000; ++i, ms += 400) {
        out.push_back({ms, keys[i % 8], 1});
        out.push_back({ms + 150, keys[i % 8], 0});
    }
    return out;
}

TEST(ReplayWindow, RecordedWindowSessionReplaysToTheSameFrameAndMemory)
{
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    const std::string tape = shared_path("testdata/media/Oricium12.tap");
    if (!file_exists(tape)) GTEST_SKIP() << "missing " << tape;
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
    std::string user_error;
    std::thread user([&] {
        // BASIC is up and scanning its keyboard about 2.5 s after the start.
        sleep_ms(4500);
        XTool xt{env, dir.path};
        const unsigned long w = xt.find("elmarune", 20000);
        if (!w) {
            user_error = "no window";
            return;
        }
        xt.run({"windowfocus", "--sync", std::to_string(w)});
        std::string e;
        if (!x_fake_keys(x.display, typed("PRINT \"REPLAY\"\r"), &e)) user_error = "typing: " + e;
        else if (!xdnd_drop_file(x.display, w, tape, &e)) user_error = "the drop: " + e;
        if (!user_error.empty()) return;
        sleep_ms(1000);
        xt.run({"windowfocus", "--sync", std::to_string(w)});
        if (!x_fake_keys(x.display, typed("CLOAD\"\"\r"), &e)) user_error = "typing: " + e;
        // The load, then the game.
        sleep_ms(8000);
        if (user_error.empty() && !x_fake_keys(x.display, play(), &e)) user_error = "playing: " + e;
    });
    // About 47 s of the user's, and a little more: the run ends by itself after its frames.
    const ProgramResult rec = run_program({VM_PROGRAM, "-R", "soft", "--frames", "2600", "--record", "run.vmr", "--screen-png",
                                           "window.png", "--save-snapshot", "window.sna"},
                                          dir.path, env, 240);
    user.join();
    ASSERT_TRUE(user_error.empty()) << user_error;
    ASSERT_EQ(rec.exit_code, 0) << rec.err;
    const std::string recording = read_file(dir.path + "/run.vmr");
    ReplayLog log;
    ASSERT_TRUE(replay_decode(reinterpret_cast<const uint8_t*>(recording.data()), recording.size(), &log, &why)) << why;
    int keys = 0, tapes = 0;
    for (const ReplayEvent& e : log.events) {
        keys += e.kind == EV_KEY;
        tapes += e.kind == EV_TAPE_IN;
    }
    // The typing's and the play's presses and releases, and the tape dropped.
    EXPECT_GE(keys, 2 * 75 + 2 * 20) << "keys were lost on the way to the recording";
    ASSERT_EQ(tapes, 1) << "the tape's insertion was not recorded";
    const ProgramResult replay = run_program({VM_PROGRAM, "--headless", "--replay", "run.vmr", "--screen-png", "replay.png",
                                              "--save-snapshot", "replay.sna"},
                                             dir.path, {}, 120);
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    const std::string window_png = read_file(dir.path + "/window.png");
    ASSERT_FALSE(window_png.empty());
    EXPECT_TRUE(read_file(dir.path + "/replay.png") == window_png) << "the last frames differ";
    const std::string window_sna = read_file(dir.path + "/window.sna");
    ASSERT_FALSE(window_sna.empty());
    EXPECT_TRUE(read_file(dir.path + "/replay.sna") == window_sna) << "the memory differs";
}

} // namespace
