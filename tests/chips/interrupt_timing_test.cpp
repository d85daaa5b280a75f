// Where the 6502 takes a VIA interrupt, measured by 6502 programs on an emulated Atmos against
// the chips' figures. Timer 1 (one-shot) is started so that its flag first shows to an access
// in cycle c of an instruction X (c = 0: the last cycle of the NOP before X); the IRQ handler
// keeps the return address it finds on the stack, which tells after which instruction the
// interrupt was taken.
//
// The chips: the 6502 polls the IRQ line in each instruction's next-to-last cycle, so the flag
// is taken after X when it shows by that cycle and after the instruction following X when it
// shows in X's last cycle. A taken branch that stays in its page polls in its second cycle
// only. CLI, SEI and PLP change I after their poll. The T1 flag shows N + 2 cycles after the
// cycle of the T1C-H write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/oric_program.h"

namespace {

constexpr uint16_t X_AT = 0xC1FD;   // X lies there: a branch from it to +2 crosses a page
constexpr int NEVER = -1;

std::string hex(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%x", v);
    return b;
}

struct Measured {
    bool ok = false;
    std::string error;
    int boundary = NEVER;   // 0: taken before X, k >= 1: after the k-th instruction from X on
    unsigned t1_low = 0;    // T1C-L as the handler's first instruction (LDA abs) read it
};

// The program: T1 one-shot with its IRQ enabled, N in the counter, the T1C-H write in cycle W;
// then `pre` (I as it leaves it), one NOP and X at X_AT, X's next instruction at label xn and
// NOPs after it. `pre_cycles` counts the cycles from W to the end of the NOP before X.
Measured measure(const std::string& pre, unsigned pre_cycles, const std::string& x, int c)
{
    Measured r;
    const unsigned n = pre_cycles + static_cast<unsigned>(c) - 2;   // shows in cycle c of X
    std::string s = "start:\n  sei\n  ldx #0\n  lda #$ff\n  sta $20\n  sta $21\n";
    s += "  lda #<xn\n  sta $22\n  lda #>xn\n  sta $23\n";
    s += "  lda #$7f\n  sta $030e\n  lda #$c0\n  sta $030e\n  lda #0\n  sta $030b\n";
    s += "  lda #" + hex(n & 0xFF) + "\n  sta $0304\n  lda #" + hex(n >> 8) + "\n  sta $0305\n";
    s += pre + "  jmp pre\n  .dsb " + hex(X_AT - 1) + "-*, $ea\npre: nop\nxi: " + x + "\n";
    s += "xn: nop\n  nop\n  nop\n  nop\n  nop\n  nop\n";
    s += "  sei\n" + std::string(FINISH);
    s += "irq: lda $0304\n  sta $24\n  tsx\n  lda $0102,x\n  sta $20\n  lda $0103,x\n  sta $21\n"
         "  lda $0101,x\n  ora #$04\n  sta $0101,x\n  rti\n";
    OricProgram p;
    if (!p.build(s) || !p.run()) {
        r.error = p.error;
        return r;
    }
    r.ok = true;
    const unsigned ret = p.ram(0x20) | p.ram(0x21) << 8, xn = p.ram(0x22) | p.ram(0x23) << 8;
    if (ret == 0xFFFF) r.boundary = NEVER;
    else if (ret == X_AT) r.boundary = 0;
    else r.boundary = static_cast<int>(ret - xn) + 1;
    r.t1_low = p.ram(0x24);
    return r;
}

struct Row {
    const char* name;
    const char* pre;         // after the T1C-H write, before the JMP to the NOP before X
    unsigned pre_cycles;     // with the JMP (3) and the NOP (2)
    const char* x;           // X, at X_AT; its next instruction is labelled xn
    unsigned x_cycles;
    std::vector<int> chip;   // the boundary for c = -1, 0, 1, ...
};

// From the write of T1C-H to the end of the NOP before X: CLI (2), CLC (2), JMP (3), NOP (2).
constexpr unsigned PRE = 9;

const Row ROWS[] = {
    {"NOP (2)", "  cli\n  clc\n", PRE, "nop", 2, {0, 1, 1, 2, 2, 3}},
    {"LDA abs (4)", "  cli\n  clc\n", PRE, "lda $0200", 4, {0, 1, 1, 1, 1, 2, 2, 3}},
    {"ROL abs,X (7)", "  cli\n  clc\n", PRE, "rol $0200,x", 7, {0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3}},
    {"BCS not taken (2)", "  cli\n  clc\n", PRE, "bcs xn", 2, {0, 1, 1, 2, 2, 3}},
    // The branch delay: polled in cycle 2 only, the flag of cycles 2 and 3 waits one more.
    {"BCC taken, same page (3)", "  cli\n  clc\n", PRE, "bcc xn", 3, {0, 1, 1, 2, 2, 2, 3}},
    {"BCC taken, other page (4)", "  cli\n  clc\n", PRE, "bcc xn\n  nop\n  nop", 4, {0, 1, 1, 1, 1, 2, 2, 3}},
    // X reads the VIA in its last cycle, after its poll: a flag that shows there waits for the
    // next instruction, as with any other X ...
    {"LDA IFR (4)", "  cli\n  clc\n", PRE, "lda $030d", 4, {0, 1, 1, 1, 1, 2, 2, 3}},
    // ... and a read that clears the flag there comes too late for the poll, which has taken
    // the IRQ; a flag that shows in the reading cycle is read and cleared, never taken.
    {"LDA T1C-L (4)", "  cli\n  clc\n", PRE, "lda $0304", 4, {0, 1, 1, 1, 1, NEVER, 2, 3}},
    // CLI with I set: its own poll sees I set, the NOP after it is the first to take the IRQ.
    {"CLI (2)", "  nop\n  clc\n", PRE, "cli", 2, {2, 2, 2, 2, 2, 3}},
    // SEI with I clear: its poll sees I clear and takes a flag of its first cycle; from its
    // last cycle on, I is set and nothing is taken.
    {"SEI (2)", "  cli\n  clc\n", PRE, "sei", 2, {0, 1, 1, NEVER, NEVER}},
};

TEST(InterruptTiming, TimerOneIrqIsTakenWhereThe6502PollsIt)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        std::string table;
        for (size_t i = 0; i < row.chip.size(); ++i) {
            const int c = static_cast<int>(i) - 1;
            const Measured got = measure(row.pre, row.pre_cycles, row.x, c);
            ASSERT_TRUE(got.ok) << got.error;
            EXPECT_EQ(got.boundary, row.chip[i]) << "flag first seen in cycle " << c << " of " << row.x_cycles;
            table += " " + std::to_string(got.boundary);
        }
        std::printf("%-28s%s\n", row.name, table.c_str());
    }
}

// The handler's first instruction, LDA T1C-L, reads in its fourth cycle, after the seven of
// the interrupt entry: it sees the count of that cycle, N - (k - 1) for a read k cycles after
// the T1C-H write (one-shot: on through $FFFF after the time-out).
TEST(InterruptTiming, HandlerReadsTheCounterOfItsCycle)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    const Row& nop = ROWS[0];
    for (int c = 0; c <= 3; ++c) {
        SCOPED_TRACE("c = " + std::to_string(c));
        const Measured got = measure(nop.pre, nop.pre_cycles, nop.x, c);
        ASSERT_TRUE(got.ok) << got.error;
        ASSERT_NE(got.boundary, NEVER);
        const unsigned n = nop.pre_cycles + static_cast<unsigned>(c) - 2;
        // The instruction the IRQ follows ends `end` cycles after the write: the NOP before X
        // ends at pre_cycles, each instruction from X on is a 2-cycle NOP.
        const unsigned end = nop.pre_cycles + 2 * static_cast<unsigned>(got.boundary);
        const unsigned k = end + 7 + 4;
        EXPECT_EQ(got.t1_low, (n - (k - 1)) & 0xFF);
    }
}

}  // namespace
