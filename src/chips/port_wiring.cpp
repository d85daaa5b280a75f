#include "chips/port_wiring.h"

#include "core/machine.h"
#include "core/memory_map.h"
#include "input/joystick.h"
#include "tape/tape_output.h"
#include "tape/tape_transport.h"

namespace {

constexpr int PRINTER_IDLE_CYCLES = 4992000;
constexpr int PRINTER_ACK_CYCLES = 40;

inline Machine* mach(Via6522* via) { return via->machine; }

// PCR fields: CA2 in bits 3-1, CB2 in bits 7-5; 100 and 101 are the handshake and pulse
// outputs, which a port access takes low.
inline bool ca2_handshake(const Via6522* v) { return ((v->pcr >> 1) & 6) == 4; }
inline bool cb2_handshake(const Via6522* v) { return ((v->pcr >> 5) & 6) == 4; }

// --- AY bus: BC1 follows CA2, BDIR follows CB2 ---------------------------------------------
void set_bc1(Machine* m, int level) { ay_set_bc1(&m->ay, level); }
void set_bdir(Machine* m, int level) { ay_set_bdir(&m->ay, level); }
void bus(Machine* m) { ay_bus_update(&m->ay); }

// --- Printer on PB4 with the data on port A ------------------------------------------------
constexpr uint8_t PB3_SENSE = 0x08;
constexpr uint8_t PB4_STROBE = 0x10;
constexpr uint8_t PB6_MOTOR = 0x40;
constexpr uint8_t PB7_TAPE_OUT = 0x80;
constexpr int AY_R7 = 7;
constexpr int AY_R14 = 14;
constexpr uint8_t R7_PORT_A_OUT = 0x40;

bool printable(uint8_t b)
{
    if (b >= 0x20 && b <= 0x7F) return true;
    return b == 9 || b == 10 || b == 13 || b == 17 || b == 18 || b == 27;
}

// A byte strobed while no job is open starts one at the host's sink (which says where it goes);
// a sink that takes nothing gets no acknowledge, so the ROM sees the printer as busy.
void printer_strobe(Machine* m, Via6522* v)
{
    const uint8_t b = v->ora;
    if (!m->opt.printfilter || printable(b)) {
        const int ok = m->host.printer_write && m->host.printer_write(m, &b, 1);
        if (!m->printer_job) {
            if (!ok) {
                machine_status(m, "Printing failed :-(");
                return;
            }
            m->printer_job = 1;
            machine_status(m, "Printing to 'printer_out.txt'");
        }
        m->printer_idle_timer = PRINTER_IDLE_CYCLES;
    }
    m->printer_ack_delay = PRINTER_ACK_CYCLES;
    via_set_ca1(v, 1);
}

// --- Main VIA slots ----------------------------------------------------------------------------
void main_orb_write(Via6522* v, uint8_t old_orb)
{
    Machine* m = mach(v);
    const uint8_t now = v->ddrb & v->orb;
    const uint8_t before = v->ddrb & old_orb;
    // PB4 falling: the printer takes the byte on port A.
    if ((before & PB4_STROBE) && !(now & PB4_STROBE) && m->opt.printenable) printer_strobe(m, v);
    // PB6: the tape motor relay.
    const int motor = (now & PB6_MOTOR) ? 1 : 0;
    if (motor != m->tape_motor) {
        tape_set_motor(m, motor);
        machine_status_changed(m);
    }
    // CB2 in handshake or pulse mode goes low on a port B write: BDIR low.
    if (cb2_handshake(v)) {
        set_bdir(m, 0);
        bus(m);
    }
    // PB0-PB2: the keyboard row.
    kbd_sense_update(m);
}

void main_ora_write(Via6522* v)
{
    Machine* m = mach(v);
    // CA2 in handshake or pulse mode goes low on a port A access: BC1 low.
    if (ca2_handshake(v)) {
        set_bc1(m, 0);
        bus(m);
    }
    // Port A is the AY's data bus.
    bus(m);
    // PA6 and PA7 select the joysticks of an interface on port A.
    joy_update(m);
}

void main_ora2_write(Via6522* v)
{
    bus(mach(v));
    joy_update(mach(v));
}

// DDRA decides which port A bits select a joystick.
void main_ddra_write(Via6522* v) { joy_update(mach(v)); }

// DDRB decides which of PB0-PB2 select the row, and whether PB4 powers the IJK interface.
void main_ddrb_write(Via6522* v)
{
    joy_update(mach(v));
    kbd_sense_update(mach(v));
}

// CA2 and CB2 set by hand (PCR modes 110 and 111) drive BC1 and BDIR directly.
void main_pcr_write(Via6522* v)
{
    const int ca2f = (v->pcr >> 1) & 7, cb2f = (v->pcr >> 5) & 7;
    if (ca2f >= 6 || cb2f >= 6) {
        Machine* m = mach(v);
        m->ay.bus_ctrl = static_cast<uint8_t>((v->cb2 ? 2 : 0) + (v->ca2 ? 1 : 0));
        bus(m);
    }
}

// CA2 / CB2 as inputs: the level driven from outside reaches BC1 / BDIR.
void main_ca2_input(Via6522* v)
{
    if (v->pcr & 0x08) return;
    set_bc1(mach(v), v->ca2);
    bus(mach(v));
}

void main_cb2_input(Via6522* v)
{
    if (v->pcr & 0x80) return;
    set_bdir(mach(v), v->cb2);
    bus(mach(v));
}

// A port A read samples what the AY drives on the bus.
void main_ora_read(Via6522* v)
{
    Machine* m = mach(v);
    bus(m);
    if (ca2_handshake(v)) {
        set_bc1(m, 0);
        bus(m);
    }
}

void main_ora2_read(Via6522* v) { bus(mach(v)); }

void main_orb_read(Via6522* v)
{
    // PB3: the keyboard sees which of its keys the ROM has scanned. (A read of port B starts
    // no handshake on the chip: only writes do.)
    Machine* m = mach(v);
    kbd_sense_read(m, m->ay.regs[AY_R14], (m->ay.regs[AY_R7] & R7_PORT_A_OUT) != 0, kbd_line_clock(m));
}

// The end of a CA2 pulse or handshake raises BC1 again; CB2 pulses, handshakes and shifted
// bits drive BDIR.
void main_ca2_pulse_end(Via6522* v)
{
    set_bc1(mach(v), 1);
    bus(mach(v));
}

void main_cb2_to_bdir(Via6522* v)
{
    set_bdir(mach(v), v->cb2);
    bus(mach(v));
}

// PB7: the tape output.
void main_pb7_change(Via6522* v) { tape_output_pb7(mach(v)); }

// Sound loop: the level ORB gives PB7 heard through the sound queue (none while timer 1
// drives PB7, ACR bit 7).
void main_orb_write_after(Via6522* v, uint8_t old_orb)
{
    Machine* m = mach(v);
    if (m->ay.sound_loop && !(v->acr & 0x80) && ((v->orb ^ old_orb) & PB7_TAPE_OUT))
        ay_queue_tape(&m->ay, (v->orb & PB7_TAPE_OUT) ? 1 : 0);
}

// The machine's work at each VIA clocking: the tape transport, then the printer timers.
[[gnu::noinline]] void clock_deck_and_printer(Machine* m, Via6522* v, unsigned cycles)
{
    tape_tick(m, cycles);
    if (!cycles) return;
    if (m->printer_ack_delay > 0) {
        m->printer_ack_delay -= static_cast<int>(cycles);
        if (m->printer_ack_delay <= 0) {
            m->printer_ack_delay = 0;
            // CA1: the printer's acknowledge pulse ends.
            if (m->opt.printenable) via_set_ca1(v, 0);
        }
    }
    if (m->printer_idle_timer > 0) {
        m->printer_idle_timer -= static_cast<int>(cycles);
        if (m->printer_idle_timer <= 0) {
            m->printer_idle_timer = 0;
            // Idle long enough: the job is over.
            printer_end_job(m);
        }
    }
}

// Most clockings find the deck idle and no printer countdown running.
void main_clock_hook(Via6522* v, unsigned cycles)
{
    Machine* m = mach(v);
    if (tape_idle(m) && (m->printer_ack_delay | m->printer_idle_timer) == 0) return;
    clock_deck_and_printer(m, v, cycles);
}

// --- Telestrat second VIA: port A selects the bank -------------------------------------------
void tele_bank_select(Via6522* v)
{
    Machine* m = mach(v);
    // PA0-PA2 as outputs pick the bank; a bit set as input keeps the bank's bit.
    const int bank = ((v->ddra & v->ora) | (~v->ddra & m->tele_bank)) & 7;
    if (bank != m->tele_bank || m->rom != m->tele_banks[bank].mem) {
        m->tele_bank = bank;
        if (m->type == MACH_TELESTRAT && m->mem) mem_select_tele_bank(m);
    }
    // Port A also carries fire 2 and 3 of joystick port A.
    joy_update(m);
}

// PB6 and PB7 select the Telestrat's joystick ports.
void tele_orb_write(Via6522* v, uint8_t) { joy_update(mach(v)); }
void tele_ddrb_write(Via6522* v) { joy_update(mach(v)); }

// --- The AY's side of the bus --------------------------------------------------------------
// The AY's data bus is the main VIA's port A, in both directions.
uint8_t ay_port_from_via(Ay8912* ay)
{
    Via6522* v = &ay->machine->via;
    return v->port_a_output ? v->port_a_output(v) : 0xFF;
}

void ay_drives_via(Ay8912* ay, uint8_t mask, uint8_t bits)
{
    Via6522* v = &ay->machine->via;
    if (v->set_port_a_inputs) v->set_port_a_inputs(v, mask, bits);
}

// R14 (the column select) or R7's port direction changed: the sense line is looked at again.
void ay_rescan(Ay8912* ay) { kbd_sense_update(ay->machine); }

// --- The keyboard's side -------------------------------------------------------------------
void kbd_status(Machine* m, const char* text) { machine_status(m, text); }
void kbd_notice(Machine* m, const char* text) { show_notice(m, "%s", text); }

// A key of the selected row changed: PB3 follows at once, from the matrix and R14 alone.
void kbd_row_changed(Machine* m)
{
    Via6522* v = &m->via;
    if (v->set_port_b_inputs)
        v->set_port_b_inputs(v, PB3_SENSE, static_cast<uint8_t>(kbd_sense_bit(m->kbd, m->ay.regs[AY_R14])));
}

} // namespace

void printer_end_job(Machine* m)
{
    if (!m->printer_job) return;
    m->printer_job = 0;
    if (m->host.printer_close) m->host.printer_close(m);
}

void ay_wiring_install(Machine* m)
{
    m->kbd.sense_changed = kbd_row_changed;
    m->kbd.show_status = kbd_status;
    m->kbd.show_notice = kbd_notice;
    Ay8912* ay = &m->ay;
    ay->bus_port_output = ay_port_from_via;
    ay->bus_drive_port = ay_drives_via;
    ay->on_kbd_rescan = ay_rescan;
    ay->dcadjust = m->opt.dcadjust;
    ay->sound_loop = m->opt.soundloopon;
}

void kbd_sense_update(Machine* m)
{
    Via6522* v = &m->via;
    // PB0-PB2 as outputs select the row.
    m->kbd.kbd_row = (v->ddrb & v->orb) & 7;
    // PB3 is high when a key of that row is down in a column R14 selects (bit 0), and only while
    // R7 makes the AY's port A an output.
    uint8_t sense = 0;
    if (m->ay.regs[AY_R7] & R7_PORT_A_OUT) sense = static_cast<uint8_t>(kbd_sense_bit(m->kbd, m->ay.regs[AY_R14]));
    if (v->set_port_b_inputs) v->set_port_b_inputs(v, PB3_SENSE, sense);
}

void via_bind_main(Machine* m)
{
    Via6522* via = &m->via;
    // The main VIA's IRQ output is bit IRQ_VIA of the CPU's request lines.
    via_bind(via, m, IRQ_VIA, &m->cpu.irq_lines);
    via->on_orb_write = main_orb_write;
    via->on_ora_write = main_ora_write;
    via->on_ora2_write = main_ora2_write;
    via->on_ddra_write = main_ddra_write;
    via->on_ddrb_write = main_ddrb_write;
    via->on_pcr_write = main_pcr_write;
    via->on_ca2_input = main_ca2_input;
    via->on_cb2_input = main_cb2_input;
    via->on_ora_read = main_ora_read;
    via->on_orb_read = main_orb_read;
    via->on_ora2_read = main_ora2_read;
    via->on_ca2_pulse_end = main_ca2_pulse_end;
    via->on_cb2_pulse_end = main_cb2_to_bdir;
    via->on_sr_shift = main_cb2_to_bdir;
    via->on_pb7_change = main_pb7_change;
    via->on_orb_write_after = main_orb_write_after;
    via->clock_hook = main_clock_hook;
}

void via_bind_second(Machine* m)
{
    Via6522* via = &m->via2;
    // The second VIA's IRQ output is bit IRQ_VIA2.
    via_bind(via, m, IRQ_VIA2, &m->cpu.irq_lines);
    via->on_ora_write = tele_bank_select;
    via->on_ora2_write = tele_bank_select;
    via->on_ddra_write = tele_bank_select;
    via->on_orb_write = tele_orb_write;
    via->on_ddrb_write = tele_ddrb_write;
}

void via_init_main(Machine* m)
{
    via_bind_main(m);
    via_reset(&m->via);
    m->via_pending = 0;
    m->via_limit = 0;
}

void via_init_second(Machine* m)
{
    via_bind_second(m);
    via_reset(&m->via2);
    m->via2_pending = 0;
    m->via2_limit = 0;
}
