// Loading a real game in warp mode: host seconds per load of Oricium (39 KB) through the
// turbo tape traps and in real time through CB1 (about 17500 emulated frames).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "support/machine_ptr.h"
#include "core/startup.h"
#include "input/keyboard.h"
#include "tape/tape_transport.h"

namespace {

// A folder of the benchmark's own, removed at exit.
struct BenchDir {
    std::string path;
    ~BenchDir()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
BenchDir bench_dir;

// The shared ROM beside our patch file.
std::string rom_base()
{
    static std::string base;
    if (!base.empty()) return base;
    const std::string rom = std::string(VM_SHARED_DIR) + "/roms/basic11b.rom";
    if (!std::filesystem::exists(rom)) return base;
    const std::string dir = (std::filesystem::temp_directory_path() / ("velmarune-bench-tape-" + std::to_string(getpid()))).string();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bench_dir.path = dir;
    std::filesystem::create_symlink(rom, dir + "/basic11b.rom", ec);
    std::filesystem::copy_file(std::string(VM_SOURCE_DIR) + "/roms/basic11b.pch", dir + "/basic11b.pch",
                               std::filesystem::copy_options::overwrite_existing, ec);
    base = dir + "/basic11b";
    return base;
}

void run_frame_once(Machine* m) { run_frames(m, 1); }

// Boots, inserts the tape, types CLOAD"" and runs until the whole tape has been read and the
// motor is off. Returns the frames the load took, or -1.
long load_oricium(int turbotape)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", rom_base().c_str());
    m->opt.turbotape = turbotape;
    StartupOptions o;
    startup_options_defaults(&o);
    o.tape_path = std::string(VM_SHARED_DIR) + "/testdata/media/Oricium12.tap";
    if (!startup_machine(m.get(), &o) || m->tape.tape_len == 0) return -1;
    for (long f = 0; f < 40000; ++f) {
        run_frame_once(m.get());
        // The last byte of a TAP tape is the one after the file's own bytes.
        if (m->tape_stream.tape_pos >= m->tape.tape_len - 1 && !m->tape_motor) return f;
    }
    return -1;
}

void tape_load_bench(benchmark::State& state, int turbotape)
{
    if (rom_base().empty() || !std::filesystem::exists(std::string(VM_SHARED_DIR) + "/testdata/media/Oricium12.tap")) {
        state.SkipWithError("the Atmos ROM or Oricium12.tap is missing from ../shared");
        return;
    }
    long frames = 0;
    for (auto _ : state) {
        frames = load_oricium(turbotape);
        if (frames < 0) {
            state.SkipWithError("the tape did not load");
            return;
        }
    }
    state.counters["emulated_frames"] = static_cast<double>(frames);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()) / 50.0,
                           benchmark::Counter::kIsRate);
}

void BM_OriciumTurboLoad(benchmark::State& state) { tape_load_bench(state, 1); }
void BM_OriciumRealTimeLoad(benchmark::State& state) { tape_load_bench(state, 0); }

} // namespace

BENCHMARK(BM_OriciumTurboLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OriciumRealTimeLoad)->Unit(benchmark::kSecond)->Iterations(3);
