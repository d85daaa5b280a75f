// What an AVI recording costs: the Atmos running a BASIC loop that changes the screen every
// frame, with and without a recording (picture and the AY's sound made on the emulation thread),
// as a share of one core at real speed (50 frames a second). The goal is under 10%.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "capture/avi_capture.h"
#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "support/machine_ptr.h"
#include "support/run_program.h"

namespace {

constexpr int FRAMES = 50;
constexpr double FRAME_MS = 20.0;

MachinePtr busy_atmos()
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", VM_SHARED_DIR);
    StartupOptions o;
    startup_options_defaults(&o);
    o.type_text = "10 PLAY 1,0,0,0:SOUND 1,A AND 255+20,15:A=A+7:PRINT A;SIN(A)\r20 GOTO 10\rRUN\r";
    if (!startup_machine(m.get(), &o)) return nullptr;
    run_frames(m.get(), 300);
    return m;
}

double ms_per_frame(Machine* m, int frames)
{
    const auto t0 = std::chrono::steady_clock::now();
    run_frames(m, frames);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_AviRecordingShareOfACore(benchmark::State& state)
{
    auto m = busy_atmos();
    if (!m) {
        state.SkipWithError("the Atmos ROM is missing from ../shared/roms");
        return;
    }
    TempDir dir;
    // The same machine with every frame drawn, first without a recording.
    m->ula.no_pixels = 0;
    const double plain = ms_per_frame(m.get(), 500);
    if (!avi_capture_start(m.get(), (dir.path + "/bench.avi").c_str(), AVI_SOUND_SELF)) {
        state.SkipWithError("cannot create the AVI file");
        return;
    }
    long frames = 0;
    double recording_ms = 0;
    for (auto _ : state) {
        recording_ms += ms_per_frame(m.get(), FRAMES) * FRAMES;
        frames += FRAMES;
    }
    avi_capture_stop(m.get());
    const double recorded = recording_ms / double(frames);
    state.counters["ms_per_frame_plain"] = plain;
    state.counters["ms_per_frame_recording"] = recorded;
    state.counters["recording_pct_of_core_at_50fps"] = (recorded - plain) / FRAME_MS * 100.0;
}

} // namespace

BENCHMARK(BM_AviRecordingShareOfACore)->Unit(benchmark::kMillisecond)->MinTime(2.0);
