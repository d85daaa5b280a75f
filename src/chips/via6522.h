#pragma once
// MOS 6522 Versatile Interface Adapter, emulated at register level.
//
// Registers (low four bits of the address):
//    0 IORB   port B (read: handshake on CB1/CB2, input bits from irb)
//    1 IORA   port A with CA1/CA2 handshake     15 IORA2  port A without handshake
//    2 DDRB   3 DDRA   data direction, 1 = output
//    4 T1C_L  5 T1C_H  timer 1 counter (writing 5 loads the counter from the latch and starts it)
//    6 T1L_L  7 T1L_H  timer 1 latch
//    8 T2C_L  9 T2C_H  timer 2 (writing 9 loads and starts it)
//   10 SR     shift register: in under T2 (001), the clock (010) or CB1 (011); out free-running
//             (100), under T2 (101), the clock (110) or CB1 (111); 000 disabled
//   11 ACR    7-6 timer 1 mode, 5 timer 2 counts PB6 pulses, 4-2 shift mode, 1/0 PB/PA latching
//   12 PCR    7-5 CB2 control, 4 CB1 edge, 3-1 CA2 control, 0 CA1 edge
//   13 IFR    0 CA2, 1 CA1, 2 SR, 3 CB2, 4 CB1, 5 T2, 6 T1, 7 any enabled flag set
//   14 IER    write: bit 7 set = enable the given sources, clear = disable them; read: OR 0x80
//
// Clocking: via_clock(via, cycles) advances the chip by any number of cycles in one call.
// The machine clocks it in batches: cycles build up until the chip's next event falls due
// (via_quiet_cycles says how many may pass with nothing to see) or something outside touches
// it, and one call then gives the same result as clocking each instruction in turn.
// It first calls clock_hook (even for 0 cycles: the machine advances its tape transport and
// printer timers there), then ends pulses on CA2/CB2 (a pulse lasts one cycle), advances
// timer 1 (one-shot or free-running, optionally driving PB7), timer 2 in interval mode and the
// shift register, whose clock on CB1 changes level every cycle (mode x10) or every T2L-L + 2
// cycles (the timer 2 modes).
// Timing: a write of T1C-H or T2C-H loads the counter in the cycle after it; the flag of
// either timer rises N + 1.5 cycles after the write, seen by an access N + 2 cycles after it.
// With ACR bit 7 set the timer alone drives PB7 (t1_pb7), whatever ORB and DDRB bit 7 say.
// Looking ahead: via_peek_ahead and via_irq_ahead tell what a register read and the IRQ
// output would be a given number of cycles from now, with no side effect, so a caller whose
// access falls inside an instruction's cycles can ask for that cycle.
// IRQ output: the chip holds the line by setting irq_mask in *irq_lines and releases it by
// clearing it; the wiring chooses both (the CPU's request bits and the chip's bit there).
//
// Callbacks: every slot receives the VIA first; an empty slot is skipped. Slots 1-15 carry
// the machine's port wiring and are empty after via_bind; slots 16-19 hold the chip's
// own port behaviour and are what the rest of the machine calls to drive or sample the pins.
// The record holds no owning pointer and stays trivially copyable for snapshots. Its saved
// section (the registers, pins and timing state, up to t1_pb7) comes first; the callbacks,
// machine, irq_mask and irq_lines after it are never saved and are installed by via_bind.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Machine;

constexpr int VIA_IORB = 0;
constexpr int VIA_IORA = 1;
constexpr int VIA_DDRB = 2;
constexpr int VIA_DDRA = 3;
constexpr int VIA_T1C_L = 4;
constexpr int VIA_T1C_H = 5;
constexpr int VIA_T1L_L = 6;
constexpr int VIA_T1L_H = 7;
constexpr int VIA_T2C_L = 8;
constexpr int VIA_T2C_H = 9;
constexpr int VIA_SR = 10;
constexpr int VIA_ACR = 11;
constexpr int VIA_PCR = 12;
constexpr int VIA_IFR = 13;
constexpr int VIA_IER = 14;
constexpr int VIA_IORA2 = 15;

// Interrupt flag bits of IFR and IER.
constexpr uint8_t VIA_INT_CA2 = 0x01;
constexpr uint8_t VIA_INT_CA1 = 0x02;
constexpr uint8_t VIA_INT_SR = 0x04;
constexpr uint8_t VIA_INT_CB2 = 0x08;
constexpr uint8_t VIA_INT_CB1 = 0x10;
constexpr uint8_t VIA_INT_T2 = 0x20;
constexpr uint8_t VIA_INT_T1 = 0x40;
constexpr uint8_t VIA_INT_ANY = 0x80;

struct Via6522 {
    // --- Saved: registers, pins, timers, shift register ------------------------------------
    uint8_t ifr;
    uint8_t pb_pins;     // levels the machine applies to the port B pins
    uint8_t orb;
    uint8_t irb;         // what a port B read returns for its input bits
    uint8_t pa_pins;
    uint8_t ora;
    uint8_t ira;
    uint8_t ddra, ddrb;
    uint8_t t1l[2];      // low byte, high byte
    uint16_t t1c;
    uint8_t t2l[2];      // low byte is also the shift register's half-period
    uint16_t t2c;
    uint8_t sr, acr, pcr;
    uint8_t ier;         // bits 0-6 only
    uint8_t ca1, ca2, cb1, cb2;
    uint8_t sr_count;          // bits shifted since the shift register was last accessed
    // While all four are 0 a clocking that reaches no time-out only counts (via_clock).
    uint8_t t1_load_pending;   // next clocking spends its first cycle reloading t1c
    uint8_t t2_load_pending;   // next clocking spends its first cycle on the timer 2 load
    uint8_t ca2_pulse, cb2_pulse;
    int16_t sr_timer;          // countdown to the next shift-clock edge
    uint8_t t1_armed, t2_armed;
    uint8_t sr_running;
    uint8_t t1_pb7;            // the level timer 1 gives PB7 while ACR bit 7 is set

    // --- Rebuilt, never saved: the slots, the owner and the IRQ output (via_bind) -----------
    // 1-15: the machine's wiring.
    void (*on_orb_write)(Via6522* via, uint8_t old_orb);
    void (*on_ora_write)(Via6522* via);
    void (*on_ora2_write)(Via6522* via);
    void (*on_ddra_write)(Via6522* via);
    void (*on_ddrb_write)(Via6522* via);
    void (*on_pcr_write)(Via6522* via);
    void (*on_ca2_input)(Via6522* via);
    void (*on_cb2_input)(Via6522* via);
    void (*on_ora_read)(Via6522* via);
    void (*on_ora2_read)(Via6522* via);
    void (*on_orb_read)(Via6522* via);
    void (*on_ca2_pulse_end)(Via6522* via);
    void (*on_cb2_pulse_end)(Via6522* via);
    void (*on_sr_shift)(Via6522* via);
    void (*on_pb7_change)(Via6522* via);
    // 16-19: the chip's port behaviour, called by the rest of the machine.
    uint8_t (*port_a_output)(Via6522* via);
    uint8_t (*port_b_output)(Via6522* via);
    void (*set_port_a_inputs)(Via6522* via, uint8_t mask, uint8_t bits);
    void (*set_port_b_inputs)(Via6522* via, uint8_t mask, uint8_t bits);

    // Called first by every via_clock, even for 0 cycles (tape transport, printer timers).
    void (*clock_hook)(Via6522* via, unsigned cycles);
    // Called last on a register 0 write, after on_pb7_change (the sound loop listens here).
    void (*on_orb_write_after)(Via6522* via, uint8_t old_orb);

    Machine* machine;
    uint8_t irq_mask;      // this chip's bit in *irq_lines
    uint8_t* irq_lines;    // the CPU's interrupt-request bits
};

// Where the saved section ends and the rebuilt tail begins.
inline constexpr auto VIA_UNSAVED_FROM = &Via6522::on_orb_write;
constexpr size_t VIA_SAVED_BYTES = offsetof(Via6522, on_orb_write);

// The chip's reset: every register and flag of the saved section to its after-reset value, and
// the IRQ output released (when bound). The slots and the owner are left as they are.
void via_reset(Via6522* via);
// Binds the chip without touching its saved section: stores the owner and the IRQ output (bit
// irq_mask of *irq_lines), installs the chip's own port behaviour in slots 16-19 and empties
// slots 1-15 and both hooks, for the machine's wiring to fill.
void via_bind(Via6522* via, Machine* machine, uint8_t irq_mask, uint8_t* irq_lines);
// via_bind, then via_reset: a lone chip as the chip tests build it.
void via_init_chip(Via6522* via, Machine* machine, uint8_t irq_mask, uint8_t* irq_lines);

// ACR bits via_quiet_cycles (inline, below) looks at.
constexpr uint8_t VIA_ACR_T2_PULSES = 0x20;
constexpr uint8_t VIA_ACR_T1_FREE_RUN = 0x40;
// Shift modes (ACR bits 4-2) whose clock comes from inside the chip: 001, 010, 100, 101, 110.
constexpr uint8_t VIA_SR_INTERNAL_MODES = 0x76;

// The shift register is shifting under a clock of the chip's own.
inline bool via_shift_clocked(const Via6522* via)
{
    return via->sr_running && ((VIA_SR_INTERNAL_MODES >> ((via->acr >> 2) & 7)) & 1);
}

// Non-zero while a load or the end of a pulse waits for the next cycle: the four bytes from
// t1_load_pending to cb2_pulse, read at once.
inline uint32_t via_busy(const Via6522* via)
{
    static_assert(offsetof(Via6522, t2_load_pending) == offsetof(Via6522, t1_load_pending) + 1 &&
                  offsetof(Via6522, ca2_pulse) == offsetof(Via6522, t1_load_pending) + 2 &&
                  offsetof(Via6522, cb2_pulse) == offsetof(Via6522, t1_load_pending) + 3);
    uint32_t busy;
    std::memcpy(&busy, reinterpret_cast<const unsigned char*>(via) + offsetof(Via6522, t1_load_pending), sizeof busy);
    return busy;
}

void via_clock(Via6522* via, unsigned cycles);

void via_write(Via6522* via, int reg, uint8_t value);
uint8_t via_read(Via6522* via, int reg);
// What via_read would return, without side effects and without callbacks.
uint8_t via_peek(const Via6522* via, int reg);
// How many cycles may build up before the chip must be clocked: fewer than this, clocked in one
// call, leave it exactly as clocking them instruction by instruction would.
constexpr unsigned VIA_QUIET_FOREVER = 0x7FFFFFFF;
inline unsigned via_quiet_cycles(const Via6522* via)
{
    // Cycles that may pass in one clocking, however they are grouped, before the chip raises a
    // flag, toggles PB7, ends a pulse or shifts a bit: until then nothing outside can tell.
    // A pending pulse end, or a pending load of a timer that counts towards a flag, is due in
    // the next cycle.
    if (via_busy(via)) {
        if (via->ca2_pulse | via->cb2_pulse) return 0;
        if (via->t1_load_pending && ((via->acr & VIA_ACR_T1_FREE_RUN) || via->t1_armed)) return 0;
        if (via->t2_load_pending && !(via->acr & VIA_ACR_T2_PULSES)) return 0;
    }
    unsigned quiet = via_shift_clocked(via) ? static_cast<unsigned>(via->sr_timer) : VIA_QUIET_FOREVER;
    if (((via->acr & VIA_ACR_T1_FREE_RUN) || via->t1_armed) && via->t1c < quiet) quiet = via->t1c;
    if (!(via->acr & VIA_ACR_T2_PULSES) && via->t2_armed && via->t2c < quiet) quiet = via->t2c;
    return quiet;
}

// What via_peek(reg) and the IRQ output would give `cycles` cycles from now if nothing touched
// the chip meanwhile. No side effect, no callback; cost: a copy of the record and one clocking.
uint8_t via_peek_ahead(const Via6522* via, int reg, unsigned cycles);
int via_irq_ahead(const Via6522* via, unsigned cycles);

// The port B levels the chip drives (0 for input bits): DDRB AND ORB, with PB7 from timer 1
// while ACR bit 7 is set.
uint8_t via_port_b_driven(const Via6522* via);

// An outside party drives a control line; any non-zero level is 1.
void via_set_ca1(Via6522* via, int level);
void via_set_cb1(Via6522* via, int level);
void via_set_ca2(Via6522* via, int level);
void via_set_cb2(Via6522* via, int level);

// The chip's own port behaviour that via_init_chip puts into slots 16-19; wiring that wraps
// a slot can call these to keep the standard effect.
uint8_t via_default_port_a_output(Via6522* via);
uint8_t via_default_port_b_output(Via6522* via);
void via_default_set_port_a_inputs(Via6522* via, uint8_t mask, uint8_t bits);
void via_default_set_port_b_inputs(Via6522* via, uint8_t mask, uint8_t bits);
