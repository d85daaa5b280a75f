// The 6502 functional test image run to its success loop, once through the page table and once
// through the handlers only.
#include <gtest/gtest.h>

#include <cstdio>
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

INSTANTIATE_TEST_SUITE_P(Paths, FunctionalTest, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param ? "PageTable" : "Handlers");
                         });

}  // namespace
