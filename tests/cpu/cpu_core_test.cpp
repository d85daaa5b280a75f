// Edge cases of the 6502 core: decimal arithmetic, page wrapping, cycle costs, interrupts,
// pushed status bytes, halting opcodes, the access pattern and the unstable opcodes.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cpu/opcodes.h"
#include "support/cpu_test_bus.h"

namespace {

class CpuCore : public testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_unique<CpuTestBus>();
        cpu_bus_init(bus_.get(), 0);
        cpu = &bus_->cpu;
        ram = bus_->ram;
    }

    // Places a program at addr and points next_pc at it.
    void program(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> v(bytes);
        cpu_bus_load(bus_.get(), addr, v.data(), static_cast<int>(v.size()));
        cpu_bus_start(bus_.get(), addr);
    }

    void vector_at(uint16_t addr, uint16_t target) {
        ram[addr] = static_cast<uint8_t>(target);
        ram[static_cast<uint16_t>(addr + 1)] = static_cast<uint8_t>(target >> 8);
    }

    int prestep() { return cpu_prestep(cpu, 0, nullptr); }
    int step() { return cpu_bus_step(bus_.get()); }

    uint8_t pushed(int depth) { return ram[0x100 | static_cast<uint8_t>(cpu->sp + depth)]; }

    std::string log_text() const {
        std::string s;
        char buf[16];
        for (int i = 0; i < bus_->n_log && i < CPU_BUS_LOG_SIZE; i++) {
            std::snprintf(buf, sizeof buf, "%c%04X ", bus_->log[i].kind, bus_->log[i].addr);
            s += buf;
        }
        return s;
    }

    std::unique_ptr<CpuTestBus> bus_;
    Cpu6502* cpu = nullptr;
    uint8_t* ram = nullptr;
};

// ---- Decimal arithmetic ----------------------------------------------------------------------

struct DecimalCase {
    uint8_t opcode;  // ADC # or SBC #
    uint8_t a, m, carry;
    uint8_t want_a, want_c, want_z;
};

TEST_F(CpuCore, DecimalArithmetic) {
    const DecimalCase cases[] = {
        {0x69, 0x09, 0x01, 0, 0x10, 0, 0},
        {0x69, 0x99, 0x01, 0, 0x00, 1, 0},  // Z from the binary sum $9A
        {0x69, 0x58, 0x46, 1, 0x05, 1, 0},
        {0x69, 0x50, 0x50, 0, 0x00, 1, 0},  // binary sum $A0
        {0xE9, 0x10, 0x01, 1, 0x09, 1, 0},
        {0xE9, 0x00, 0x01, 1, 0x99, 0, 0},
        {0xE9, 0x46, 0x12, 1, 0x34, 1, 0},
        {0xE9, 0x40, 0x13, 0, 0x26, 1, 0},
        {0xE9, 0x21, 0x21, 1, 0x00, 1, 1},
    };
    for (const DecimalCase& c : cases) {
        program(0x0400, {c.opcode, c.m});
        cpu->a = c.a;
        cpu->flag_c = c.carry;
        cpu->flag_d = 1;
        step();
        SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.opcode) << " a " << int(c.a)
                                        << " m " << int(c.m) << " c " << int(c.carry));
        EXPECT_EQ(cpu->a, c.want_a);
        EXPECT_EQ(cpu->flag_c, c.want_c);
        EXPECT_EQ(cpu->flag_z, c.want_z);
    }
}

// ---- Addressing at the edges of pages and of memory ------------------------------------------

TEST_F(CpuCore, ZeroPagePointersWrapInsidePageZero) {
    // LDA ($FF),Y: low byte at $00FF, high byte at $0000 ($0100 holds a decoy).
    program(0x0400, {0xB1, 0xFF});
    ram[0x00FF] = 0x00;
    ram[0x0000] = 0x20;
    ram[0x0100] = 0x30;
    ram[0x2010] = 0x5A;
    cpu->y = 0x10;
    step();
    EXPECT_EQ(cpu->a, 0x5A);
    EXPECT_EQ(log_text(), "r0400 r0401 r0000 r00FF r2010 ");

    // LDA ($FF,X) with X = 0 takes the same pointer.
    program(0x0500, {0xA1, 0xFF});
    ram[0x2000] = 0xA5;
    cpu->x = 0;
    step();
    EXPECT_EQ(cpu->a, 0xA5);
}

TEST_F(CpuCore, JmpIndirectTakesTheHighByteFromTheSamePage) {
    program(0x0400, {0x6C, 0xFF, 0x12});
    ram[0x12FF] = 0x34;
    ram[0x1200] = 0x56;
    ram[0x1300] = 0x78;
    step();
    EXPECT_EQ(cpu->next_pc, 0x5634);
}

TEST_F(CpuCore, AddressesWrapAtTheTopOfMemory) {
    program(0x0400, {0x9D, 0xFF, 0xFF});  // STA $FFFF,X
    cpu->a = 0x77;
    cpu->x = 2;
    step();
    EXPECT_EQ(ram[0x0001], 0x77);

    program(0x0400, {0xB5, 0xF0});  // LDA $F0,X wraps inside page zero
    ram[0x0010] = 0x42;
    cpu->x = 0x20;
    step();
    EXPECT_EQ(cpu->a, 0x42);

    program(0xFFFF, {0xA9});  // LDA # with its operand at $0000
    ram[0x0000] = 0x99;
    step();
    EXPECT_EQ(cpu->a, 0x99);
    EXPECT_EQ(cpu->next_pc, 0x0001);
}

// ---- Cycle counts -------------------------------------------------------------------------------

struct CycleCase {
    const char* what;
    uint16_t pc;
    std::vector<uint8_t> code;
    uint8_t x, y, flag_z;
    int want_cycles;
    uint16_t want_next_pc;
};

TEST_F(CpuCore, CycleCosts) {
    const CycleCase cases[] = {
        // The page penalty of a taken branch compares the target with the address after it.
        {"BNE taken $10FE->$1105", 0x10FE, {0xD0, 0x05}, 0, 0, 0, 3, 0x1105},
        {"BNE taken $1010->$1020", 0x1010, {0xD0, 0x0E}, 0, 0, 0, 3, 0x1020},
        {"BNE taken $10FD->$1100", 0x10FD, {0xD0, 0x01}, 0, 0, 0, 4, 0x1100},
        {"BNE taken backwards across", 0x1100, {0xD0, 0xFA}, 0, 0, 0, 4, 0x10FC},
        {"BNE not taken", 0x10FE, {0xD0, 0x05}, 0, 0, 1, 2, 0x1100},
        {"LDA $10F0,X X=$20", 0x0400, {0xBD, 0xF0, 0x10}, 0x20, 0, 0, 5, 0x0403},
        {"LDA $10F0,X X=$0F", 0x0400, {0xBD, 0xF0, 0x10}, 0x0F, 0, 0, 4, 0x0403},
        {"LDA $FFF0,Y wraps", 0x0400, {0xB9, 0xF0, 0xFF}, 0, 0x20, 0, 5, 0x0403},
        {"STA $10F0,X always 5", 0x0400, {0x9D, 0xF0, 0x10}, 0x0F, 0, 0, 5, 0x0403},
        {"LDA ($80),Y crossing", 0x0400, {0xB1, 0x80}, 0, 0x20, 0, 6, 0x0402},
        {"TOP $10F0,X crossing", 0x0400, {0x1C, 0xF0, 0x10}, 0x20, 0, 0, 5, 0x0403},
        {"ASL $10F0,X no penalty", 0x0400, {0x1E, 0xF0, 0x10}, 0x20, 0, 0, 7, 0x0403},
    };
    ram[0x0080] = 0xF0;
    ram[0x0081] = 0x10;
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_bus_load(bus_.get(), c.pc, c.code.data(), static_cast<int>(c.code.size()));
        cpu_bus_start(bus_.get(), c.pc);
        cpu->x = c.x;
        cpu->y = c.y;
        cpu->flag_z = c.flag_z;
        cpu->cycle_count = 100;
        prestep();
        EXPECT_EQ(cpu->inst_cycles, c.want_cycles);
        cpu_exec(cpu);
        EXPECT_EQ(cpu->next_pc, c.want_next_pc);
        EXPECT_EQ(cpu->cycle_count, 100u + static_cast<uint32_t>(c.want_cycles));
    }
}

// ---- Interrupts, BRK and the pushed status byte ------------------------------------------------

TEST_F(CpuCore, IrqWaitsWhileMaskedAndIsTakenOtherwise) {
    vector_at(0xFFFE, 0x2000);
    ram[0x2000] = 0xEA;  // NOP
    program(0x0400, {0xEA, 0xEA});
    cpu->sp = 0xFF;
    cpu->flag_i = 1;
    cpu->flag_d = 1;
    cpu->irq_lines = IRQ_VIA;
    prestep();
    EXPECT_EQ(cpu->pending_int, 0);
    EXPECT_EQ(cpu->pc, 0x0400);
    cpu_exec(cpu);

    cpu->flag_i = 0;
    prestep();
    EXPECT_EQ(cpu->pending_int, 1);
    EXPECT_EQ(cpu->pc, 0x2000);
    EXPECT_EQ(cpu->inst_cycles, 7 + 2);
    cpu_exec(cpu);
    // Return address $0401, then the status byte with bit 4 clear and bit 5 set.
    EXPECT_EQ(pushed(3), 0x04);
    EXPECT_EQ(pushed(2), 0x01);
    EXPECT_EQ(pushed(1) & 0x30, 0x20);
    EXPECT_EQ(pushed(1) & 0x08, 0x08);  // D was set
    EXPECT_EQ(cpu->sp, 0xFC);
    EXPECT_EQ(cpu->flag_i, 1);
    EXPECT_EQ(cpu->flag_d, 1);  // left as it was, as on the NMOS chip
    EXPECT_EQ(cpu->next_pc, 0x2001);  // the handler's first instruction ran in the same call
}

// CLI, SEI and PLP change I after their own poll, so the decision after one of them uses the
// I from before it; RTI restores I before its poll. The IRQ line rises after instruction
// `rise_after` (-1: before the first); `taken_before` is the instruction the IRQ entry comes
// before.
TEST_F(CpuCore, IrqDecisionAfterTheInstructionsThatChangeI) {
    struct Case {
        const char* name;
        uint8_t flag_i;
        std::vector<uint8_t> code;   // at $0400, then NOPs
        uint8_t pulled;              // the status PLP or RTI pulls (RTI returns to $0401)
        int rise_after;
        int taken_before;
    };
    const Case cases[] = {
        {"NOP, I clear", 0, {0xEA}, 0x20, 0, 1},
        {"CLI, I set", 1, {0x58}, 0x20, -1, 2},
        {"SEI, I clear", 0, {0xEA, 0x78}, 0x20, 1, 2},
        {"PLP clearing I", 1, {0x28}, 0x20, -1, 2},
        {"PLP setting I", 0, {0x28}, 0x24, 0, 1},
        {"RTI clearing I", 1, {0x40}, 0x20, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        vector_at(0xFFFE, 0x2000);
        ram[0x2000] = 0xEA;
        std::vector<uint8_t> code = c.code;
        code.resize(8, 0xEA);
        cpu_bus_load(bus_.get(), 0x0400, code.data(), static_cast<int>(code.size()));
        cpu_bus_start(bus_.get(), 0x0400);
        cpu->sp = 0xFC;
        ram[0x01FD] = c.pulled;
        ram[0x01FE] = 0x01;
        ram[0x01FF] = 0x04;
        cpu->flag_i = c.flag_i;
        int taken = -1;
        for (int i = 0; i < 6 && taken < 0; ++i) {
            if (i == c.rise_after + 1) cpu->irq_lines = IRQ_VIA;
            prestep();
            if (cpu->pending_int == INT_IRQ) taken = i;
            cpu_exec(cpu);
        }
        EXPECT_EQ(taken, c.taken_before);
    }
}

TEST_F(CpuCore, NmiIsTakenWithIrqsMaskedAndWinsOverIrq) {
    vector_at(0xFFFA, 0x3000);
    vector_at(0xFFFE, 0x2000);
    ram[0x3000] = 0xEA;
    program(0x0400, {0xEA});
    cpu->flag_i = 1;
    cpu->irq_lines = IRQ_VIA | IRQ_DISK;
    cpu->nmi_line = 1;
    prestep();
    EXPECT_EQ(cpu->pending_int, 2);
    EXPECT_EQ(cpu->pc, 0x3000);
    cpu_exec(cpu);
    EXPECT_EQ(cpu->nmi_line, 0);
    EXPECT_EQ(cpu->flag_i, 1);
    EXPECT_EQ(pushed(1) & 0x30, 0x20);

    // With IRQs enabled the NMI entry masks them, as every interrupt entry of the chip does.
    program(0x0400, {0xEA});
    cpu->flag_i = 0;
    cpu->irq_lines = 0;
    cpu->nmi_line = 1;
    step();
    EXPECT_EQ(cpu->flag_i, 1);
    EXPECT_EQ(pushed(1) & 0x04, 0x00);
}

TEST_F(CpuCore, NmiHoldReleasesTheLine) {
    vector_at(0xFFFA, 0x3000);
    program(0x0400, {0xEA, 0xEA, 0xEA});
    cpu->nmi_line = 1;
    cpu->nmi_hold = 1;  // released by this very preparation: no NMI
    prestep();
    EXPECT_EQ(cpu->nmi_line, 0);
    EXPECT_EQ(cpu->pending_int, 0);
    cpu_exec(cpu);

    cpu->nmi_line = 1;
    cpu->nmi_hold = 2;  // what the NMI button sets
    prestep();
    EXPECT_EQ(cpu->pending_int, 2);
    EXPECT_EQ(cpu->nmi_hold, 1);
    cpu_exec(cpu);
    prestep();
    EXPECT_EQ(cpu->nmi_hold, 0);
    EXPECT_EQ(cpu->nmi_line, 0);
    EXPECT_EQ(cpu->pending_int, 0);
}

TEST_F(CpuCore, BrkPushesBitsFourAndFiveAndLeavesDecimalMode) {
    vector_at(0xFFFE, 0x2000);
    program(0x0400, {0x00, 0xFF});
    cpu->sp = 0xFF;
    cpu->flag_d = 1;
    cpu->flag_i = 0;
    step();
    EXPECT_EQ(cpu->next_pc, 0x2000);
    EXPECT_EQ(pushed(3), 0x04);
    EXPECT_EQ(pushed(2), 0x02);  // opcode address + 2
    EXPECT_EQ(pushed(1) & 0x30, 0x30);
    EXPECT_EQ(cpu->flag_i, 1);
    EXPECT_EQ(cpu->flag_d, 1);

    // RTI restores the flags, flag_b from bit 4, and returns to $0402 (no + 1).
    program(0x2000, {0x40});
    cpu->flag_d = 0;
    step();
    EXPECT_EQ(cpu->next_pc, 0x0402);
    EXPECT_EQ(cpu->flag_d, 1);
    EXPECT_EQ(cpu->flag_i, 0);
    EXPECT_EQ(cpu->flag_b, 1);
}

TEST_F(CpuCore, PhpPushesBitFourSetPlpSetsFlagB) {
    vector_at(0xFFFC, 0x0400);
    cpu_reset(cpu);
    program(0x0400, {0x08, 0x28, 0x08});
    EXPECT_EQ(cpu->flag_b, 0);
    step();  // PHP right after reset
    EXPECT_EQ(pushed(1), 0x36);  // bits 5, 4, I and Z
    ram[0x01FF] = 0x00;
    step();  // PLP
    EXPECT_EQ(cpu->flag_b, 1);
    EXPECT_EQ(cpu->flag_z, 0);
    step();  // PHP
    EXPECT_EQ(pushed(1), 0x30);
}

TEST_F(CpuCore, ResetSequence) {
    ram[0xFFFC] = 0x34;
    ram[0xFFFD] = 0x12;
    cpu->a = cpu->x = cpu->y = 0x55;
    cpu->flag_c = cpu->flag_d = cpu->flag_v = cpu->flag_n = cpu->flag_b = 1;
    cpu->irq_lines = IRQ_VIA;
    cpu->nmi_line = 1;
    cpu->nmi_hold = 2;
    cpu->last_pc = 0x9999;
    cpu->cycle_count = 1234;
    cpu_reset(cpu);
    EXPECT_EQ(log_text(), "rFFFD rFFFC ");  // high byte first
    EXPECT_EQ(cpu->next_pc, 0x1234);
    EXPECT_EQ(cpu->a | cpu->x | cpu->y, 0);
    EXPECT_EQ(cpu->sp, 0xFF);
    EXPECT_EQ(cpu->flag_z, 1);
    EXPECT_EQ(cpu->flag_i, 1);  // the chip masks IRQs on reset
    EXPECT_EQ(cpu->flag_c | cpu->flag_d | cpu->flag_v | cpu->flag_n | cpu->flag_b, 0);
    EXPECT_EQ(cpu->last_pc, 0);
    EXPECT_EQ(cpu->irq_lines | cpu->nmi_hold, 0);
    EXPECT_EQ(cpu->nmi_line, 0);
    EXPECT_EQ(cpu->cycle_count, 1234u);
}

TEST_F(CpuCore, OnlyTheJamOpcodesHalt) {
    for (int op = 0; op < 256; op++) {
        program(0x0400, {static_cast<uint8_t>(op), 0x00, 0x00});
        cpu->sp = 0xFF;
        int halted = step();
        bool jam = std::strcmp(OPCODES[op].mnemonic, "JAM") == 0;
        EXPECT_EQ(halted, jam ? 1 : 0) << "opcode " << op;
        if (jam) {
            EXPECT_EQ(cpu->next_pc, 0x0400) << "opcode " << op;
        }
    }
}

// In the run loop (opcodes fetched from a page of memory), a halting opcode after a NOP ends the
// run with both executed and the halt's address as next_pc and last_pc.
TEST_F(CpuCore, TheRunLoopStopsAtAHalt) {
    static uint8_t page4[256];
    for (int op = 0; op < 256; op++) {
        if (std::strcmp(OPCODES[op].mnemonic, "JAM") != 0)
            continue;
        page4[0] = 0xEA;
        page4[1] = static_cast<uint8_t>(op);
        cpu->fetch_page[4] = page4;
        cpu->next_pc = 0x0400;
        const uint32_t start = cpu->cycle_count;
        EXPECT_EQ(cpu_run(cpu, 1000), CPU_RUN_HALTED) << "opcode " << op;
        EXPECT_EQ(cpu->next_pc, 0x0401) << "opcode " << op;
        EXPECT_EQ(cpu->last_pc, 0x0401) << "opcode " << op;
        EXPECT_EQ(cpu->opcode, op);
        EXPECT_EQ(cpu->cycle_count - start, 2u + OPCODES[op].cycles) << "opcode " << op;
        cpu->fetch_page[4] = nullptr;
    }
}

// ---- The access pattern: operands high byte first; where a handler answers (this bus has no
// page table), the dummy accesses software can see: the un-carried read of a page-crossing
// indexed read, the write of the old value before the result of a read-modify-write ----------

struct AccessCase {
    const char* what;
    std::vector<uint8_t> code;  // at $0400
    uint8_t x;
    const char* want;
};

TEST_F(CpuCore, EachInstructionAccessesMemoryAsTheChipDoesWhereItShows) {
    const AccessCase cases[] = {
        {"INC abs", {0xEE, 0x34, 0x12}, 0, "r0400 r0402 r0401 r1234 w1234 w1234 "},
        {"LDA abs,X crossing", {0xBD, 0xF0, 0x12}, 0x20, "r0400 r0402 r0401 r1210 r1310 "},
        {"LDA abs,X not crossing", {0xBD, 0x10, 0x12}, 0x20, "r0400 r0402 r0401 r1230 "},
        {"LDA abs,X wrapping past $FFFF", {0xBD, 0xF0, 0xFF}, 0x20, "r0400 r0402 r0401 rFF10 r0010 "},
        {"STA abs,X crossing", {0x9D, 0xF0, 0x12}, 0x20, "r0400 r0402 r0401 w1310 "},
        {"ASL abs,X", {0x1E, 0xF0, 0x12}, 0x20, "r0400 r0402 r0401 r1310 w1310 w1310 "},
        {"JSR: high byte after the push", {0x20, 0x00, 0x30}, 0, "r0400 r0401 w01FF w01FE r0402 "},
        {"DOP zp", {0x04, 0x80}, 0, "r0400 r0401 "},
        {"NOP", {0xEA}, 0, "r0400 "},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_bus_load(bus_.get(), 0x0400, c.code.data(), static_cast<int>(c.code.size()));
        cpu_bus_start(bus_.get(), 0x0400);
        cpu->x = c.x;
        cpu->sp = 0xFF;
        bus_->n_log = 0;
        step();
        EXPECT_EQ(log_text(), c.want);
    }
}

// JSR reads its high operand byte after pushing the return address, so an operand in the
// stack slots it pushes to is read as pushed.
struct JsrCase {
    const char* what;
    uint16_t at;
    uint8_t sp;
    uint16_t want_pc;
    uint8_t want_sp;
};

TEST_F(CpuCore, JsrJumpsWhereTheChipJumps) {
    const JsrCase cases[] = {
        {"operand outside the stack", 0x0400, 0xFF, 0x1355, 0xFD},
        {"high byte overwritten by the pushed high byte", 0x017B, 0x7D, 0x0155, 0x7B},
        {"low byte in a pushed slot: read before the push", 0x017C, 0x7E, 0x0155, 0x7C},
    };
    for (const JsrCase& c : cases) {
        SCOPED_TRACE(c.what);
        program(c.at, {0x20, 0x55, 0x13});
        cpu->sp = c.sp;
        step();
        EXPECT_EQ(cpu->next_pc, c.want_pc);
        EXPECT_EQ(cpu->sp, c.want_sp);
        EXPECT_EQ(pushed(1), static_cast<uint8_t>(c.at + 2));
        EXPECT_EQ(pushed(2), static_cast<uint8_t>((c.at + 2) >> 8));
    }
}

TEST_F(CpuCore, WritesToMarkedPagesAreCountedWithoutTheHandler) {
    static uint8_t page[256];
    cpu->marked_page[0x21] = page;
    cpu->write_marks[0x21] = 3;
    const uint32_t before = cpu->marked_writes, glyphs_before = cpu->marked_glyph_writes;
    program(0x0400, {0xA9, 0x5A, 0x8D, 0x11, 0x21});  // LDA #$5A / STA $2111
    step();
    step();
    EXPECT_EQ(page[0x11], 0x5A);
    EXPECT_EQ(ram[0x2111], 0x00);
    EXPECT_EQ(cpu->marked_writes, before + 1);
    EXPECT_EQ(cpu->marked_glyph_writes, glyphs_before + 1);
    for (int i = 0; i < bus_->n_log && i < CPU_BUS_LOG_SIZE; i++)
        EXPECT_NE(bus_->log[i].kind, 'w') << "the store went through the handler";
}

TEST_F(CpuCore, MappedPagesBypassTheHandlers) {
    static uint8_t page[256];
    cpu->read_page[0x20] = page;
    cpu->write_page[0x21] = page;
    page[0x10] = 0x66;
    program(0x0400, {0xAD, 0x10, 0x20, 0x8D, 0x11, 0x21});  // LDA $2010 / STA $2111
    step();
    step();
    EXPECT_EQ(cpu->a, 0x66);
    EXPECT_EQ(page[0x11], 0x66);
    EXPECT_EQ(ram[0x2111], 0x00);
    EXPECT_EQ(log_text(), "r0400 r0402 r0401 r0403 r0405 r0404 ");
}

// ---- Undocumented opcodes -------------------------------------------------------------------

struct UndocCase {
    const char* what;
    std::vector<uint8_t> code;  // at $0400; data at $80, $1234 (+ index)
    uint8_t a, x, y, sp, carry, decimal, mem;
    uint32_t cycles_after;  // cycle_count once the instruction has been counted
    uint8_t want_a, want_x, want_sp, want_c, want_z, want_n, want_mem;
    uint16_t mem_addr;
};

TEST_F(CpuCore, UndocumentedOpcodes) {
    const UndocCase cases[] = {
        // The chip's behaviour.
        {"DCP zp compares", {0xC7, 0x80}, 0x00, 0, 0, 0xFF, 0, 0, 0x01, 0, 0x00, 0, 0xFF, 1, 1, 0, 0x00, 0x80},
        {"DCP zp below", {0xC7, 0x80}, 0x10, 0, 0, 0xFF, 1, 0, 0x20, 0, 0x10, 0, 0xFF, 0, 0, 1, 0x1F, 0x80},
        {"SAX keeps flags", {0x87, 0x80}, 0xF0, 0x0F, 0, 0xFF, 1, 0, 0x55, 0, 0xF0, 0x0F, 0xFF, 1, 0, 0, 0x00, 0x80},
        {"ALR carry from bit 0", {0x4B, 0x03}, 0x01, 0, 0, 0xFF, 0, 0, 0, 0, 0x00, 0, 0xFF, 1, 1, 0, 0, 0},
        {"ARR carry into bit 7", {0x6B, 0xFF}, 0x02, 0, 0, 0xFF, 1, 0, 0, 0, 0x81, 0, 0xFF, 0, 0, 1, 0, 0},
        {"ARR decimal", {0x6B, 0xFF}, 0x99, 0, 0, 0xFF, 0, 1, 0, 0, 0xA2, 0, 0xFF, 1, 0, 0, 0, 0},
        {"AXS carry like CMP", {0xCB, 0x01}, 0xFF, 0x0F, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0x0E, 0xFF, 1, 0, 0, 0, 0},
        {"AXS borrow", {0xCB, 0x10}, 0xFF, 0x0F, 0, 0xFF, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0, 0},
        {"RRA decimal", {0x67, 0x80}, 0x09, 0, 0, 0xFF, 0, 1, 0x02, 0, 0x10, 0, 0xFF, 0, 0, 0, 0x01, 0x80},
        {"ISC decimal", {0xE7, 0x80}, 0x10, 0, 0, 0xFF, 1, 1, 0x00, 0, 0x09, 0, 0xFF, 1, 0, 0, 0x01, 0x80},
        {"LAS", {0xBB, 0x34, 0x12}, 0, 0, 1, 0xF3, 0, 0, 0x5C, 0, 0x50, 0x50, 0x50, 0, 0, 0, 0x5C, 0x1235},
        // This core's stand-ins for the opcodes whose result depends on analogue effects.
        {"LAX #", {0xAB, 0x3C}, 0xF0, 0x00, 0, 0xFF, 0, 0, 0, 0, 0x30, 0x30, 0xFF, 0, 0, 0, 0, 0},
        {"XAA #", {0x8B, 0x3C}, 0xFF, 0xF0, 0, 0xFF, 0, 0, 0, 8, 0x30, 0xF0, 0xFF, 0, 0, 0, 0, 0},
        {"XAA # noisy", {0x8B, 0x3C}, 0xFF, 0xF0, 0, 0xFF, 0, 0, 0, 0x0E, 0x3E, 0xF0, 0xFF, 0, 0, 0, 0, 0},
        {"TAS", {0x9B, 0x34, 0x12}, 0xFF, 0x37, 1, 0xFF, 0, 0, 0, 0, 0xFF, 0x37, 0x37, 0, 0, 0, 0x13, 0x1235},
        {"SHY masked", {0x9C, 0x34, 0x12}, 0, 1, 0xFF, 0xFF, 0, 0, 0, 3, 0, 1, 0xFF, 0, 0, 0, 0x13, 0x1235},
        {"SHX unmasked", {0x9E, 0x34, 0x12}, 0, 0xFF, 1, 0xFF, 0, 0, 0, 8, 0, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0x1235},
        {"AHX abs,Y noisy", {0x9F, 0x34, 0x12}, 0xFF, 0xFF, 1, 0xFF, 0, 0, 0, 0x003, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x07, 0x1235},
        {"AHX abs,Y", {0x9F, 0x34, 0x12}, 0xFF, 0xFF, 1, 0xFF, 0, 0, 0, 0x203, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x05, 0x1235},
    };
    for (const UndocCase& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_bus_load(bus_.get(), 0x0400, c.code.data(), static_cast<int>(c.code.size()));
        cpu_bus_start(bus_.get(), 0x0400);
        std::memset(ram, 0, 0x400);
        std::memset(&ram[0x1200], 0, 0x100);
        if (c.mem_addr)
            ram[c.mem_addr] = c.mem;
        cpu->a = c.a;
        cpu->x = c.x;
        cpu->y = c.y;
        cpu->sp = c.sp;
        cpu->flag_c = c.carry;
        cpu->flag_d = c.decimal;
        cpu->flag_z = cpu->flag_n = 0;
        prestep();
        cpu->cycle_count = c.cycles_after - static_cast<uint32_t>(cpu->inst_cycles);
        cpu_exec(cpu);
        EXPECT_EQ(cpu->a, c.want_a);
        EXPECT_EQ(cpu->x, c.want_x);
        EXPECT_EQ(cpu->sp, c.want_sp);
        EXPECT_EQ(cpu->flag_c, c.want_c);
        EXPECT_EQ(cpu->flag_z, c.want_z);
        EXPECT_EQ(cpu->flag_n, c.want_n);
        if (c.mem_addr) {
            EXPECT_EQ(ram[c.mem_addr], c.want_mem);
        }
    }
}

// Every status byte goes into the seven flags and comes back the same (bits 4 and 5 as PHP
// pushes them), each flag 0 or 1, and the IRQ lines beside them untouched.
TEST(CpuStatus, EveryByteRoundTrips) {
    Cpu6502 cpu{};
    cpu.irq_lines = IRQ_VIA | IRQ_ACIA;
    for (int p = 0; p < 256; p++) {
        cpu_set_status(&cpu, static_cast<uint8_t>(p));
        const uint8_t flags[8] = {cpu.flag_c, cpu.flag_z, cpu.flag_i, cpu.flag_d,
                                  cpu.flag_b, 0,          cpu.flag_v, cpu.flag_n};
        for (int bit = 0; bit < 8; bit++) {
            if (bit != 5) {
                EXPECT_EQ(flags[bit], (p >> bit) & 1) << "status " << p << " bit " << bit;
            }
        }
        EXPECT_EQ(cpu_status(&cpu), p | 0x30) << "status " << p;
        EXPECT_EQ(cpu.irq_lines, IRQ_VIA | IRQ_ACIA);
    }
}

}  // namespace
