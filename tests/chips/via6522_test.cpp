// The VIA 6522 on its own, with a fake wiring that records every callback.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "chips/via6522.h"

namespace {

// The bits the wiring gives the main VIA and the Telestrat's second VIA in the CPU's requests.
constexpr uint8_t MAIN_LINE = 0x01;
constexpr uint8_t SECOND_LINE = 0x04;

// The loop over callbacks in the random program runs from ORB_WRITE to ORB_WRITE_AFTER, so those
// two must stay first and last. A new event placed between them is compared there without further
// change.
enum Ev : int {
    ORB_WRITE, ORA_WRITE, ORA2_WRITE, DDRA_WRITE, DDRB_WRITE, PCR_WRITE, CA2_INPUT, CB2_INPUT,
    ORA_READ, ORA2_READ, ORB_READ, CA2_PULSE_END, CB2_PULSE_END, SR_SHIFT, PB7_CHANGE,
    CLOCK_HOOK, ORB_WRITE_AFTER,
};

// One logged callback. The defaulted comparison lets a test check a whole log against an expected
// vector, so order and arguments are tested together.
struct Call {
    Ev ev;
    int arg;   // old ORB, cycles, or the line level the callback sees
    bool operator==(const Call&) const = default;
};

// A chip with its own interrupt byte and log. The chip is given pointers to this object and to
// irq, so a Rig has to stay at its address after via_init_chip; a copy's chip would still point at
// the old one.
struct Rig {
    Via6522 via;
    // Request byte that several sources may share, one bit each. A chip answers for the bit in its
    // irq_mask and has to leave the others alone.
    uint8_t irq = 0;
    std::vector<Call> log;

    // Each comparison adds 0 or 1, so n ends as the number of logged entries of that kind since
    // the log was last cleared.
    int count(Ev ev) const {
        int n = 0;
        for (const Call& c : log) n += c.ev == ev;
        return n;
    }
};

// The fake machine pointer leads back to the rig.
Rig* rig_of(Via6522* v) { return reinterpret_cast<Rig*>(v->machine); }
// The entry goes to the log of the rig that owns the calling chip. Two rigs with the same recorder
// therefore keep separate logs, which the random program relies on.
void rec(Via6522* v, Ev ev, int arg) { rig_of(v)->log.push_back({ev, arg}); }

// Run this after via_init_chip, which leaves the callback slots null. The lambdas capture nothing
// and find their rig through the chip's machine pointer, so that pointer must be set before the
// first callback.
void install_recorder(Via6522* v) {
    v->on_orb_write = [](Via6522* x, uint8_t old) { rec(x, ORB_WRITE, old); };
    v->on_ora_write = [](Via6522* x) { rec(x, ORA_WRITE, 0); };
    v->on_ora2_write = [](Via6522* x) { rec(x, ORA2_WRITE, 0); };
    v->on_ddra_write = [](Via6522* x) { rec(x, DDRA_WRITE, 0); };
    v->on_ddrb_write = [](Via6522* x) { rec(x, DDRB_WRITE, 0); };
    v->on_pcr_write = [](Via6522* x) { rec(x, PCR_WRITE, 0); };
    // The level is read from the chip while the callback runs, so the log also proves that the
    // line was updated before the slot was called.
    v->on_ca2_input = [](Via6522* x) { rec(x, CA2_INPUT, x->ca2); };
    v->on_cb2_input = [](Via6522* x) { rec(x, CB2_INPUT, x->cb2); };
    v->on_ora_read = [](Via6522* x) { rec(x, ORA_READ, 0); };
    v->on_ora2_read = [](Via6522* x) { rec(x, ORA2_READ, 0); };
    v->on_orb_read = [](Via6522* x) { rec(x, ORB_READ, 0); };
    v->on_ca2_pulse_end = [](Via6522* x) { rec(x, CA2_PULSE_END, x->ca2); };
    v->on_cb2_pulse_end = [](Via6522* x) { rec(x, CB2_PULSE_END, x->cb2); };
    v->on_sr_shift = [](Via6522* x) { rec(x, SR_SHIFT, x->cb2); };
    v->on_pb7_change = [](Via6522* x) { rec(x, PB7_CHANGE, x->orb >> 7); };
    // The argument is the length of the clocking call, so the log shows how the cycles were
    // grouped as well as where the call falls among the other events.
    v->clock_hook = [](Via6522* x, unsigned c) { rec(x, CLOCK_HOOK, static_cast<int>(c)); };
    v->on_orb_write_after = [](Via6522* x, uint8_t old) { rec(x, ORB_WRITE_AFTER, old); };
}

class Via : public ::testing::Test {
protected:
    Rig rig;
    Via6522* via = &rig.via;

    void SetUp() override { init(MAIN_LINE); }
    // Brings the chip back to its reset state, which also empties the slots, and then hooks up the
    // recorder again. Tests call it once per table row. It clears neither rig.log nor the request
    // bits of other sources, so a test that counts events clears the log itself.
    void init(uint8_t line) {
        via_init_chip(via, reinterpret_cast<Machine*>(&rig), line, &rig.irq);
        install_recorder(via);
    }
    void w(int reg, uint8_t v) { via_write(via, reg, v); }
    uint8_t r(int reg) { return via_read(via, reg); }
    void clock(unsigned n) { via_clock(via, n); }
    // Masks with the chip's own bit, so requests set by other sources in the shared byte do not
    // count.
    bool irq() const { return rig.irq & via->irq_mask; }
    // The low byte has to go first, because the write to T1C_H is the one that starts the timer
    // with the latch as it then stands. For 0x1234 the writes are 0x34, then 0x12.
    void start_t1(uint16_t latch) {
        w(VIA_T1C_L, static_cast<uint8_t>(latch));
        w(VIA_T1C_H, static_cast<uint8_t>(latch >> 8));
    }
};

// --- initialisation, registers, callbacks -------------------------------------------------

TEST_F(Via, InitSetsResetStateForBothKinds) {
    // One row per request line. Starting from 0xFF, releasing bit 0 leaves 0xFE and releasing bit
    // 2 leaves 0xFB.
    struct Case { uint8_t line; uint8_t irq_before, irq_after, mask; };
    const Case cases[] = {{MAIN_LINE, 0xFF, 0xFE, 0x01}, {SECOND_LINE, 0xFF, 0xFB, 0x04}};
    for (const Case& c : cases) {
        // Leaves dirty values behind on purpose: the zeros expected below then show that
        // initialisation clears these fields, not that they happened to be zero.
        via->ifr = 0x55;
        via->t1c = 0x1234;
        rig.irq = c.irq_before;
        via_init_chip(via, reinterpret_cast<Machine*>(&rig), c.line, &rig.irq);
        EXPECT_EQ(via->irq_mask, c.mask);
        EXPECT_EQ(rig.irq, c.irq_after) << "only the chip's own request bit is released";
        EXPECT_EQ(via->machine, reinterpret_cast<Machine*>(&rig));
        EXPECT_EQ(via->irq_lines, &rig.irq);
        EXPECT_EQ(via->ifr, 0);
        EXPECT_EQ(via->t1c, 0);
        // Input pins start high, so a port with nothing connected reads 0xFF.
        EXPECT_EQ(via->pb_pins, 0xFF);
        EXPECT_EQ(via->irb, 0xFF);
        EXPECT_EQ(via->pa_pins, 0xFF);
        EXPECT_EQ(via->ira, 0xFF);
        // The OR of the registers is 0 just when each of them is 0, so one check covers the group.
        EXPECT_EQ(via->ora | via->orb | via->ddra | via->ddrb | via->acr | via->pcr | via->ier, 0);
        EXPECT_EQ(via->sr_timer, 0);
        EXPECT_EQ(via->t1_load_pending | via->t2_load_pending | via->t1_armed | via->t2_armed |
                      via->ca2_pulse | via->cb2_pulse | via->sr_running | via->sr_count,
                  0);
        // SetUp had installed the recorder, so null here means initialisation removed it. The four
        // port functions below get working defaults instead, and the chip can call those without
        // wiring.
        EXPECT_EQ(via->on_orb_write, nullptr);
        EXPECT_EQ(via->on_pb7_change, nullptr);
        EXPECT_EQ(via->on_sr_shift, nullptr);
        EXPECT_EQ(via->clock_hook, nullptr);
        EXPECT_EQ(via->on_orb_write_after, nullptr);
        EXPECT_EQ(via->port_a_output, via_default_port_a_output);
        EXPECT_EQ(via->port_b_output, via_default_port_b_output);
        EXPECT_EQ(via->set_port_a_inputs, via_default_set_port_a_inputs);
        EXPECT_EQ(via->set_port_b_inputs, via_default_set_port_b_inputs);
    }
    // Without wiring every operation still works.
    via_write(via, VIA_IORB, 1);
    // 0xAA puts both CA2 and CB2 in pulse output mode. With the slots null, this and the next
    // calls check that an empty slot is skipped. The last read returns 0xFF because port A is all
    // inputs and its pins are high.
    via_write(via, VIA_PCR, 0xAA);
    via_set_ca2(via, 1);
    via_clock(via, 10);
    EXPECT_EQ(via_read(via, VIA_IORA), 0xFF);
}

TEST_F(Via, RegisterWritesCallTheirSlot) {
    // Each row holds the full list of callbacks expected from one write, in order. For ORB the PB7
    // callback comes between the two write callbacks, and it is expected even though bit 7 is 0 in
    // both the old value 0x5A and the new 0x01.
    struct Case { int reg; std::vector<Call> calls; };
    const Case cases[] = {
        {VIA_IORB, {{ORB_WRITE, 0x5A}, {PB7_CHANGE, 0}, {ORB_WRITE_AFTER, 0x5A}}},
        {VIA_IORA, {{ORA_WRITE, 0}}},
        {VIA_DDRB, {{DDRB_WRITE, 0}}},
        {VIA_DDRA, {{DDRA_WRITE, 0}}},
        {VIA_PCR, {{PCR_WRITE, 0}}},
        {VIA_IORA2, {{ORA2_WRITE, 0}}},
        {VIA_T1L_L, {}}, {VIA_T2C_L, {}}, {VIA_ACR, {}}, {VIA_IER, {}}, {VIA_IFR, {}},
    };
    for (const Case& c : cases) {
        // Sets ORB directly so that the old value handed to the callbacks is 0x5A in the first
        // row, whatever an earlier row wrote, and does so without logging anything.
        via->orb = 0x5A;
        rig.log.clear();
        w(c.reg, 0x01);
        EXPECT_EQ(rig.log, c.calls) << "register " << c.reg;
    }
}

TEST_F(Via, RegisterReadsCallTheirSlotAndReturnValues) {
    // The two ports get opposite direction nibbles, so a read that mixed up output and input bits
    // would give a different value on at least one of them.
    w(VIA_DDRB, 0xF0);
    w(VIA_IORB, 0xA5);
    via->set_port_b_inputs(via, 0xFF, 0x3C);
    w(VIA_DDRA, 0x0F);
    w(VIA_IORA, 0x96);
    via->set_port_a_inputs(via, 0xFF, 0xC3);
    w(VIA_T1L_L, 0x12);
    w(VIA_T1L_H, 0x34);
    w(VIA_T2C_L, 0x56);
    // Bit 0 turns on port A latching, but no CA1 edge has set the flag, so port A still reads its
    // current pins. The shift mode bits are 0, which keeps SR at the value written below.
    w(VIA_ACR, 0x41);
    w(VIA_PCR, 0x11);
    w(VIA_SR, 0x77);
    // Bit 7 set means "enable the sources named", here bits 2 and 0. The register reads back with
    // bit 7 as 1, hence 0x85 again.
    w(VIA_IER, 0x85);
    struct Case { int reg; uint8_t value; std::vector<Call> calls; };
    // Port B reads (0xA5 & 0xF0) | (0x3C & 0x0F) = 0xA0 | 0x0C = 0xAC. Port A reads (0x96 & 0x0F)
    // | (0xC3 & 0xF0) = 0x06 | 0xC0 = 0xC6, through either of its two addresses.
    const Case cases[] = {
        {VIA_IORB, 0xAC, {{ORB_READ, 0}}},   // output nibble from ORB, input nibble from the pins
        {VIA_IORA, 0xC6, {{ORA_READ, 0}}},
        {VIA_IORA2, 0xC6, {{ORA2_READ, 0}}},
        {VIA_DDRB, 0xF0, {}}, {VIA_DDRA, 0x0F, {}},
        {VIA_T1L_L, 0x12, {}}, {VIA_T1L_H, 0x34, {}},
        {VIA_SR, 0x77, {}}, {VIA_ACR, 0x41, {}}, {VIA_PCR, 0x11, {}},
        {VIA_IER, 0x85, {}},
        {VIA_IER | 0x30, 0x85, {}},   // only the low four address bits count
    };
    for (const Case& c : cases) {
        rig.log.clear();
        EXPECT_EQ(r(c.reg), c.value) << "register " << c.reg;
        EXPECT_EQ(rig.log, c.calls) << "register " << c.reg;
    }
}

TEST_F(Via, PortOutputsAndInputMasks) {
    w(VIA_DDRA, 0x3C);
    w(VIA_IORA, 0xFF);
    w(VIA_DDRB, 0x81);
    w(VIA_IORB, 0x7F);
    // An output function shows just the bits that the direction register marks as outputs: 0xFF &
    // 0x3C = 0x3C for port A, and 0x7F & 0x81 = 0x01 for port B.
    EXPECT_EQ(via->port_a_output(via), 0x3C);
    EXPECT_EQ(via->port_b_output(via), 0x01);
    // The first argument selects the pins to change, the second gives their levels, and unselected
    // pins keep theirs. From 0xFF, mask 0x0F with 0x00 gives 0xF0; then mask 0xC0 with 0x40 gives
    // 0x30 | 0x40 = 0x70.
    via->set_port_a_inputs(via, 0x0F, 0x00);
    EXPECT_EQ(via->pa_pins, 0xF0);
    via->set_port_a_inputs(via, 0xC0, 0x40);
    EXPECT_EQ(via->pa_pins, 0x70);
    // With latching off the input register follows the pins at once, without waiting for a read.
    EXPECT_EQ(via->ira, 0x70);
    via->set_port_b_inputs(via, 0x08, 0x00);
    EXPECT_EQ(via->pb_pins, 0xF7);
    EXPECT_EQ(via->irb, 0xF7);
}

// --- interrupt bookkeeping ----------------------------------------------------------------

class ViaIrq : public Via, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(ViaIrq, FlagsEnablesAndRequestLine) {
    // SetUp has already initialised the chip for the main line; this second call moves it to the
    // line under test.
    init(GetParam());
    // Bits 1 and 3 belong to neither parameter value (0x01 and 0x04), so the chip under test has
    // no reason to touch them.
    rig.irq = 0x0A;   // other sources' requests must survive
    enum Op { CA1, CB1, IER_W, IFR_W };
    // One operation, then the expected flag register, request state and IER as read back.
    struct Step { Op op; int arg; uint8_t ifr; bool irq; uint8_t ier_read; };
    // The rows form one sequence, each starting from the state the row before left. Example: CA1
    // is pending and enabled (0x82), a CB1 edge adds 0x10 to give 0x92, and clearing CA1 leaves
    // 0x10. Bit 7 drops and the request ends, because CB1 is not enabled until the next row.
    const Step steps[] = {
        {CA1, 1, 0x00, false, 0x80},    // rising edge, CA1 selects falling: nothing
        {CA1, 0, 0x02, false, 0x80},    // flag without enable: no bit 7, no request
        {IER_W, 0x82, 0x82, true, 0x82},
        {IFR_W, 0x80, 0x82, true, 0x82},   // bit 7 clears nothing, is recomputed
        {CB1, 0, 0x92, true, 0x82},     // (CB1 goes 1 then 0 in the step)
        {IFR_W, 0x02, 0x10, false, 0x82},
        {IER_W, 0x90, 0x90, true, 0x92},
        {IER_W, 0x7F, 0x10, false, 0x80},  // disables every source
        {IER_W, 0xFF, 0x90, true, 0xFF},
        {IFR_W, 0x7F, 0x00, false, 0xFF},
    };
    for (const Step& s : steps) {
        switch (s.op) {
        case CA1: via_set_ca1(via, s.arg); break;
        // CB1 is raised first so that the level 0 in the table makes a falling edge, the active
        // one after reset.
        case CB1: via_set_cb1(via, 1); via_set_cb1(via, s.arg); break;
        case IER_W: w(VIA_IER, static_cast<uint8_t>(s.arg)); break;
        case IFR_W: w(VIA_IFR, static_cast<uint8_t>(s.arg)); break;
        }
        EXPECT_EQ(via->ifr, s.ifr) << "op " << s.op << " arg " << s.arg;
        EXPECT_EQ(irq(), s.irq) << "op " << s.op << " arg " << s.arg;
        // A read returns the enables with bit 7 set, so 0x80 stands for no source enabled.
        EXPECT_EQ(r(VIA_IER), s.ier_read);
        EXPECT_EQ(via->ier & 0x80, 0) << "bit 7 is never stored";
        // Checked after each step: neither raising nor releasing this chip's request may disturb
        // the other sources' bits.
        EXPECT_EQ(rig.irq & 0x0A & ~via->irq_mask, 0x0A & ~via->irq_mask);
    }
}

// Runs the same sequence for each request bit, which shows that the chip uses the mask it was
// given and not a fixed bit 0.
INSTANTIATE_TEST_SUITE_P(Lines, ViaIrq, ::testing::Values(MAIN_LINE, SECOND_LINE));

// --- control lines and handshakes ---------------------------------------------------------

TEST_F(Via, Ca1Cb1EdgeSelection) {
    // PCR bit 0 picks CA1's active edge and bit 4 picks CB1's, so 0x11 makes both rising and 0x00
    // both falling. A row with equal levels has no edge and must raise nothing.
    struct Case { uint8_t pcr; int from, to; bool raises; };
    const Case cases[] = {
        {0x00, 1, 0, true}, {0x00, 0, 1, false}, {0x00, 0, 0, false},
        {0x11, 0, 1, true}, {0x11, 1, 0, false}, {0x11, 1, 1, false},
        {0x11, 0, 7, true},   // any non-zero level is 1
    };
    for (const Case& c : cases) {
        init(MAIN_LINE);
        w(VIA_PCR, c.pcr);
        via_set_ca1(via, c.from);
        via_set_cb1(via, c.from);
        // Bringing the lines to their starting level may itself have been an active edge, so its
        // flags are dropped before the transition under test.
        via->ifr = 0;
        via_set_ca1(via, c.to);
        via_set_cb1(via, c.to);
        EXPECT_EQ(via->ifr, c.raises ? (VIA_INT_CA1 | VIA_INT_CB1) : 0)
            << "pcr " << int(c.pcr) << " " << c.from << "->" << c.to;
        // The stored level is normalised: passing 7 leaves 1, so later edge checks can compare
        // plain 0 and 1.
        EXPECT_EQ(via->ca1, c.to ? 1 : 0);
        EXPECT_EQ(via->cb1, c.to ? 1 : 0);
    }
}

TEST_F(Via, Ca2Cb2InputEdgesAndOutputModes) {
    // field is the three-bit C2 control code. In 0 to 3 the line is an input, with the falling
    // edge active in 0 and 1 and the rising edge in 2 and 3. In 4 to 7 the chip drives the line,
    // so an outside level neither moves it nor raises a flag.
    struct Case { uint8_t field; int from, to; bool raises; bool follows; };
    const Case cases[] = {
        {0, 1, 0, true, true}, {0, 0, 1, false, true},
        {1, 1, 0, true, true}, {1, 0, 1, false, true},
        {2, 0, 1, true, true}, {2, 1, 0, false, true},
        {3, 0, 1, true, true}, {3, 1, 0, false, true},
        {4, 1, 0, false, false}, {5, 1, 0, false, false},
        {6, 0, 1, false, false}, {7, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        init(MAIN_LINE);
        // The same code goes to both halves of PCR: CA2's field starts at bit 1 and CB2's at bit
        // 5. Field 6, for example, gives 0x0C | 0xC0 = 0xCC.
        w(VIA_PCR, static_cast<uint8_t>((c.field << 1) | (c.field << 5)));
        // Set after the PCR write, because fields 6 and 7 drive the lines during that write and
        // would overwrite the starting level.
        via->ca2 = via->cb2 = static_cast<uint8_t>(c.from);
        rig.log.clear();
        via_set_ca2(via, c.to);
        via_set_cb2(via, c.to);
        // The callback is expected to see the resulting level: the new one for an input, the
        // unchanged one for an output.
        const int level = c.follows ? c.to : c.from;
        EXPECT_EQ(via->ifr, c.raises ? (VIA_INT_CA2 | VIA_INT_CB2) : 0) << "field " << int(c.field);
        EXPECT_EQ(via->ca2, level) << "field " << int(c.field);
        EXPECT_EQ(via->cb2, level) << "field " << int(c.field);
        const std::vector<Call> calls = {{CA2_INPUT, level}, {CB2_INPUT, level}};
        EXPECT_EQ(rig.log, calls) << "the input slot runs in every mode";
    }
}

// A port access clears the C1 flag and, by the C2 field, the C2 flag or drives C2 low.
TEST_F(Via, PortAccessHandshakes) {
    // line is the C2 level expected after an access that may drive it, and pulse tells whether
    // that low ends by itself. Fields 1 and 3 differ from 0 and 2 in leaving the C2 flag set, so
    // clearing it then takes a write to IFR.
    struct Case { uint8_t field; bool c2_flag_cleared; int line; bool pulse; };
    const Case cases[] = {
        {0, true, 1, false}, {1, false, 1, false}, {2, true, 1, false}, {3, false, 1, false},
        {4, false, 0, false}, {5, false, 0, true}, {6, false, 0, false}, {7, false, 1, false},
    };
    struct Access { bool port_a; bool write; };
    const Access accesses[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        for (const Access& a : accesses) {
            init(MAIN_LINE);
            // The shift, the flags and the two references below select CA2 or CB2, so one set of
            // checks serves both ports.
            const int shift = a.port_a ? 1 : 5;
            const uint8_t c1 = a.port_a ? VIA_INT_CA1 : VIA_INT_CB1;
            const uint8_t c2 = a.port_a ? VIA_INT_CA2 : VIA_INT_CB2;
            uint8_t& line = a.port_a ? via->ca2 : via->cb2;
            uint8_t& pulse = a.port_a ? via->ca2_pulse : via->cb2_pulse;
            w(VIA_PCR, static_cast<uint8_t>(c.field << shift));
            // Starts the line high so that a drive to low can be seen. Fields 6 and 7 are left out
            // because the PCR write has already put the line at their level, 0 or 1.
            if (c.field < 6) line = 1;
            w(VIA_IER, 0xFF);
            // Assigning ifr directly bypasses the interrupt bookkeeping, so bit 7 and the request
            // bit below are set by hand to match two pending, enabled flags.
            via->ifr = static_cast<uint8_t>(c1 | c2 | 0x80);
            rig.irq = 1;
            const int reg = a.port_a ? VIA_IORA : VIA_IORB;
            if (a.write) w(reg, 0); else r(reg);
            const std::string what = std::string(a.port_a ? "A " : "B ") +
                                     (a.write ? "write" : "read") + " field " +
                                     std::to_string(c.field);
            EXPECT_EQ(via->ifr & c1, 0) << what;
            EXPECT_EQ((via->ifr & c2) == 0, c.c2_flag_cleared) << what;
            // The access clears the C1 flag in every mode, so the request lasts just as long as
            // the C2 flag does.
            EXPECT_EQ(irq(), !c.c2_flag_cleared) << what;
            // Port B's handshake and pulse are for writes only (a change: reads started them).
            const bool starts = a.port_a || a.write;
            const bool handshake = c.field == 4 || c.field == 5;
            // A port B read in field 4 or 5 starts nothing, so CB2 stays high; otherwise the level
            // comes from the table.
            const int low = handshake && !starts ? 1 : c.line;
            const bool pulsed = c.pulse && starts;
            EXPECT_EQ(line, low) << what;
            EXPECT_EQ(pulse, pulsed ? 1 : 0) << what;

            // A pulse lasts one cycle; a handshake low stays.
            rig.log.clear();
            // Clocking zero cycles must not use up the pulse; the one-cycle call after it does.
            clock(0);
            EXPECT_EQ(line, low) << what;
            clock(1);
            EXPECT_EQ(line, pulsed ? 1 : low) << what;
            EXPECT_EQ(pulse, 0) << what;
            const Ev end = a.port_a ? CA2_PULSE_END : CB2_PULSE_END;
            EXPECT_EQ(rig.count(end), pulsed ? 1 : 0) << what;
            if (pulsed) {
                // Entries 0 and 1 are the clock hook's for the calls with 0 and 1 cycles, so the
                // end of the pulse is entry 2.
                EXPECT_EQ(rig.log[2], (Call{end, 1})) << "the line is high when told";
            }
        }
    }
}

// In handshake mode CA2 (CB2) stays low after the access until the active edge of CA1 (CB1).
TEST_F(Via, HandshakeEndsOnTheActiveC1Edge) {
    // edge_to is the C1 level that the active edge leads to: 0 for falling, 1 for rising. The PCR
    // values combine control field 4 of one port with either choice of its edge bit.
    struct Case { bool port_a; uint8_t pcr; int edge_to; };
    const Case cases[] = {
        {true, 0x08, 0}, {true, 0x09, 1},     // CA2 handshake, CA1 falling / rising edge
        {false, 0x80, 0}, {false, 0x90, 1},   // CB2 handshake, CB1 falling / rising edge
    };
    for (const Case& c : cases) {
        init(MAIN_LINE);
        w(VIA_PCR, c.pcr);
        uint8_t& line = c.port_a ? via->ca2 : via->cb2;
        line = 1;
        auto set_c1 = [&](int level) { c.port_a ? via_set_ca1(via, level) : via_set_cb1(via, level); };
        // Puts C1 at the inactive level first, so that the later move to edge_to is a real
        // transition.
        set_c1(1 - c.edge_to);
        // Uses a write for both ports, since a read of port B does not start a handshake.
        w(c.port_a ? VIA_IORA : VIA_IORB, 0x00);
        EXPECT_EQ(line, 0) << int(c.pcr);
        clock(100);
        EXPECT_EQ(line, 0) << int(c.pcr) << ": no time limit";
        rig.log.clear();
        // Repeats the level C1 already has. The chip must react to a transition and not to the
        // call.
        set_c1(1 - c.edge_to);
        EXPECT_EQ(line, 0) << int(c.pcr) << ": no edge";
        set_c1(c.edge_to);
        EXPECT_EQ(line, 1) << int(c.pcr);
        // The end of a handshake is reported once, through the same callback as the end of a
        // pulse.
        EXPECT_EQ(rig.count(c.port_a ? CA2_PULSE_END : CB2_PULSE_END), 1) << int(c.pcr);
    }
}

TEST_F(Via, PcrManualOutputs) {
    // Field 6 forces a line low and field 7 forces it high. In 0x0C, CA2 is forced low while CB2
    // is an input and keeps the level set below; 0xCC forces both low.
    struct Case { uint8_t pcr; int ca2, cb2; };
    const Case cases[] = {
        {0x0C, 0, 1}, {0x0E, 1, 1}, {0xC0, 1, 0}, {0xE0, 1, 1}, {0xCC, 0, 0}, {0x00, 1, 1},
    };
    for (const Case& c : cases) {
        init(MAIN_LINE);
        via->ca2 = via->cb2 = 1;
        // Pretends that a pulse is under way on both lines. A forced low has to cancel it, or the
        // next clocking would raise the line again; the other modes leave it pending.
        via->ca2_pulse = via->cb2_pulse = 1;
        w(VIA_PCR, c.pcr);
        EXPECT_EQ(via->ca2, c.ca2) << "pcr " << int(c.pcr);
        EXPECT_EQ(via->cb2, c.cb2) << "pcr " << int(c.pcr);
        EXPECT_EQ(via->ca2_pulse, c.ca2 ? 1 : 0) << "manual low ends a pulse";
        EXPECT_EQ(via->cb2_pulse, c.cb2 ? 1 : 0) << "manual low ends a pulse";
    }
}

TEST_F(Via, Register15HasNoHandshake) {
    // Covers one input mode, then handshake, pulse and manual low, the modes in which an access to
    // the ordinary port A register could clear a flag or move CA2.
    for (uint8_t pcr : {0x00, 0x08, 0x0A, 0x0C}) {
        init(MAIN_LINE);
        w(VIA_PCR, pcr);
        // Comes after the PCR write because 0x0C has just driven CA2 low. With the line high
        // again, any drive caused by register 15 would show.
        via->ca2 = 1;
        via->ifr = VIA_INT_CA1 | VIA_INT_CA2;
        via->set_port_a_inputs(via, 0xFF, 0x42);
        // Makes ira differ from the pins, 0x24 against 0x42, so the value read tells which of them
        // the register uses.
        via->ira = 0x24;
        w(VIA_IORA2, 0x99);
        EXPECT_EQ(r(VIA_IORA2), 0x24) << "reads ira, does not take in the pins";
        EXPECT_EQ(via->ora, 0x99);
        EXPECT_EQ(via->ifr, VIA_INT_CA1 | VIA_INT_CA2) << "pcr " << int(pcr);
        EXPECT_EQ(via->ca2, 1) << "pcr " << int(pcr);
        EXPECT_EQ(via->ca2_pulse, 0) << "pcr " << int(pcr);
    }
}

TEST_F(Via, InputLatching) {
    // The ways to clear the C1 flag that are tried here. The flag holds the latch, so clearing it
    // must let the pins through again.
    enum Release { IFR_WRITE, PORT_READ, PORT_WRITE };
    struct Case { bool port_a; Release how; };
    const Case cases[] = {{true, IFR_WRITE}, {true, PORT_READ}, {true, PORT_WRITE},
                          {false, IFR_WRITE}};
    for (const Case& c : cases) {
        init(MAIN_LINE);
        auto pins = [&](uint8_t v) {
            if (c.port_a) via->set_port_a_inputs(via, 0xFF, v); else via->set_port_b_inputs(via, 0xFF, v);
        };
        auto input = [&] { return c.port_a ? via->ira : via->irb; };
        // Raises C1 and lowers it again. PCR is 0 after init, so the falling half is the active
        // edge.
        auto edge = [&] {
            if (c.port_a) { via_set_ca1(via, 1); via_set_ca1(via, 0); }
            else { via_set_cb1(via, 1); via_set_cb1(via, 0); }
        };
        // Port A is looked at through register 15, because an access to the ordinary register
        // would clear the CA1 flag and open the latch too early.
        const int reg = c.port_a ? VIA_IORA2 : VIA_IORB;
        // Latching off: the input register follows the pins even with the flag set.
        edge();
        pins(0x11);
        EXPECT_EQ(input(), 0x11);
        via->ifr = 0;
        // ACR bit 0 turns on latching for port A and bit 1 for port B.
        w(VIA_ACR, c.port_a ? 0x01 : 0x02);
        pins(0x12);
        edge();
        // The pins change after the edge, so the input register must keep 0x12, the value present
        // when the flag rose.
        pins(0x34);
        EXPECT_EQ(input(), 0x12);
        EXPECT_EQ(via_peek(via, reg), 0x12);
        // A real read is tried for port A alone: register 15 leaves the flag set, while reading
        // port B would clear CB1 and end the latching.
        if (c.port_a) {
            EXPECT_EQ(r(VIA_IORA2), 0x12);
        }
        switch (c.how) {
        case IFR_WRITE: w(VIA_IFR, c.port_a ? VIA_INT_CA1 : VIA_INT_CB1); break;
        case PORT_READ: r(VIA_IORA); break;
        case PORT_WRITE: w(VIA_IORA, 0); break;
        }
        // The pins have been at 0x34 since before the release, so the input register must take
        // them over when the flag clears and not wait for the next pin change.
        EXPECT_EQ(input(), 0x34) << "port " << (c.port_a ? "A" : "B") << " release " << c.how;
        pins(0x56);
        EXPECT_EQ(input(), 0x56);
    }
}

// --- timer 1 ------------------------------------------------------------------------------

// As in the free-running mode and in timer 2, one cycle loads the counter and the flag rises
// once N + 1 more have passed (a change: the one-shot mode had no load cycle).
TEST_F(Via, Timer1OneShotFiresOnceAfterTheLoadCycleAndTheCount) {
    // The same run cut into different calls, including one that ends exactly one cycle before the
    // time-out and two that run a cycle past it.
    const std::vector<unsigned> chunkings[] = {{7}, {6, 1}, {3, 4}, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2}};
    for (const auto& chunks : chunkings) {
        init(MAIN_LINE);
        w(VIA_IER, 0xC0);
        start_t1(5);
        unsigned total = 0;
        for (unsigned n : chunks) {
            clock(n);
            total += n;
            // With N = 5, one load cycle and six counts make seven, so the flag is clear after 6
            // cycles and set after 7.
            EXPECT_EQ((via->ifr & VIA_INT_T1) != 0, total > 6) << "after " << total;
            EXPECT_EQ(irq(), total > 6) << "after " << total;
        }
        // One cycle went into loading, so after 7 cycles the counter is 5 - 6 = 0xFFFF, and after
        // 8 it is 0xFFFE.
        EXPECT_EQ(via->t1c, static_cast<uint16_t>(5 - (total - 1))) << "keeps counting through 0xFFFF";
        r(VIA_T1C_L);
        // 70000 cycles exceed the 65536 of a full turn, so the counter passes zero again in each
        // call without raising the flag.
        clock(70000);
        clock(70000);
        EXPECT_EQ(via->ifr & VIA_INT_T1, 0) << "one time-out per start";
    }
}

// The timer's PB7 level as the port shows it (the recorder logs ORB's bit 7, which the timer
// no longer touches).
uint8_t pb7(Via6522* v) { return via_port_b_driven(v) & 0x80; }

TEST_F(Via, Timer1OneShotDrivesPb7) {
    // ORB bit 7 is 1, so the low level seen after the start can come from the timer and not from
    // ORB.
    w(VIA_IORB, 0x80);
    w(VIA_ACR, 0x80);
    rig.log.clear();
    start_t1(10);
    EXPECT_EQ(pb7(via), 0);
    EXPECT_EQ(rig.count(PB7_CHANGE), 1);
    rig.log.clear();
    // Eleven cycles are N + 1 for a count of 10: the load cycle and ten counts, one short of the
    // time-out.
    clock(11);
    EXPECT_EQ(pb7(via), 0);
    clock(1);
    EXPECT_EQ(pb7(via), 0x80) << "high again N + 2 cycles after the write";
    // The 1 logged with PB7_CHANGE is ORB's bit 7 and not the pin level; the pin itself is checked
    // through pb7 above.
    EXPECT_EQ(rig.log, (std::vector<Call>{{CLOCK_HOOK, 11}, {CLOCK_HOOK, 1}, {PB7_CHANGE, 1}}));
    clock(70000);
    EXPECT_EQ(rig.count(PB7_CHANGE), 1);
    EXPECT_EQ(via->orb, 0x80) << "ORB keeps what was written";
}

// While ACR bit 7 is set the timer alone drives PB7: ORB writes change neither its level nor
// its phase, and it is an output whatever DDRB says. Clearing ACR bit 7 gives it back to ORB.
TEST_F(Via, OrbWritesLeaveTheTimersPb7Alone) {
    // Bit 7 is left as an input in DDRB to show that the timer's output does not depend on it.
    w(VIA_DDRB, 0x7F);
    w(VIA_ACR, 0xC0);
    start_t1(8);   // toggles every 10 cycles, first after 10
    const uint8_t writes[] = {0x80, 0x00, 0xFF, 0x7F, 0x80};
    std::vector<int> levels;
    for (int i = 0; i < 50; ++i) {
        clock(1);
        // Writes after cycles 4, 11, 18 and so on. Seven does not divide the period of 10, so the
        // writes fall at different points of the square wave.
        if (i % 7 == 3) w(VIA_IORB, writes[(i / 7) % 5]);
        levels.push_back(pb7(via) >> 7);
    }
    // The level starts low and flips at cycles 10, 20, 30 and so on, so cycle 9 gives 0, cycle 10
    // gives 1 and cycle 20 gives 0.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(levels[size_t(i)], ((i + 1) / 10) & 1) << "cycle " << i + 1;
    EXPECT_EQ(r(VIA_IORB) & 0x80, pb7(via)) << "a read of port B sees the timer's level";
    w(VIA_DDRB, 0xFF);
    w(VIA_IORB, 0x80);
    // Clears bit 7 but stays in free-running mode, so the timer goes on while the pin returns to
    // ORB's bit 7, now an output.
    w(VIA_ACR, 0x40);
    EXPECT_EQ(pb7(via), 0x80);
    w(VIA_IORB, 0x00);
    EXPECT_EQ(pb7(via), 0);
}

TEST_F(Via, Timer1FreeRunningPeriodIsLatchPlusTwo) {
    for (uint16_t latch : {0, 3, 200, 0x1234}) {
        init(MAIN_LINE);
        w(VIA_ACR, 0x40);
        start_t1(latch);
        // The first time-out comes once more than latch + 1 cycles have passed since the
        // write (one cycle loads the counter), and every later one latch + 2 cycles after it.
        unsigned wait = latch + 1u;
        for (int period = 0; period < 3; ++period) {
            clock(wait);
            EXPECT_EQ(via->ifr & VIA_INT_T1, 0) << "latch " << latch << " period " << period;
            clock(1);
            EXPECT_NE(via->ifr & VIA_INT_T1, 0) << "latch " << latch << " period " << period;
            // Clears the flag so that the next time-out can be seen. The read must not disturb the
            // count, or the following period would have the wrong length.
            r(VIA_T1C_L);
        }
    }
}

TEST_F(Via, Timer1FreeRunningPb7TogglesEveryPeriodWithinOneCall) {
    w(VIA_ACR, 0xC0);
    start_t1(3);
    rig.log.clear();
    clock(100);
    // A latch of 3 gives a period of 5 cycles, and 100 / 5 = 20. Every toggle inside the call must
    // be reported, not just the net change of the level.
    EXPECT_EQ(rig.count(PB7_CHANGE), 20);
    EXPECT_NE(via->ifr & VIA_INT_T1, 0);
    // Cycle 100 is itself a time-out, so the call ends with the counter at 0xFFFF and the reload
    // still to come.
    EXPECT_EQ(via->t1_load_pending, 1);
    EXPECT_EQ(via->t1c, 0xFFFF);
    EXPECT_EQ(pb7(via), 0) << "an even number of toggles";
}

TEST_F(Via, Timer1EndingAtFFFFReloadsOnTheNextCall) {
    w(VIA_ACR, 0x40);
    start_t1(3);
    // One cycle loads 3, and four more count 2, 1, 0, 0xFFFF. The reload belongs to the next
    // cycle, so it has to be remembered between calls.
    clock(5);
    EXPECT_EQ(via->t1c, 0xFFFF);
    EXPECT_EQ(via->t1_load_pending, 1);
    clock(1);
    EXPECT_EQ(via->t1c, 3);
    EXPECT_EQ(via->t1_load_pending, 0);
    clock(2);
    EXPECT_EQ(via->t1c, 1);
}

// Splitting the same cycles into calls of any size gives the same timer 1 and 2 state.
TEST_F(Via, TimersDoNotDependOnHowCyclesAreGrouped) {
    // The sizes add up to 79 cycles per round and mix short calls with long ones, so calls end at
    // many different points of a timer period.
    const unsigned pattern[] = {1, 2, 3, 7, 2, 6, 13, 4, 1, 40};
    // Timer 1's modes, then with the shift register running in its internally clocked modes.
    for (uint8_t acr : {0x00, 0x40, 0x80, 0xC0, 0x44, 0x48, 0xD0, 0x14, 0x18}) {
        // Latches 0, 1 and 3 give periods of 2, 3 and 5 cycles, so a 40-cycle call holds many
        // time-outs; with 1000 a period spans many calls.
        for (uint16_t latch : {0, 1, 3, 255, 1000}) {
            // The reference chip gets the same writes but is clocked one cycle at a time, which
            // leaves no grouping to go wrong.
            Rig ref;
            via_init_chip(&ref.via, reinterpret_cast<Machine*>(&ref), MAIN_LINE, &ref.irq);
            init(MAIN_LINE);
            for (Via6522* v : {&ref.via, via}) {
                via_write(v, VIA_ACR, acr);
                via_write(v, VIA_T1C_L, static_cast<uint8_t>(latch));
                via_write(v, VIA_T1C_H, static_cast<uint8_t>(latch >> 8));
                via_write(v, VIA_T2C_L, static_cast<uint8_t>(latch));
                via_write(v, VIA_T2C_H, static_cast<uint8_t>(latch >> 8));
                via_write(v, VIA_SR, 0xC3);
            }
            unsigned total = 0;
            for (int i = 0; total < 3000; ++i) {
                const unsigned n = pattern[i % 10];
                clock(n);
                for (unsigned k = 0; k < n; ++k) via_clock(&ref.via, 1);
                total += n;
                const std::string at = "acr " + std::to_string(acr) + " latch " +
                                       std::to_string(latch) + " at " + std::to_string(total);
                ASSERT_EQ(via->t1c, ref.via.t1c) << at;
                ASSERT_EQ(via->t2c, ref.via.t2c) << at;
                ASSERT_EQ(via->ifr, ref.via.ifr) << at;
                ASSERT_EQ(via->orb, ref.via.orb) << at;
                ASSERT_EQ(via->t1_pb7, ref.via.t1_pb7) << at;
                ASSERT_EQ(via->t1_load_pending, ref.via.t1_load_pending) << at;
                ASSERT_EQ(via->sr, ref.via.sr) << at;
                ASSERT_EQ(via->cb1, ref.via.cb1) << at;
                ASSERT_EQ(via->cb2, ref.via.cb2) << at;
                ASSERT_EQ(via->sr_count, ref.via.sr_count) << at;
                // Reading T1C_L clears timer 1's flag on both chips, so each later time-out can
                // show up as a difference. Without it the flag would stay set after the first one.
                via_read(via, VIA_T1C_L);
                via_read(&ref.via, VIA_T1C_L);
                // An SR read restarts the shift, so the modes that stop after eight bits are
                // exercised again and again.
                if (i % 7 == 6) {
                    via_read(via, VIA_SR);
                    via_read(&ref.via, VIA_SR);
                }
            }
        }
    }
}

// Looking ahead k cycles gives what a read and the IRQ output show after clocking k cycles,
// and changes nothing.
TEST_F(Via, LookAheadMatchesClocking) {
    for (uint8_t acr : {0x00, 0x40, 0xC0, 0x18, 0x04}) {
        // Timer 1 times out at N + 2 = 11 cycles and timer 2 at 14. Three are spent before
        // looking, so the flags rise at k = 8 and k = 11, and the range covers both sides of each.
        for (unsigned k = 0; k < 40; ++k) {
            init(MAIN_LINE);
            // 0xE4 enables timer 1, timer 2 and the shift register, so the predicted request line
            // depends on all three.
            w(VIA_IER, 0xE4);
            w(VIA_ACR, acr);
            w(VIA_T2C_L, 12);
            w(VIA_T2C_H, 0);
            start_t1(9);
            w(VIA_SR, 0x81);
            clock(3);
            const Via6522 before = *via;
            const size_t calls = rig.log.size();
            uint8_t seen[16];
            // All sixteen predictions are taken before the chip is clocked, from the same state
            // and for the same k.
            for (int reg = 0; reg < 16; ++reg) seen[reg] = via_peek_ahead(via, reg, k);
            const int irq_seen = via_irq_ahead(via, k);
            EXPECT_EQ(std::memcmp(&before, via, sizeof before), 0) << "no side effect";
            EXPECT_EQ(rig.log.size(), calls) << "no callback";
            clock(k);
            for (int reg = 0; reg < 16; ++reg)
                EXPECT_EQ(seen[reg], via_peek(via, reg)) << "acr " << int(acr) << " k " << k << " reg " << reg;
            EXPECT_EQ(irq_seen, irq() ? 1 : 0) << "acr " << int(acr) << " k " << k;
        }
    }
}

TEST_F(Via, Timer1FlagClearingRegisters) {
    // clears tells whether the access drops timer 1's flag. Neither kind of access may restart the
    // counter.
    struct Case { bool write; int reg; bool clears; };
    const Case cases[] = {{false, VIA_T1C_L, true}, {false, VIA_T1C_H, false},
                          {false, VIA_T1L_L, false}, {true, VIA_T1L_H, true},
                          {true, VIA_T1L_L, false}};
    for (const Case& c : cases) {
        init(MAIN_LINE);
        start_t1(4);
        // With a latch of 4 the time-out comes after 6 cycles, so by 10 the flag is up and the
        // one-shot is spent.
        clock(10);
        ASSERT_NE(via->ifr & VIA_INT_T1, 0);
        const uint16_t count = via->t1c;
        if (c.write) w(c.reg, 0x20); else r(c.reg);
        EXPECT_EQ((via->ifr & VIA_INT_T1) == 0, c.clears) << "reg " << c.reg;
        EXPECT_EQ(via->t1c, count) << "the counter is not restarted";
        // Long enough for a full turn of the counter: if the access had armed the timer again, a
        // second flag would appear in the rows that cleared the first.
        clock(70000);
        EXPECT_EQ((via->ifr & VIA_INT_T1) == 0, c.clears) << "and not re-armed";
    }
}

// Both modes spend the cycle after the T1C-H write loading the counter (a change: writing a
// one-shot mode to ACR used to cancel it).
TEST_F(Via, AcrKeepsThePendingLoadInEitherMode) {
    for (uint8_t acr : {0x00, 0x40, 0x80, 0xC0}) {
        init(MAIN_LINE);
        w(VIA_ACR, 0x40);
        start_t1(9);
        w(VIA_ACR, acr);
        EXPECT_EQ(via->t1_load_pending, 1) << int(acr);
        // The pending cycle loads the counter and does not count, so the result is 9 and not 8.
        clock(1);
        EXPECT_EQ(via->t1c, 9) << int(acr);
    }
}

// --- timer 2 ------------------------------------------------------------------------------

TEST_F(Via, Timer2IntervalFiresOnceAfterLoadCycle) {
    // Each list adds up to 12 cycles: one load cycle and the 11 counts that take 10 past zero.
    const std::vector<unsigned> chunkings[] = {{12}, {11, 1}, {6, 6}, {4, 4, 4}};
    for (const auto& chunks : chunkings) {
        init(MAIN_LINE);
        w(VIA_IER, 0xA0);
        w(VIA_T2C_L, 10);
        w(VIA_T2C_H, 0);
        unsigned total = 0;
        for (unsigned n : chunks) {
            clock(n);
            total += n;
            EXPECT_EQ((via->ifr & VIA_INT_T2) != 0, total > 11) << "after " << total;
            EXPECT_EQ(irq(), total > 11);
        }
        // After 12 cycles the counter is 11 - 12 = -1, whose low byte reads 0xFF.
        EXPECT_EQ(r(VIA_T2C_L), static_cast<uint8_t>(11 - total));
        EXPECT_EQ(via->ifr & VIA_INT_T2, 0) << "reading T2C_L clears the flag";
        EXPECT_FALSE(irq());
        clock(70000);
        EXPECT_EQ(via->ifr & VIA_INT_T2, 0) << "one time-out per start";
    }
}

TEST_F(Via, Timer2CountsFallingEdgesOfPb6) {
    // Bit 5 turns timer 2 into a pulse counter: falling edges on PB6 step it and the clock does
    // not.
    w(VIA_ACR, 0x20);
    w(VIA_T2C_L, 2);
    w(VIA_T2C_H, 0);
    struct Step { uint8_t mask, bits; uint16_t t2c; bool flag; };
    // The pins start high, so the first row is a falling edge and takes 2 to 1 at once. The second
    // edge reaches 0 and raises the flag.
    const Step steps[] = {
        {0x40, 0x00, 1, false},      // falling edge
        {0x40, 0x00, 1, false},      // still low: no edge
        {0xBF, 0x00, 1, false},      // other pins
        {0x40, 0x40, 1, false},      // rising edge
        {0xFF, 0x00, 0, true},       // second falling edge raises the flag
        {0x40, 0x40, 0, false},      // (flag cleared before this step)
        {0x40, 0x00, 0xFFFF, false}, // keeps counting, no second flag
    };
    for (const Step& s : steps) {
        // Picks out the row that expects a count of 0 with no flag and clears the flag raised
        // before it, so the row after it would show a second one.
        if (s.t2c == 0 && !s.flag) via->ifr = 0;
        via->set_port_b_inputs(via, s.mask, s.bits);
        EXPECT_EQ(via->t2c, s.t2c);
        EXPECT_EQ((via->ifr & VIA_INT_T2) != 0, s.flag);
    }
    clock(1000);
    EXPECT_EQ(via->t2c, 0xFFFF) << "the clock leaves a pulse counter alone";
    // 65536 falling edges are a full turn, so the count passes 0 once and ends where it began.
    for (int i = 0; i < 0x10000; ++i) {
        via->set_port_b_inputs(via, 0x40, 0x40);
        via->set_port_b_inputs(via, 0x40, 0x00);
    }
    EXPECT_EQ(via->t2c, 0xFFFF);
    EXPECT_EQ(via->ifr & VIA_INT_T2, 0) << "passing 0 again without a reload raises nothing";
}

// --- shift register -----------------------------------------------------------------------

struct ShiftTrace {
    std::vector<int> bits;        // CB2 at each shift
    std::vector<unsigned> when;   // cycle count at the end of the call that shifted
};

// Clocks the rig in equal calls and gathers the shifts from the log. The log is emptied before
// each call, so earlier entries are lost and each shift is dated by the call that made it. With
// one cycle per call the date is the exact cycle.
ShiftTrace run_shift(Rig& rig, unsigned calls, unsigned cycles_per_call) {
    ShiftTrace t;
    unsigned total = 0;
    for (unsigned i = 0; i < calls; ++i) {
        rig.log.clear();
        via_clock(&rig.via, cycles_per_call);
        total += cycles_per_call;
        for (const Call& c : rig.log) {
            if (c.ev != SR_SHIFT) continue;
            t.bits.push_back(c.arg);
            t.when.push_back(total);
        }
    }
    return t;
}

// 0xA5 from bit 7 down to bit 0, the order in which the register sends it.
const std::vector<int> BITS_A5 = {1, 0, 1, 0, 0, 1, 0, 1};

TEST_F(Via, ShiftOutUnderTimer2StopsAfterEightBits) {
    w(VIA_IER, 0x84);
    w(VIA_ACR, 0x14);
    w(VIA_T2C_L, 3);   // timer 2's rate: CB1 changes every 3 + 2 cycles
    w(VIA_SR, 0xA5);
    // CB1 falls at cycle 5 and rises at 10, and so on. Bits go out on the falling edges, so all
    // eight are out by 75, while the last rising edge waits for cycle 80.
    const ShiftTrace t = run_shift(rig, 79, 1);
    EXPECT_EQ(t.bits, BITS_A5);
    const std::vector<unsigned> when = {5, 15, 25, 35, 45, 55, 65, 75};
    EXPECT_EQ(t.when, when);
    EXPECT_EQ(via->ifr & VIA_INT_SR, 0);
    clock(1);   // the eighth rising edge of CB1
    // Each bit sent out also returns at bit 0, so after eight shifts the register holds its first
    // value again.
    EXPECT_EQ(via->sr, 0xA5) << "eight rotations";
    EXPECT_NE(via->ifr & VIA_INT_SR, 0);
    EXPECT_TRUE(irq());
    EXPECT_EQ(via->sr_running, 0);
    EXPECT_EQ(via->sr_count, 8);

    // One long call makes the same eight shifts.
    r(VIA_SR);
    EXPECT_EQ(via->ifr & VIA_INT_SR, 0);
    EXPECT_FALSE(irq());
    const ShiftTrace once = run_shift(rig, 1, 1000);
    EXPECT_EQ(once.bits, BITS_A5);
    EXPECT_NE(via->ifr & VIA_INT_SR, 0);
}

// On timer 2 or the system clock the shift register drives CB1 itself: edges driven onto CB1
// from outside (tape pulses, the VSync hack) change neither the shifts' times nor the SR flag,
// and raise no CB1 flag. Each mode runs twice, with and without a toggle of the input every 3
// cycles, and must shift the same bits at the same cycles.
TEST_F(Via, OutsideCb1EdgesLeaveTheInternalShiftClockAlone) {
    struct Case { const char* name; uint8_t acr; unsigned cycles; };
    const Case cases[] = {
        {"100 out free-running, timer 2", 0x10, 200},
        {"101 out under timer 2", 0x14, 200},
        {"110 out under the clock", 0x18, 40},
        {"001 in under timer 2", 0x04, 200},
        {"010 in under the clock", 0x08, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<unsigned>> flag_at(2);
        std::vector<ShiftTrace> traces(2);
        for (int outside = 0; outside < 2; ++outside) {
            init(MAIN_LINE);
            w(VIA_ACR, c.acr);
            w(VIA_T2C_L, 2);
            w(VIA_SR, 0xA5);
            unsigned total = 0;
            for (unsigned k = 0; k < c.cycles; ++k) {
                if (outside && k % 3 == 0) via_set_cb1(via, int(k / 3 % 2));
                rig.log.clear();
                clock(1);
                ++total;
                for (const Call& call : rig.log) {
                    if (call.ev != SR_SHIFT) continue;
                    traces[size_t(outside)].bits.push_back(call.arg);
                    traces[size_t(outside)].when.push_back(total);
                }
                if (via->ifr & VIA_INT_SR && flag_at[size_t(outside)].empty()) flag_at[size_t(outside)].push_back(total);
            }
            EXPECT_EQ(via->ifr & VIA_INT_CB1, 0) << "no CB1 flag from outside";
        }
        EXPECT_EQ(traces[1].bits, traces[0].bits);
        EXPECT_EQ(traces[1].when, traces[0].when);
        EXPECT_EQ(flag_at[1], flag_at[0]);
        if (c.acr != 0x10) {
            EXPECT_EQ(flag_at[0].size(), 1u) << "eight bits raise the flag";
        }
    }
}

TEST_F(Via, ShiftOutFreeRunningNeverFlags) {
    w(VIA_ACR, 0x10);
    w(VIA_T2C_L, 0);   // CB1 changes every 2 cycles: a bit every 4
    w(VIA_SR, 0xA5);
    const ShiftTrace t = run_shift(rig, 80, 1);
    ASSERT_EQ(t.bits.size(), 20u);
    // The register rotates and does not stop, so the pattern repeats every eight bits without a
    // new write.
    for (size_t i = 0; i < t.bits.size(); ++i) EXPECT_EQ(t.bits[i], BITS_A5[i % 8]) << i;
    EXPECT_EQ(via->sr_count, 20 & 7);
    EXPECT_EQ(via->ifr, 0);
    EXPECT_EQ(via->sr_running, 1);
}

// Under the system clock CB1 changes every cycle: eight bits in 16 cycles however the cycles
// are grouped (a change: one half-step per clocking call, whatever its length).
TEST_F(Via, ShiftOutUnderSystemClockTakesSixteenCycles) {
    for (unsigned per_call : {1u, 2u, 3u, 5u, 16u}) {
        init(MAIN_LINE);
        w(VIA_ACR, 0x18);
        w(VIA_SR, 0xA5);
        // Whole calls first, then the remainder, so that exactly 15 cycles have passed for every
        // size. For 2 that is seven calls and one cycle; for 16 it is no whole call and then 15.
        for (unsigned i = 0; i < 15 / per_call; ++i) clock(per_call);
        clock(15 % per_call);
        EXPECT_EQ(via->ifr & VIA_INT_SR, 0) << per_call;
        clock(1);
        EXPECT_NE(via->ifr & VIA_INT_SR, 0) << per_call;
        EXPECT_EQ(via->sr_running, 0);
        EXPECT_EQ(via->sr, 0xA5) << per_call;
        clock(100);
        EXPECT_EQ(via->sr, 0xA5) << "stopped after eight bits";
    }
    init(MAIN_LINE);
    w(VIA_ACR, 0x18);
    w(VIA_SR, 0xA5);
    const ShiftTrace t = run_shift(rig, 16, 1);
    EXPECT_EQ(t.bits, BITS_A5);
    // Falling edges come at the odd cycles, so the eighth bit leaves at 15 and the flag follows
    // with the rising edge at 16.
    EXPECT_EQ(t.when, (std::vector<unsigned>{1, 3, 5, 7, 9, 11, 13, 15}));
}

// The shift-in modes take CB2 into bit 0 at each rising edge of CB1 and flag the eighth bit
// (a change: they did nothing). Under timer 2 CB1 changes every T2L-L + 2 cycles, under the
// system clock every cycle, under CB1 at the edges driven from outside.
TEST_F(Via, ShiftInModesFlagAfterEightBits) {
    // Eight bits take 16 changes of CB1, so flag_at is 16 times the cycles per change: 16 * (2 +
    // 2) = 64, 16 * (0 + 2) = 32, and 16 * 1 = 16.
    struct Case { uint8_t acr; uint8_t t2l; unsigned flag_at; };
    const Case cases[] = {{0x04, 2, 64}, {0x04, 0, 32}, {0x08, 0, 16}};
    for (const Case& c : cases) {
        init(MAIN_LINE);
        w(VIA_IER, 0x84);
        w(VIA_ACR, c.acr);
        w(VIA_T2C_L, c.t2l);
        via_set_cb2(via, 1);
        w(VIA_SR, 0x00);
        clock(c.flag_at / 2);
        // CB2 is held at 1 and SR started from 0, so each shift adds a 1 at the bottom, and half
        // the time gives 0x0F.
        EXPECT_EQ(via->sr, 0x0F) << int(c.acr) << " four bits in";
        clock(c.flag_at / 2 - 1);
        EXPECT_EQ(via->ifr & VIA_INT_SR, 0) << int(c.acr);
        clock(1);
        EXPECT_NE(via->ifr & VIA_INT_SR, 0) << int(c.acr);
        EXPECT_TRUE(irq());
        EXPECT_EQ(via->sr, 0xFF);
    }
    // Under CB1: the bits of 0x5A, each set up on CB2 before the rising edge.
    init(MAIN_LINE);
    w(VIA_ACR, 0x0C);
    // CB1 starts low so that the first set to 1 in the loop is a rising edge. The SR read then
    // resets the bit count.
    via_set_cb1(via, 0);
    r(VIA_SR);
    // Bit 7 is sent first, because each later shift moves it one place up. After eight shifts it
    // is back at bit 7 and SR holds 0x5A.
    for (int i = 7; i >= 0; --i) {
        via_set_cb2(via, (0x5A >> i) & 1);
        EXPECT_EQ(via->ifr & VIA_INT_SR, 0);
        via_set_cb1(via, 1);
        via_set_cb1(via, 0);
    }
    EXPECT_EQ(via->sr, 0x5A);
    EXPECT_NE(via->ifr & VIA_INT_SR, 0);
}

// Nothing but an SR access clears the SR flag, in any mode (a change: the modes without a
// shift-out cleared it at the next clocking).
TEST_F(Via, ShiftFlagStaysUntilAnSrAccess) {
    for (uint8_t mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
        init(MAIN_LINE);
        w(VIA_IER, 0x84);
        // Shifting out under the system clock is used to raise the flag, since it takes just 16
        // cycles; the mode under test is selected afterwards.
        w(VIA_ACR, 0x18);
        w(VIA_SR, 0x0F);
        clock(16);
        ASSERT_NE(via->ifr & VIA_INT_SR, 0);
        w(VIA_ACR, static_cast<uint8_t>(mode << 2));
        clock(1000);
        EXPECT_NE(via->ifr & VIA_INT_SR, 0) << "mode " << int(mode);
        EXPECT_TRUE(irq());
        r(VIA_SR);
        EXPECT_EQ(via->ifr & VIA_INT_SR, 0);
    }
}

TEST_F(Via, ShiftRegisterAccessRestartsShifting) {
    for (bool write : {false, true}) {
        init(MAIN_LINE);
        // Sets by hand what a finished shift would leave, a full count, a part-used timer and the
        // flag, so each field has something to reset. ACR is 0 here, so the restart is expected
        // even with no shift mode selected.
        via->sr = 0x3C;
        via->sr_count = 8;
        via->sr_timer = 17;
        via->ifr = VIA_INT_SR;
        if (write) w(VIA_SR, 0x3C); else EXPECT_EQ(r(VIA_SR), 0x3C);
        EXPECT_EQ(via->ifr, 0);
        EXPECT_EQ(via->sr_count, 0);
        EXPECT_EQ(via->sr_timer, 0);
        EXPECT_EQ(via->sr_running, 1);
    }
}

// --- clocking order and peek --------------------------------------------------------------

TEST_F(Via, ClockHookRunsEvenForZeroCycles) {
    w(VIA_PCR, 0x0A);
    // In pulse mode the port A read drives CA2 low, so a pulse and a timer load are both waiting
    // when zero cycles are clocked.
    r(VIA_IORA);
    w(VIA_ACR, 0x40);
    start_t1(2);
    rig.log.clear();
    clock(0);
    EXPECT_EQ(rig.log, (std::vector<Call>{{CLOCK_HOOK, 0}}));
    EXPECT_EQ(via->t1c, 2);
    EXPECT_EQ(via->t1_load_pending, 1);
    EXPECT_EQ(via->ca2_pulse, 1);
    clock(3);
    // In the three-cycle call the hook is logged before the end of the pulse, so wiring that uses
    // the hook runs while CA2 is still low.
    EXPECT_EQ(rig.log, (std::vector<Call>{{CLOCK_HOOK, 0}, {CLOCK_HOOK, 3}, {CA2_PULSE_END, 1}}));
}

// A long pseudo-random program of register accesses, line changes and clockings of every size,
// run twice: once clocking each stretch in one call, once cycle by cycle. The two chips agree
// after every step, callbacks of each kind included (but for the clock hook's), and a stretch shorter than
// via_quiet_cycles shows nothing outside: no callback, no flag, no line.
TEST_F(Via, BatchedClockingMatchesCycleByCycleOverARandomProgram) {
    // The reference needs the recorder as well, since the callbacks of both chips are compared.
    Rig ref;
    via_init_chip(&ref.via, reinterpret_cast<Machine*>(&ref), MAIN_LINE, &ref.irq);
    install_recorder(&ref.via);
    // A fixed seed gives the same program in each run, so a step number in a failure message can
    // be reproduced.
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so the lowest eight
        // are dropped before the remainder is taken.
        return (seed >> 8) % n;
    };
    // Callbacks of one kind keep their order; a stretch with events of several kinds gives all
    // of timer 1's before the shift register's.
    auto of_kind = [](const std::vector<Call>& log, int ev) {
        std::vector<Call> out;
        for (const Call& c : log)
            if (c.ev == ev) out.push_back(c);
        return out;
    };
    constexpr int REGS[] = {VIA_IORB, VIA_IORA, VIA_T1C_L, VIA_T1C_H, VIA_T1L_L, VIA_T1L_H, VIA_T2C_L,
                            VIA_T2C_H, VIA_SR, VIA_ACR, VIA_PCR, VIA_IFR, VIA_IER, VIA_IORA2};
    // Compares the bytes before the first callback slot. The pointers to the machine and the
    // request byte differ between the two rigs and so must lie beyond it. A new state field has to
    // be placed before on_orb_write, or this comparison will not see it.
    constexpr size_t STATE = offsetof(Via6522, on_orb_write);
    int quiet_stretches = 0;
    for (int step = 0; step < 20000; ++step) {
        const std::string at = "step " + std::to_string(step);
        // Three in ten steps access a register, one in ten changes a line, and the rest clock the
        // chips.
        const uint32_t what = rnd(10);
        if (what < 3) {
            const int reg = REGS[rnd(sizeof REGS / sizeof REGS[0])];
            // High bytes of the timers kept small, so that time-outs come often.
            uint8_t value = static_cast<uint8_t>(rnd(256));
            // With a high byte of 0 to 2 a counter starts at 767 or less, so it runs out within a
            // few stretches.
            if (reg == VIA_T1C_H || reg == VIA_T1L_H || reg == VIA_T2C_H) value = static_cast<uint8_t>(rnd(3));
            // Drawn once, outside the loops over the chips, so both get the same access. A draw
            // inside a loop would give each chip a different program.
            if (rnd(2)) {
                for (Via6522* v : {via, &ref.via}) via_write(v, reg, value);
            } else {
                for (Via6522* v : {via, &ref.via}) via_read(v, reg);
            }
        } else if (what == 3) {
            const int level = static_cast<int>(rnd(2));
            const uint32_t line = rnd(4);
            for (Via6522* v : {via, &ref.via}) {
                if (line == 0) via_set_ca1(v, level);
                else if (line == 1) via_set_cb1(v, level);
                else if (line == 2) via_set_cb2(v, level);
                else v->set_port_b_inputs(v, 0x40, level ? 0x40 : 0);   // PB6 pulses for timer 2
            }
        } else {
            // Has to be asked before clocking, since it describes the time ahead from the present
            // state.
            const unsigned quiet = via_quiet_cycles(via);
            unsigned n;
            switch (rnd(4)) {
            case 0: n = rnd(4); break;
            case 1: n = rnd(400); break;
            default:   // around the quiet time
                // Gives one cycle less than the quiet time, exactly that, or one more, to test its
                // edge. If it is 0, nothing is subtracted and n is 0 to 2, which keeps the
                // unsigned sum from wrapping.
                n = quiet > 3000 ? rnd(3000) : quiet + rnd(3) - (quiet ? 1 : 0);
                break;
            }
            // Keeps what the outside could observe before the call, for comparison if the stretch
            // turns out to be quiet.
            const uint8_t ifr = via->ifr, irq_before = rig.irq;
            const uint8_t lines[] = {via->ca2, via->cb1, via->cb2, via->t1_pb7, via->sr};
            via_clock(via, n);
            for (unsigned k = 0; k < n; ++k) via_clock(&ref.via, 1);
            // Strictly shorter: at n equal to the quiet time an event is allowed, so nothing is
            // claimed for that length.
            if (n < quiet) {
                ++quiet_stretches;
                EXPECT_EQ(rig.log, (std::vector<Call>{{CLOCK_HOOK, static_cast<int>(n)}})) << at;
                EXPECT_EQ(via->ifr, ifr) << at;
                EXPECT_EQ(rig.irq, irq_before) << at;
                const uint8_t after[] = {via->ca2, via->cb1, via->cb2, via->t1_pb7, via->sr};
                EXPECT_EQ(std::memcmp(lines, after, sizeof lines), 0) << at;
            }
        }
        // Stops at the first difference, because every later step would start from states that
        // have already parted.
        ASSERT_EQ(std::memcmp(via, &ref.via, STATE), 0) << at;
        ASSERT_EQ(rig.irq, ref.irq) << at;
        for (int ev = ORB_WRITE; ev <= ORB_WRITE_AFTER; ++ev) {
            // The hook runs once per clocking call, so the reference logs it n times with 1 where
            // the other chip logs it once with n.
            if (ev != CLOCK_HOOK) {
                ASSERT_EQ(of_kind(rig.log, ev), of_kind(ref.log, ev)) << at << " callback " << ev;
            }
        }
        rig.log.clear();
        ref.log.clear();
    }
    // Guards the test itself: if quiet stretches became rare, the checks in that branch would
    // hardly run and the test would still pass.
    EXPECT_GT(quiet_stretches, 1000);
}

TEST_F(Via, PeekMatchesReadWithoutSideEffects) {
    w(VIA_IER, 0xFF);
    w(VIA_DDRA, 0x0F);
    w(VIA_IORA, 0x5A);
    w(VIA_DDRB, 0x3C);
    w(VIA_IORB, 0xC3);
    w(VIA_ACR, 0x17);   // both latches on, shift out under timer 2
    w(VIA_PCR, 0xAA);   // pulse outputs
    start_t1(0x1234);
    w(VIA_T2C_L, 0x21);
    w(VIA_T2C_H, 0x43);
    w(VIA_SR, 0x99);
    clock(7);
    // With 0xAA in PCR the falling edges are active, so these four calls set both C1 flags and
    // close both latches.
    via_set_ca1(via, 1);
    via_set_ca1(via, 0);
    via_set_cb1(via, 1);
    via_set_cb1(via, 0);
    via->set_port_a_inputs(via, 0xFF, 0x81);   // held back by the latch
    via->set_port_b_inputs(via, 0xFF, 0x18);
    // Raises the remaining flags that a read can clear, so a peek that cleared one would change
    // the saved state.
    via->ifr |= VIA_INT_T1 | VIA_INT_T2 | VIA_INT_SR;
    Via6522 saved;
    // Copies raw bytes, padding included, so that the byte comparison below cannot fail on
    // padding.
    std::memcpy(&saved, via, sizeof saved);
    const uint8_t irq_saved = rig.irq;
    for (int reg = 0; reg < 16; ++reg) {
        rig.log.clear();
        const uint8_t peeked = via_peek(via, reg);
        EXPECT_EQ(std::memcmp(&saved, via, sizeof saved), 0) << "reg " << reg;
        EXPECT_EQ(rig.irq, irq_saved);
        EXPECT_TRUE(rig.log.empty());
        // The real read comes after the peek, because it may clear flags or start a pulse on CA2.
        EXPECT_EQ(r(reg), peeked) << "reg " << reg;
        // Undoes the effects of that read, so each register is tested from the same state,
        // whatever the one before it did.
        std::memcpy(via, &saved, sizeof saved);
        rig.irq = irq_saved;
    }
}

}  // namespace
