// Breakpoints and memory breakpoints, checked in the preparation of each instruction.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cpu/breakpoints.h"
#include "support/cpu_test_bus.h"
#include "support/test_host.h"

namespace {

// Exercises the checks cpu_prestep makes before an instruction reaches cpu_exec: stops at an
// address, stops on a memory access and stops after a changed byte. The tests put a few opcodes in
// the bus's RAM, arm slots in the CPU's two tables, then prepare and execute until a check stops,
// and look at the registers and the report text. The CPU and RAM belong to the bus object; the
// fixture's raw pointers only point into it. Memory has to be filled before a memory breakpoint is
// armed, because arming records the byte found there.
class Breakpoints : public testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_unique<CpuTestBus>();
        cpu_bus_init(bus_.get(), 1);
        cpu = &bus_->cpu;
        ram = bus_->ram;
        // The array has no initial value, and the tests that expect no report compare it with the
        // empty string.
        report[0] = 0;
    }

    void program(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> v(bytes);
        cpu_bus_load(bus_.get(), addr, v.data(), static_cast<int>(v.size()));
        cpu_bus_start(bus_.get(), addr);
    }

    // The frame run's loop: prepare with checks, execute. Returns 1 when a check stopped.
    int run(int max_instructions) {
        // A stop leaves the instruction at pc prepared for but not executed. A result of 0 means
        // the limit ran out, so a test expecting a stop needs a limit above its instruction count:
        // the loop at $0400 executes 3 * 3 = 9 before the tenth preparation stops.
        for (int i = 0; i < max_instructions; i++) {
            if (cpu_prestep(cpu, 1, report))
                return 1;
            cpu_exec(cpu);
        }
        return 0;
    }

    // Flags of 0 make a plain breakpoint that stops and prints nothing. Filling the slot is not
    // enough: the table is consulted only with bp_enabled set.
    void set_bp(int slot, uint16_t addr, uint8_t flags) {
        cpu->bp_addr[slot] = addr;
        cpu->bp_flags[slot] = flags;
        cpu->bp_enabled = 1;
    }

    void set_membp(int slot, uint16_t addr, uint8_t flags) {
        // The current byte is stored as the value a change is measured against, so a later direct
        // write to ram[addr] would count as a change.
        cpu->membp[slot] = MemBreakpoint{flags, ram[addr], addr};
        cpu->membp_enabled = 1;
    }

    std::unique_ptr<CpuTestBus> bus_;
    Cpu6502* cpu = nullptr;
    uint8_t* ram = nullptr;
    char report[CPU_REPORT_SIZE];
};

// $0400 INX / CPX #3 / BNE $0400 / $0405 NOP: three passes of 7 cycles (the last 6).
constexpr uint16_t LOOP = 0x0400;
constexpr uint16_t AFTER_LOOP = 0x0405;

TEST_F(Breakpoints, StopsBeforeTheInstructionAndLeavesItUnprepared) {
    // The branch offset $FB is -5, counted from $0405, which gives $0400. X reaches 3 on the third
    // pass and the branch falls through.
    program(LOOP, {0xE8, 0xE0, 0x03, 0xD0, 0xFB, 0xEA});
    set_bp(3, AFTER_LOOP, 0);
    ASSERT_EQ(run(100), 1);
    EXPECT_EQ(cpu->pc, AFTER_LOOP);
    EXPECT_EQ(cpu->x, 3);
    EXPECT_STREQ(report, "");  // breakpoints write no report

    // Resuming stops at once, before anything executes or is counted; a preparation without
    // checks moves past.
    cpu->inst_cycles = 99;
    const uint32_t cycles = cpu->cycle_count;
    EXPECT_EQ(run(100), 1);
    EXPECT_EQ(cpu->pc, AFTER_LOOP);
    // A preparation that goes through writes the instruction's cost here, so the 99 surviving
    // shows that the stop came first.
    EXPECT_EQ(cpu->inst_cycles, 99);
    EXPECT_EQ(cpu->cycle_count, cycles);
    // With checks off no report buffer is needed, and the breakpoint stays armed while the CPU
    // steps over it.
    EXPECT_EQ(cpu_prestep(cpu, 0, nullptr), 0);
    cpu_exec(cpu);
    EXPECT_EQ(cpu->next_pc, AFTER_LOOP + 1);
}

// The printed number is the cycle count on reaching $0400: 0, 7 and 14 for passes of 7 cycles.
// With BP_RESET_CYCLES the count is printed and then zeroed, so the third line shows 7 again.
TEST_F(Breakpoints, NoStopTraceAndResetFlags) {
    struct Case {
        uint8_t flags;
        const char* want_output;
    } cases[] = {
        {BP_NO_STOP, ""},
        {BP_NO_STOP | BP_PRINT, "0400: 0\n0400: 7\n0400: 14\n"},
        {BP_NO_STOP | BP_PRINT | BP_RESET_CYCLES, "0400: 0\n0400: 7\n0400: 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want_output);
        cpu_clear_breakpoints(cpu);
        program(LOOP, {0xE8, 0xE0, 0x03, 0xD0, 0xFB, 0xEA});
        // The previous case leaves X at 3. Starting from there, INX would need 256 passes to come
        // back to 3, far beyond the 100 instructions allowed.
        cpu->x = 0;
        cpu->cycle_count = 0;
        set_bp(0, LOOP, c.flags);
        // This plain breakpoint ends the run; the one in slot 0 must let all three passes through.
        set_bp(1, AFTER_LOOP, 0);
        // The trace lines go to the host's standard output.
        auto machine = std::make_unique<Machine>();
        TestHost host;
        host.install(machine.get());
        cpu->machine = machine.get();
        int stopped = run(100);
        // The machine is destroyed at the end of this pass while the CPU lives on in the fixture,
        // so the pointer must not outlast it.
        cpu->machine = nullptr;
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(cpu->pc, AFTER_LOOP);  // only the second breakpoint stopped
        EXPECT_EQ(host.printed(), c.want_output);
    }
}

TEST_F(Breakpoints, DisabledTablesAreNotConsulted) {
    program(LOOP, {0x8D, 0x00, 0x20, 0xEA});  // STA $2000
    // The slots are written directly because set_bp and set_membp would switch their tables on.
    cpu->bp_addr[0] = LOOP;
    cpu->bp_flags[0] = 0;
    cpu->membp[0] = MemBreakpoint{MBP_WRITE | MBP_CHANGE, 0x00, 0x2000};
    cpu->a = 0x11;
    // Two instructions are needed: a change is noticed in the preparation after the store, here
    // that of the NOP.
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(ram[0x2000], 0x11);
}

TEST_F(Breakpoints, ClearingFreesEverySlot) {
    set_bp(5, 0x1234, BP_PRINT);
    set_membp(7, 0x2000, MBP_READ);
    cpu_clear_breakpoints(cpu);
    EXPECT_EQ(cpu->bp_enabled, 0);
    EXPECT_EQ(cpu->membp_enabled, 0);
    for (int i = 0; i < CPU_BREAKPOINTS; i++) {
        // An empty slot holds -1 because every 16-bit value, $0000 included, is an address a
        // breakpoint could have.
        EXPECT_EQ(cpu->bp_addr[i], -1);
        EXPECT_EQ(cpu->membp[i].flags, 0);
    }
}

// ---- Memory breakpoints: which bytes an instruction reads and writes --------------------------

struct AccessCase {
    const char* what;
    std::vector<uint8_t> code;  // at $0400
    uint8_t x, sp;
    uint16_t bp_addr;
    uint8_t bp_flags;
    const char* want_report;  // null: no stop
};

// Only the preparation runs, so the accesses are worked out from the opcode, the registers and the
// pointers in memory before anything is read or written. RTI with S=$FC pulls $01FD to $01FF, and
// JSR with S=$00 pushes to $0100 and then $01FF. The pointer bytes of LDA ($FF,X) do not count as
// reads, those of JMP ($FFFF) do.
TEST_F(Breakpoints, MemoryBreakpointRanges) {
    const AccessCase cases[] = {
        {"PHA S=$F0 writes $01F0", {0x48}, 0, 0xF0, 0x01F0, MBP_WRITE, "Break on WRITE to $01F0"},
        {"PHA is no read", {0x48}, 0, 0xF0, 0x01F0, MBP_READ, nullptr},
        {"PLA S=$EF reads $01F0", {0x68}, 0, 0xEF, 0x01F0, MBP_READ, "Break on READ from $01F0"},
        {"JSR S=$FF writes $01FE", {0x20, 0x00, 0x30}, 0, 0xFF, 0x01FE, MBP_WRITE, "Break on WRITE to $01FE"},
        {"JSR S=$FF writes $01FF", {0x20, 0x00, 0x30}, 0, 0xFF, 0x01FF, MBP_WRITE, "Break on WRITE to $01FF"},
        {"JSR S=$FF not $01FD", {0x20, 0x00, 0x30}, 0, 0xFF, 0x01FD, MBP_WRITE, nullptr},
        {"JSR S=$00 wraps to $01FF", {0x20, 0x00, 0x30}, 0, 0x00, 0x01FF, MBP_WRITE, "Break on WRITE to $01FF"},
        {"RTI S=$FC reads $01FD", {0x40}, 0, 0xFC, 0x01FD, MBP_READ, "Break on READ from $01FD"},
        {"RTI S=$FC reads $01FF", {0x40}, 0, 0xFC, 0x01FF, MBP_READ, "Break on READ from $01FF"},
        {"RTI S=$FC not $01FC", {0x40}, 0, 0xFC, 0x01FC, MBP_READ, nullptr},
        {"RTS S=$FD reads $01FF", {0x60}, 0, 0xFD, 0x01FF, MBP_READ, "Break on READ from $01FF"},
        {"BRK S=$FF writes $01FD", {0x00}, 0, 0xFF, 0x01FD, MBP_WRITE, "Break on WRITE to $01FD"},
        {"LDA ($FF,X) reads the target", {0xA1, 0xFF}, 0, 0xFF, 0x2010, MBP_READ, "Break on READ from $2010"},
        {"LDA ($FF,X) pointer low byte", {0xA1, 0xFF}, 0, 0xFF, 0x00FF, MBP_READ, nullptr},
        {"LDA ($FF,X) pointer high byte", {0xA1, 0xFF}, 0, 0xFF, 0x0000, MBP_READ, nullptr},
        {"LDA ($FF,X) not $0100", {0xA1, 0xFF}, 0, 0xFF, 0x0100, MBP_READ, nullptr},
        {"STA $FFFF,X wraps to $0001", {0x9D, 0xFF, 0xFF}, 2, 0xFF, 0x0001, MBP_WRITE, "Break on WRITE to $0001"},
        {"STA is no read", {0x9D, 0xFF, 0xFF}, 2, 0xFF, 0x0001, MBP_READ, nullptr},
        {"JMP ($FFFF) reads $FFFF", {0x6C, 0xFF, 0xFF}, 0, 0xFF, 0xFFFF, MBP_READ, "Break on READ from $FFFF"},
        {"JMP ($FFFF) high byte at $FF00", {0x6C, 0xFF, 0xFF}, 0, 0xFF, 0xFF00, MBP_READ, "Break on READ from $FF00"},
        {"JMP ($FFFF) not $0000", {0x6C, 0xFF, 0xFF}, 0, 0xFF, 0x0000, MBP_READ, nullptr},
        {"INC zp reads", {0xE6, 0x80}, 0, 0xFF, 0x0080, MBP_READ, "Break on READ from $0080"},
        {"INC zp write tested first", {0xE6, 0x80}, 0, 0xFF, 0x0080, MBP_READ | MBP_WRITE, "Break on WRITE to $0080"},
        {"LDA zp,X wraps in page zero", {0xB5, 0xF0}, 0x20, 0xFF, 0x0010, MBP_READ, "Break on READ from $0010"},
        {"LDA # touches no data", {0xA9, 0x80}, 0, 0xFF, 0x0401, MBP_READ, nullptr},
        {"JMP abs touches no data", {0x4C, 0x00, 0x30}, 0, 0xFF, 0x3000, MBP_READ, nullptr},
        {"DOP zp touches no data", {0x04, 0x80}, 0, 0xFF, 0x0080, MBP_READ, nullptr},
        {"TOP abs reads", {0x0C, 0x00, 0x30}, 0, 0xFF, 0x3000, MBP_READ, "Break on READ from $3000"},
        {"SHY abs,X writes", {0x9C, 0x00, 0x30}, 1, 0xFF, 0x3001, MBP_WRITE, "Break on WRITE to $3001"},
        {"LAS abs,Y reads", {0xBB, 0x00, 0x30}, 0, 0xFF, 0x3000, MBP_READ, "Break on READ from $3000"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_clear_breakpoints(cpu);
        ram[0x00FF] = 0x10;  // the (zp,X) pointer: $00FF low, $0000 high
        ram[0x0000] = 0x20;
        cpu_bus_load(bus_.get(), 0x0400, c.code.data(), static_cast<int>(c.code.size()));
        cpu_bus_start(bus_.get(), 0x0400);
        cpu->x = c.x;
        cpu->y = 0;
        cpu->sp = c.sp;
        set_membp(0, c.bp_addr, c.bp_flags);
        // Text left by the previous case would fail the cases that expect no stop.
        report[0] = 0;
        int stopped = cpu_prestep(cpu, 1, report);
        EXPECT_EQ(stopped, c.want_report ? 1 : 0);
        EXPECT_STREQ(report, c.want_report ? c.want_report : "");
    }
}

// The entry pushes three bytes, at $01F0, $01EF and $01EE, so the handler's PHA writes to $F0 - 3
// = $ED in the stack page. The check must use that lowered stack pointer.
TEST_F(Breakpoints, InterruptEntryMovesTheStackOfTheHandlersFirstInstruction) {
    ram[0xFFFE] = 0x00;
    ram[0xFFFF] = 0x20;
    ram[0x2000] = 0x48;  // PHA
    program(0x0400, {0xEA});
    cpu->sp = 0xF0;
    cpu->flag_i = 0;
    cpu->irq_lines = IRQ_VIA;
    set_membp(0, 0x01F0, MBP_WRITE);  // the entry's own push is not counted
    EXPECT_EQ(cpu_prestep(cpu, 1, report), 0);
    set_membp(0, 0x01ED, MBP_WRITE);
    EXPECT_EQ(cpu_prestep(cpu, 1, report), 1);
    EXPECT_STREQ(report, "Break on WRITE to $01ED");
}

TEST_F(Breakpoints, ChangeBreakpointStopsAfterTheStore) {
    // LDA #$42 / STA $0400 / NOP / STA $0400 / NOP / NOP
    program(0x0300, {0xA9, 0x42, 0x8D, 0x00, 0x04, 0xEA, 0x8D, 0x00, 0x04, 0xEA, 0xEA});
    ram[0x0400] = 0x00;
    set_membp(2, 0x0400, MBP_CHANGE);
    ASSERT_EQ(run(10), 1);
    EXPECT_EQ(cpu->pc, 0x0305);  // before the instruction after the store
    EXPECT_STREQ(report, "Break after $0400 changed");
    // The stop takes the new byte as the recorded value, which is why resuming from the same
    // address goes on, unlike with an address breakpoint.
    EXPECT_EQ(cpu->membp[2].value, 0x42);
    // Resuming does not stop again; storing the same value does not stop either.
    report[0] = 0;
    // The four instructions are NOP, STA, NOP, NOP, so the preparation following the second store
    // is included; $42 over $42 is no change.
    EXPECT_EQ(run(4), 0);
    EXPECT_EQ(cpu->next_pc, 0x030B);
    EXPECT_STREQ(report, "");
}

}  // namespace
