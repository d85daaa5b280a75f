#pragma once
// MOS 6551 ACIA, the serial card's chip, emulated at register level moving whole characters.
//
// Registers (address AND 3):
//   0 data      read: the received byte (taken from the back-end), status bits 0-3 cleared
//               write: the byte to transmit, status bit 4 (transmit register empty) cleared
//   1 status    read: 7 IRQ, 6 DCD (1 = no carrier), 5 DSR (1 = not ready), 4 TDRE, 3 RDRF,
//               2 overrun, 1 framing, 0 parity; the read clears bit 7 and the IRQ request
//               write: programmed reset (command bits 0, 2, 3, 4 cleared, bit 1 set)
//   2 command   0 DTR (receiver on), 1 receive IRQ disabled, 3-2 transmitter (01 on with IRQ,
//               10 on without), 5 parity on
//   3 control   3-0 baud rate, 4 internal baud generator, 6-5 word length (8, 7, 6, 5 bits),
//               7 second stop bit
//
// Clocking: acia_clock(acia, cycles) adds CPU cycles towards the next character period,
// `char_cycles` = 999936000 / (baud x 1000): one character per bit time of the rate. Each
// period the waiting transmit byte is offered to the back-end, then the back-end is asked
// whether a received byte waits (the byte itself is taken when the CPU reads the data register).
// Nothing counts while control bit 4 is clear. Cycles may be given in any grouping: between
// two periods nothing changes (acia_quiet_cycles says how many may pass).
//
// Back-end: five operations (status, poll, read, write, close), all optional, each receiving
// the back-end's own record; an empty table means nothing is plugged in.
//
// IRQ output: the chip sets irq_mask in *irq_lines and clears it when the status is read.
//
// The record keeps the saved registers first; the members after them are rebuilt from the
// registers (acia_recompute) or installed by the wiring, and are never saved.
#include <cstdint>

struct Machine;

struct AciaBackend {
    void* owner;
    // The new status byte: the back-end sets DCD and DSR.
    uint8_t (*be_status)(void* owner, uint8_t status);
    // 1 when a received byte waits (copied into *byte, not taken).
    int (*be_poll)(void* owner, uint8_t* byte);
    // 1 when a byte was taken from the receive queue into *byte (else *byte keeps its value).
    int (*be_read)(void* owner, uint8_t* byte);
    // 1 when the byte was accepted for transmission.
    int (*be_write)(void* owner, uint8_t byte);
    // Releases the back-end.
    void (*be_close)(void* owner);
};

constexpr uint8_t ACIA_ST_IRQ = 0x80;
constexpr uint8_t ACIA_ST_DCD = 0x40;
constexpr uint8_t ACIA_ST_DSR = 0x20;
constexpr uint8_t ACIA_ST_TDRE = 0x10;
constexpr uint8_t ACIA_ST_RDRF = 0x08;
constexpr uint8_t ACIA_ST_OVERRUN = 0x04;

constexpr uint32_t ACIA_QUIET_FOREVER = 0x7FFFFFFF;

struct Acia6551 {
    // --- saved ---
    uint8_t rx_data;
    uint8_t status;
    uint8_t command;
    uint8_t control;
    uint8_t tx_data;
    uint32_t cycle_acc;      // CPU cycles counted towards the next character period

    // --- rebuilt from the registers (acia_recompute) ---
    int baud;                // 0: external clock
    int frame_bits;          // bits per character frame, for display only
    uint32_t char_cycles;    // CPU cycles per character period; 0 with the external clock
    uint8_t data_mask;
    uint8_t rx_enabled;      // command bit 0
    uint8_t rx_irq;          // command bit 0 set and bit 1 clear
    uint8_t tx_enabled;      // command bits 3-2 = 01 or 10
    uint8_t tx_irq;          // command bits 3-2 = 01

    // --- installed by the wiring ---
    AciaBackend be;
    Machine* machine;
    uint8_t irq_mask;
    uint8_t* irq_lines;
};

// The first member of the rebuilt tail: everything before it is what a snapshot saves.
inline constexpr auto ACIA_UNSAVED_FROM = &Acia6551::baud;

// The baud rates of control bits 3-0 (0: the external clock, which no card provides).
constexpr int ACIA_BAUD_RATES[16] = {0, 50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2400, 3600, 4800, 7200, 9600, 19200};

// Stores the owner and the IRQ output (released now) and empties the back-end table; the
// registers are left alone (acia_reset sets them).
void acia_bind(Acia6551* acia, Machine* machine, uint8_t irq_mask, uint8_t* irq_lines);
// Power-on registers: status 0x10, command 0x02, the rest 0; the IRQ request released.
void acia_reset(Acia6551* acia);
// Works out the members derived from the command and control registers.
void acia_recompute(Acia6551* acia);
// Plugs a back-end in (the previous one, if any, is closed first) or, with null, unplugs it.
void acia_set_backend(Acia6551* acia, const AciaBackend* be);
// The status byte as the back-end leaves it (DCD and DSR set without one).
uint8_t acia_backend_status(Acia6551* acia, uint8_t status);

void acia_clock(Acia6551* acia, uint32_t cycles);
uint8_t acia_read(Acia6551* acia, uint16_t address);
void acia_write(Acia6551* acia, uint16_t address, uint8_t value);
// What acia_read would return, without side effects (the monitor).
uint8_t acia_peek(const Acia6551* acia, uint16_t address);

// 1 while the chip counts character periods (control bit 4 and a rate).
inline bool acia_running(const Acia6551* acia) { return (acia->control & 0x10) && acia->char_cycles; }
// Cycles that may pass before the next character period (forever while the chip is stopped).
inline uint32_t acia_quiet_cycles(const Acia6551* acia)
{
    if (!acia_running(acia)) return ACIA_QUIET_FOREVER;
    return acia->cycle_acc >= acia->char_cycles ? 0 : acia->char_cycles - acia->cycle_acc;
}
// 1 when a period may raise the IRQ (receive or transmit interrupts on).
inline bool acia_may_interrupt(const Acia6551* acia) { return acia->rx_irq || acia->tx_irq; }
