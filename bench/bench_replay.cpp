// The cost of recording a run: the busy BASIC loop with a key pressed or released every ten
// frames, without and with a recording of its inputs.
#include <benchmark/benchmark.h>

#include <SDL2/SDL_keycode.h>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "input/keyboard.h"
#include "replay/replay.h"
#include "support/machine_ptr.h"

namespace {

// Both variants run the same program, key pattern and temporary file handling; they differ only in
// whether replay_record_begin is called, so comparing their rates gives the cost of recording.
void busy_loop_with_keys(benchmark::State& state, bool recorded)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", VM_SHARED_DIR);
    StartupOptions o;
    startup_options_defaults(&o);
    o.type_text = "10 A=A+1:B=SIN(A)*2:PRINT A;B\r20 GOTO 10\rRUN\r";
    if (!startup_machine(m.get(), &o)) {
        state.SkipWithError("the Atmos ROM is missing from ../shared/roms");
        return;
    }
    char path[] = "/tmp/velmarune-bench-replay-XXXXXX";
    // mkstemp writes the final name into path, which must therefore be a writable array. Only the
    // name is used afterwards, so the descriptor is closed at once.
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::string error;
    // Recording begins before the 300 warm-up frames, so these are run under it too, though they
    // are not timed.
    if (recorded && !replay_record_begin(m.get(), path, nullptr, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    run_frames(m.get(), 300);
    m->ula.no_pixels = 1;
    long frames = 0;
    // Kept outside the timed loop because five toggles per iteration is an odd number: the first
    // iteration ends with Shift down, the second with it up, and the alternation carries on
    // unbroken.
    int down = 0;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            run_frames(m.get(), 10);
            down ^= 1;
            kbd_set_key(m.get(), SDLK_LSHIFT, down);   // Shift alone leaves the loop running
        }
        frames += 50;
    }
    // Runs in both variants, after timing has ended and before the file's name is removed.
    replay_finish(m.get(), &error);
    unlink(path);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_AtmosBusyLoopKeys(benchmark::State& state) { busy_loop_with_keys(state, false); }
void BM_AtmosBusyLoopKeysRecorded(benchmark::State& state) { busy_loop_with_keys(state, true); }

} // namespace

BENCHMARK(BM_AtmosBusyLoopKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AtmosBusyLoopKeysRecorded)->Unit(benchmark::kMillisecond)->MinTime(2.0);
