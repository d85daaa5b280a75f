#include "chips/via6522.h"

#include <type_traits>

// Snapshots and the monitor copy the record as a whole.
static_assert(std::is_trivially_copyable_v<Via6522>);

namespace {

// PCR fields of CA2 (bits 3-1) and CB2 (bits 7-5).
constexpr uint8_t C2_INPUT_NEG_CLEAR = 0;   // input, 1->0 edge, flag cleared by port access
constexpr uint8_t C2_INPUT_POS_CLEAR = 2;   // input, 0->1 edge, flag cleared by port access
constexpr uint8_t C2_HANDSHAKE = 4;         // output, low after a port access
constexpr uint8_t C2_PULSE = 5;             // output, low for one clocking after a port access
constexpr uint8_t C2_LOW = 6;               // manual output low
constexpr uint8_t C2_HIGH = 7;              // manual output high

constexpr uint8_t ACR_PA_LATCH = 0x01;
constexpr uint8_t ACR_PB_LATCH = 0x02;
constexpr uint8_t ACR_T2_PULSES = 0x20;
constexpr uint8_t ACR_T1_FREE_RUN = 0x40;
constexpr uint8_t ACR_T1_PB7 = 0x80;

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

uint8_t port_b_value(const Via6522* via) {
    return static_cast<uint8_t>((via->irb & ~via->ddrb) | (via->orb & via->ddrb));
}

uint8_t port_a_value(const Via6522* via, uint8_t inputs) {
    return static_cast<uint8_t>((inputs & ~via->ddra) | (via->ora & via->ddra));
}

void pb7_changed(Via6522* via) {
    if (via->on_pb7_change) via->on_pb7_change(via);
}

// A read or write of register 0.
void port_b_handshake(Via6522* via) {
    clear_flags(via, VIA_INT_CB1);
    switch (cb2_field(via)) {
    case C2_INPUT_NEG_CLEAR:
    case C2_INPUT_POS_CLEAR: clear_flags(via, VIA_INT_CB2); break;
    case C2_HANDSHAKE: via->cb2 = 0; break;
    case C2_PULSE: via->cb2 = 0; via->cb2_pulse = 1; break;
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

// One half-period of the shift clock on CB1; on its falling edge the next bit of SR goes out
// on CB2 and SR rotates left. Returns 1 when a bit went out.
int shift_step(Via6522* via) {
    via->cb1 = via->cb1 ? 0 : 1;
    if (via->cb1) return 0;
    via->cb2 = static_cast<uint8_t>(via->sr >> 7);
    via->sr = static_cast<uint8_t>((via->sr << 1) | (via->sr >> 7));
    if (via->on_sr_shift) via->on_sr_shift(via);
    return 1;
}

void clock_timer1(Via6522* via, unsigned cycles) {
    if (!(via->acr & ACR_T1_FREE_RUN)) {
        if (via->t1_armed && cycles > via->t1c) {
            raise_flag(via, VIA_INT_T1);
            if (via->acr & ACR_T1_PB7) {
                via->orb |= PB7;
                pb7_changed(via);
            }
            via->t1_armed = 0;
        }
        via->t1c = static_cast<uint16_t>(via->t1c - cycles);
        return;
    }
    const uint16_t latch = static_cast<uint16_t>(via->t1l[0] | (via->t1l[1] << 8));
    unsigned n = cycles;
    if (via->t1_load_pending) {
        n -= 1;
        via->t1c = latch;
        via->t1_load_pending = 0;
    }
    // Each time-out takes t1c cycles down to 0, one cycle at 0xFFFF, one cycle to reload.
    while (n > via->t1c) {
        raise_flag(via, VIA_INT_T1);
        n -= static_cast<unsigned>(via->t1c) + 1;
        via->t1c = 0xFFFF;
        if (via->acr & ACR_T1_PB7) {
            via->orb ^= PB7;
            pb7_changed(via);
        }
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

void clock_shift(Via6522* via, unsigned cycles) {
    switch ((via->acr >> 2) & 7) {
    case 4: {   // free-running shift out at the timer 2 rate, never flags
        if (!via->sr_running) return;
        int64_t t = static_cast<int64_t>(via->sr_timer) - cycles;
        while (t <= 0) {
            t += via->t2l[0] + 1;
            if (shift_step(via)) via->sr_count = static_cast<uint8_t>((via->sr_count + 1) & 7);
        }
        via->sr_timer = static_cast<int16_t>(t);
        return;
    }
    case 5: {   // eight bits out at the timer 2 rate, then flag
        if (!via->sr_running || via->sr_count == 8) return;
        int64_t t = static_cast<int64_t>(via->sr_timer) - cycles;
        while (t <= 0) {
            t += via->t2l[0] + 1;
            if (shift_step(via) && ++via->sr_count == 8) {
                raise_flag(via, VIA_INT_SR);
                via->sr_timer = 0;
                via->sr_running = 0;
                return;
            }
        }
        via->sr_timer = static_cast<int16_t>(t);
        return;
    }
    case 6:     // eight bits out, one half-period per clocking
        if (!via->sr_running || via->sr_count == 8) return;
        if (shift_step(via) && ++via->sr_count == 8) {
            raise_flag(via, VIA_INT_SR);
            via->sr_running = 0;
        }
        return;
    default:    // shift register disabled, shifting in, or out under CB1: idle
        if (via->ifr & VIA_INT_SR) clear_flags(via, VIA_INT_SR);
        via->sr_count = 0;
        via->sr_running = 0;
        return;
    }
}

}  // namespace

uint8_t via_default_port_a_output(Via6522* via) { return via->ddra & via->ora; }

uint8_t via_default_port_b_output(Via6522* via) { return via->ddrb & via->orb; }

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

void via_init_chip(Via6522* via, Machine* machine, uint8_t irq_mask, uint8_t* irq_lines) {
    *via = Via6522{};
    via->pb_pins = 0xFF;
    via->irb = 0xFF;
    via->pa_pins = 0xFF;
    via->ira = 0xFF;
    via->port_a_output = via_default_port_a_output;
    via->port_b_output = via_default_port_b_output;
    via->set_port_a_inputs = via_default_set_port_a_inputs;
    via->set_port_b_inputs = via_default_set_port_b_inputs;
    via->machine = machine;
    via->irq_mask = irq_mask;
    via->irq_lines = irq_lines;
    // All flags are clear after a reset, so the chip's interrupt output is inactive.
    if (irq_lines) *irq_lines &= static_cast<uint8_t>(~via->irq_mask);
}

void via_clock(Via6522* via, unsigned cycles) {
    if (via->clock_hook) via->clock_hook(via, cycles);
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

void via_write(Via6522* via, int reg, uint8_t value) {
    switch (reg & 15) {
    case VIA_IORB: {
        const uint8_t old = via->orb;
        via->orb = value;
        port_b_handshake(via);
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
        if ((via->acr & 0xC0) == ACR_T1_PB7) {   // one-shot with PB7 output: PB7 low until time-out
            via->orb &= static_cast<uint8_t>(~PB7);
            pb7_changed(via);
        }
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
        clear_flags(via, VIA_INT_SR);
        via->sr_count = 0;
        via->sr_timer = 0;
        via->sr_running = 1;
        break;
    case VIA_ACR:
        via->acr = value;
        if (!(value & ACR_T1_FREE_RUN)) via->t1_load_pending = 0;
        break;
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
        port_b_handshake(via);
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
    case VIA_SR:
        clear_flags(via, VIA_INT_SR);
        via->sr_timer = 0;
        via->sr_count = 0;
        via->sr_running = 1;
        return via->sr;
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
    if (active) raise_flag(via, VIA_INT_CA1);
    via->ca1 = l;
}

void via_set_cb1(Via6522* via, int level) {
    const uint8_t l = level ? 1 : 0;
    const bool active = (via->pcr & 0x10) ? (!via->cb1 && l) : (via->cb1 && !l);
    if (active) raise_flag(via, VIA_INT_CB1);
    via->cb1 = l;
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
    if (via->on_cb2_input) via->on_cb2_input(via);
}

unsigned via_quiet_cycles(const Via6522* via)
{
    // Cycles that may pass in one clocking, however they are grouped, before the chip raises a
    // flag, toggles PB7, ends a pulse or shifts a bit: until then nothing outside can tell.
    if (via->ca2_pulse || via->cb2_pulse) return 0;
    const int sr_mode = (via->acr >> 2) & 7;
    if (sr_mode >= 4 && sr_mode <= 6) {
        if (via->sr_running) return 0;
    } else if ((via->ifr & VIA_INT_SR) || via->sr_count || via->sr_running) {
        return 0;
    }
    unsigned quiet = VIA_QUIET_FOREVER;
    if (via->acr & ACR_T1_FREE_RUN) {
        quiet = via->t1_load_pending ? 0 : via->t1c;
    } else if (via->t1_armed) {
        quiet = via->t1c;
    }
    if (!(via->acr & ACR_T2_PULSES)) {
        if (via->t2_load_pending) return 0;
        if (via->t2_armed && via->t2c < quiet) quiet = via->t2c;
    }
    return quiet;
}
