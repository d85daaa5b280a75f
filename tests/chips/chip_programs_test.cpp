// The VIA and the AY measured by 6502 programs on an emulated Atmos, against the chips' own
// figures. Each program is assembled with xa65 and runs as the system ROM; it keeps what it
// read in RAM from $0010 on. "k cycles after the write" counts from the cycle of the write to
// the cycle of the read: both fall in the last cycle of an absolute STA / LDA.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "chips/ay8912.h"
#include "chips/via6522.h"
#include "support/oric_program.h"

namespace {

constexpr uint16_t RESULTS = 0x0010;

// Runs `body` (after SEI and with the VIA's interrupts off) and returns `count` result bytes.
std::vector<uint8_t> measure(const std::string& body, size_t count, std::string* error)
{
    OricProgram p;
    const std::string source = "start:\n  sei\n  lda #$7f\n  sta $030e\n" + body + FINISH;
    if (!p.build(source) || !p.run()) {
        *error = p.error;
        return {};
    }
    return std::vector<uint8_t>(p.m->mem + RESULTS, p.m->mem + RESULTS + count);
}

std::string hex(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%x", v);
    return b;
}

// Starts a timer with N = 10 at each k, then reads `reg` k cycles after the T1C-H / T2C-H write.
std::string timer_reads(int high_reg, int read_reg, const std::vector<unsigned>& ks)
{
    std::string s;
    for (size_t i = 0; i < ks.size(); ++i) {
        s += "  lda #10\n  sta " + hex(0x300 + high_reg - 1) + "\n  lda #0\n  sta " + hex(0x300 + high_reg) + "\n";
        s += delay_code(ks[i] - 4);
        s += "  lda " + hex(0x300 + read_reg) + "\n  sta " + hex(RESULTS + i) + "\n";
    }
    return s;
}

// --- timers --------------------------------------------------------------------------------

// The chip: the cycle after the write loads N, so a read k cycles after it sees N - (k - 1)
// down to 0 at k = N + 1 and $FFFF at N + 2, where the flag is up (it rises N + 1.5 cycles
// after the write). Then one-shot counters go on down; the free-running timer 1 reloads N.
TEST(ChipPrograms, TimerCountersAndFlagsAfterTheWrite)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    constexpr unsigned N = 10;
    const std::vector<unsigned> ks = {4, 6, 10, 11, 12, 13, 14};
    struct Case {
        const char* name;
        uint8_t acr;
        int high_reg, low_reg, flag;
        std::vector<uint8_t> counter;   // low byte at each k
    };
    const Case cases[] = {
        {"timer 1 one-shot", 0x00, VIA_T1C_H, VIA_T1C_L, VIA_INT_T1, {7, 5, 1, 0, 0xFF, 0xFE, 0xFD}},
        {"timer 1 free-running", 0x40, VIA_T1C_H, VIA_T1C_L, VIA_INT_T1, {7, 5, 1, 0, 0xFF, 10, 9}},
        {"timer 2 one-shot", 0x00, VIA_T2C_H, VIA_T2C_L, VIA_INT_T2, {7, 5, 1, 0, 0xFF, 0xFE, 0xFD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string acr = "  lda #" + hex(c.acr) + "\n  sta $030b\n";
        std::string error;
        // T1C-L / T2C-L reads clear the flag, so the flags are read by a program of their own.
        const std::vector<uint8_t> counts = measure(acr + timer_reads(c.high_reg, c.low_reg, ks), ks.size(), &error);
        ASSERT_EQ(counts.size(), ks.size()) << error;
        const std::vector<uint8_t> flags = measure(acr + timer_reads(c.high_reg, VIA_IFR, ks), ks.size(), &error);
        ASSERT_EQ(flags.size(), ks.size()) << error;
        for (size_t i = 0; i < ks.size(); ++i) {
            EXPECT_EQ(counts[i], c.counter[i]) << "counter at k = " << ks[i];
            EXPECT_EQ((flags[i] & c.flag) != 0, ks[i] >= N + 2) << "flag at k = " << ks[i];
        }
    }
}

// With ACR bit 7 set, timer 1 alone drives PB7. The program writes ORB (PB7 high, then low,
// in turn) between reads of port B; PB7 still reads low from the T1C-H write and changes
// every N + 2 cycles, N + 2 after the write first (free-running) or once (one-shot).
TEST(ChipPrograms, OrbWritesDoNotMoveTheTimersPb7)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    constexpr unsigned N = 20;
    struct Case { const char* name; uint8_t acr; bool free_run; };
    const Case cases[] = {{"free-running", 0xC0, true}, {"one-shot", 0x80, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass: LDA # (2), STA ORB (4), LDA ORB (4), STA result (3, page zero): reads
        // 13 cycles apart.
        std::string s = "  lda #$ff\n  sta $0302\n  lda #" + hex(c.acr) + "\n  sta $030b\n";
        s += "  lda #" + hex(N) + "\n  sta $0304\n  lda #0\n  sta $0305\n";
        constexpr int READS = 16;
        std::vector<unsigned> ks;
        for (int i = 0; i < READS; ++i) {
            s += "  lda #" + std::string(i & 1 ? "$00" : "$80") + "\n  sta $0300\n";
            s += "  lda $0300\n  sta " + hex(RESULTS + static_cast<unsigned>(i)) + "\n";
            ks.push_back(10 + static_cast<unsigned>(i) * 13);
        }
        std::string error;
        const std::vector<uint8_t> got = measure(s, READS, &error);
        ASSERT_EQ(got.size(), static_cast<size_t>(READS)) << error;
        for (int i = 0; i < READS; ++i) {
            const unsigned k = ks[size_t(i)];
            const unsigned periods = k / (N + 2);
            const int level = c.free_run ? static_cast<int>(periods & 1) : (periods ? 1 : 0);
            EXPECT_EQ(got[size_t(i)] >> 7, level) << "read at k = " << k;
        }
    }
}

// Each instruction reads T1C-L in the cycle of its access right after the T1C-H write: the
// last cycle for loads (abs, abs,X, (zp),Y), the fourth of six for DEC abs and the fifth of
// seven for INC abs,X, which read two cycles before they write their result (to T1L-L here,
// read back from $0306). A read k cycles after the write sees N - (k - 1).
TEST(ChipPrograms, TimerReadsFallInTheCycleOfTheAccess)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    constexpr unsigned N = 40;
    struct Case { const char* name; const char* code; unsigned k; int step; };
    const Case cases[] = {
        {"LDA abs", "  lda $0304\n", 4, 0},
        {"LDA abs,X", "  lda $0300,x\n", 4, 0},
        {"LDA (zp),Y", "  lda ($30),y\n", 5, 0},
        {"DEC abs", "  dec $0304\n  lda $0306\n", 4, -1},
        {"INC abs,X", "  inc $0300,x\n  lda $0306\n", 5, 1},
    };
    std::string s = "  ldx #4\n  ldy #4\n  lda #0\n  sta $30\n  lda #3\n  sta $31\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        s += "  lda #" + hex(N) + "\n  sta $0304\n  lda #0\n  sta $0305\n" + cases[i].code;
        s += "  sta " + hex(RESULTS + unsigned(i)) + "\n";
    }
    std::string error;
    const std::vector<uint8_t> got = measure(s, std::size(cases), &error);
    ASSERT_EQ(got.size(), std::size(cases)) << error;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], static_cast<uint8_t>(N - (cases[i].k - 1) + cases[i].step)) << cases[i].name;
}

// --- shift register --------------------------------------------------------------------------

// An SR write starts eight bits: CB1 changes every cycle under the system clock (16 cycles),
// every T2L-L + 2 cycles under timer 2 (16 (N + 2)); the SR flag is read k cycles after.
TEST(ChipPrograms, ShiftRegisterFlagsAfterEightBits)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    struct Case { const char* name; uint8_t acr; uint8_t t2l; unsigned bits_done; };
    const Case cases[] = {
        {"out under the clock", 0x18, 0, 16},
        {"in under the clock", 0x08, 0, 16},
        {"out under timer 2, N = 1", 0x14, 1, 48},
        {"in under timer 2, N = 3", 0x04, 3, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned> ks = {c.bits_done - 2, c.bits_done - 1, c.bits_done, c.bits_done + 2};
        std::string s = "  lda #" + hex(c.acr) + "\n  sta $030b\n  lda #" + hex(c.t2l) + "\n  sta $0308\n";
        for (size_t i = 0; i < ks.size(); ++i) {
            s += "  lda #$55\n  sta $030a\n" + delay_code(ks[i] - 4);
            s += "  lda $030d\n  sta " + hex(RESULTS + i) + "\n";
        }
        std::string error;
        const std::vector<uint8_t> got = measure(s, ks.size(), &error);
        ASSERT_EQ(got.size(), ks.size()) << error;
        for (size_t i = 0; i < ks.size(); ++i)
            EXPECT_EQ((got[i] & VIA_INT_SR) != 0, ks[i] >= c.bits_done) << "k = " << ks[i];
    }
}

// --- AY registers ----------------------------------------------------------------------------

// The Oric's way to the AY: register number, then value, on port A; BC1 on CA2 and BDIR on
// CB2 set through the PCR (latch $FF, write $FD, read $DF, inactive $DD).
std::string ay_write(int reg, uint8_t value)
{
    return "  lda #$ff\n  sta $0303\n  lda #" + hex(unsigned(reg)) + "\n  sta $030f\n  lda #$ff\n  sta $030c\n"
           "  lda #$dd\n  sta $030c\n  lda #" + hex(value) + "\n  sta $030f\n  lda #$fd\n  sta $030c\n"
           "  lda #$dd\n  sta $030c\n";
}

std::string ay_read(int reg, uint16_t to)
{
    return "  lda #$ff\n  sta $0303\n  lda #" + hex(unsigned(reg)) + "\n  sta $030f\n  lda #$ff\n  sta $030c\n"
           "  lda #$dd\n  sta $030c\n  lda #0\n  sta $0303\n  lda #$df\n  sta $030c\n  lda $030f\n  sta " +
           hex(to) + "\n  lda #$dd\n  sta $030c\n";
}

// Every bit a register does not hold reads back as 0.
TEST(ChipPrograms, AyRegistersReadBackTheirBitsOnly)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    const uint8_t chip[15] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                              0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF};
    std::string s;
    for (int reg = 0; reg < 15; ++reg) {
        s += ay_write(reg, 0xFF);
        s += ay_read(reg, static_cast<uint16_t>(RESULTS + reg));
    }
    std::string error;
    const std::vector<uint8_t> got = measure(s, 15, &error);
    ASSERT_EQ(got.size(), 15u) << error;
    for (int reg = 0; reg < 15; ++reg)
        EXPECT_EQ(got[size_t(reg)], chip[reg]) << "R" << reg;
}

// The CB2 handshake points seen through the AY, whose BDIR is CB2 (BC1 is CA2, held low by
// hand): R9 latched, $0A on port A, then PCR with CB2 in pulse or handshake mode and one port
// access. Only an ORB write starts the pulse or the handshake; the pulse ends after one cycle
// with CB2 high, BDIR high, the AY writing R9, while the handshake keeps CB2 low until a CB1
// edge (none here: CB1 is the tape input).
TEST(ChipPrograms, Cb2PulseOnOrbWritesWritesTheAy)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    struct Case { const char* name; uint8_t pcr; const char* access; uint8_t r9; };
    const Case cases[] = {
        {"pulse, ORB write", 0xBD, "  sta $0300\n", 0x0A},
        {"pulse, ORB read", 0xBD, "  lda $0300\n", 0x05},
        {"pulse, port A read", 0xBD, "  lda $0301\n", 0x05},
        {"handshake, ORB write", 0x9D, "  sta $0300\n", 0x05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = ay_write(9, 0x05);
        s += "  lda #$ff\n  sta $0303\n  lda #9\n  sta $030f\n  lda #$ff\n  sta $030c\n  lda #$dd\n  sta $030c\n";
        s += "  lda #$0a\n  sta $030f\n  lda #" + hex(c.pcr) + "\n  sta $030c\n" + c.access;
        s += "  lda #$dd\n  sta $030c\n" + ay_read(9, RESULTS);
        std::string error;
        const std::vector<uint8_t> got = measure(s, 1, &error);
        ASSERT_EQ(got.size(), 1u) << error;
        EXPECT_EQ(got[0], c.r9);
    }
}

// The CA2 handshake on the Oric: the printer drives CA1 and CA2 is the AY's BC1. A byte
// strobed out on PB4 (its falling edge) raises CA1 at once and drops it PRINTER_ACK cycles
// later, when the acknowledge ends; with PCR bit 0 set the active CA1 edge is the rise at the
// strobe, with it clear the fall at the acknowledge's end.
// Each pass writes port A (register 1: the handshake starts), reads port A through register
// 15 four cycles later (no handshake there), strobes the byte to the printer and, k cycles
// after the strobe, reads IFR or port A again through register 15. CB2 is held low, so BDIR is
// low and CA2 alone picks the AY's bus state: high, the AY reads out its latched register (R9
// = $05) onto port A, an input; low, the bus is inactive and port A floats to $FF. So the pins
// read through register 15 show CA2's level.
// The chip: in handshake mode CA2 goes low at the port A access and high again at the active
// CA1 edge, which also raises the CA1 flag; in pulse mode CA2 is low for the one cycle after
// the access. The CA2 flag stays clear: in its output modes CA2 sets no flag.
// The pulse's single cycle cannot be resolved here: after the STA to register 1 the next VIA
// access any instruction can make to another register falls 4 cycles later (an absolute
// read's last cycle), so the program sees only that CA2 is high again 4 cycles after it. The
// two accesses of a read-modify-write, 2 cycles apart, both go to register 1, and the second
// starts a pulse of its own whatever the first left.
TEST(ChipPrograms, Ca2HandshakeEndsAtThePrintersAcknowledge)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    constexpr unsigned PRINTER_ACK = 40;   // cycles from the strobe to the acknowledge's end
    constexpr uint8_t R9 = 0x05, FLOATING = 0xFF;
    const std::vector<unsigned> ks = {4, 6, 7, 8, 20, 36, 37, 38, 39, 40, 41, 42, 43, 44, 50};
    struct Case {
        const char* name;
        uint8_t pcr;        // CB2 low by hand, CB1 on the rising edge, then CA2 and CA1
        bool pulse;
        unsigned edge;      // cycles from the strobe to the active CA1 edge
    };
    const Case cases[] = {
        {"handshake, CA1 falling edge", 0xD8, false, PRINTER_ACK},
        {"handshake, CA1 rising edge", 0xD9, false, 0},
        {"pulse, CA1 falling edge", 0xDA, true, PRINTER_ACK},
        {"pulse, CA1 rising edge", 0xDB, true, 0},
    };
    constexpr uint16_t BEFORE = RESULTS + 0x40;   // port A between the access and the strobe
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // R9 latched; port A an input, PB4 an output and high; CA2 high by hand (the AY reads
        // R9 out), then the mode under test.
        std::string s = ay_write(9, R9) + "  lda #0\n  sta $0303\n  lda #$10\n  sta $0302\n  sta $0300\n";
        s += "  lda #$de\n  sta $030c\n  lda #" + hex(c.pcr) + "\n  sta $030c\n";
        for (size_t i = 0; i < ks.size(); ++i) {
            for (unsigned reg : {0x30Du, 0x30Fu}) {
                const unsigned slot = unsigned(2 * i) + (reg == 0x30F ? 1u : 0u);
                s += "  lda #$41\n  sta $0301\n  lda $030f\n  sta " + hex(BEFORE + slot) + "\n";
                s += "  lda #0\n  sta $0300\n" + delay_code(ks[i] - 4);
                s += "  lda " + hex(reg) + "\n  sta " + hex(RESULTS + slot) + "\n";
                // Past the acknowledge's end before PB4 goes high again for the next strobe.
                s += "  ldx #30\n  dex\n  bne *-1\n  lda #$10\n  sta $0300\n";
            }
        }
        OricProgram p;
        ASSERT_TRUE(p.build("start:\n  sei\n  lda #$7f\n  sta $030e\n" + s + FINISH)) << p.error;
        ASSERT_TRUE(p.run()) << p.error;
        EXPECT_EQ(p.host.printer, std::string(2 * ks.size(), 'A'));
        for (size_t i = 0; i < ks.size(); ++i) {
            const unsigned k = ks[i];
            const bool acknowledged = k >= c.edge;
            const uint8_t ifr = p.ram(static_cast<uint16_t>(RESULTS + 2 * i));
            const uint8_t pins = p.ram(static_cast<uint16_t>(RESULTS + 2 * i + 1));
            EXPECT_EQ((ifr & VIA_INT_CA1) != 0, acknowledged) << "CA1 flag at k = " << k;
            EXPECT_EQ(ifr & VIA_INT_CA2, 0) << "CA2 flag at k = " << k;
            EXPECT_EQ(pins, c.pulse || acknowledged ? R9 : FLOATING) << "CA2 (port A) at k = " << k;
            for (unsigned j = 0; j < 2; ++j)
                EXPECT_EQ(p.ram(static_cast<uint16_t>(BEFORE + 2 * i + j)), c.pulse ? R9 : FLOATING)
                    << "CA2 (port A) 4 cycles after the port A write, pass " << 2 * i + j;
        }
    }
}

// The noise register set up by a program: it shifts every 16 x NP cycles (NP = 0 as 1), and
// its 17 bits, fed back from bits 0 and 3, come back to where they were after 131071 shifts
// and no sooner.
TEST(ChipPrograms, AyNoisePeriodAndSequenceLength)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    struct Case { uint8_t np; uint32_t cycles; };
    const Case cases[] = {{0, 16}, {1, 16}, {2, 32}, {17, 272}, {31, 496}};
    for (const Case& c : cases) {
        SCOPED_TRACE("NP " + std::to_string(c.np));
        OricProgram p;
        ASSERT_TRUE(p.build("start:\n  sei\n" + ay_write(6, c.np) + ay_write(7, 0x37) + ay_write(8, 15) + FINISH)) << p.error;
        ASSERT_TRUE(p.run()) << p.error;
        Ay8912* ay = &p.m->ay;
        ay_flush_writes(ay);
        EXPECT_EQ(ay->regs[6], c.np);
        // Line the counter up with a shift, then time the next three.
        uint32_t lfsr = ay->noise_lfsr;
        while (ay->noise_lfsr == lfsr) ay_generate(ay, 1);
        for (int shift = 0; shift < 3; ++shift) {
            lfsr = ay->noise_lfsr;
            ay_generate(ay, c.cycles - 1);
            EXPECT_EQ(ay->noise_lfsr, lfsr) << "shift " << shift;
            ay_generate(ay, 1);
            EXPECT_NE(ay->noise_lfsr, lfsr) << "shift " << shift;
        }
        if (c.np != 1) continue;
        const uint32_t first = ay->noise_lfsr;
        uint32_t steps = 0;
        do {
            ay_generate(ay, 16);
            ++steps;
        } while (ay->noise_lfsr != first && steps < 200000);
        EXPECT_EQ(steps, 131071u);
    }
}

}  // namespace
