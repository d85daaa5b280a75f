// The "VLM" block: what the chips hold, exact to the cycle, beyond the fields of the other
// blocks. A loader that does not know it restores the machine from the other blocks alone,
// as they describe it; with it, a loaded machine goes on exactly as the saved one would have.
//
// Layout (big-endian, fixed length):
//   CPU       raster_cycles, inst_cycles (32 bits), ea (16), irq_polled, irq_poll_set, poll_i,
//             poll_i_pc (16), the 16 breakpoint flag bytes
//   machine   the VIAs' IRQ outputs where the CPU polled them (irq_polled, irq_polled_mask),
//             tape motor line, printer idle and acknowledge timers (32 each), light pen x, y,
//             Jasmin boot pending
//   VIAs      PB7 as timer 1 drives it, for the main VIA then the second
//   AY        the generator's registers R0-R15, envelope shape, what the AY drives on VIA
//             port A and whether it drives it
//   ULA       raster line, lines per frame, first and end row lines, cycles per line, frames
//             counted (32 each), 50 Hz bit, ink, paper, text attributes, blink mask,
//             character row, screen and character set addresses (16 each)
//   WD1793    last command, its type, step direction, force-interrupt conditions, ready as
//             last seen, drive of the transfer, transfer phase, the sector under transfer
//             (ID and data mark positions, length), write-track byte clock, position in the
//             revolution, offset of the track being transferred (32 each, signed)
//             then the controller's registers and counters as "WDD" has them (for the BD500,
//             which writes no "WDD"), the Telestrat bank and the eight banks' kinds
//   interfaces  Microdisc control register and EPROM, Jasmin overlay, BD500 ROM enable,
//             INTRQ, DRQ and status flag
//   drives    for drives 0-3: modified, write protected, image format
//   tape      the display name (32 bytes)
//   keyboard  the key events waiting for the matrix (ring head and count, then the 256 slots:
//             position, press, typed), the matrix once they are in, each key's phase and
//             since-when, the keys not settled, the reads of the sense line (seen, last and
//             pass lines, passes), the typed key and modifier in the matrix, the key
//             routine's last visit
//   ACIA      the serial chip's five registers (as "ACI" has them, for every machine) and the
//             cycles counted towards its next character; the cycles since the card's back-end
//             last looked at the host, and the loopback plug's ring (16 bytes, read and
//             write index)
//   board     (only when a Twilighte board is fitted) its registers and its RAM banks, the
//             board's own saved section as it stands in memory
// A "DATA" block follows it: the frame buffer (240 x 224 colour indices), so that the picture
// of a loaded machine is the one it had.
#include <cstring>

#include "core/machine.h"
#include "expansions/twilighte.h"
#include "snapshot/snapshot_io.h"

namespace {

template <class Io, class M> void extra_layout(Io& io, M& m)
{
    auto& c = m.cpu;
    io.l(c.raster_cycles);
    io.l(c.inst_cycles);
    io.w(c.ea);
    io.b(c.irq_polled);
    io.b(c.irq_poll_set);
    io.b(c.poll_i);
    io.w(c.poll_i_pc);
    for (auto& f : c.bp_flags) io.b(f);

    io.b(m.irq_polled);
    io.b(m.irq_polled_mask);
    io.b(m.tape_motor);
    io.l(m.printer_idle_timer);
    io.l(m.printer_ack_delay);
    io.b(m.lightpen_x);
    io.b(m.lightpen_y);
    io.b(m.jasmin_boot_pending);

    io.b(m.via.t1_pb7);
    io.b(m.via2.t1_pb7);

    auto& ay = m.ay;
    for (auto& r : ay.snd_regs) io.b(r);
    io.b(ay.env_shape);
    io.b(ay.ay_port_a_value);
    io.b(ay.ay_port_a_driven);

    auto& u = m.ula;
    io.l(u.raster_line);
    io.l(u.frame_lines);
    io.l(u.first_row_line);
    io.l(u.end_row_line);
    io.l(u.cycles_per_line);
    io.l(u.frame_count);
    io.b(u.freq_bit);
    io.b(u.ink);
    io.b(u.paper);
    io.b(u.text_attr);
    io.b(u.blink_mask);
    io.b(u.char_row);
    io.w(u.screen_addr);
    io.w(u.charset_base);
    io.w(u.charset_ptr);

    auto& f = m.fdc;
    io.b(f.command);
    io.b(f.cmd_type);
    io.b(f.step_in_last);
    io.b(f.int_conditions);
    io.b(f.was_ready);
    io.b(f.xfer_drive);
    io.b(f.phase);
    io.l(f.cur_sector.id);
    io.l(f.cur_sector.dam);
    io.l(f.sector_len);
    io.l(f.byte_clock);
    io.l(f.rot_cycle);
    int32_t base = static_cast<int32_t>(f.track_base);
    io.l(base);
    f.track_base = base;

    // The controller as the "WDD" block has it, for the interfaces that write none (BD500).
    io.b(f.status);
    io.b(f.track);
    io.b(f.sector);
    io.b(f.data);
    io.b(f.cur_drive);
    io.b(f.side);
    io.b(f.head_track);
    io.b(f.rot_index);
    io.b(f.record_type);
    io.l(f.op);
    io.l(f.pos);
    io.l(f.intrq_countdown);
    io.l(f.drq_countdown);
    io.l(f.intrq_status);
    io.l(f.drq_status);
    io.w(f.crc);

    // The Telestrat's bank and its banks' kinds, as the "BNK" block has them, for the others.
    io.b(m.tele_bank);
    for (auto& b : m.tele_banks) io.b(b.kind);

    auto& d = m.disk;
    io.b(d.mdisc_ctrl);
    io.b(d.eprom);
    io.b(d.overlay);
    io.b(d.rom_enable);
    io.b(d.bd500.intrq_line);
    io.b(d.bd500.drq_line);
    io.b(d.bd500.status_flag);

    for (int n = 0; n < FDC_DRIVES; ++n) {
        uint8_t modified = 0, protect = 0, format = 0;
        if (const DiskImage* img = m.fdc.disks[n].get()) {
            modified = img->modified ? 1 : 0;
            protect = img->write_protected ? 1 : 0;
            format = static_cast<uint8_t>(img->format);
        }
        io.b(modified);
        io.b(protect);
        io.b(format);
        if (DiskImage* img = m.fdc.disks[n].get()) {
            img->modified = modified;
            img->write_protected = protect;
            img->format = format;
        }
    }

    for (auto& ch : m.tape.tape_name) io.b(ch);

    auto& k = m.kbd;
    io.l(k.key_event_head);
    io.l(k.key_event_count);
    for (auto& e : k.key_events) {
        io.b(e.pos);
        io.b(e.down);
        io.b(e.typed);
    }
    for (auto& row : k.key_logical) io.b(row);
    for (auto& p : k.key_phase) io.b(p);
    for (auto& t : k.key_since) io.l(t);
    io.l(k.keys_unsettled);
    io.b(k.reads_seen);
    io.l(k.last_read_line);
    io.l(k.pass_start_line);
    io.l(k.pass_count);
    io.b(k.typed_in_matrix);
    io.l(k.typed_key);
    io.l(k.typed_mod);
    io.l(k.routine_line);

    auto& a = m.acia;
    io.b(a.rx_data);
    io.b(a.status);
    io.b(a.command);
    io.b(a.control);
    io.b(a.tx_data);
    io.l(a.cycle_acc);

    // The loopback plug's bytes on their way back, and the card's time to its next look at
    // the host.
    auto& sc = m.serial;
    io.l(sc.service_acc);
    for (auto& b : sc.loop.ring) io.b(b);
    io.b(sc.loop.read_index);
    io.b(sc.loop.write_index);
}

} // namespace

void snap_extra_write(Machine& m, SnapWriter& out) { extra_layout(out, m); }
void snap_extra_read(Machine& m, SnapReader& in) { extra_layout(in, m); }

size_t snap_extra_size()
{
    static const size_t size = [] {
        static Machine blank{};
        std::vector<uint8_t> bytes;
        SnapWriter w{&bytes};
        extra_layout(w, blank);
        return bytes.size();
    }();
    return size;
}

int snap_extra_check(const Machine& m)
{
    const UlaState& u = m.ula;
    if (u.cycles_per_line != 64 || u.frame_lines < 1 || u.frame_lines > 1024) return 0;
    if (u.raster_line < 0 || u.raster_line >= u.frame_lines) return 0;
    if (u.first_row_line < -1024 || u.first_row_line > 1024 || u.end_row_line < -1024 || u.end_row_line > 1024)
        return 0;
    if (u.freq_bit != 0 && u.freq_bit != 2) return 0;
    if (u.ink > 7 || u.paper > 7 || u.text_attr > 7 || u.char_row > 7) return 0;
    if (u.blink_mask != 0 && u.blink_mask != 63) return 0;
    if (m.ay.env_shape > 15) return 0;
    if (m.fdc.xfer_drive > 3 || m.fdc.cmd_type > 4 || m.fdc.cur_drive > 3 || m.fdc.side > 1) return 0;
    if (m.fdc.op < FDC_IDLE || m.fdc.op > FDC_WAIT_READ_SECTORS) return 0;
    if (m.tele_bank < 0 || m.tele_bank > 7) return 0;
    const Keyboard& k = m.kbd;
    if (k.key_event_head < 0 || k.key_event_head >= KBD_EVENT_QUEUE || k.key_event_count < 0 ||
        k.key_event_count > KBD_EVENT_QUEUE)
        return 0;
    for (const KeyEvent& e : k.key_events)
        if (e.pos >= KBD_MATRIX_KEYS || e.down > 1 || e.typed > 1) return 0;
    for (uint8_t p : k.key_phase)
        if (p > KEY_SEEN) return 0;
    if (k.typed_key < -1 || k.typed_key >= KBD_MATRIX_KEYS || k.typed_mod < -1 || k.typed_mod >= KBD_MATRIX_KEYS)
        return 0;
    for (const TeleBank& b : m.tele_banks)
        if (b.kind > 1) return 0;
    if (m.serial.loop.read_index >= sizeof m.serial.loop.ring || m.serial.loop.write_index >= sizeof m.serial.loop.ring)
        return 0;
    if (m.fdc.sector_len < 0 || m.fdc.sector_len > 1024) return 0;
    for (int n = 0; n < FDC_DRIVES; ++n)
        if (const DiskImage* img = m.fdc.disks[n].get(); img && (img->format < 0 || img->format > DISK_FORMAT_ORIC))
            return 0;
    return 1;
}

size_t snap_board_size()
{
    static TwilighteBoard blank;
    return saved_head(&blank, TWILIGHTE_UNSAVED_FROM).size;
}

void snap_board_write(const Machine& m, SnapWriter& out)
{
    const SavedSection b = saved_head(m.twilighte.get(), TWILIGHTE_UNSAVED_FROM);
    out.bytes(static_cast<const uint8_t*>(b.at), b.size);
}

void snap_board_read(Machine& m, const uint8_t* body)
{
    const SavedSection b = saved_head(m.twilighte.get(), TWILIGHTE_UNSAVED_FROM);
    std::memcpy(b.at, body, b.size);
    // The bank number indexes the banks: it keeps to its three bits whatever the file says.
    m.twilighte->bank &= 7;
}
