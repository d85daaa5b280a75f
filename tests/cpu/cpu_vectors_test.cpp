// The single-instruction vectors of the NMOS 6502: every case of every opcode file whose result
// does not depend on analogue effects. Each case runs through the page table and through the
// handlers; registers, the flags the chip has, RAM and the cycle count are compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpu/opcodes.h"
#include "support/cpu_test_bus.h"

namespace {

struct RamByte {
    uint16_t addr;
    uint8_t value;
};

struct CpuState {
    uint16_t pc;
    uint8_t s, a, x, y, p;
    std::vector<RamByte> ram;
};

struct VectorCase {
    std::string name;
    CpuState initial, final;
    int cycles;
    uint16_t last_bus_addr;  // address of the last bus cycle listed
};

// Reads one file of cases; false when the file is missing or malformed.
class CaseReader {
public:
    explicit CaseReader(const std::vector<uint8_t>& data) : data_(data) {}

    bool read_all(std::vector<VectorCase>* out) {
        while (pos_ < data_.size()) {
            VectorCase c;
            if (!need(10))
                return false;
            const char* name = reinterpret_cast<const char*>(&data_[pos_]);
            c.name.assign(name, strnlen(name, 10));
            pos_ += 10;
            if (!read_state(&c.initial) || !read_state(&c.final) || !need(1))
                return false;
            c.cycles = data_[pos_++];
            if (c.cycles == 0 || !need(4 * static_cast<size_t>(c.cycles)))
                return false;
            const uint8_t* last = &data_[pos_ + 4 * static_cast<size_t>(c.cycles - 1)];
            c.last_bus_addr = static_cast<uint16_t>(last[0] << 8 | last[1]);
            pos_ += 4 * static_cast<size_t>(c.cycles);
            out->push_back(c);
        }
        return true;
    }

private:
    bool need(size_t n) const { return data_.size() - pos_ >= n; }

    bool read_state(CpuState* s) {
        if (!need(8))
            return false;
        const uint8_t* d = &data_[pos_];
        s->pc = static_cast<uint16_t>(d[0] << 8 | d[1]);
        s->s = d[2];
        s->a = d[3];
        s->x = d[4];
        s->y = d[5];
        s->p = d[6];
        size_t n = d[7];
        pos_ += 8;
        if (!need(3 * n))
            return false;
        for (size_t i = 0; i < n; i++, pos_ += 3)
            s->ram.push_back(RamByte{static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]),
                                     data_[pos_ + 2]});
        return true;
    }

    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

std::string hex(unsigned v, int digits) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

constexpr uint8_t CHIP_FLAGS = 0xCF;  // N V D I Z C: the chip has no B flag

bool is_top(int op) {
    return op == 0x0C || op == 0x1C || op == 0x3C || op == 0x5C || op == 0x7C || op == 0xDC ||
           op == 0xFC;
}

// The cycles the chip takes for a case. The vectors leave out the final data read of the
// three-byte NOPs (TOP abs, and TOP abs,X when it crosses a page, where the last cycle listed
// is the read of the uncorrected address): the chip reads the effective address last, one
// cycle more.
int chip_cycles(const VectorCase& vc, int op, uint16_t ea) {
    if (is_top(op) && vc.last_bus_addr != ea)
        return vc.cycles + 1;
    return vc.cycles;
}

// How a case is run: stepped; through the run loop with a budget of just that instruction
// (which the run prepares exactly, as the prestep does, when the budget may not cover its
// penalty cycles); through the run loop with a budget that covers the most the opcode can take
// (its own handlers then work out branches and indexed reads).
enum CasePass { STEPPED, RUN_TIGHT, RUN_ROOMY };

// The value of addr in a state's memory, 0 when the state does not list it.
uint8_t listed_value(const CpuState& s, uint16_t addr) {
    for (const RamByte& b : s.ram)
        if (b.addr == addr)
            return b.value;
    return 0;
}

// The most cycles an opcode can take: its base, a taken branch to another page, a page crossed.
int most_cycles(int op) {
    const OpcodeInfo& info = OPCODES[op];
    return info.cycles + (info.page_penalty == PEN_BRANCH ? 2 : info.page_penalty == PEN_PAGE ? 1 : 0);
}

// Runs one case in the given pass; returns an empty string on success, else what differs.
// *skipped is set when the roomy pass cannot run it alone: the next instruction could fit too.
std::string run_case(CpuTestBus* bus, const VectorCase& vc, CasePass pass, bool* skipped) {
    const bool run_loop = pass != STEPPED;
    *skipped = false;
    Cpu6502* cpu = &bus->cpu;
    for (const RamByte& b : vc.initial.ram)
        bus->ram[b.addr] = b.value;
    cpu->next_pc = vc.initial.pc;
    cpu->sp = vc.initial.s;
    cpu->a = vc.initial.a;
    cpu->x = vc.initial.x;
    cpu->y = vc.initial.y;
    cpu_set_status(cpu, vc.initial.p);
    cpu->pending_int = 0;
    bus->n_log = 0;

    cpu_prestep(cpu, 0, nullptr);
    int cycles = cpu->inst_cycles;
    const uint8_t op = cpu->opcode;
    uint16_t ea = cpu->ea;
    if (op == 0x0C)
        ea = static_cast<uint16_t>(bus->ram[static_cast<uint16_t>(vc.initial.pc + 2)] << 8 |
                                   bus->ram[static_cast<uint16_t>(vc.initial.pc + 1)]);
    const int want_cycles = chip_cycles(vc, op, ea);
    std::string diff;
    if (run_loop) {
        // The preparation read nothing but the opcode's bytes; the run loop starts afresh.
        bus->n_log = 0;
        const uint32_t start = cpu->cycle_count;
        const int budget = pass == RUN_ROOMY ? most_cycles(op) + 1 : want_cycles + 1;
        const uint8_t next_op = listed_value(vc.final, vc.final.pc);
        if (pass == RUN_ROOMY && OPCODES[next_op].cycles < budget - want_cycles) {
            *skipped = true;
            return diff;
        }
        const int how = cpu_run(cpu, budget);
        cycles = static_cast<int>(cpu->cycle_count - start);
        if (how != CPU_RUN_PREPARED && how != CPU_RUN_ATTENTION)
            diff += " cpu_run ended with " + std::to_string(how);
        if (cpu->last_pc != vc.initial.pc)
            diff += " last_pc=" + hex(cpu->last_pc, 4);
    } else {
        cpu_exec(cpu);
    }

    auto check = [&](const char* what, unsigned got, unsigned want, int digits) {
        if (got != want)
            diff += std::string(" ") + what + "=" + hex(got, digits) + " want " + hex(want, digits);
    };
    check("pc", cpu->next_pc, vc.final.pc, 4);
    check("s", cpu->sp, vc.final.s, 2);
    check("a", cpu->a, vc.final.a, 2);
    check("x", cpu->x, vc.final.x, 2);
    check("y", cpu->y, vc.final.y, 2);
    check("p", cpu_status(cpu) & CHIP_FLAGS, vc.final.p & CHIP_FLAGS, 2);
    if (cycles != want_cycles)
        diff += " cycles=" + std::to_string(cycles) + " want " + std::to_string(want_cycles);
    for (const RamByte& b : vc.final.ram)
        check(("$" + hex(b.addr, 4)).c_str(), bus->ram[b.addr], b.value, 2);
    // Through the handlers every write is visible: none may go to a byte the case does not list.
    for (int i = 0; i < bus->n_log && i < CPU_BUS_LOG_SIZE; i++) {
        const CpuBusAccess& acc = bus->log[i];
        if (acc.kind != 'w')
            continue;
        bool listed = false;
        for (const RamByte& b : vc.final.ram)
            listed = listed || b.addr == acc.addr;
        if (!listed)
            diff += " stray write to $" + hex(acc.addr, 4);
    }

    for (const RamByte& b : vc.initial.ram)
        bus->ram[b.addr] = 0;
    for (const RamByte& b : vc.final.ram)
        bus->ram[b.addr] = 0;
    for (int i = 0; i < bus->n_log && i < CPU_BUS_LOG_SIZE; i++)
        bus->ram[bus->log[i].addr] = 0;
    return diff;
}

// Opcodes without meaningful vectors: results of analogue effects, and the halting opcodes.
bool excluded(int op) {
    static const int skip[] = {0x8B, 0xAB, 0x93, 0x9B, 0x9C, 0x9E, 0x9F, 0x02, 0x12, 0x22, 0x32,
                               0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
    for (int s : skip)
        if (s == op)
            return true;
    return false;
}

std::vector<int> tested_opcodes() {
    std::vector<int> ops;
    for (int op = 0; op < 256; op++)
        if (!excluded(op))
            ops.push_back(op);
    return ops;
}

class VectorTest : public testing::TestWithParam<int> {};

TEST_P(VectorTest, AllCasesMatchTheChip) {
    const int op = GetParam();
    char file[16];
    std::snprintf(file, sizeof file, "%02x.bin", op);
    std::string path = std::string(VM_SHARED_DIR) + "/testdata/cpu/harte6502/" + file;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        GTEST_SKIP() << "missing " << path;
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);

    std::vector<VectorCase> cases;
    ASSERT_TRUE(CaseReader(data).read_all(&cases)) << "malformed " << path;
    ASSERT_FALSE(cases.empty()) << "no cases in " << path;

    // Stepped, then through the run loop (its opcodes fetched through fetch_page, every other
    // access as the pass says); each through the page table, then through the handlers.
    auto bus = std::make_unique<CpuTestBus>();
    static const char* const PASS_NAME[] = {"stepped, ", "run loop, ", "run loop with room, "};
    for (const CasePass pass : {STEPPED, RUN_TIGHT, RUN_ROOMY}) {
        for (int use_pages = 1; use_pages >= 0; use_pages--) {
            cpu_bus_init(bus.get(), use_pages);
            if (pass != STEPPED)
                for (int page = 0; page < 256; page++)
                    bus->cpu.fetch_page[page] = &bus->ram[page << 8];
            size_t run = 0;
            for (const VectorCase& vc : cases) {
                bool skipped = false;
                std::string diff = run_case(bus.get(), vc, pass, &skipped);
                run += skipped ? 0 : 1;
                ASSERT_TRUE(diff.empty()) << "case \"" << vc.name << "\" (" << PASS_NAME[pass]
                                          << (use_pages ? "page table" : "handlers") << "):" << diff;
            }
            // Only a branch not taken leaves room for a short instruction after it.
            EXPECT_GE(run * 3, cases.size()) << PASS_NAME[pass] << "too few cases run";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Opcodes, VectorTest, testing::ValuesIn(tested_opcodes()),
                         [](const testing::TestParamInfo<int>& info) {
                             return "op" + hex(static_cast<unsigned>(info.param), 2);
                         });

}  // namespace
