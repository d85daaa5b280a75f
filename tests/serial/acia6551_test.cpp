// The ACIA 6551 on its own, with a back-end of the test's making or the loopback plug.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "serial/acia6551.h"
#include "serial/serial_loopback.h"

namespace {

// A line whose far end the test plays: bytes to receive, bytes sent, whether it takes more.
struct FakeLine {
    std::deque<uint8_t> incoming;
    std::vector<uint8_t> sent;
    bool accepts = true;
};

int fake_poll(void* o, uint8_t* b)
{
    auto* l = static_cast<FakeLine*>(o);
    if (l->incoming.empty()) return 0;
    *b = l->incoming.front();
    return 1;
}

int fake_read(void* o, uint8_t* b)
{
    auto* l = static_cast<FakeLine*>(o);
    if (!fake_poll(o, b)) return 0;
    l->incoming.pop_front();
    return 1;
}

int fake_write(void* o, uint8_t b)
{
    auto* l = static_cast<FakeLine*>(o);
    if (!l->accepts) return 0;
    l->sent.push_back(b);
    return 1;
}

uint8_t fake_status(void*, uint8_t s) { return static_cast<uint8_t>(s & 0x9F); }

struct Rig {
    Acia6551 acia{};
    uint8_t irq = 0;
    FakeLine line;
    Rig(bool with_line = true)
    {
        acia_bind(&acia, nullptr, 0x08, &irq);
        acia_reset(&acia);
        if (with_line) {
            const AciaBackend be{&line, fake_status, fake_poll, fake_read, fake_write, nullptr};
            acia_set_backend(&acia, &be);
        }
    }
    void setup(uint8_t control, uint8_t command)
    {
        acia_write(&acia, 3, control);
        acia_write(&acia, 2, command);
    }
};

TEST(Acia6551, PowerOnRegistersAndNoBackEndStatus)
{
    Rig r(false);
    EXPECT_EQ(acia_read(&r.acia, 1), 0x10);
    EXPECT_EQ(acia_read(&r.acia, 2), 0x02);
    EXPECT_EQ(acia_read(&r.acia, 3), 0x00);
    r.setup(0x1E, 0x0B);
    acia_clock(&r.acia, 1);
    // No back-end: no carrier, data set not ready.
    EXPECT_EQ(acia_read(&r.acia, 1), 0x70);
}

// Each rate of control bits 3-0: one character per bit time, 999936 / rate cycles.
TEST(Acia6551, TransmitAndReceiveTimingAtEachRate)
{
    for (int code = 1; code < 16; ++code) {
        Rig r;
        const uint32_t period = 999936000u / (static_cast<uint32_t>(ACIA_BAUD_RATES[code]) * 1000u);
        r.setup(static_cast<uint8_t>(0x10 | code), 0x0B);
        EXPECT_EQ(r.acia.char_cycles, period) << "rate code " << code;
        acia_write(&r.acia, 0, 0x5A);
        EXPECT_FALSE(acia_peek(&r.acia, 1) & ACIA_ST_TDRE);
        acia_clock(&r.acia, period - 1);
        EXPECT_TRUE(r.line.sent.empty()) << "rate code " << code;
        EXPECT_FALSE(acia_peek(&r.acia, 1) & ACIA_ST_TDRE);
        acia_clock(&r.acia, 1);
        ASSERT_EQ(r.line.sent.size(), 1u) << "rate code " << code;
        EXPECT_EQ(r.line.sent[0], 0x5A);
        EXPECT_TRUE(acia_peek(&r.acia, 1) & ACIA_ST_TDRE);

        r.line.incoming.push_back(0xC3);
        acia_clock(&r.acia, period - 1);
        EXPECT_FALSE(acia_peek(&r.acia, 1) & ACIA_ST_RDRF) << "rate code " << code;
        acia_clock(&r.acia, 1);
        EXPECT_TRUE(acia_peek(&r.acia, 1) & ACIA_ST_RDRF) << "rate code " << code;
        EXPECT_EQ(acia_read(&r.acia, 0), 0xC3);
        EXPECT_EQ(acia_peek(&r.acia, 1) & 0x0F, 0);
    }
}

TEST(Acia6551, GroupingOfTheCyclesDoesNotMatter)
{
    Rig a, b;
    a.setup(0x1E, 0x0B);
    b.setup(0x1E, 0x0B);
    for (int i = 0; i < 5; ++i) a.line.incoming.push_back(static_cast<uint8_t>(i)), b.line.incoming.push_back(static_cast<uint8_t>(i));
    acia_write(&a.acia, 0, 1);
    acia_write(&b.acia, 0, 1);
    for (int i = 0; i < 1000; ++i) acia_clock(&a.acia, 1);
    acia_clock(&b.acia, 1000);
    EXPECT_EQ(a.acia.status, b.acia.status);
    EXPECT_EQ(a.acia.cycle_acc, b.acia.cycle_acc);
    EXPECT_EQ(a.line.sent, b.line.sent);
}

TEST(Acia6551, InternalClockOffMovesNothing)
{
    Rig r;
    r.setup(0x0E, 0x0B);
    acia_write(&r.acia, 0, 0x41);
    r.line.incoming.push_back(1);
    acia_clock(&r.acia, 100000);
    EXPECT_TRUE(r.line.sent.empty());
    EXPECT_EQ(acia_peek(&r.acia, 1), 0x00);
    EXPECT_EQ(acia_quiet_cycles(&r.acia), ACIA_QUIET_FOREVER);
}

struct IrqCase {
    uint8_t command;
    bool send;        // a byte is written to the data register
    bool receive;     // a byte waits at the far end
    bool irq;
};

TEST(Acia6551, InterruptsOnReceiveAndTransmit)
{
    const IrqCase cases[] = {
        {0x09, false, true, true},    // DTR, receive IRQ on, transmitter on without IRQ
        {0x0B, false, true, false},   // receive IRQ off
        {0x07, true, false, true},    // transmitter with IRQ
        {0x0B, true, false, false},   // transmitter without IRQ
        {0x06, true, false, true},    // DTR off: transmit IRQ still comes
        {0x02, false, true, false},   // receiver off: nothing received
    };
    for (const IrqCase& c : cases) {
        Rig r;
        r.setup(0x1E, c.command);
        if (c.send) acia_write(&r.acia, 0, 0x33);
        if (c.receive) r.line.incoming.push_back(0x44);
        acia_clock(&r.acia, r.acia.char_cycles);
        EXPECT_EQ(r.irq != 0, c.irq) << "command " << int(c.command);
        const uint8_t s = acia_read(&r.acia, 1);
        // The read returns bit 7 as it was and releases the request.
        EXPECT_EQ((s & ACIA_ST_IRQ) != 0, c.irq) << "command " << int(c.command);
        EXPECT_EQ(r.irq, 0);
        EXPECT_FALSE(acia_peek(&r.acia, 1) & ACIA_ST_IRQ);
    }
}

// The loopback holds 15 bytes; the 16th is refused, the chip sets its overrun bit and offers
// the byte again each period until there is room.
TEST(Acia6551, LoopbackFullGivesOverrunAndNoLoss)
{
    Rig r(false);
    SerialLoopback lb{};
    AciaBackend be{};
    loopback_install(&lb, &be);
    acia_set_backend(&r.acia, &be);
    r.setup(0x1E, 0x0B);
    for (int i = 0; i < 16; ++i) {
        acia_write(&r.acia, 0, static_cast<uint8_t>(0x30 + i));
        acia_clock(&r.acia, r.acia.char_cycles);
        EXPECT_EQ((acia_peek(&r.acia, 1) & ACIA_ST_OVERRUN) != 0, i == 15) << "byte " << i;
    }
    // The status shows carrier and data set ready; the 16th byte waits.
    EXPECT_EQ(acia_peek(&r.acia, 1) & (ACIA_ST_DCD | ACIA_ST_DSR | ACIA_ST_TDRE), 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(acia_read(&r.acia, 0), 0x30 + i);
        acia_clock(&r.acia, r.acia.char_cycles);
    }
}

TEST(Acia6551, ProgrammedResetKeepsControlAndStopsInterrupts)
{
    Rig r;
    r.setup(0x9E, 0xE5);
    r.acia.status |= ACIA_ST_OVERRUN;
    acia_write(&r.acia, 1, 0x00);
    EXPECT_EQ(acia_peek(&r.acia, 3), 0x9E);
    EXPECT_EQ(acia_peek(&r.acia, 2), 0xE2);
    EXPECT_FALSE(acia_peek(&r.acia, 1) & ACIA_ST_OVERRUN);
    EXPECT_FALSE(r.acia.rx_irq);
    EXPECT_FALSE(r.acia.tx_enabled);
}

TEST(Acia6551, WordLengthMasksTheData)
{
    const struct { uint8_t control; uint8_t mask; int frame; } cases[] = {
        {0x1E, 0xFF, 10}, {0x3E, 0x7F, 9}, {0x5E, 0x3F, 8}, {0x7E, 0x1F, 7}, {0x9E, 0xFF, 11}};
    for (const auto& c : cases) {
        Rig r;
        r.setup(c.control, 0x0B);
        EXPECT_EQ(r.acia.frame_bits, c.frame);
        acia_write(&r.acia, 0, 0xFF);
        EXPECT_EQ(r.acia.tx_data, c.mask);
        r.line.incoming.push_back(0xFF);
        acia_clock(&r.acia, r.acia.char_cycles);
        EXPECT_EQ(acia_read(&r.acia, 0), c.mask);
    }
}

} // namespace
