#include "chips/via6522.h"

#include <cstring>
#include <type_traits>

// Snapshots and the monitor copy the record as a whole.
static_assert(std::is_trivially_copyable_v<Via6522>);

namespace {

// PCR fields of CA2 (bits 3-1) and CB2 (bits 7-5).
constexpr uint8_t C2_INPUT_NEG_CLEAR = 0;   // input, 1->0 edge, flag cleared by port access
constexpr uint8_t C2_INPUT_POS_CLEAR = 2;   // input, 0->1 edge, flag cleared by port access
constexpr uint8_t C2_HANDSHAKE = 4;         // output, low after a port access until the active C1 edge
constexpr uint8_t C2_PULSE = 5;             // output, low for one cycle after a port access
constexpr uint8_t C2_LOW = 6;               // manual output low
constexpr uint8_t C2_HIGH = 7;              // manual output high

constexpr uint8_t ACR_PA_LATCH = 0x01;
constexpr uint8_t ACR_PB_LATCH = 0x02;
constexpr uint8_t ACR_T2_PULSES = VIA_ACR_T2_PULSES;
constexpr uint8_t ACR_T1_FREE_RUN = VIA_ACR_T1_FREE_RUN;
constexpr uint8_t ACR_T1_PB7 = 0x80;

// Shift register modes, ACR bits 4-2.
constexpr int SR_IN_T2 = 1;
constexpr int SR_IN_CLOCK = 2;
constexpr int SR_IN_CB1 = 3;
constexpr int SR_OUT_FREE = 4;
constexpr int SR_OUT_T2 = 5;
constexpr int SR_OUT_CLOCK = 6;
constexpr int SR_OUT_CB1 = 7;

constexpr uint8_t PB6 = 0x40;
constexpr uint8_t PB7 = 0x80;

uint8_t ca2_field(const Via6522* via) { return static_cast<uint8_t>((via->pcr >> 1) & 7); }
uint8_t cb2_field(const Via6522* via) { return static_cast<uint8_t>((via->pcr >> 5) & 7); }

void raise_flag(Via6522* via, uint8_t flag) {
    via->ifr |= flag;
    if (via->ifr & via->ier & 0x7F) via->ifr |= VIA_INT_ANY;
    if ((via->ier & flag) && via->irq_lines) *via->irq_lines |= via->irq_mask;
}

void clear_flags(Via6522* via, uint8_t flags) {
    via->ifr &= static_cast<uint8_t>(~flags);
    if ((via->ifr & via->ier & 0x7F) == 0) {
        if (via->irq_lines) *via->irq_lines &= static_cast<uint8_t>(~via->irq_mask);
        via->ifr &= 0x7F;
    }
}

int sr_mode(const Via6522* via) { return (via->acr >> 2) & 7; }

// Cycles between two edges of the shift clock, 0 when CB1 clocks it from outside or it is off.
int sr_half_period(const Via6522* via) {
    switch (sr_mode(via)) {
    case SR_IN_CLOCK:
    case SR_OUT_CLOCK: return 1;
    case SR_IN_T2:
    case SR_OUT_FREE:
    case SR_OUT_T2: return via->t2l[0] + 2;   // timer 2's low byte counts N down to 0, then reloads
    default: return 0;
    }
}

// What a read of port B returns: input pins through IRB, outputs from ORB, and PB7 from
// timer 1 while ACR bit 7 is set.
uint8_t port_b_value(const Via6522* via) {
    uint8_t v = static_cast<uint8_t>((via->irb & ~via->ddrb) | (via->orb & via->ddrb));
    if (via->acr & ACR_T1_PB7) v = static_cast<uint8_t>((v & ~PB7) | (via->t1_pb7 ? PB7 : 0));
    return v;
}

uint8_t port_a_value(const Via6522* via, uint8_t inputs) {
    return static_cast<uint8_t>((inputs & ~via->ddra) | (via->ora & via->ddra));
}

void pb7_changed(Via6522* via) {
    if (via->on_pb7_change) via->on_pb7_change(via);
}

void set_t1_pb7(Via6522* via, uint8_t level) {
    if (via->t1_pb7 == level) return;
    via->t1_pb7 = level;
    if (via->acr & ACR_T1_PB7) pb7_changed(via);
}

// A read or write of register 0. The CB2 handshake and pulse are port B's write handshake:
// a read leaves CB2 alone.
void port_b_handshake(Via6522* via, bool write) {
    clear_flags(via, VIA_INT_CB1);
    switch (cb2_field(via)) {
    case C2_INPUT_NEG_CLEAR:
    case C2_INPUT_POS_CLEAR: clear_flags(via, VIA_INT_CB2); break;
    case C2_HANDSHAKE:
        if (write) via->cb2 = 0;
        break;
    case C2_PULSE:
        if (write) {
            via->cb2 = 0;
            via->cb2_pulse = 1;
        }
        break;
    default: break;
    }
}

// A read or write of register 1 (register 15 has no handshake).
void port_a_handshake(Via6522* via) {
    clear_flags(via, VIA_INT_CA1);
    via->ira = via->pa_pins;
    switch (ca2_field(via)) {
    case C2_INPUT_NEG_CLEAR:
    case C2_INPUT_POS_CLEAR: clear_flags(via, VIA_INT_CA2); break;
    case C2_HANDSHAKE: via->ca2 = 0; break;
    case C2_PULSE: via->ca2 = 0; via->ca2_pulse = 1; break;
    default: break;
    }
}

// One edge of the shift clock on CB1. On a falling edge the shift-out modes put bit 7 of SR
// on CB2 and rotate SR left; on a rising edge the shift-in modes take CB2 into bit 0, and the
// eighth rising edge since the last SR access completes the byte (returns 1; never in the
// free-running mode, which counts modulo 8).
int shift_edge(Via6522* via, int mode) {
    if (via->cb1) {
        via->cb1 = 0;
        if (mode >= SR_OUT_FREE) {
            via->cb2 = static_cast<uint8_t>(via->sr >> 7);
            via->sr = static_cast<uint8_t>((via->sr << 1) | (via->sr >> 7));
            if (via->on_sr_shift) via->on_sr_shift(via);
        }
        return 0;
    }
    via->cb1 = 1;
    if (mode < SR_OUT_FREE) via->sr = static_cast<uint8_t>((via->sr << 1) | (via->cb2 & 1));
    if (mode == SR_OUT_FREE) {
        via->sr_count = static_cast<uint8_t>((via->sr_count + 1) & 7);
        return 0;
    }
    return ++via->sr_count == 8;
}

void shift_done(Via6522* via) {
    raise_flag(via, VIA_INT_SR);
    via->sr_running = 0;
}

void clock_timer1(Via6522* via, unsigned cycles) {
    const uint16_t latch = static_cast<uint16_t>(via->t1l[0] | (via->t1l[1] << 8));
    unsigned n = cycles;
    // The cycle after a T1C-H write, or after a time-out of the free-running mode, loads the
    // counter from the latch.
    if (via->t1_load_pending) {
        n -= 1;
        via->t1c = latch;
        via->t1_load_pending = 0;
    }
    if (!(via->acr & ACR_T1_FREE_RUN)) {
        // One-shot: a single time-out, then the counter goes on down through 0xFFFF.
        if (via->t1_armed && n > via->t1c) {
            raise_flag(via, VIA_INT_T1);
            set_t1_pb7(via, 1);
            via->t1_armed = 0;
        }
        via->t1c = static_cast<uint16_t>(via->t1c - n);
        return;
    }
    // Each time-out takes t1c cycles down to 0, one cycle at 0xFFFF, one cycle to reload.
    while (n > via->t1c) {
        raise_flag(via, VIA_INT_T1);
        n -= static_cast<unsigned>(via->t1c) + 1;
        via->t1c = 0xFFFF;
        set_t1_pb7(via, via->t1_pb7 ^ 1);
        if (n == 0) {
            via->t1_load_pending = 1;
            break;
        }
        n -= 1;
        via->t1c = latch;
    }
    via->t1c = static_cast<uint16_t>(via->t1c - n);
}

void clock_timer2(Via6522* via, unsigned cycles) {
    if (via->acr & ACR_T2_PULSES) return;   // counts PB6 edges instead
    unsigned n = cycles;
    if (via->t2_load_pending) {
        n -= 1;
        via->t2_load_pending = 0;
    }
    if (via->t2_armed && n > via->t2c) {
        raise_flag(via, VIA_INT_T2);
        via->t2_armed = 0;
    }
    via->t2c = static_cast<uint16_t>(via->t2c - n);
}

// The internally clocked shift modes: an edge of CB1 every half-period while shifting.
void clock_shift(Via6522* via, unsigned cycles) {
    const int half = sr_half_period(via);
    if (!half || !via->sr_running) return;
    const int mode = sr_mode(via);
    int64_t t = static_cast<int64_t>(via->sr_timer) - cycles;
    while (t <= 0) {
        if (shift_edge(via, mode)) {
            shift_done(via);
            via->sr_timer = static_cast<int16_t>(half);
            return;
        }
        t += half;
    }
    via->sr_timer = static_cast<int16_t>(t);
}

// A read or write of SR starts eight bits afresh; an internal shift clock starts high.
void shift_start(Via6522* via) {
    clear_flags(via, VIA_INT_SR);
    via->sr_count = 0;
    via->sr_running = 1;
    const int half = sr_half_period(via);
    via->sr_timer = static_cast<int16_t>(half);
    if (half) via->cb1 = 1;
}

// The whole clocking, for cycles in which something may happen besides the counting.
[[gnu::noinline]] void clock_with_events(Via6522* via, unsigned cycles) {
    if (cycles == 0) return;

    if (via->ca2_pulse) {
        via->ca2 = 1;
        if (via->on_ca2_pulse_end) via->on_ca2_pulse_end(via);
        via->ca2_pulse = 0;
    }
    if (via->cb2_pulse) {
        via->cb2 = 1;
        if (via->on_cb2_pulse_end) via->on_cb2_pulse_end(via);
        via->cb2_pulse = 0;
    }
    clock_timer1(via, cycles);
    clock_timer2(via, cycles);
    clock_shift(via, cycles);
}

}  // namespace

uint8_t via_default_port_a_output(Via6522* via) { return via->ddra & via->ora; }

uint8_t via_port_b_driven(const Via6522* via) {
    uint8_t v = via->ddrb & via->orb;
    if (via->acr & ACR_T1_PB7) v = static_cast<uint8_t>((v & ~PB7) | (via->t1_pb7 ? PB7 : 0));
    return v;
}

uint8_t via_default_port_b_output(Via6522* via) { return via_port_b_driven(via); }

void via_default_set_port_a_inputs(Via6522* via, uint8_t mask, uint8_t bits) {
    via->pa_pins = static_cast<uint8_t>((bits & mask) | (via->pa_pins & ~mask));
    if (!((via->acr & ACR_PA_LATCH) && (via->ifr & VIA_INT_CA1))) via->ira = via->pa_pins;
}

void via_default_set_port_b_inputs(Via6522* via, uint8_t mask, uint8_t bits) {
    const uint8_t old = via->pb_pins;
    via->pb_pins = static_cast<uint8_t>((bits & mask) | (via->pb_pins & ~mask));
    if (!((via->acr & ACR_PB_LATCH) && (via->ifr & VIA_INT_CB1))) via->irb = via->pb_pins;
    if ((via->acr & ACR_T2_PULSES) && (old & PB6) && !(via->pb_pins & PB6)) {
        via->t2c = static_cast<uint16_t>(via->t2c - 1);
        if (via->t2_armed && via->t2c == 0) {
            raise_flag(via, VIA_INT_T2);
            via->t2_armed = 0;
        }
    }
}

void via_reset(Via6522* via) {
    std::memset(static_cast<void*>(via), 0, VIA_SAVED_BYTES);
    via->pb_pins = 0xFF;
    via->irb = 0xFF;
    via->pa_pins = 0xFF;
    via->ira = 0xFF;
    via->t1_pb7 = 1;
    // All flags are clear after a reset, so the chip's interrupt output is inactive.
    if (via->irq_lines) *via->irq_lines &= static_cast<uint8_t>(~via->irq_mask);
}

void via_bind(Via6522* via, Machine* machine, uint8_t irq_mask, uint8_t* irq_lines) {
    // Everything after the saved section starts empty: only the chip's own port behaviour and
    // the owner are installed here, the machine's wiring after.
    Via6522 bound{};
    std::memcpy(static_cast<void*>(&bound), via, VIA_SAVED_BYTES);
    bound.port_a_output = via_default_port_a_output;
    bound.port_b_output = via_default_port_b_output;
    bound.set_port_a_inputs = via_default_set_port_a_inputs;
    bound.set_port_b_inputs = via_default_set_port_b_inputs;
    bound.machine = machine;
    bound.irq_mask = irq_mask;
    bound.irq_lines = irq_lines;
    *via = bound;
}

void via_init_chip(Via6522* via, Machine* machine, uint8_t irq_mask, uint8_t* irq_lines) {
    via_bind(via, machine, irq_mask, irq_lines);
    via_reset(via);
}

void via_clock(Via6522* via, unsigned cycles)
{
    if (via->clock_hook) via->clock_hook(via, cycles);
    // The common case: no pulse to end, no load, no time-out within the cycles (a timer that
    // reaches 0 raises nothing yet) and no shift clock: the counters only count down.
    const bool t2_counts = !(via->acr & VIA_ACR_T2_PULSES);
    if (!via_busy(via) && cycles <= via->t1c && (!t2_counts || cycles <= via->t2c) && !via_shift_clocked(via)) {
        via->t1c = static_cast<uint16_t>(via->t1c - cycles);
        if (t2_counts) via->t2c = static_cast<uint16_t>(via->t2c - cycles);
        return;
    }
    clock_with_events(via, cycles);
}

void via_write(Via6522* via, int reg, uint8_t value) {
    switch (reg & 15) {
    case VIA_IORB: {
        const uint8_t old = via->orb;
        via->orb = value;   // with ACR bit 7 set PB7 stays the timer's
        port_b_handshake(via, true);
        if (via->on_orb_write) via->on_orb_write(via, old);
        pb7_changed(via);
        if (via->on_orb_write_after) via->on_orb_write_after(via, old);
        break;
    }
    case VIA_IORA:
        via->ora = value;
        port_a_handshake(via);
        if (via->on_ora_write) via->on_ora_write(via);
        break;
    case VIA_DDRB:
        via->ddrb = value;
        if (via->on_ddrb_write) via->on_ddrb_write(via);
        break;
    case VIA_DDRA:
        via->ddra = value;
        if (via->on_ddra_write) via->on_ddra_write(via);
        break;
    case VIA_T1C_L:
    case VIA_T1L_L:
        via->t1l[0] = value;
        break;
    case VIA_T1C_H:
        via->t1l[1] = value;
        via->t1c = static_cast<uint16_t>(via->t1l[0] | (via->t1l[1] << 8));
        via->t1_load_pending = 1;
        clear_flags(via, VIA_INT_T1);
        via->t1_armed = 1;
        set_t1_pb7(via, 0);   // PB7 low until the (first) time-out
        break;
    case VIA_T1L_H:
        via->t1l[1] = value;
        clear_flags(via, VIA_INT_T1);
        break;
    case VIA_T2C_L:
        via->t2l[0] = value;
        break;
    case VIA_T2C_H:
        via->t2l[1] = value;
        via->t2c = static_cast<uint16_t>(via->t2l[0] | (via->t2l[1] << 8));
        via->t2_load_pending = 1;
        clear_flags(via, VIA_INT_T2);
        via->t2_armed = 1;
        break;
    case VIA_SR:
        via->sr = value;
        shift_start(via);
        break;
    case VIA_ACR: {
        const uint8_t old = via->acr;
        via->acr = value;
        // PB7 passes between ORB and the timer.
        if ((old ^ value) & ACR_T1_PB7) pb7_changed(via);
        break;
    }
    case VIA_PCR:
        via->pcr = value;
        if (ca2_field(via) == C2_LOW) {
            via->ca2 = 0;
            via->ca2_pulse = 0;
        } else if (ca2_field(via) == C2_HIGH) {
            via->ca2 = 1;
        }
        if (cb2_field(via) == C2_LOW) {
            via->cb2 = 0;
            via->cb2_pulse = 0;
        } else if (cb2_field(via) == C2_HIGH) {
            via->cb2 = 1;
        }
        if (via->on_pcr_write) via->on_pcr_write(via);
        break;
    case VIA_IFR:
        // Acknowledging CA1/CB1 releases the input latch of that port.
        if (value & VIA_INT_CA1) via->ira = via->pa_pins;
        if (value & VIA_INT_CB1) via->irb = via->pb_pins;
        via->ifr &= static_cast<uint8_t>(~value & 0x7F);
        if (via->ier & via->ifr) {
            via->ifr |= VIA_INT_ANY;
        } else if (via->irq_lines) {
            *via->irq_lines &= static_cast<uint8_t>(~via->irq_mask);
        }
        break;
    case VIA_IER:
        if (value & 0x80) {
            via->ier |= value & 0x7F;
        } else {
            via->ier &= static_cast<uint8_t>(~(value & 0x7F));
        }
        if (via->ifr & via->ier & 0x7F) {
            if (via->irq_lines) *via->irq_lines |= via->irq_mask;
            via->ifr |= VIA_INT_ANY;
        } else {
            if (via->irq_lines) *via->irq_lines &= static_cast<uint8_t>(~via->irq_mask);
            via->ifr &= 0x7F;
        }
        break;
    case VIA_IORA2:
        via->ora = value;
        if (via->on_ora2_write) via->on_ora2_write(via);
        break;
    }
}

uint8_t via_read(Via6522* via, int reg) {
    switch (reg & 15) {
    case VIA_IORB:
        port_b_handshake(via, false);
        if (via->on_orb_read) via->on_orb_read(via);
        return port_b_value(via);
    case VIA_IORA:
        port_a_handshake(via);
        if (via->on_ora_read) via->on_ora_read(via);
        return port_a_value(via, via->ira);
    case VIA_T1C_L:
        clear_flags(via, VIA_INT_T1);
        return static_cast<uint8_t>(via->t1c);
    case VIA_T2C_L:
        clear_flags(via, VIA_INT_T2);
        return static_cast<uint8_t>(via->t2c);
    case VIA_SR: {
        const uint8_t v = via->sr;
        shift_start(via);
        return v;
    }
    case VIA_IORA2:
        if (via->on_ora2_read) via->on_ora2_read(via);
        return port_a_value(via, via->ira);
    default:
        return via_peek(via, reg);
    }
}

uint8_t via_peek(const Via6522* via, int reg) {
    switch (reg & 15) {
    case VIA_IORB: return port_b_value(via);
    case VIA_IORA: return port_a_value(via, via->pa_pins);   // a read first takes the pins into ira
    case VIA_DDRB: return via->ddrb;
    case VIA_DDRA: return via->ddra;
    case VIA_T1C_L: return static_cast<uint8_t>(via->t1c);
    case VIA_T1C_H: return static_cast<uint8_t>(via->t1c >> 8);
    case VIA_T1L_L: return via->t1l[0];
    case VIA_T1L_H: return via->t1l[1];
    case VIA_T2C_L: return static_cast<uint8_t>(via->t2c);
    case VIA_T2C_H: return static_cast<uint8_t>(via->t2c >> 8);
    case VIA_SR: return via->sr;
    case VIA_ACR: return via->acr;
    case VIA_PCR: return via->pcr;
    case VIA_IFR: return via->ifr;
    case VIA_IER: return static_cast<uint8_t>(via->ier | 0x80);
    default: return port_a_value(via, via->ira);
    }
}

void via_set_ca1(Via6522* via, int level) {
    const uint8_t l = level ? 1 : 0;
    const bool active = (via->pcr & 0x01) ? (!via->ca1 && l) : (via->ca1 && !l);
    via->ca1 = l;
    if (!active) return;
    raise_flag(via, VIA_INT_CA1);
    // The active edge ends a handshake: CA2 goes high again.
    if (ca2_field(via) == C2_HANDSHAKE && !via->ca2) {
        via->ca2 = 1;
        if (via->on_ca2_pulse_end) via->on_ca2_pulse_end(via);
    }
}

void via_set_cb1(Via6522* via, int level) {
    // With the shift register on its own clock (timer 2 or the system clock) CB1 is that
    // clock's output: a level driven from outside (the VSync hack, tape edges) moves neither
    // the clock nor the CB1 flag.
    if (sr_half_period(via)) return;
    const uint8_t l = level ? 1 : 0;
    const bool active = (via->pcr & 0x10) ? (!via->cb1 && l) : (via->cb1 && !l);
    if (active) raise_flag(via, VIA_INT_CB1);
    const int mode = sr_mode(via);
    if ((mode == SR_IN_CB1 || mode == SR_OUT_CB1) && via->sr_running && l != via->cb1) {
        if (shift_edge(via, mode)) shift_done(via);   // shift_edge takes CB1 to l
    }
    via->cb1 = l;
    if (active && cb2_field(via) == C2_HANDSHAKE && !via->cb2) {
        via->cb2 = 1;
        if (via->on_cb2_pulse_end) via->on_cb2_pulse_end(via);
    }
}

void via_set_ca2(Via6522* via, int level) {
    const uint8_t l = level ? 1 : 0;
    const uint8_t field = ca2_field(via);
    if (field < C2_HANDSHAKE) {
        const bool active = field >= C2_INPUT_POS_CLEAR ? (!via->ca2 && l) : (via->ca2 && !l);
        if (active) raise_flag(via, VIA_INT_CA2);
        via->ca2 = l;
    }
    if (via->on_ca2_input) via->on_ca2_input(via);
}

void via_set_cb2(Via6522* via, int level) {
    const uint8_t l = level ? 1 : 0;
    const uint8_t field = cb2_field(via);
    if (field < C2_HANDSHAKE) {
        const bool active = field >= C2_INPUT_POS_CLEAR ? (!via->cb2 && l) : (via->cb2 && !l);
        if (active) raise_flag(via, VIA_INT_CB2);
        via->cb2 = l;
    }
    const int mode = sr_mode(via);
    if (mode >= SR_IN_T2 && mode <= SR_IN_CB1) via->cb2 = l;   // the shift register's data input
    if (via->on_cb2_input) via->on_cb2_input(via);
}

namespace {

// The chip `cycles` from now, on a copy that calls nothing and drives no line.
Via6522 ahead(const Via6522* via, unsigned cycles) {
    Via6522 copy = *via;
    copy.on_orb_write = nullptr;
    copy.on_ora_write = nullptr;
    copy.on_ora2_write = nullptr;
    copy.on_ddra_write = nullptr;
    copy.on_ddrb_write = nullptr;
    copy.on_pcr_write = nullptr;
    copy.on_ca2_input = nullptr;
    copy.on_cb2_input = nullptr;
    copy.on_ora_read = nullptr;
    copy.on_ora2_read = nullptr;
    copy.on_orb_read = nullptr;
    copy.on_ca2_pulse_end = nullptr;
    copy.on_cb2_pulse_end = nullptr;
    copy.on_sr_shift = nullptr;
    copy.on_pb7_change = nullptr;
    copy.clock_hook = nullptr;
    copy.on_orb_write_after = nullptr;
    copy.irq_lines = nullptr;
    via_clock(&copy, cycles);
    return copy;
}

}  // namespace

uint8_t via_peek_ahead(const Via6522* via, int reg, unsigned cycles) {
    if (cycles == 0) return via_peek(via, reg);
    const Via6522 later = ahead(via, cycles);
    return via_peek(&later, reg);
}

int via_irq_ahead(const Via6522* via, unsigned cycles) {
    if (via->ifr & via->ier & 0x7F) return 1;
    if (cycles == 0 || cycles < via_quiet_cycles(via)) return 0;
    const Via6522 later = ahead(via, cycles);
    return (later.ifr & later.ier & 0x7F) != 0;
}
