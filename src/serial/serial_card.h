#pragma once
// The serial card: the ACIA 6551 at four I/O addresses (the "serial_address" setting, $031C by
// default; the Telestrat's own ACIA is always at $031C) and what its line is plugged into:
// nothing, the loopback plug, the modem or a host serial port ("serial" setting, kinds 0-3).
// Its IRQ is bit IRQ_ACIA of the CPU's request lines.
//
// Clocking: the frame run gives the card its cycles lazily (Machine::serial_pending), clocking
// the chip when the CPU touches it, when a character period that may interrupt falls due
// (serial_card_quiet), and at the end of each frame. Every SERIAL_SERVICE_CYCLES of clocked time the modem or host port
// looks at the host (received data, calls, bytes to send), so a busy line costs a system call
// every half millisecond of emulated time at most.
#include <cstdint>
#include <memory>

#include "serial/acia6551.h"
#include "serial/serial_com.h"
#include "serial/serial_loopback.h"
#include "serial/serial_modem.h"

struct Machine;

constexpr uint32_t SERIAL_SERVICE_CYCLES = 500;
// The card's limit while no period can interrupt: nothing but the CPU's own reads sees the
// periods, and the card catches up at the next access or at the frame's end.
constexpr uint32_t SERIAL_UNWATCHED_CYCLES = 1u << 20;

enum SerialType : int { SERIAL_NONE = 0, SERIAL_LOOPBACK = 1, SERIAL_MODEM = 2, SERIAL_COM = 3 };

struct SerialCard {
    int fitted;          // a back-end is plugged in: the chip answers and is clocked
    uint16_t base;       // the chip's first address
    uint32_t service_acc;   // clocked cycles since the back-end last looked at the host
    int telestrat_plug;     // the loopback is in only because the Telestrat's ACIA is always there
    SerialLoopback loop;
    std::unique_ptr<SerialModem> modem;
    std::unique_ptr<SerialCom> com;
};

// Sets the card up for the machine and the "serial" setting (machine set-up, the menu): the
// previous back-end is closed, the chip reset, the chosen back-end plugged in. A Telestrat with
// no back-end chosen gets the loopback plug (its ACIA is always there). A host port that cannot
// be opened is reported, and the card is left without a back-end (kind 0).
void serial_card_init(Machine* m);
// The registers after a reset (the back-end stays plugged in).
void serial_card_reset(Machine* m);
// Binds the chip to the machine again after its saved registers were put back (a snapshot
// loaded, a copy): its owner and IRQ output, the members derived from the registers, the IRQ
// request (status bit 7) and the card's clocking. The back-end stays plugged in.
void serial_card_bind(Machine* m);
// Unplugs the back-end (machine teardown).
void serial_card_shutdown(Machine* m);
// Gives the chip `cycles` (the frame run's pending ones), looking at the host when due.
void serial_card_clock(Machine* m, uint32_t cycles);
// How many cycles may build up before the chip must be clocked: to its next character period
// while one may interrupt, else SERIAL_UNWATCHED_CYCLES.
uint32_t serial_card_quiet(const Machine* m);
// The menu's serial entry: with a back-end plugged in, unplugs it; otherwise plugs in the kind
// the settings named last.
void serial_card_toggle(Machine* m);
// The menu entry's text: " Serial none          ", or glyph 14 and "Serial loopback $031C" ...
void serial_card_menu_text(const Machine* m, char* out, int size);

// The card claims address `a` of the I/O page.
inline bool serial_claims(const SerialCard* c, uint16_t a) { return c->fitted && static_cast<uint16_t>(a - c->base) < 4; }

// Register access by the CPU (the chip is brought up to date first).
uint8_t serial_card_read(Machine* m, uint16_t a);
void serial_card_write(Machine* m, uint16_t a, uint8_t v);
