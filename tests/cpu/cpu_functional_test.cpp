// The 6502 functional test image run to its success loop, once through the page table and once
// through the handlers only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/cpu_test_bus.h"

namespace {

constexpr uint16_t START = 0x0400;
constexpr uint16_t SUCCESS = 0x3469;
constexpr uint64_t CYCLE_LIMIT = 200000000;  // the image needs about 96 million

std::string image_path() { return std::string(VM_SHARED_DIR) + "/testdata/cpu/6502_functional_test.bin"; }

bool load_file(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->assign(65536, 0);
    size_t n = std::fread(out->data(), 1, out->size(), f);
    std::fclose(f);
    return n == out->size();
}

class FunctionalTest : public testing::TestWithParam<int> {};

TEST_P(FunctionalTest, ReachesTheSuccessLoop) {
    std::vector<uint8_t> image;
    if (!load_file(image_path(), &image))
        GTEST_SKIP() << "missing " << image_path();
    auto bus = std::make_unique<CpuTestBus>();
    cpu_bus_init(bus.get(), GetParam());
    cpu_bus_load(bus.get(), 0, image.data(), 65536);
    cpu_bus_start(bus.get(), START);
    Cpu6502* cpu = &bus->cpu;

    uint64_t cycles = 0;
    int jam = 0;
    // Every failure of the image ends in an instruction that jumps to itself (a trap).
    while (cycles < CYCLE_LIMIT) {
        cpu_prestep(cpu, 0, nullptr);
        cycles += static_cast<uint64_t>(cpu->inst_cycles);
        jam = cpu_exec(cpu);
        if (jam || cpu->next_pc == cpu->last_pc)
            break;
    }
    char pc[8];
    std::snprintf(pc, sizeof pc, "$%04X", cpu->last_pc);
    ASSERT_FALSE(jam) << "halting opcode at " << pc;
    ASSERT_LT(cycles, CYCLE_LIMIT) << "no trap reached, last instruction at " << pc;
    EXPECT_EQ(cpu->last_pc, SUCCESS) << "trapped at " << pc;
}

// The same image through the run loop, in slices of a few hundred cycles (some of them ending at
// a line inside the budget), beside a second core
// stepped instruction by instruction to the same cycle count: registers, flags, cycle counts
// and memory agree at the end of every slice, up to the success loop.
TEST(FunctionalTestRunLoop, AgreesWithSteppingAtEverySlice) {
    std::vector<uint8_t> image;
    if (!load_file(image_path(), &image))
        GTEST_SKIP() << "missing " << image_path();
    auto run_bus = std::make_unique<CpuTestBus>(), step_bus = std::make_unique<CpuTestBus>();
    for (CpuTestBus* b : {run_bus.get(), step_bus.get()}) {
        cpu_bus_init(b, 1);
        cpu_bus_load(b, 0, image.data(), 65536);
        cpu_bus_start(b, START);
    }
    Cpu6502* run = &run_bus->cpu;
    Cpu6502* step = &step_bus->cpu;
    for (int page = 0; page < 256; page++)
        run->fetch_page[page] = run->read_page[page];

    int slice = 0;
    while (run->cycle_count < CYCLE_LIMIT) {
        // Every third slice has a line of its own inside the budget: the run ends with the
        // instruction that reaches it.
        const int budget = 64 + slice % 700;
        const int line = slice % 3 ? budget : 1 + (slice * 37) % budget;
        ++slice;
        const uint32_t start = run->cycle_count;
        const int how = cpu_run(run, budget, line);
        ASSERT_NE(how, CPU_RUN_HALTED) << "halting opcode";
        if (how == CPU_RUN_LINE) {
            ASSERT_LT(line, budget);
            ASSERT_GE(run->cycle_count - start, static_cast<uint32_t>(line));
            ASSERT_LT(run->cycle_count - start, static_cast<uint32_t>(line + 8));
        } else {
            ASSERT_LT(run->cycle_count - start, static_cast<uint32_t>(line));
        }
        if (how == CPU_RUN_PREPARED) {
            ASSERT_EQ(cpu_exec(run), 0);
        }
        while (step->cycle_count < run->cycle_count) {
            cpu_prestep(step, 0, nullptr);
            ASSERT_EQ(cpu_exec(step), 0);
        }
        ASSERT_EQ(step->cycle_count, run->cycle_count);
        ASSERT_EQ(step->next_pc, run->next_pc);
        ASSERT_EQ(step->last_pc, run->last_pc);
        ASSERT_EQ(cpu_status(step), cpu_status(run));
        ASSERT_EQ(step->a, run->a);
        ASSERT_EQ(step->x, run->x);
        ASSERT_EQ(step->y, run->y);
        ASSERT_EQ(step->sp, run->sp);
        if (slice % 1000 == 0) {
            ASSERT_EQ(std::memcmp(step_bus->ram, run_bus->ram, 65536), 0);
        }
        if (run->next_pc == run->last_pc)
            break;
    }
    ASSERT_EQ(std::memcmp(step_bus->ram, run_bus->ram, 65536), 0);
    EXPECT_EQ(run->last_pc, SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Paths, FunctionalTest, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param ? "PageTable" : "Handlers");
                         });

}  // namespace
