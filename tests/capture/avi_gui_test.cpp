// Recording in the window under Xvfb, with SDL's disk audio driver as the sound device: F10
// pressed twice records "video00.avi" with the device's sound, and --avi records a windowed run
// from its first frame. ffprobe and ffmpeg read the files back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

const std::string FFMPEG = "/usr/bin/ffmpeg", FFPROBE = "/usr/bin/ffprobe";

std::vector<std::string> env_for(const Xvfb& x, const std::string& dir)
{
    // LeakSanitizer reads this file through LSAN_OPTIONS and ignores leaks whose stack passes
    // through libdbus, which would otherwise turn a good run's exit code into a failure. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    const std::string leaks = dir + "/lsan.supp";
    std::ofstream(leaks) << "leak:libdbus-1.so\n";
    return {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir + "/sound.raw",
            "LSAN_OPTIONS=suppressions=" + leaks};
}

// -count_frames makes ffprobe decode the stream and count, so the result does not rest on the
// number in the file's header. A failed probe or empty output gives -1, which no caller's
// expectation accepts.
int frames_in(const std::string& dir, const std::string& file)
{
    const ProgramResult r = run_program({FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                         "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", file},
                                        dir);
    return r.exit_code == 0 && !r.out.empty() ? std::stoi(r.out) : -1;
}

// Rising edges across the middle of the last second of the file's sound.
int rises_per_second(const std::string& dir, const std::string& file)
{
    const ProgramResult r = run_program({FFMPEG, "-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-y", dir + "/s.raw"}, dir);
    if (r.exit_code != 0) return -1;
    const std::string pcm = read_file(dir + "/s.raw");
    // One second is 44100 mono samples of two bytes, 88200 bytes. The results -1, -2 and 0 all lie
    // far from the expected 312.5, so each fails the test and still tells the cause apart.
    if (pcm.size() < 2 * 44100) return -2;
    std::vector<int16_t> s(44100);
    std::memcpy(s.data(), pcm.data() + pcm.size() - 2 * 44100, 2 * 44100);
    int lo = 32767, hi = -32768;
    for (int16_t v : s) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
    // Near silence has no meaningful middle, and tiny noise around it would count as a tone.
    if (hi - lo < 2000) return 0;
    const int mid = (lo + hi) / 2;
    int rises = 0;
    for (size_t i = 1; i < s.size(); ++i) rises += s[i - 1] < mid && s[i] >= mid;
    return rises;
}

// Each comma expression stores the skip reason in *why and then yields false.
bool ready(Xvfb& x, TempDir& dir, std::string* why)
{
    if (!file_exists(FFMPEG) || !file_exists(FFPROBE)) return *why = "missing " + FFMPEG, false;
    if (!x.start(why)) return false;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) return *why = "missing " + missing, false;
    return true;
}

TEST(AviGui, F10StartsAndStopsARecordingWithTheDevicesSound)
{
    Xvfb x;
    TempDir dir;
    std::string why;
    if (!ready(x, dir, &why)) GTEST_SKIP() << why;
    BackgroundProgram p;
    ASSERT_TRUE(p.start({VM_PROGRAM, "--type", "PLAY 1,0,0,0:SOUND 1,200,15\\n"}, dir.path, env_for(x, dir.path)));
    XTool xt{env_for(x, dir.path), dir.path};
    const unsigned long w = xt.find("Velmarune", 20000);
    ASSERT_NE(w, 0u) << p.err();
    // The tone must already sound when recording starts, since the pitch is measured over the
    // file's last second.
    sleep(3);   // booted, the tone playing
    xt.keys(w, {"F10"});
    sleep(3);
    xt.keys(w, {"F10"});
    // Leaves time for the second F10 to be handled before the program is killed.
    sleep(1);
    p.kill_now();
    const std::string avi = dir.path + "/video00.avi";
    ASSERT_TRUE(file_exists(avi)) << p.err();
    // About three seconds at 50 frames a second, however loaded the machine is.
    const int frames = frames_in(dir.path, avi);
    // Three seconds make 150 frames nominally; the bounds accept a sixth to double that.
    EXPECT_GT(frames, 25);
    EXPECT_LT(frames, 300);
    EXPECT_NEAR(rises_per_second(dir.path, avi), 312.5, 4.0);
    // A second press taken as a new start would have made the next numbered file.
    EXPECT_FALSE(file_exists(dir.path + "/video01.avi"));
}

TEST(AviGui, AviRecordsAWindowedRunFromItsFirstFrame)
{
    Xvfb x;
    TempDir dir;
    std::string why;
    if (!ready(x, dir, &why)) GTEST_SKIP() << why;
    const ProgramResult r = run_program({VM_PROGRAM, "--frames", "300", "--type", "PLAY 1,0,0,0:SOUND 1,200,15\\n", "--avi", "run.avi"},
                                        dir.path, env_for(x, dir.path), 90);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The count is exact here because --frames, not elapsed time, ends the run.
    EXPECT_EQ(frames_in(dir.path, dir.path + "/run.avi"), 300);
    EXPECT_NEAR(rises_per_second(dir.path, dir.path + "/run.avi"), 312.5, 4.0);
}

} // namespace
