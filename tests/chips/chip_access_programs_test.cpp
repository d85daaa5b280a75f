// The last points of the chips, measured by 6502 programs on an emulated Atmos (see
// chip_programs_test.cpp for the way they run): the 6502's dummy accesses where the I/O page
// sees them, the VIA's shift register on its own clock while CB1 is driven from outside (the
// VSync hack), and CA2 set high by hand reaching the AY's BC1.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chips/ay8912.h"
#include "core/emulator.h"
#include "chips/via6522.h"
#include "support/oric_program.h"

namespace {

constexpr uint16_t RESULTS = 0x0010;

std::string hex(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%x", v);
    return b;
}

// Runs `body` after SEI with the VIA's interrupts off; `vsync` turns the VSync hack on (CB1
// follows the ULA's vertical sync). Returns `count` result bytes.
std::vector<uint8_t> measure(const std::string& body, size_t count, std::string* error, bool vsync = false)
{
    OricProgram p;
    const std::string source = "start:\n  sei\n  lda #$7f\n  sta $030e\n" + body + FINISH;
    if (!p.build(source)) {
        *error = p.error;
        return {};
    }
    p.m->opt.vsynchack = vsync ? 1 : 0;
    if (!p.run()) {
        *error = p.error;
        return {};
    }
    return std::vector<uint8_t>(p.m->mem + RESULTS, p.m->mem + RESULTS + count);
}

// Timer 1 and timer 2 started with N = 10 (one-shot): 30 cycles later both flags are up.
const std::string BOTH_FLAGS_UP =
    "  lda #0\n  sta $030b\n  lda #10\n  sta $0304\n  lda #0\n  sta $0305\n  lda #10\n  sta $0308\n"
    "  lda #0\n  sta $0309\n" + delay_code(30);

// A page-crossing indexed read first reads the address without the carry: from $03F4,X with
// X = $10 that is $0304, timer 1's low counter, whose read clears the T1 flag; with X = $0C
// it is $0300 (port B), which clears nothing. A read that stays in its page reads once.
TEST(ChipAccessPrograms, PageCrossingReadsTouchTheUncarriedAddressFirst)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    struct Case { const char* name; const char* code; bool t1_cleared; };
    const Case cases[] = {
        {"LDA $03F4,X to $0404", "  ldx #$10\n  lda $03f4,x\n", true},
        {"LDA $03F4,X to $0400", "  ldx #$0c\n  lda $03f4,x\n", false},
        {"LDA $03E0,X to $03F0, no crossing", "  ldx #$10\n  lda $03e0,x\n", false},
        {"LDA $03F4,Y to $0404", "  ldy #$10\n  lda $03f4,y\n", true},
        {"LDA ($30),Y from $03F4 to $0404", "  ldy #$10\n  lda ($30),y\n", true},
        {"LDA ($30),Y from $03F4 to $0400", "  ldy #$0c\n  lda ($30),y\n", false},
        {"LDX $03F4,Y to $0404", "  ldy #$10\n  ldx $03f4,y\n", true},
        {"CMP $03F4,X to $0404", "  ldx #$10\n  cmp $03f4,x\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = "  lda #$f4\n  sta $30\n  lda #$03\n  sta $31\n" + BOTH_FLAGS_UP + c.code +
                                 "  lda $030d\n  sta $10\n";
        std::string error;
        const std::vector<uint8_t> got = measure(body, 1, &error);
        ASSERT_EQ(got.size(), 1u) << error;
        EXPECT_EQ((got[0] & VIA_INT_T1) == 0, c.t1_cleared) << "IFR " << int(got[0]);
        EXPECT_NE(got[0] & VIA_INT_T2, 0) << "the T2 flag stays";
    }
}

// A read-modify-write instruction writes the value it read, then its result: on IFR, where a
// 1 written clears a flag, the first write clears every flag that was up (T1 and T2, $60),
// whatever the result clears after it.
TEST(ChipAccessPrograms, ReadModifyWriteOnAViaRegisterWritesTheOldValueFirst)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    struct Case { const char* name; const char* code; uint8_t ifr; };
    const Case cases[] = {
        {"ASL $030D: $60 then $C0", "  asl $030d\n", 0x00},
        {"LSR $030D: $60 then $30", "  lsr $030d\n", 0x00},
        {"ROL $030D: $60 then $C0", "  clc\n  rol $030d\n", 0x00},
        {"DEC $030D,X: $60 then $5F", "  ldx #0\n  dec $030d,x\n", 0x00},
        {"one STA of $40", "  lda #$40\n  sta $030d\n", VIA_INT_T2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::vector<uint8_t> got = measure(BOTH_FLAGS_UP + "  lda $030d\n  sta $11\n" + c.code +
                                                     "  lda $030d\n  sta $10\n",
                                                 2, &error);
        ASSERT_EQ(got.size(), 2u) << error;
        EXPECT_EQ(got[1], VIA_INT_T1 | VIA_INT_T2) << "both flags up before";
        EXPECT_EQ(got[0], c.ifr);
    }
}

// The shift register on timer 2 or the system clock drives CB1 itself: with the VSync hack,
// whose sync pulse drives CB1 from outside, it shifts as it does without. The program starts it
// right after the VSync's falling edge (the CB1 flag), when CB1 is held low from outside, and
// reads SR (a 1 rotated once a bit) or the SR flag k cycles after the SR write. Under timer 2
// with N = 2 a bit takes 2 (N + 2) = 8 cycles, the first shift 4 cycles after the write; under
// the system clock 2 cycles; eight bits raise the flag (16 (N + 2) = 64 cycles, or 16).
TEST(ChipAccessPrograms, ShiftRegisterKeepsItsOwnClockWhileCb1IsDrivenFromOutside)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    struct Case {
        const char* name;
        uint8_t acr;
        unsigned k;
        bool read_sr;
        uint8_t want;   // SR, or the SR flag (1/0)
    };
    const Case cases[] = {
        {"100 free-running out, 5 bits", 0x10, 40, true, 0x20},
        {"100 free-running out, 9 bits", 0x10, 72, true, 0x02},
        {"100 free-running out, 17 bits", 0x10, 136, true, 0x02},
        {"110 out under the clock, 4 bits", 0x18, 8, true, 0x10},
        {"110 out under the clock, flag", 0x18, 18, false, 1},
        {"001 in under timer 2, no flag at 62", 0x04, 62, false, 0},
        {"001 in under timer 2, flag at 66", 0x04, 66, false, 1},
        {"101 out under timer 2, no flag at 62", 0x14, 62, false, 0},
        {"101 out under timer 2, flag at 66", 0x14, 66, false, 1},
    };
    for (const Case& c : cases) {
        for (bool vsync : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (vsync ? ", VSync hack" : ""));
            std::string body = "  lda #2\n  sta $0308\n  lda #0\n  sta $030b\n  sta $030c\n";
            if (vsync) body += "  lda #$7f\n  sta $030d\nw1:\n  lda $030d\n  and #$10\n  beq w1\n";
            body += "  lda #" + hex(c.acr) + "\n  sta $030b\n  lda #$01\n  sta $030a\n" + delay_code(c.k - 4);
            body += std::string(c.read_sr ? "  lda $030a\n" : "  lda $030d\n") + "  sta $10\n";
            std::string error;
            const std::vector<uint8_t> got = measure(body, 1, &error, vsync);
            ASSERT_EQ(got.size(), 1u) << error;
            if (c.read_sr) EXPECT_EQ(got[0], c.want);
            else EXPECT_EQ((got[0] & VIA_INT_SR) != 0, c.want != 0);
        }
    }
}

// CA2 is the AY's BC1, CB2 its BDIR. With R8 latched and port A an input, a PCR write that
// sets CA2 high by hand (111) puts the AY into its read mode at once, whatever CB2's mode:
// port A then reads R8. CA2 low by hand leaves the bus alone (a floating port reads $FF).
TEST(ChipAccessPrograms, PcrWithCa2HighSetsBc1AtOnce)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    constexpr uint8_t R8 = 0x05;
    struct Case { const char* name; uint8_t pcr; uint8_t port_a; };
    const Case cases[] = {
        {"CA2 high, CB2 low by hand", 0xDE, R8},
        {"CA2 high, CB2 an input", 0x1E, R8},
        {"CA2 high, CB2 an input on the rising edge", 0x5E, R8},
        {"CA2 low, CB2 an input", 0x1C, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // R8 = 5 written, R8 latched again, the bus left inactive, port A an input.
        const std::string body =
            "  lda #$ff\n  sta $0303\n  lda #8\n  sta $030f\n  lda #$ff\n  sta $030c\n  lda #$dd\n  sta $030c\n"
            "  lda #" + hex(R8) + "\n  sta $030f\n  lda #$fd\n  sta $030c\n  lda #$dd\n  sta $030c\n"
            "  lda #8\n  sta $030f\n  lda #$ff\n  sta $030c\n  lda #$dd\n  sta $030c\n  lda #0\n  sta $0303\n"
            "  lda #" + hex(c.pcr) + "\n  sta $030c\n  lda $030f\n  sta $10\n  lda #$dd\n  sta $030c\n";
        std::string error;
        const std::vector<uint8_t> got = measure(body, 1, &error);
        ASSERT_EQ(got.size(), 1u) << error;
        EXPECT_EQ(got[0], c.port_a);
    }
}

// The Oric's way to write the AY: register number, then value, on port A, with BC1 (CA2) and
// BDIR (CB2) set through the PCR: latch $FF, write $FD, inactive $DD.
std::string ay_write(int reg, uint8_t value)
{
    return "  lda #$ff\n  sta $0303\n  lda #" + hex(unsigned(reg)) + "\n  sta $030f\n  lda #$ff\n  sta $030c\n"
           "  lda #$dd\n  sta $030c\n  lda #" + hex(value) + "\n  sta $030f\n  lda #$fd\n  sta $030c\n"
           "  lda #$dd\n  sta $030c\n";
}

// The AY's counters compare with the period after counting: tone and envelope periods of 0
// act as 1 (a tone half period of 8 CPU cycles, an envelope step every 16). Every R13 write
// restarts the envelope, the same shape again and $FF included. The program sets the chip up,
// waits while the envelope runs five steps, then writes R13 once more.
TEST(ChipAccessPrograms, AyPeriodsOfZeroActAsOneAndR13AlwaysRestarts)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    struct Case { uint8_t again; uint8_t shape; };
    for (const Case& c : {Case{0x0C, 0x0C}, Case{0xFF, 0x0F}, Case{0x08, 0x08}}) {
        SCOPED_TRACE(int(c.again));
        std::string body;
        for (auto [reg, v] : {std::pair{0, 0}, {1, 0}, {7, 0x3E}, {8, 0x10}, {11, 0}, {12, 0}, {13, 0x0C}})
            body += ay_write(reg, uint8_t(v));
        body += "  lda #1\n  sta $fe\nw1:\n  lda $fe\n  cmp #2\n  bne w1\n" + ay_write(13, c.again);
        OricProgram p;
        ASSERT_TRUE(p.build("start:\n  sei\n  lda #$7f\n  sta $030e\n" + body + FINISH)) << p.error;
        for (int f = 0; f < 20 && p.ram(0xFE) != 1; ++f) run_frames(p.m.get(), 1);
        ASSERT_EQ(p.ram(0xFE), 1);
        Ay8912& ay = p.m->ay;
        EXPECT_EQ(ay.tone_period[0], 8u) << "half a period in CPU cycles";
        EXPECT_EQ(ay.env_period, 16u);
        std::vector<uint32_t> bits;
        for (int i = 0; i < 24; ++i) {
            ay_generate(&ay, 1);
            bits.push_back(ay.tone_bit[0]);
        }
        int changes = 0;
        for (int i = 1; i < 24; ++i) changes += bits[size_t(i)] != bits[size_t(i - 1)];
        EXPECT_EQ(changes, 3) << "a change every 8 cycles";
        ay_generate(&ay, 16 * 5 - 24);
        const uint32_t pos = ay.env_pos;
        EXPECT_EQ(pos, 5u) << "five envelope steps in 80 cycles";
        p.m->mem[0xFE] = 2;
        ASSERT_TRUE(p.run()) << p.error;
        EXPECT_EQ(ay.env_pos, 0u) << "restarted from " << pos;
        EXPECT_EQ(ay.env_shape, c.shape);
    }
}

} // namespace
