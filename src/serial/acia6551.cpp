/*
 * Emulates a serial chip by whole characters instead of bits. Writes to the command and control
 * registers go through acia_recompute, which derives the character period and the enable flags;
 * acia_clock then turns CPU cycles into periods, each moving at most one byte out and looking for
 * one coming in. The other end of the line is a table of back-end functions, replaced by the
 * replay calls while Machine::replay is set. Interrupts show both in the status register and in a
 * byte of request lines outside the chip.
 */
#include "serial/acia6551.h"

#include "core/machine.h"
#include "replay/replay.h"

namespace {

constexpr uint8_t CMD_DTR = 0x01;
constexpr uint8_t CMD_RX_IRQ_OFF = 0x02;
constexpr uint8_t CTL_INTERNAL_CLOCK = 0x10;

// The status bit is set even when no request byte is wired up.
void raise_irq(Acia6551* a)
{
    a->status |= ACIA_ST_IRQ;
    if (a->irq_lines) *a->irq_lines |= a->irq_mask;
}

// Clears only this chip's bits in the request byte, leaving other sources alone. The status bit is
// not touched, so callers clear or overwrite it themselves.
void release_irq(Acia6551* a)
{
    if (a->irq_lines) *a->irq_lines &= static_cast<uint8_t>(~a->irq_mask);
}

// The back-end's answers, through a recording or replay of the line while one runs.
int be_write(Acia6551* a, uint8_t byte)
{
    if (a->machine && a->machine->replay) return replay_serial_write(a->machine, a, byte);
    // With no write function the answer is 0, which character_period treats as a byte refused.
    return a->be.be_write && a->be.be_write(a->be.owner, byte);
}
int be_poll(Acia6551* a, uint8_t* byte)
{
    if (a->machine && a->machine->replay) return replay_serial_poll(a->machine, a, byte);
    return a->be.be_poll && a->be.be_poll(a->be.owner, byte);
}

// One character period: the transmitter hands its byte on, then the receiver looks for one.
void character_period(Acia6551* a)
{
    // A clear TDRE bit means a byte is waiting in tx_data.
    if (a->tx_enabled && !(a->status & ACIA_ST_TDRE)) {
        const int taken = be_write(a, a->tx_data);
        if (!taken) {
            // The line would not take it: the byte stays and is offered again next period.
            a->status |= ACIA_ST_OVERRUN;
        } else {
            a->status |= ACIA_ST_TDRE;
            if (a->tx_irq) raise_irq(a);
        }
    }
    uint8_t byte = 0;
    // The polled byte is only a sign that something waits and is dropped here; rx_data changes
    // when the CPU reads the data register. While the byte goes unread, each period finds it again
    // and, with the receive interrupt on, requests the IRQ again.
    if (a->rx_enabled && be_poll(a, &byte)) {
        a->status |= ACIA_ST_RDRF;
        if (a->rx_irq) raise_irq(a);
    }
}

} // namespace

// The back-end table is emptied without calling be_close, so a plugged back-end has to be removed
// with acia_set_backend first. The release comes last because it needs the new mask and request
// byte.
void acia_bind(Acia6551* acia, Machine* machine, uint8_t irq_mask, uint8_t* irq_lines)
{
    acia->machine = machine;
    acia->irq_mask = irq_mask;
    acia->irq_lines = irq_lines;
    acia->be = AciaBackend{};
    release_irq(acia);
}

// The back-end stays plugged in. Control 0 selects no rate, so once acia_recompute has run the
// chip stands still until the control register is written.
void acia_reset(Acia6551* acia)
{
    acia->cycle_acc = 0;
    acia->rx_data = 0;
    acia->status = ACIA_ST_TDRE;
    acia->control = 0;
    acia->tx_data = 0;
    acia->command = CMD_RX_IRQ_OFF;
    release_irq(acia);
    acia_recompute(acia);
}

void acia_recompute(Acia6551* a)
{
    const int length_code = (a->control >> 5) & 3;
    // Each step of the length code drops one data bit: code 2 gives 0xFF >> 2 = 0x3F, six bits.
    a->data_mask = static_cast<uint8_t>(0xFF >> length_code);
    a->rx_enabled = (a->command & CMD_DTR) ? 1 : 0;
    a->rx_irq = (a->command & (CMD_DTR | CMD_RX_IRQ_OFF)) == CMD_DTR;
    const int tx = (a->command >> 2) & 3;
    // Codes 0 and 3 leave the transmitter off, and a byte written then keeps waiting.
    a->tx_enabled = tx == 1 || tx == 2;
    a->tx_irq = tx == 1;
    // Start bit, data bits and one stop bit make 10 at eight bits; seven bits with parity give 10
    // - 1 + 1 = 10 again.
    a->frame_bits = 10 - length_code + ((a->command >> 5) & 1) + ((a->control >> 7) & 1);
    a->baud = ACIA_BAUD_RATES[a->control & 15];
    // At 9600 baud this is 999936000 / 9600000, cut to 104 cycles. Rate 0 is kept out of the
    // division and gives 0, which stops acia_clock.
    a->char_cycles = a->baud ? 999936000u / (static_cast<uint32_t>(a->baud) * 1000u) : 0;
}

// The table is emptied before the old back-end closes, so nothing run by the close finds a
// half-closed one still plugged in.
void acia_set_backend(Acia6551* acia, const AciaBackend* be)
{
    const AciaBackend old = acia->be;
    acia->be = AciaBackend{};
    if (old.be_close) old.be_close(old.owner);
    if (be) acia->be = *be;
}

// Cycles left over after a period are kept: with 104 per period, 100 counted and 120 added, two
// periods run and 12 remain. The modem lines are refreshed once per call, after the periods; a
// stopped chip does neither.
void acia_clock(Acia6551* a, uint32_t cycles)
{
    if (!(a->control & CTL_INTERNAL_CLOCK) || !a->char_cycles) return;
    a->cycle_acc += cycles;
    while (a->cycle_acc >= a->char_cycles) {
        a->cycle_acc -= a->char_cycles;
        character_period(a);
    }
    // Without a back-end there is no carrier and no data set.
    if (a->machine && a->machine->replay) a->status = replay_serial_status(a->machine, a, a->status);
    else a->status = acia_backend_status(a, a->status);
}

uint8_t acia_read(Acia6551* a, uint16_t address)
{
    switch (address & 3) {
    case 0: {
        // Starts as the old value, so reading with nothing waiting returns the last byte again.
        uint8_t byte = a->rx_data;
        if (a->machine && a->machine->replay) replay_serial_read(a->machine, a, &byte);
        else if (a->be.be_read) a->be.be_read(a->be.owner, &byte);
        a->rx_data = static_cast<uint8_t>(byte & a->data_mask);
        // Clears the receive and error bits but leaves a pending IRQ, which only a status read
        // takes back here.
        a->status &= 0xF0;
        return a->rx_data;
    }
    case 1: {
        // Copied before the clearing, so the CPU still sees the IRQ bit it is acknowledging.
        const uint8_t s = a->status;
        a->status &= static_cast<uint8_t>(~ACIA_ST_IRQ);
        release_irq(a);
        return s;
    }
    case 2: return a->command;
    default: return a->control;
    }
}

void acia_write(Acia6551* a, uint16_t address, uint8_t value)
{
    switch (address & 3) {
    case 0:
        a->tx_data = static_cast<uint8_t>(value & a->data_mask);
        // Marks the byte as waiting; a second write before the next period replaces it.
        a->status &= static_cast<uint8_t>(~ACIA_ST_TDRE);
        break;
    case 1:
        // Programmed reset: parity and echo bits stay, the receiver's IRQ goes off, DTR and
        // the transmitter go off; the control register is untouched.
        a->command = static_cast<uint8_t>((a->command & 0xE2) | CMD_RX_IRQ_OFF);
        a->status &= static_cast<uint8_t>(~ACIA_ST_OVERRUN);
        acia_recompute(a);
        break;
    case 2:
        a->command = value;
        acia_recompute(a);
        break;
    default:
        a->control = value;
        acia_recompute(a);
        break;
    }
}

// Data shows the byte last taken, not one still waiting in the back-end, which is not asked.
uint8_t acia_peek(const Acia6551* a, uint16_t address)
{
    switch (address & 3) {
    case 0: return a->rx_data;
    case 1: return a->status;
    case 2: return a->command;
    default: return a->control;
    }
}

uint8_t acia_backend_status(Acia6551* a, uint8_t status)
{
    // Without a status function both lines read inactive: 0x10 becomes 0x70.
    return a->be.be_status ? a->be.be_status(a->be.owner, status) : static_cast<uint8_t>(status | ACIA_ST_DCD | ACIA_ST_DSR);
}
