// Whole-machine speed: headless frames per second of the Atmos, as a multiple of real time
// (50 frames per second is 1x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "support/machine_ptr.h"
#include "core/startup.h"

namespace {

MachinePtr boot_atmos(const char* typed)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", VM_SHARED_DIR);
    StartupOptions o;
    startup_options_defaults(&o);
    if (typed) o.type_text = typed;
    if (!startup_machine(m.get(), &o)) return nullptr;
    return m;
}

void machine_bench(benchmark::State& state, const char* typed)
{
    auto m = boot_atmos(typed);
    if (!m) {
        state.SkipWithError("the Atmos ROM is missing from ../shared/roms");
        return;
    }
    run_frames(m.get(), 300);  // boot, and start the typed program
    m->ula.no_pixels = 1;      // as the headless run goes: no frame is looked at
    long frames = 0;
    for (auto _ : state) {
        run_frames(m.get(), 50);
        frames += 50;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(frames) / 50.0, benchmark::Counter::kIsRate);
}

void BM_AtmosAtBasicPrompt(benchmark::State& state) { machine_bench(state, nullptr); }
void BM_AtmosBusyBasicLoop(benchmark::State& state)
{
    machine_bench(state, "10 A=A+1:B=SIN(A)*2:PRINT A;B\r20 GOTO 10\rRUN\r");
}

} // namespace

BENCHMARK(BM_AtmosAtBasicPrompt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AtmosBusyBasicLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
