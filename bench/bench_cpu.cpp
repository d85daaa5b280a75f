// Speed of the 6502 core: the functional test image on flat memory through the page table.
// Reports the emulated clock rate (emulated cycles per second / 1e6; a 1 MHz Oric is 1.0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu6502.h"

namespace {

struct FlatMachine {
    Cpu6502 cpu;
    uint8_t ram[65536];
};

uint8_t no_read(Cpu6502*, uint16_t) { return 0; }
void no_write(Cpu6502*, uint16_t, uint8_t) {}

// The run goes on from one line of 64 cycles to the next, as the frame run's runs do, and ends
// at the success loop (an instruction jumping to itself).
int next_line(Cpu6502* cpu) { return cpu->next_pc == cpu->last_pc ? -1 : 64; }

bool load_image(std::vector<uint8_t>* image) {
    std::string path = std::string(VM_SHARED_DIR) + "/testdata/cpu/6502_functional_test.bin";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    image->assign(65536, 0);
    size_t n = std::fread(image->data(), 1, image->size(), f);
    std::fclose(f);
    return n == image->size();
}

void BM_FunctionalTest(benchmark::State& state) {
    std::vector<uint8_t> image;
    if (!load_image(&image)) {
        state.SkipWithError("missing 6502_functional_test.bin");
        return;
    }
    auto m = std::make_unique<FlatMachine>();
    std::memset(&m->cpu, 0, sizeof m->cpu);
    Cpu6502* cpu = &m->cpu;
    cpu->read = no_read;
    cpu->write = no_write;
    cpu_clear_breakpoints(cpu);
    cpu->line_check = next_line;
    for (int page = 0; page < 256; page++)
        cpu->fetch_page[page] = cpu->read_page[page] = cpu->write_page[page] = &m->ram[page << 8];

    uint64_t cycles = 0;
    for (auto _ : state) {
        std::memcpy(m->ram, image.data(), sizeof m->ram);
        cpu->next_pc = 0x0400;
        cpu->cycle_count = 0;
        // Run until the success loop (an instruction jumping to itself), the way the frame
        // run drives the core: runs that go on from raster line to raster line.
        for (;;) {
            const int how = cpu_run(cpu, 1 << 20, 64);
            if (how == CPU_RUN_HALTED || (how == CPU_RUN_PREPARED && cpu_exec(cpu)) ||
                cpu->next_pc == cpu->last_pc)
                break;
        }
        cycles += cpu->cycle_count;
    }
    if (cpu->last_pc != 0x3469)
        state.SkipWithError("the functional test failed");
    state.counters["emulated_MHz"] =
        benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FunctionalTest)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

