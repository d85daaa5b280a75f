// The rewind's cost: a second of emulated time with and without the ring (which takes one
// snapshot in it), for an Atmos at BASIC and for an Atmos with a Sedoric disk in its
// Microdisc; the ring's memory after a minute and more of the Sedoric machine.
// At real speed a second of emulated time is a second of the host's: the difference of the two
// times, over 1000 ms, is the share of the host's time the ring takes (counter cost_pct).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "snapshot/rewind.h"
#include "support/machine_ptr.h"

namespace {

MachinePtr boot(bool sedoric)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", VM_SHARED_DIR);
    std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s/roms/microdis", VM_SHARED_DIR);
    StartupOptions o;
    startup_options_defaults(&o);
    if (sedoric) {
        o.drive = DRV_MICRODISC;
        o.disk_path = std::string(VM_SHARED_DIR) + "/testdata/media/SEDORIC4.DSK";
    }
    if (!startup_machine(m.get(), &o)) return nullptr;
    return m;
}

double second_ms(Machine* m)
{
    const auto t0 = std::chrono::steady_clock::now();
    run_frames(m, 50);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void rewind_bench(benchmark::State& state, bool sedoric)
{
    auto with = boot(sedoric), without = boot(sedoric);
    if (!with || !without) {
        state.SkipWithError("a ROM or SEDORIC4.DSK is missing from ../shared");
        return;
    }
    rewind_set_enabled(without.get(), 0);
    for (Machine* m : {with.get(), without.get()}) {
        run_frames(m, 500);   // boot (and the DOS)
        m->ula.no_pixels = 1;
    }
    double on = 0, off = 0;
    long seconds = 0;
    for (auto _ : state) {
        on += second_ms(with.get());
        off += second_ms(without.get());
        ++seconds;
    }
    state.counters["ms_per_s_with"] = on / double(seconds);
    state.counters["ms_per_s_without"] = off / double(seconds);
    state.counters["cost_pct"] = (on - off) / double(seconds) / 1000.0 * 100.0;
    state.counters["ring_MB"] = double(rewind_memory(with.get())) / (1 << 20);
    state.counters["seconds_held"] = rewind_count(with.get());
}

void BM_RewindAtmosBasic(benchmark::State& state) { rewind_bench(state, false); }
void BM_RewindAtmosSedoric(benchmark::State& state) { rewind_bench(state, true); }

} // namespace

BENCHMARK(BM_RewindAtmosBasic)->Unit(benchmark::kMillisecond)->Iterations(80);
BENCHMARK(BM_RewindAtmosSedoric)->Unit(benchmark::kMillisecond)->Iterations(80);
