// AVI capture on an in-process machine: the capture hotkey's file names and status messages,
// the status bar's recording light, a file that cannot be made, and frames repeated or dropped
// when the machine's rate is not the recording's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "capture/avi_capture.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "gui/media_lights.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "video/ula.h"

namespace {

namespace fs = std::filesystem;

struct Capture : testing::Test {
    TempDir dir;
    std::unique_ptr<Machine> m{new Machine{}};
    TestHost host;
    fs::path old_cwd = fs::current_path();

    void SetUp() override
    {
        fs::current_path(dir.path);
        startup_defaults(m.get());
        host.install(m.get());
        std::ofstream(fs::path(dir.path) / "sys.rom", std::ios::binary) << std::string(16384, char(0xEA));
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/sys", dir.path.c_str());
        ASSERT_TRUE(ula_init(m.get()));
        ASSERT_TRUE(machine_init(m.get(), MACH_ATMOS, 1));
    }
    void TearDown() override
    {
        shutdown_all(m.get());
        fs::current_path(old_cwd);
    }
};

TEST_F(Capture, TheHotkeyNamesEachRecordingAndSaysSo)
{
    EXPECT_FALSE(avi_running(m.get()));
    EXPECT_EQ(avi_capture_hotkey(m.get(), AVI_SOUND_SELF), 1);
    EXPECT_TRUE(avi_running(m.get()));
    EXPECT_EQ(host.status(), "Capturing to video00.avi");
    run_frames(m.get(), 5);
    EXPECT_EQ(avi_capture_hotkey(m.get(), AVI_SOUND_SELF), 0);
    EXPECT_FALSE(avi_running(m.get()));
    EXPECT_EQ(host.status(), "AVI capture stopped");
    EXPECT_GT(fs::file_size("video00.avi"), 344u);
    // A name that cannot be made: nothing records, no message, the number stays.
    fs::create_directory("video01.avi");
    host.statuses.clear();
    EXPECT_EQ(avi_capture_hotkey(m.get(), AVI_SOUND_NONE), 0);
    EXPECT_FALSE(avi_running(m.get()));
    EXPECT_TRUE(host.statuses.empty());
    fs::remove("video01.avi");
    EXPECT_EQ(avi_capture_hotkey(m.get(), AVI_SOUND_NONE), 1);
    EXPECT_EQ(host.status(), "Capturing to video01.avi");
    // Shutting down ends the recording with its header filled in.
    run_frames(m.get(), 2);
    shutdown_all(m.get());
    EXPECT_FALSE(avi_running(m.get()));
    ASSERT_TRUE(ula_init(m.get()));
    ASSERT_TRUE(machine_init(m.get(), MACH_ATMOS, 1));
    std::ifstream f("video01.avi", std::ios::binary);
    std::string head(52, '\0');
    f.read(head.data(), 52);
    EXPECT_EQ(uint8_t(head[48]), 2);   // total frames
}

// A machine at the other rate: 50 Hz frames into a 60 Hz recording repeat every fifth, 60 Hz
// frames into a 50 Hz recording drop every sixth.
TEST_F(Capture, FramesFollowTheRecordingsRate)
{
    struct Case { int start_lines, machine_lines, calls; uint32_t written; };
    const Case cases[] = {
        {312, 312, 10, 10},
        {264, 264, 10, 10},
        {264, 312, 10, 12},
        {312, 264, 12, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start_lines << " into " << c.machine_lines);
        m->ula.frame_lines = c.start_lines;
        ASSERT_TRUE(avi_capture_start(m.get(), "rate.avi", AVI_SOUND_NONE));
        ASSERT_NE(m->ula.on_frame_end, nullptr);
        m->ula.frame_lines = c.machine_lines;
        for (int i = 0; i < c.calls; ++i) m->ula.on_frame_end(m.get());
        EXPECT_EQ(m->avi->rec->frames, c.written);
        EXPECT_EQ(m->avi->rec->rate_50hz, c.start_lines == 312);
        avi_capture_stop(m.get());
        EXPECT_EQ(m->ula.on_frame_end, nullptr);
    }
}

} // namespace
