// The windowed program's sound end to end: BASIC's PING and SOUND typed into the Atmos under
// Xvfb, the samples written by SDL's disk audio driver (signed 16-bit stereo at 44100 Hz), and
// the frequencies of the tones found in them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/xvfb.h"

namespace {

constexpr double SAMPLE_RATE = 44100.0;
constexpr double AY_CLOCK = 1e6;

// Boots the Atmos in-process, types PING and returns the tone period the ROM gives channel A
// (0 when it never plays); -1 when the ROM is missing.
int ping_tone_period()
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) return -1;
    auto m = std::make_unique<Machine>();
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", rom.c_str());
    int period = 0;
    if (ula_init(m.get()) && machine_init(m.get(), MACH_ATMOS, 1) && key_queue_append(m.get(), "PING\r")) {
        for (int frame = 0; frame < 400 && !period && run_frames(m.get(), 1) == 1; ++frame) {
            const uint8_t* r = m->ay.regs;
            // Channel A's tone is on (R7 bit 0 clear) and it is heard (a volume or the envelope).
            if (!(r[7] & 1) && (r[8] & 0x1F)) period = r[0] | (r[1] & 0x0F) << 8;
        }
    }
    shutdown_all(m.get());
    return period;
}

// The frequency of the square wave in each 1024-sample window (half-overlapping) that holds
// one: the rising edges are the jumps of at least half the window's largest jump, and the
// frequency is the number of periods between the first and the last edge over their distance.
std::vector<double> tone_frequencies(const std::string& raw)
{
    constexpr size_t WINDOW = 1024, HOP = 512;
    const size_t frames = raw.size() / 4;
    std::vector<int> left(frames);
    for (size_t i = 0; i < frames; ++i) {
        int16_t s;
        std::memcpy(&s, raw.data() + i * 4, sizeof s);
        left[i] = s;
    }
    std::vector<double> tones;
    for (size_t start = 0; start + WINDOW <= frames; start += HOP) {
        const int* w = left.data() + start;
        int lo = w[0], hi = w[0], biggest = 0;
        for (size_t i = 1; i < WINDOW; ++i) {
            lo = std::min(lo, w[i]);
            hi = std::max(hi, w[i]);
            biggest = std::max(biggest, w[i] - w[i - 1]);
        }
        if (hi - lo < 1000) continue;
        std::vector<size_t> edges;
        for (size_t i = 1; i < WINDOW; ++i)
            if (2 * (w[i] - w[i - 1]) > biggest) edges.push_back(i);
        if (edges.size() < 8) continue;
        tones.push_back(double(edges.size() - 1) * SAMPLE_RATE / double(edges.back() - edges.front()));
    }
    return tones;
}

::testing::AssertionResult has_tone(const std::vector<double>& tones, double hz)
{
    for (double f : tones)
        if (std::fabs(f - hz) <= 0.02 * hz) return ::testing::AssertionSuccess();
    std::string seen;
    for (double f : tones) seen += " " + std::to_string(int(std::lround(f)));
    return ::testing::AssertionFailure() << "no tone of " << hz << " Hz; windows gave:" << seen;
}

TEST(SoundGui, PingAndSoundPlayTheirTones)
{
    const int period = ping_tone_period();
    if (period < 0) GTEST_SKIP() << "missing " << shared_path("roms/basic11b.rom");
    ASSERT_GT(period, 0) << "PING never turned channel A's tone on";

    Xvfb x;
    std::string why;
    if (!x.start(&why)) GTEST_SKIP() << why;
    TempDir dir;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::string raw = dir.path + "/sound.raw";
    // A sanitizer build would report what the X11 backend's D-Bus library keeps until exit.
    const std::string leaks = dir.path + "/lsan.supp";
    std::ofstream(leaks) << "leak:libdbus-1.so\n";
    const ProgramResult r = run_program({VM_PROGRAM, "--frames", "250", "--type", "PING\\nSOUND 1,100,15\\n"}, dir.path,
                                        {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk",
                                         "SDL_DISKAUDIOFILE=" + raw, "LSAN_OPTIONS=suppressions=" + leaks},
                                        90);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::vector<double> tones = tone_frequencies(read_file(raw));
    EXPECT_TRUE(has_tone(tones, AY_CLOCK / 16 / period)) << "PING, period " << period;
    EXPECT_TRUE(has_tone(tones, AY_CLOCK / 16 / 100)) << "SOUND 1,100,15";
}

} // namespace
