#include "chips/port_wiring.h"

#include <cstdio>

#include "core/machine.h"
#include "core/memory_map.h"
#include "tape/tape_output.h"
#include "tape/tape_transport.h"

namespace {

constexpr int PRINTER_IDLE_CYCLES = 4992000;
constexpr int PRINTER_ACK_CYCLES = 40;

inline Machine* mach(Via6522* via) { return via->machine; }

// PCR fields: CA2 in bits 3-1, CB2 in bits 7-5; 100 is the handshake output mode.
inline bool ca2_handshake(const Via6522* v) { return ((v->pcr >> 1) & 7) == 4; }
inline bool cb2_handshake(const Via6522* v) { return ((v->pcr >> 5) & 7) == 4; }

// --- AY bus: BC1 follows CA2, BDIR follows CB2 ---------------------------------------------
void set_bc1(Machine* m, int level) { ay_set_bc1(&m->ay, level); }
void set_bdir(Machine* m, int level) { ay_set_bdir(&m->ay, level); }
void bus(Machine* m) { ay_bus_update(&m->ay); }

// --- Printer on PB4 with the data on port A ------------------------------------------------
bool printable(uint8_t b)
{
    if (b >= 0x20 && b <= 0x7F) return true;
    return b == 9 || b == 10 || b == 13 || b == 17 || b == 18 || b == 27;
}

void printer_strobe(Machine* m, Via6522* v)
{
    const uint8_t b = v->ora;
    if (!m->opt.printfilter || printable(b)) {
        if (!m->printer_file) {
            m->printer_file = std::fopen("printer_out.txt", "ab");
            if (!m->printer_file) {
                machine_status(m, "Printing failed :-(");
                return;
            }
            machine_status(m, "Printing to 'printer_out.txt'");
        }
        std::fputc(b, m->printer_file);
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
    if ((before & 0x10) && !(now & 0x10) && m->opt.printenable) printer_strobe(m, v);
    const int motor = (now >> 6) & 1;
    if (motor != m->tape_motor) {
        tape_set_motor(m, motor);
        machine_status_changed(m);
    }
    if (cb2_handshake(v)) {
        set_bdir(m, 0);
        bus(m);
    }
    kbd_sense_update(m);
}

void main_ora_write(Via6522* v)
{
    Machine* m = mach(v);
    if (ca2_handshake(v)) {
        set_bc1(m, 0);
        bus(m);
    }
    bus(m);
}

void main_ora2_write(Via6522* v) { bus(mach(v)); }
void main_ddrb_write(Via6522* v) { kbd_sense_update(mach(v)); }

void main_pcr_write(Via6522* v)
{
    const int ca2f = (v->pcr >> 1) & 7, cb2f = (v->pcr >> 5) & 7;
    if (ca2f == 6 || cb2f == 6 || cb2f == 7) {
        Machine* m = mach(v);
        m->ay.bus_ctrl = static_cast<uint8_t>((v->cb2 ? 2 : 0) + (v->ca2 ? 1 : 0));
        bus(m);
    }
}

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
    if (!cb2_handshake(v)) return;
    set_bdir(mach(v), 0);
    bus(mach(v));
}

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

void main_pb7_change(Via6522* v) { tape_output_pb7(mach(v)); }

// Sound loop: the level of PB7 heard through the sound queue.
void main_orb_write_after(Via6522* v, uint8_t old_orb)
{
    Machine* m = mach(v);
    if (m->ay.sound_loop && ((v->orb ^ old_orb) & 0x80)) ay_queue_tape(&m->ay, (v->orb & 0x80) ? 1 : 0);
}

// The machine's work at each VIA clocking: the tape transport, then the printer timers.
void main_clock_hook(Via6522* v, unsigned cycles)
{
    Machine* m = mach(v);
    tape_tick(m, cycles);
    if (!cycles) return;
    if (m->printer_ack_delay > 0) {
        m->printer_ack_delay -= static_cast<int>(cycles);
        if (m->printer_ack_delay <= 0) {
            m->printer_ack_delay = 0;
            if (m->opt.printenable) via_set_ca1(v, 0);
        }
    }
    if (m->printer_idle_timer > 0) {
        m->printer_idle_timer -= static_cast<int>(cycles);
        if (m->printer_idle_timer <= 0) {
            m->printer_idle_timer = 0;
            if (m->printer_file) {
                std::fclose(m->printer_file);
                m->printer_file = nullptr;
            }
        }
    }
}

// --- Telestrat second VIA: port A selects the bank -------------------------------------------
void tele_bank_select(Via6522* v)
{
    Machine* m = mach(v);
    const int bank = ((v->ddra & v->ora) | (~v->ddra & m->tele_bank)) & 7;
    if (bank != m->tele_bank || m->rom != m->tele_banks[bank].mem) {
        m->tele_bank = bank;
        if (m->type == MACH_TELESTRAT && m->mem) mem_select_tele_bank(m);
    }
}

// --- The AY's side of the bus --------------------------------------------------------------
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

void ay_rescan(Ay8912* ay) { kbd_sense_update(ay->machine); }

void ay_host_lock(Ay8912* ay)
{
    Machine* m = ay->machine;
    if (m->host.audio_lock) m->host.audio_lock(m);
}

void ay_host_unlock(Ay8912* ay)
{
    Machine* m = ay->machine;
    if (m->host.audio_unlock) m->host.audio_unlock(m);
}

} // namespace

// A key of the selected row changed: the sense line follows at once.
static void kbd_status(Machine* m, const char* text) { machine_status(m, text); }
static void kbd_notice(Machine* m, const char* text) { show_notice(m, "%s", text); }

static void kbd_row_changed(Machine* m)
{
    Via6522* v = &m->via;
    if (v->set_port_b_inputs) v->set_port_b_inputs(v, 0x08, static_cast<uint8_t>(kbd_sense_bit(m)));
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
    ay->lock_audio = ay_host_lock;
    ay->unlock_audio = ay_host_unlock;
    ay->dcadjust = m->opt.dcadjust;
    ay->sound_loop = m->opt.soundloopon;
}

void kbd_sense_update(Machine* m)
{
    Via6522* v = &m->via;
    const int row = (v->ddrb & v->orb) & 7;
    m->ay.kbd_row = row;
    m->kbd.kbd_row = row;
    uint8_t sense = 0;
    if (m->ay.regs[7] & 0x40) {
        if (m->ay.key_matrix[row] & static_cast<uint8_t>(~m->ay.regs[14])) sense = 0x08;
    }
    if (v->set_port_b_inputs) v->set_port_b_inputs(v, 0x08, sense);
}

void via_init(Via6522* via, Machine* m, int kind)
{
    via_init_chip(via, m, kind, &m->cpu.irq_lines);
    if (kind == VIA_KIND_MAIN) {
        m->via_pending = 0;
        m->via_limit = 0;
        via->on_orb_write = main_orb_write;
        via->on_ora_write = main_ora_write;
        via->on_ora2_write = main_ora2_write;
        via->on_ddrb_write = main_ddrb_write;
        via->on_pcr_write = main_pcr_write;
        via->on_ca2_input = main_ca2_input;
        via->on_cb2_input = main_cb2_input;
        via->on_ora_read = main_ora_read;
        via->on_ora2_read = main_ora2_read;
        via->on_orb_read = main_orb_read;
        via->on_ca2_pulse_end = main_ca2_pulse_end;
        via->on_cb2_pulse_end = main_cb2_to_bdir;
        via->on_sr_shift = main_cb2_to_bdir;
        via->on_pb7_change = main_pb7_change;
        via->on_orb_write_after = main_orb_write_after;
        via->clock_hook = main_clock_hook;
    } else {
        m->via2_pending = 0;
        m->via2_limit = 0;
        via->on_ora_write = tele_bank_select;
        via->on_ora2_write = tele_bank_select;
        via->on_ddra_write = tele_bank_select;
    }
}
