/*
 * Turns a machine into a run of tagged blocks and such a run back into a machine. A block is four
 * bytes of tag, a four-byte big-endian length and the body; bulk bytes go in a DATA block directly
 * behind the block that describes them. The layout templates fix the byte order for both
 * directions. A load runs restore twice over the same bytes, first into a scratch Machine that can
 * be thrown away, then into the running one, which takes over the scratch's buffers. Between the
 * passes a file load probes and switches the machine, while a rewind demands the same type and
 * drive. Then rebind reconnects the chips.
 */
#include "snapshot/snapshot.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/emulator.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/memory_map.h"
#include "core/startup.h"
#include "disk/disk_drive.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot_io.h"
#include "tape/tape_transport.h"

namespace {

// --- Block layouts -----------------------------------------------------------------------------
// Each is written once for both directions (snapshot_io.h). M is Machine for both: the saver
// reads the members, the loader fills them (a scratch record while the file is checked, the
// running machine once it is accepted).

constexpr size_t OSN_SIZE = 21, TAP_SIZE = 46, PCH_SIZE = 76, CPU_SIZE = 21, AY_SIZE = 153, VIA_SIZE = 39;
// Each size is the sum of what its layout moves, with b as one byte, w and sw as two and l as
// four: the disk header has six 16-bit fields and one of 32, so DSK_SIZE is 16. A field added to a
// layout must be added here too, as the loader compares the block's length with this before it
// reads.
constexpr size_t JSM_SIZE = 2, MDC_SIZE = 4, WDD_SIZE = 38, DSK_SIZE = 16, PRV_SIZE = 29, PVD_SIZE = 10;
constexpr size_t BNK_SIZE = 9, ACI_SIZE = 5, BKP_SIZE = 128;
constexpr size_t PRV_DATA_SIZE = 2 * size_t(PRAVETZ_TRACKS) * PRAVETZ_TRACK_BYTES;   // 434000
// One drive's half of the PRV data, 217000 bytes, so the tracks of drive 1 start at that offset.
constexpr size_t PRAVETZ_NIB_BYTES = size_t(PRAVETZ_TRACKS) * PRAVETZ_TRACK_BYTES;

// The order of the calls is the file format. snapshot_peek_machine picks two fields out by
// position: type at byte 0 and drive_type at byte 14 (1 + 4 + 4 + 2 + 1 + 1 + 1), so nothing may
// be inserted before them without changing it.
template <class Io> void osn_layout(Io& io, Machine& m)
{
    io.b(m.type);
    io.l(m.overclock_mult);
    io.l(m.overclock_shift);
    io.w(m.ula.vsync_count);
    io.b(m.romdis);
    io.b(m.rom_active);
    io.b(m.opt.vsynchack);
    io.b(m.drive_type);
    io.b(m.opt.turbotape);
    io.b(m.ula.video_mode);
    io.l(m.kbd.kbd_layout);
}

// Gathers members of the tape, its stream, the deck and the motor into one block. The tape's bytes
// are not here: they follow in a DATA block, whose length tape_in_range compares with tape_len.
template <class Io> void tap_layout(Io& io, Machine& m)
{
    TapeStream& s = m.tape_stream;
    io.b(s.bit_phase);
    io.b(s.tape_bit);
    io.b(s.bit_parity);
    io.l(m.tape.tape_len);
    io.l(s.tape_pos);
    io.l(s.edge_countdown);
    io.l(s.next_half);
    io.l(s.leader_repeat);
    io.l(s.header_end_pos);
    io.l(s.header_gap);
    io.b(m.tape_motor);
    io.b(m.tape_deck.turbo_suspended);
    io.b(m.tape.tape_is_raw);
    io.l(s.raw_block_end);
    io.l(s.tape_eot);
    io.l(m.tape_deck.saved_sp);
}

// The eighteen trap addresses in the order of the block, with the flag bytes between them.
template <class Io> void pch_layout(Io& io, Machine& m)
{
    RomPatches& p = m.patches;
    io.l(p.fd_cload_getname_pc);
    io.l(p.fd_csave_getname_pc);
    io.l(p.fd_store_getname_pc);
    io.l(p.fd_recall_getname_pc);
    io.l(p.fd_getname_addr);
    io.b(p.name_traps_valid);
    io.l(p.tt_getsync_pc);
    io.l(p.tt_getsync_end_pc);
    io.l(p.tt_getsync_loop_pc);
    io.l(p.tt_readbyte_pc);
    io.l(p.tt_readbyte_end_pc);
    io.l(p.tt_readbyte_storebyte_addr);
    io.l(p.tt_readbyte_storezero_addr);
    io.l(p.tt_putbyte_pc);
    io.l(p.tt_putbyte_end_pc);
    io.l(p.tt_csave_end_pc);
    io.l(p.tt_store_end_pc);
    io.l(p.tt_writeleader_pc);
    io.l(p.tt_writeleader_end_pc);
    io.b(p.tt_readbyte_setcarry);
    io.b(p.read_traps_valid);
    io.b(p.write_traps_valid);
}

// The same eighteen addresses as in pch_layout, reachable in a loop. restore clamps each one and
// marks its page from this list, so an address added to the layout alone would be loaded without
// either.
constexpr int RomPatches::*PATCH_ADDRESSES[] = {
    &RomPatches::fd_cload_getname_pc, &RomPatches::fd_csave_getname_pc, &RomPatches::fd_store_getname_pc,
    &RomPatches::fd_recall_getname_pc, &RomPatches::fd_getname_addr, &RomPatches::tt_getsync_pc,
    &RomPatches::tt_getsync_end_pc, &RomPatches::tt_getsync_loop_pc, &RomPatches::tt_readbyte_pc,
    &RomPatches::tt_readbyte_end_pc, &RomPatches::tt_readbyte_storebyte_addr,
    &RomPatches::tt_readbyte_storezero_addr, &RomPatches::tt_putbyte_pc, &RomPatches::tt_putbyte_end_pc,
    &RomPatches::tt_csave_end_pc, &RomPatches::tt_store_end_pc, &RomPatches::tt_writeleader_pc,
    &RomPatches::tt_writeleader_end_pc,
};

// The flags are separate members in the machine but one status byte in the file, so this layout
// packs them, moves the byte and unpacks it again in both directions.
template <class Io> void cpu_layout(Io& io, Machine& m)
{
    Cpu6502& c = m.cpu;
    io.l(c.cycle_count);
    io.w(c.next_pc);
    io.w(c.last_pc);
    io.w(c.pc);
    io.w(c.pending_int);
    io.b(c.nmi_line);
    io.b(c.a);
    io.b(c.x);
    io.b(c.y);
    io.b(c.sp);
    // The packing needs every flag to be 0 or 1, or it would spill into its neighbour's bit. Bit 5
    // is always set: with only N and Z on, the byte is 0x80 | 0x20 | 0x02 = 0xA2.
    uint8_t p = static_cast<uint8_t>(c.flag_n << 7 | c.flag_v << 6 | 0x20 | c.flag_b << 4 | c.flag_d << 3 |
                                     c.flag_i << 2 | c.flag_z << 1 | c.flag_c);
    io.b(p);
    // When saving, p is unchanged and these lines put back the values just packed; when loading, p
    // now holds the byte of the file and they set the flags from it.
    c.flag_n = p >> 7 & 1;
    c.flag_v = p >> 6 & 1;
    c.flag_b = p >> 4 & 1;
    c.flag_d = p >> 3 & 1;
    c.flag_i = p >> 2 & 1;
    c.flag_z = p >> 1 & 1;
    c.flag_c = p & 1;
    io.b(c.irq_lines);
    io.b(c.nmi_hold);
    io.b(c.opcode);
}

// The keyboard's matrix and selected row travel inside the sound chip's block, so a change to
// either the Ay8912 or the keyboard members can alter AY_SIZE.
template <class Io> void ay_layout(Io& io, Machine& m)
{
    Ay8912& ay = m.ay;
    io.b(ay.bus_ctrl);
    io.b(ay.reg_sel);
    for (int r = 0; r < AY_NUM_REGS; ++r) io.b(ay.regs[r]);
    for (auto& row : m.kbd.key_matrix) io.b(row);
    for (auto& p : ay.tone_period) io.l(p);
    io.l(ay.noise_period);
    io.l(ay.env_period);
    for (int ch = 0; ch < 3; ++ch) {
        io.w(ay.tone_off[ch]);
        io.w(ay.noise_off[ch]);
        io.w(ay.amplitude[ch]);
    }
    io.w(ay.changed);
    for (auto& c : ay.tone_count) io.l(c);
    io.l(ay.noise_count);
    io.l(ay.env_count);
    for (int ch = 0; ch < 3; ++ch) {
        // Eight bytes per channel with no member behind them. They count towards AY_SIZE, and
        // leaving them out would shift every field after them.
        io.skip(8);
        io.l(ay.tone_bit[ch]);
        io.l(ay.chan_out[ch]);
    }
    io.l(ay.env_pos);
    io.l(ay.noise_bit);
    io.l(ay.noise_lfsr);
    io.l(ay.kbd_rescan_delay);
    io.l(m.kbd.kbd_row);
}

// irq_mask is the wiring's (the bit this chip drives in the CPU's request lines): it is written
// as the chip has it and never taken from a file.
template <class Io> void via_layout(Io& io, Via6522& v)
{
    io.b(v.ifr);
    io.b(v.pb_pins);
    io.b(v.orb);
    io.b(v.irb);
    io.b(v.pa_pins);
    io.b(v.ora);
    io.b(v.ira);
    io.b(v.ddra);
    io.b(v.ddrb);
    io.b(v.t1l[0]);
    io.b(v.t1l[1]);
    io.w(v.t1c);
    io.b(v.t2l[0]);
    io.b(v.t2l[1]);
    io.w(v.t2c);
    io.b(v.sr);
    io.b(v.acr);
    io.b(v.pcr);
    io.b(v.ier);
    io.b(v.ca1);
    io.b(v.ca2);
    io.b(v.cb1);
    io.b(v.cb2);
    io.b(v.sr_count);
    io.b(v.t1_load_pending);
    io.b(v.t2_load_pending);
    io.sw(v.sr_timer);
    io.b(v.t1_armed);
    io.b(v.t2_armed);
    io.b(v.ca2_pulse);
    io.b(v.cb2_pulse);
    io.b(v.sr_running);
    // The reader fills this local copy, which is then dropped, so the chip keeps its own mask
    // while the four bytes still take their place in the block.
    uint32_t mask = v.irq_mask;
    io.l(mask);
}

template <class Io> void jsm_layout(Io& io, Machine& m)
{
    io.b(m.disk.overlay);
    io.b(m.disk.jasmin.romdis_reg);
}

template <class Io> void mdc_layout(Io& io, Machine& m)
{
    io.b(m.disk.mdisc_ctrl);
    io.b(m.disk.mdisc.intrq_line);
    io.b(m.disk.mdisc.drq_line);
    io.b(m.disk.eprom);
}

template <class Io> void wdd_layout(Io& io, Machine& m)
{
    Fdc1793& f = m.fdc;
    io.b(f.status);
    io.b(f.track);
    io.b(f.sector);
    io.b(f.data);
    io.b(f.cur_drive);
    io.b(f.side);
    io.b(f.head_track);
    io.b(f.rot_index);
    io.b(f.record_type);
    // One byte of filler after the nine single bytes, so that op starts at offset 10.
    io.skip(1);
    io.l(f.op);
    io.l(f.pos);
    io.l(f.intrq_countdown);
    io.l(f.drq_countdown);
    io.l(f.intrq_status);
    io.l(f.drq_status);
    // The checksum has 16 bits in the chip and 32 in the file, so it goes through a wider copy; on
    // loading, the upper half is cut off.
    uint32_t crc = f.crc;
    io.l(crc);
    f.crc = static_cast<uint16_t>(crc);
}

// The header of a disk: the members of the image apart from its bytes.
struct DiskHeader {
    uint16_t drive;
    uint16_t num_tracks, num_sides, geometry;
    // Both are -1 when no track is cached. load_dsk refuses a header where only one of them is.
    int16_t cached_track, cached_side;
    uint32_t data_len;
};
template <class Io> void dsk_layout(Io& io, DiskHeader& h)
{
    io.w(h.drive);
    io.w(h.num_tracks);
    io.w(h.num_sides);
    io.w(h.geometry);
    io.sw(h.cached_track);
    io.sw(h.cached_side);
    io.l(h.data_len);
}

struct PravetzHeader {
    // ovram_off is written as the opposite of ovram; the loader goes by ovram alone.
    uint8_t ovram, ovram_off;
    uint16_t ext;
    uint8_t drive;
    int32_t op;
    struct Drive {
        uint8_t volume, q67, motor, write_ready;
        uint16_t byte_pos, half_track;
        uint8_t tracks_written, protect;
    } drives[2];
};
template <class Io> void prv_layout(Io& io, PravetzHeader& h)
{
    io.b(h.ovram);
    io.b(h.ovram_off);
    io.w(h.ext);
    io.b(h.drive);
    io.l(h.op);
    for (auto& d : h.drives) {
        io.b(d.volume);
        io.b(d.q67);
        io.b(d.motor);
        io.b(d.write_ready);
        io.w(d.byte_pos);
        io.w(d.half_track);
        io.b(d.tracks_written);
        io.b(d.protect);
    }
}

struct PravetzDisk {
    uint16_t drive;
    uint32_t data_len;
    // Written as -1 by snapshot_encode; the loader reads it only to keep its place in the block.
    int32_t sector_pos;
};
template <class Io> void pvd_layout(Io& io, PravetzDisk& d)
{
    io.w(d.drive);
    io.l(d.data_len);
    io.l(d.sector_pos);
}

template <class Io> void bnk_layout(Io& io, Machine& m)
{
    for (TeleBank& b : m.tele_banks) io.b(b.kind);
    io.b(m.tele_bank);
}

// The serial chip's five registers.
template <class Io> void aci_layout(Io& io, Acia6551& a)
{
    io.b(a.rx_data);
    io.b(a.status);
    io.b(a.command);
    io.b(a.control);
    io.b(a.tx_data);
}

// Carries the addresses and conditions but not the two "enabled" marks, which restore works out
// again from the entries.
template <class Io> void bkp_layout(Io& io, Machine& m)
{
    Cpu6502& c = m.cpu;
    for (int& a : c.bp_addr) io.l(a);
    for (MemBreakpoint& b : c.membp) {
        io.b(b.flags);
        io.b(b.value);
        io.w(b.addr);
    }
}

// Runs a layout over a writer with an empty buffer. The body has to be complete before it goes
// into the file, because its length is written in front of it.
template <class F> std::vector<uint8_t> body_of(F&& layout)
{
    std::vector<uint8_t> body;
    SnapWriter w{&body};
    layout(w);
    return body;
}

// --- Saving ------------------------------------------------------------------------------------

void put(std::vector<uint8_t>* file, const char* tag, const std::vector<uint8_t>& body)
{
    snap_put_block(file, tag, body.data(), body.size());
}

// Writes one record per symbol: the name's length with its closing zero, the name, the zero, the
// address and the flags. "START" gives 4 + 6 + 2 + 2 = 14 bytes. symbols_well_formed checks this
// same shape on loading, so the two must change together.
void put_symbols(std::vector<uint8_t>* file, const char* tag, const SymbolTable& t)
{
    // An empty table gets no block, since build_index refuses a block of length zero. On loading,
    // a table without a block is left as it is.
    if (t.count == 0) return;
    std::vector<uint8_t> body;
    SnapWriter w{&body};
    for (uint32_t i = 0; i < t.count; ++i) {
        const Symbol& s = t.entries[i];
        const size_t n = std::strlen(s.name);
        w.put32(static_cast<uint32_t>(n + 1));
        w.bytes(reinterpret_cast<const uint8_t*>(s.name), n);
        w.b(0);
        w.w(s.addr);
        w.w(s.flags);
    }
    put(file, tag, body);
}

const char* disk_dir_of(const Machine* m)
{
    // The type is asked first because a Telestrat also has a drive type, DRV_MICRODISC, and would
    // otherwise fall through to the general disk path.
    if (m->type == MACH_TELESTRAT) return m->opt.telediskpath;
    if (m->drive_type == DRV_PRAVETZ) return m->opt.pravdiskpath;
    return m->opt.diskpath;
}

// --- Loading: the index ------------------------------------------------------------------------

struct Entry {
    // Four raw bytes without a closing zero, so they are compared with memcmp and not as a string.
    char tag[4];
    size_t body;
    uint32_t len;
    // An index and not a pointer, because the vector of entries still grows, and may move, while
    // links are being made.
    int data;     // the DATA entry that follows, or -1
    // Hides the entry from find. DATA entries are marked from the start, so they are reached only
    // through their owner; DSK and PVD blocks are marked as they are taken.
    bool used;
};

struct Index {
    const uint8_t* file;
    std::vector<Entry> entries;

    // Returns the first entry not yet used, so of two blocks with the same tag the first counts
    // unless the caller takes it. The tag is padded with zeros, "AY" becoming 'A', 'Y', 0, 0, and
    // must not be longer than four characters, as it is copied whole into t.
    const Entry* find(const char* tag) const
    {
        char t[4] = {0, 0, 0, 0};
        std::memcpy(t, tag, std::strlen(tag));
        for (const Entry& e : entries)
            if (!e.used && !std::memcmp(e.tag, t, 4)) return &e;
        return nullptr;
    }
    const uint8_t* body(const Entry& e) const { return file + e.body; }
    const Entry* data(const Entry& e) const { return e.data < 0 ? nullptr : &entries[size_t(e.data)]; }
};

std::string failed(const char* why) { return std::string("Snapshot load failed: ") + why; }

// Walks the blocks once and records where each body lies, without copying: the index points into
// `data`, which must outlive it. An OSN block of 21 bytes at offset 0 has its body at 8, and the
// next header is expected at 29. Empty input yields an empty index and success; restore then
// refuses it for want of an OSN block.
int build_index(const uint8_t* data, size_t n, Index* ix, std::string* error)
{
    ix->file = data;
    size_t pos = 0;
    int last = -1;   // the block a DATA block would belong to
    while (pos < n) {
        if (n - pos < 8) {
            *error = failed("Read error (4)");
            return 0;
        }
        const uint32_t len = snap_be32(data + pos + 4);
        // At least eight bytes remain here, so the subtraction cannot wrap. Comparing len with
        // what is left, rather than adding it to pos, also keeps a huge length from overflowing.
        if (len == 0 || len > n - pos - 8) {
            *error = failed("Invalid file structure (5)");
            return 0;
        }
        Entry e{};
        std::memcpy(e.tag, data + pos, 4);
        e.body = pos + 8;
        e.len = len;
        e.data = -1;
        ix->entries.push_back(e);
        const int at = static_cast<int>(ix->entries.size()) - 1;
        if (!std::memcmp(e.tag, "DATA", 4)) {
            // A DATA block belongs to the block just before it; one more after it is no one's.
            ix->entries.back().used = true;
            // A DATA block at the very start of the file has no owner either: last is still -1,
            // and the block stays out of reach.
            if (last >= 0 && ix->entries[size_t(last)].data < 0) ix->entries[size_t(last)].data = at;
            last = -1;
        } else {
            last = at;
        }
        pos += 8 + size_t(len);
    }
    return 1;
}

// --- Loading: the blocks -----------------------------------------------------------------------
// One pass over the file restores into `m`. The first pass goes into a scratch record that is
// never bound nor run (`apply` off): it checks every block and every value the machine would
// use as an index; the second pass, which cannot fail, restores the running machine.

struct Loader {
    Index ix;
    bool apply;
    // Decides how name_disk names the disks; SNAP_LOAD_REWIND is the only mode that uses
    // kept_paths.
    int mode;
    std::string error;
    std::string kept_paths[FDC_DRIVES];   // a rewind keeps the names of the disks it replaces
    // The second pass: the scratch record of the first, whose buffers (disks, nibble tracks,
    // tape) were made there, so that nothing is allocated once the machine has changed.
    Machine* donor = nullptr;

    // Finds a block and checks its length and, if asked, that a DATA block follows. A size of 0
    // skips the length check. Null with `error` set means refusal; an absent block that is not
    // required gives null and leaves `error` alone. The entry is not marked as used.
    const Entry* need(const char* tag, size_t size, bool with_data, bool required)
    {
        const Entry* e = ix.find(tag);
        if (!e) {
            if (required) error = failed("Invalid file (9)");
            return nullptr;
        }
        if (with_data && e->data < 0) {
            error = failed("Invalid file (10)");
            return nullptr;
        }
        if (size && e->len != size) {
            error = failed("Invalid file (11)");
            return nullptr;
        }
        return e;
    }
    // The reader gets only the start of the body and no length, so e->len must have been compared
    // with the size of the layout before this is called.
    template <class F> bool read(const Entry* e, F&& layout)
    {
        SnapReader r{ix.body(*e)};
        layout(r);
        return true;
    }
    // Returns false so that a caller can set the error and leave in one statement.
    bool bad(const char* why)
    {
        error = failed(why);
        return false;
    }
    void take(const Entry* e) { const_cast<Entry*>(e)->used = true; }
};

// The bytes of memory a snapshot of this type must carry: 32 KB, 176 KB or 80 KB. The first pass
// compares the DATA block with this, while the second copies m.mem_size bytes, so the figures must
// agree with the mem_size of a running machine of each type.
int mem_size_of(int type)
{
    switch (type) {
    case MACH_ORIC1_16K: return 32768;
    case MACH_TELESTRAT: return 180224;
    default: return 81920;
    }
}

// A Telestrat goes with the Microdisc only, and the Pravetz interface only with the Pravetz
// machine; that machine may still have one of the other interfaces. Applied to the type and drive
// read from a file before either is acted on.
int drive_fits(int type, int drive)
{
    if (type == MACH_TELESTRAT) return drive == DRV_MICRODISC;
    if (drive == DRV_PRAVETZ) return type == MACH_PRAVETZ;
    return drive >= DRV_NONE && drive <= DRV_BD500;
}

// The last check of both passes, over values that came in through several layouts and that tables,
// shifts or switches may rely on. A member loaded from a file and later used as an index needs its
// limit here or next to its own block.
bool values_in_range(const Machine& s)
{
    const int mult = s.overclock_mult, shift = s.overclock_shift;
    // The multiplier and the shift must describe the same speed: a shift of 3 goes with a
    // multiplier of 8. The range is tested first, so that 1 << shift is never worked out with a
    // negative or oversized shift.
    if (shift < 0 || shift > 6 || mult != 1 << shift) return false;
    if (s.romdis > 1 || s.rom_active > 1 || s.opt.vsynchack > 1 || s.opt.turbotape > 1) return false;
    if (s.ula.video_mode > 7 || s.kbd.kbd_layout < 0 || s.kbd.kbd_layout >= KBD_LAYOUT_COUNT) return false;
    if (s.kbd.kbd_row < 0 || s.kbd.kbd_row > 7) return false;
    if (s.ay.reg_sel > 15 || s.ay.env_pos >= AY_ENVELOPE_STEPS || s.ay.bus_ctrl > 3) return false;
    if (s.cpu.pending_int > INT_NMI || s.cpu.nmi_line > 1) return false;
    return true;
}

// data_len is the length of the DATA block behind TAP, or 0 without one. With no tape, tape_len
// and the three positions bounded by it must therefore be 0, and a block that is there while
// tape_len says 0 is refused too.
bool tape_in_range(const Machine& s, size_t data_len)
{
    const TapeStream& t = s.tape_stream;
    const int len = s.tape.tape_len;
    if (len < 0 || size_t(len) != data_len) return false;
    // A position equal to len is allowed: it stands just behind the last byte, as at the end of
    // the tape.
    if (t.tape_pos < 0 || t.tape_pos > len || t.raw_block_end < 0 || t.raw_block_end > len) return false;
    if (t.header_end_pos < 0 || t.header_end_pos > len || t.tape_eot < 0 || t.tape_eot > 3) return false;
    if (t.bit_phase >= TAPE_CELLS_PER_BYTE || s.tape.tape_is_raw > 1 || s.tape_deck.turbo_suspended > 1) return false;
    return true;
}

// cur_drive is used as an index into the disks right after this check, when restore looks for the
// current sector.
bool fdc_in_range(const Fdc1793& f)
{
    return f.cur_drive <= 3 && f.side <= 1 && f.op >= FDC_IDLE && f.op <= FDC_WAIT_READ_SECTORS;
}

// Steps through the records as put_symbols wrote them and accepts the block only if the last one
// ends exactly at n. Nothing is stored, so the first pass can use it with no table at hand.
bool symbols_well_formed(const uint8_t* p, size_t n)
{
    size_t at = 0;
    while (at < n) {
        if (n - at < 4) return false;
        const uint32_t len = snap_be32(p + at);
        at += 4;
        // len counts the closing zero, so 1 is an empty name. That len fits in the rest must be
        // known before it is subtracted; the four bytes after it are the address and the flags.
        // For "START" in a block of 14, 10 bytes are left after the length, and 10 - 6 = 4 is just
        // enough.
        if (len < 1 || len > SYM_NAME_MAX + 1 || len > n - at || n - at - len < 4) return false;
        if (p[at + len - 1] != 0) return false;
        at += len + 4;
    }
    return true;
}

void set_label(Machine* m, int drive, const char* path)
{
    char* label = m->disk_label[drive];
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const size_t n = std::strlen(name);
    // The label has 32 bytes. A name of up to 31 characters fits with its closing zero; of a
    // longer one the mark 0x16 and the last 30 characters are shown, so a name of 40 loses its
    // first 10.
    if (n <= 31) std::snprintf(label, 32, "%s", name);
    else std::snprintf(label, 32, "\x16%s", name + n - 30);
}

// A loaded disk is named SNAPDISKn.DSK in the disk directory (nothing is written there until
// it is saved); a rewind keeps the name of the disk it replaces.
void name_disk(const Loader& L, const Machine* live, int drive, DiskImage* img)
{
    std::string p = L.kept_paths[drive];
    // A rewind can bring back a disk into a drive that is empty now. There is no name to keep
    // then, and the disk gets a SNAPDISK name as in a file load: drive 1 with the directory
    // "disks" gives "disks/SNAPDISK1.DSK".
    if (L.mode != SNAP_LOAD_REWIND || p.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "SNAPDISK%d.DSK", drive);
        const std::string dir = disk_dir_of(live);
        p = dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
    }
    std::snprintf(img->path, sizeof img->path, "%s", p.c_str());
}

// The disks of the WD1793 interfaces: every DSK block in turn.
bool load_dsk(Loader& L, Machine& m, Machine* live)
{
    const uint32_t max_data = uint32_t(DISK_FILE_LIMIT) * 2;
    while (const Entry* e = L.ix.find("DSK")) {
        // Marked before anything else, as the loop ends only when find has no unused DSK block
        // left.
        L.take(e);
        DiskHeader h{};
        if (e->len != DSK_SIZE || e->data < 0) return L.bad("Invalid file (20)");
        L.read(e, [&](SnapReader& r) { dsk_layout(r, h); });
        const Entry* d = L.ix.data(*e);
        const bool geometry_ok = h.num_sides >= 1 && h.num_sides <= DISK_MAX_SIDES && h.num_tracks <= DISK_MAX_TRACKS;
        // Either nothing is cached, or both numbers lie within the disk's own geometry, since
        // track_cache_load is called with them in the second pass.
        const bool cache_ok = (h.cached_track == -1 && h.cached_side == -1) ||
                              (h.cached_track >= 0 && h.cached_track < h.num_tracks && h.cached_side >= 0 &&
                               h.cached_side < h.num_sides);
        // The drive number is tested first because the next condition indexes with it. In the
        // scratch record an occupied drive means a second block for the same drive, which is
        // refused; that test is left out when the running machine is filled.
        if (h.drive > 3 || (!L.apply && m.fdc.disks[h.drive]) || d->len != h.data_len || h.data_len < DISK_HEADER_SIZE ||
            h.data_len > max_data || !geometry_ok || !cache_ok)
            return L.bad("Invalid file (20)");
        std::unique_ptr<DiskImage> img;
        if (L.donor) {
            // The first pass built this image from the same block, so it is moved over with its
            // bytes instead of being allocated and copied again.
            img = std::move(L.donor->fdc.disks[h.drive]);
            if (!img) return L.bad("Internal error (14)");
        } else {
            img = std::make_unique<DiskImage>();
            disk_image_init(img.get());
            img->num_tracks = h.num_tracks;
            img->num_sides = h.num_sides;
            img->geometry = h.geometry;
            img->format = DISK_FORMAT_MFM;
            // A failed allocation gives null instead of throwing, so running out of memory is
            // reported like any other refusal, in the pass that has not yet touched the running
            // machine.
            img->data.reset(new (std::nothrow) uint8_t[h.data_len]);
            if (!img->data) return L.bad("Out of memory (22)");
            std::memcpy(img->data.get(), L.ix.body(*d), h.data_len);
            img->data_len = h.data_len;
        }
        // img gives up its ownership to the controller below; this plain pointer still reaches the
        // image afterwards.
        DiskImage* kept = img.get();
        if (live) name_disk(L, live, h.drive, kept);
        fdc_insert(&m.fdc, h.drive, std::move(img));
        if (L.apply && h.cached_track >= 0) track_cache_load(kept, h.cached_track, h.cached_side);
        if (live) set_label(live, h.drive, kept->path);
    }
    return true;
}

// Restores the drives' nibble tracks and images first and the registers last. Up to PRAVETZ_DRIVES
// PVD blocks are taken, one per disk; with none, the drives get their registers only.
bool load_pravetz(Loader& L, Machine& m, Machine* live)
{
    const Entry* e = L.need("PRV", PRV_SIZE, true, true);
    if (!e) return false;
    const Entry* nib = L.ix.data(*e);
    // need has checked the header's length only. The data always covers both drives, with zeros
    // for one that has no tracks, so the offset used below is inside it for drive 0 and drive 1.
    if (nib->len != PRV_DATA_SIZE) return L.bad("Invalid file (11)");
    PravetzHeader h{};
    L.read(e, [&](SnapReader& r) { prv_layout(r, h); });
    if (h.drive > 1 || h.ovram > 1 || (h.ext != 0 && h.ext != 0x100) || h.op < FDC_IDLE || h.op > FDC_WAIT_READ_SECTORS)
        return L.bad("Invalid file (11)");
    for (const auto& d : h.drives)
        if (d.half_track > PRAVETZ_MAX_HALF_TRACK || d.byte_pos >= PRAVETZ_TRACK_BYTES) return L.bad("Invalid file (11)");
    for (int n = 0; n < PRAVETZ_DRIVES; ++n) {
        const Entry* v = L.ix.find("PVD");
        if (!v) break;
        L.take(v);
        PravetzDisk pd{};
        if (v->len != PVD_SIZE || v->data < 0) return L.bad("Invalid file (PVD1)");
        L.read(v, [&](SnapReader& r) { pvd_layout(r, pd); });
        const Entry* d = L.ix.data(*v);
        if (pd.drive > 1 || (!L.apply && m.fdc.disks[pd.drive]) || d->len != pd.data_len || pd.data_len != PRAVETZ_IMAGE_SIZE)
            return L.bad("Invalid file (PVD1)");
        std::unique_ptr<DiskImage> img;
        if (L.donor) {
            img = std::move(L.donor->fdc.disks[pd.drive]);
            // Both the image and its nibble tracks must have been left by the first pass, as both
            // are moved from it.
            if (!img || !L.donor->disk.pravetz[pd.drive].nib) return L.bad("Internal error (14)");
        } else {
            img = std::make_unique<DiskImage>();
            disk_image_init(img.get());
            img->format = DISK_FORMAT_PRAVETZ;
            img->data.reset(new (std::nothrow) uint8_t[pd.data_len]);
            if (!img->data) return L.bad("Out of memory (PVD2)");
            std::memcpy(img->data.get(), L.ix.body(*d), pd.data_len);
            img->data_len = pd.data_len;
        }
        DiskImage* kept = img.get();
        if (live) name_disk(L, live, pd.drive, kept);
        fdc_insert(&m.fdc, pd.drive, std::move(img));
        PravetzDrive& pdrv = m.disk.pravetz[pd.drive];
        if (L.donor) {
            // The tracks come with the volume and tracks_written that the first pass stored in
            // them, so neither is set again here.
            pdrv.nib = std::move(L.donor->disk.pravetz[pd.drive].nib);
        } else {
            // The drive's nibble tracks, made from the image, then as the snapshot has them.
            pravetz_drive_loaded(&m, pd.drive);
            if (!pdrv.nib) return L.bad("Out of memory (PVD3)");
            std::memcpy(pdrv.nib->tracks, L.ix.body(*nib) + pd.drive * PRAVETZ_NIB_BYTES, PRAVETZ_NIB_BYTES);
            pdrv.nib->volume = h.drives[pd.drive].volume;
            pdrv.nib->tracks_written = h.drives[pd.drive].tracks_written;
        }
        if (live) set_label(live, pd.drive, kept->path);
    }
    // Set after the disks are in, so that whatever inserting a disk or making its tracks does to
    // the controller and the drives is replaced by the snapshot's values.
    DiskInterfaces& di = m.disk;
    di.pravetz_ovram = h.ovram;
    di.pravetz_ext = h.ext;
    m.fdc.cur_drive = h.drive;
    m.fdc.op = h.op;
    for (int n = 0; n < PRAVETZ_DRIVES; ++n) {
        PravetzDrive& d = di.pravetz[n];
        // Only two bits are kept, so any byte from the file ends up in the range 0 to 3.
        d.q67 = h.drives[n].q67 & 3;
        d.motor = h.drives[n].motor;
        d.write_ready = h.drives[n].write_ready;
        d.byte_pos = h.drives[n].byte_pos;
        d.half_track = h.drives[n].half_track;
    }
    return true;
}

// Every block in the order of the load; `m` is the scratch record or the running machine
// (`live` is then the same, for what only a bound machine can do).
bool restore(Loader& L, Machine& m, Machine* live)
{
    // Blocks are looked up by tag, so their order in the file does not matter here, apart from
    // each DATA block having to follow its owner.
    const Entry* osn = L.need("OSN", OSN_SIZE, true, true);
    if (!osn) return false;
    const Entry* mem = L.ix.data(*osn);
    if (!L.apply) {
        L.read(osn, [&](SnapReader& r) { osn_layout(r, m); });
        if (m.type > MACH_PRAVETZ) return L.bad("Invalid file (17)");
        if (!drive_fits(m.type, m.drive_type) || mem->len != uint32_t(mem_size_of(m.type)))
            return L.bad("Invalid file (18)");
    } else {
        // The length was compared in the first pass and is not tested again; the running machine
        // is by now of the snapshot's type.
        std::memcpy(m.mem, L.ix.body(*mem), size_t(m.mem_size));
        // The trap addresses and the tape are cleared before their blocks are read. PCH may be
        // absent, and the traps then stay reset instead of keeping those of the machine being
        // replaced.
        rom_patches_reset(&m.patches);
        tape_free(&m.tape);
        L.read(osn, [&](SnapReader& r) { osn_layout(r, m); });
        // Derived from the mode and not stored in this block: mode 6 gives 2, mode 5 gives 0.
        m.ula.freq_bit = m.ula.video_mode & 2;
        // A loaded machine is past its boot: the Jasmin's boot trap waits only if our block says so.
        m.jasmin_boot_pending = 0;
    }

    const Entry* cpu = L.need("CPU", CPU_SIZE, false, true);
    if (!cpu) return false;
    L.read(cpu, [&](SnapReader& r) { cpu_layout(r, m); });

    const Entry* ay = L.need("AY", AY_SIZE, false, true);
    if (!ay) return false;
    L.read(ay, [&](SnapReader& r) { ay_layout(r, m); });
    // snd_regs is not in the block; it starts out equal to the chip's registers.
    std::memcpy(m.ay.snd_regs, m.ay.regs, AY_NUM_REGS);

    const Entry* via = L.need("VIA", VIA_SIZE, false, true);
    if (!via) return false;
    L.read(via, [&](SnapReader& r) { via_layout(r, m.via); });

    const Entry* tap = L.need("TAP", TAP_SIZE, false, true);
    if (!tap) return false;
    L.read(tap, [&](SnapReader& r) { tap_layout(r, m); });
    const Entry* tape = L.ix.data(*tap);
    if (m.tape.tape_len > 0 && !tape) return L.bad("Invalid file (10)");
    if (!tape_in_range(m, tape ? tape->len : 0)) return L.bad("Invalid file (11)");
    if (L.donor) {
        // tap_layout has already set the length and the positions; only the buffer itself is still
        // missing and is moved from the scratch record.
        m.tape.tape_buf = std::move(L.donor->tape.tape_buf);
    } else {
        // Read out first because the call below works on the same tape record.
        const int is_raw = m.tape.tape_is_raw;
        if (!tape_set_contents(&m.tape, tape ? L.ix.body(*tape) : nullptr, tape ? tape->len : 0, is_raw))
            return L.bad("Out of memory (19)");
    }

    if (const Entry* pch = L.ix.find("PCH")) {
        if (pch->len != PCH_SIZE) return L.bad("Invalid file (11)");
        L.read(pch, [&](SnapReader& r) { pch_layout(r, m); });
        // The page marks are not in the file. They are cleared and built again from the addresses,
        // so they cannot disagree with them.
        std::memset(m.patches.trap_page, 0, sizeof m.patches.trap_page);
        for (int RomPatches::*a : PATCH_ADDRESSES) {
            int& v = m.patches.*a;
            // An address outside the 64 KB space becomes -1, meaning none, rather than a refusal.
            // This also keeps the index below within 0 to 255: 0xE735 marks page 0xE7.
            if (v < -1 || v > 0xFFFF) v = -1;
            if (v >= 0) m.patches.trap_page[v >> 8] = 1;
        }
        if (m.patches.tt_readbyte_setcarry > 1) return L.bad("Invalid file (11)");
    }

    const int drive = m.drive_type;
    if (drive == DRV_JASMIN || drive == DRV_MICRODISC) {
        const bool jasmin = drive == DRV_JASMIN;
        const Entry* e = L.need(jasmin ? "JSM" : "MDC", jasmin ? JSM_SIZE : MDC_SIZE, false, true);
        if (!e) return false;
        if (jasmin) L.read(e, [&](SnapReader& r) { jsm_layout(r, m); });
        else L.read(e, [&](SnapReader& r) { mdc_layout(r, m); });
        if (m.disk.overlay > 1 || m.disk.eprom > 1) return L.bad("Invalid file (11)");
        const Entry* wdd = L.need("WDD", WDD_SIZE, false, true);
        if (!wdd) return false;
        // The disks go in before the controller's registers are read, so that nothing fdc_insert
        // changes in the controller outlives the snapshot's values.
        if (!load_dsk(L, m, live)) return false;
        L.read(wdd, [&](SnapReader& r) { wdd_layout(r, m); });
        if (!fdc_in_range(m.fdc)) return L.bad("Invalid file (11)");
        // The sector under the head is found again from the sector register.
        if (L.apply) {
            // Stays {-1, -1} when the drive is empty or no sector matches. The search needs the
            // sector list of the cached track, which load_dsk asks for only in the second pass,
            // hence the condition around it.
            m.fdc.cur_sector = {-1, -1};
            if (const DiskImage* d = m.fdc.disks[m.fdc.cur_drive].get())
                for (uint32_t i = 0; i < d->num_sectors && i < uint32_t(DISK_MAX_SECTORS); ++i) {
                    // id is the offset of the sector's ID field in the image, and the sector
                    // number lies three bytes further on: with id = 100 it is data[103]. A
                    // negative id or one too near the end is passed over.
                    const int32_t id = d->sectors[i].id;
                    if (id >= 0 && uint32_t(id) + 3 < d->data_len && d->data[size_t(id) + 3] == m.fdc.sector) {
                        m.fdc.cur_sector = d->sectors[i];
                        break;
                    }
                }
        }
    } else if (drive == DRV_PRAVETZ) {
        if (!load_pravetz(L, m, live)) return false;
    }

    if (m.type == MACH_TELESTRAT) {
        const Entry* bnk = L.need("BNK", BNK_SIZE, false, true);
        if (!bnk) return false;
        L.read(bnk, [&](SnapReader& r) { bnk_layout(r, m); });
        if (m.tele_bank < 0 || m.tele_bank > 7) return L.bad("Invalid file (11)");
        for (const TeleBank& b : m.tele_banks)
            if (b.kind > 1) return L.bad("Invalid file (11)");
        const Entry* aci = L.need("ACI", ACI_SIZE, false, true);
        if (!aci) return false;
        L.read(aci, [&](SnapReader& r) { aci_layout(r, m.acia); });
        const Entry* tva = L.need("TVA", VIA_SIZE, false, true);
        if (!tva) return false;
        // The second VIA has the same layout as the first and differs only in its tag.
        L.read(tva, [&](SnapReader& r) { via_layout(r, m.via2); });
    }

    // Symbol tables: each block found replaces its table.
    MonitorState* ms = live ? machine_monitor(live) : nullptr;
    // An absent block counts as success. In the first pass `table` is null, so a block is only
    // checked; the second pass replaces the table.
    const auto symbols = [&](const char* tag, SymbolTable* table) {
        const Entry* e = L.ix.find(tag);
        if (!e) return true;
        if (!symbols_well_formed(L.ix.body(*e), e->len)) return L.bad("Invalid file (11)");
        if (table) symbols_from_block(table, L.ix.body(*e), e->len);
        return true;
    };
    if (!symbols("SYR", ms ? &ms->rom_symbols : nullptr)) return false;
    if (!symbols("SYU", ms ? &ms->user_symbols : nullptr)) return false;
    if (m.type == MACH_TELESTRAT)
        for (int n = 0; n < 8; ++n) {
            // Bank 3 has the tag "SY3"; the closing zero is needed because find measures the tag
            // with strlen.
            char tag[4] = {'S', 'Y', static_cast<char>('0' + n), 0};
            if (!symbols(tag, ms ? &ms->bank_symbols[n] : nullptr)) return false;
        }

    // Without this block the breakpoints are left as they are; snapshot_encode writes it only when
    // some are enabled.
    if (const Entry* bkp = L.ix.find("BKP")) {
        if (bkp->len != BKP_SIZE) return L.bad("Invalid file (11)");
        L.read(bkp, [&](SnapReader& r) { bkp_layout(r, m); });
        Cpu6502& c = m.cpu;
        // Both marks are worked out again: one address other than -1 turns the first on, and one
        // entry with flags set turns on the second.
        c.bp_enabled = c.membp_enabled = 0;
        for (int& a : c.bp_addr) {
            if (a < -1 || a > 0xFFFF) return L.bad("Invalid file (11)");
            if (a != -1) c.bp_enabled = 1;
        }
        for (int i = 0; i < CPU_BREAKPOINTS; ++i) c.bp_flags[i] = 0;
        for (const MemBreakpoint& b : c.membp)
            if (b.flags) c.membp_enabled = 1;
    }

    // Our own block, when there is one of this version's length.
    // One of another length is another version's: the machine loads as the written blocks say.
    if (const Entry* vlm = L.ix.find("VLM"); vlm && vlm->len == snap_extra_size()) {
        L.read(vlm, [&](SnapReader& r) { snap_extra_read(m, r); });
        if (!snap_extra_check(m)) return L.bad("Invalid file (11)");
        const Entry* fb = L.ix.data(*vlm);
        // The frame buffer may be missing, but if it is there it must have the full size, since
        // the copy below always takes ULA_FRAME_BYTES.
        if (fb && fb->len != uint32_t(ULA_FRAME_BYTES)) return L.bad("Invalid file (11)");
        if (fb && L.apply && m.ula.frame_buffer) std::memcpy(m.ula.frame_buffer, L.ix.body(*fb), ULA_FRAME_BYTES);
    }
    return values_in_range(m) || L.bad("Invalid file (11)");
}

// After a load: the chips bound to their wiring again (machine_bind), and what the records
// do not hold rebuilt from what they do.
void rebind(Machine* m)
{
    // Everything here acts on the running machine after its members were replaced, so it must come
    // after restore and before the machine runs again.
    m->in_run = 0;
    // The saved chips stand at the snapshot's cycle: no cycle of the machine they replaced is
    // left to hand out to them.
    for_each_device([m](auto d) { m->*CLOCKED_DEVICES[d].pending = 0; });
    // The Telestrat's bank selection takes its bank's traps; the snapshot's are kept.
    const RomPatches kept = m->patches;
    machine_bind(m);
    m->patches = kept;
    mem_refresh_fetch_pages(m);
    UlaState& u = m->ula;
    // Each pair of colours selects a block of 64 * 8 = 512 entries. Ink 7 on paper 0 gives (7 * 8
    // + 0) * 512 = 28672; for the inverse both are flipped to ink 0 on paper 7, which gives 7 *
    // 512 = 3584.
    u.normal_block = ((u.ink & 7) * 8 + (u.paper & 7)) * 64 * 8;
    u.inverse_block = (((u.ink ^ 7) & 7) * 8 + ((u.paper ^ 7) & 7)) * 64 * 8;
    device_touched<DEV_VIA>(m);
    device_touched<DEV_VIA2>(m);
    device_touched<DEV_SERIAL>(m);
    fdc_touched(m);
    acia_recompute(&m->acia);
    machine_sound_resume(m);
    machine_status_changed(m);
}

// The probe of a machine switch: the snapshot's machine built in a record of its own, so that
// a ROM that cannot be read refuses the load before the running machine is touched.
struct ProbeReport {
    std::string text;
};
// Stands in for the host's message hook. Only the first text is kept, as it is the one
// probe_machine reports for the failed load.
void probe_message(Machine* probe, const char*, const char* text)
{
    ProbeReport* r = static_cast<ProbeReport*>(probe->host.context);
    if (r->text.empty()) r->text = text;
}
void probe_quiet(Machine*) {}
void probe_quiet_text(Machine*, const char*) {}
int probe_no(Machine*) { return 0; }
void probe_pause(Machine*, int) {}

// Builds the machine with the user's options but with hooks that show nothing and play nothing,
// and then takes it down again. Returns 1 if the ROMs and the machine came up; otherwise `error`
// gets the first message collected.
int probe_machine(const Machine* m, int type, int drive, std::string* error)
{
    auto probe = std::make_unique<Machine>();
    ProbeReport report;
    host_hooks_defaults(&probe->host);
    probe->host.context = &report;
    probe->host.message = probe_message;
    probe->host.print = probe_quiet_text;
    probe->host.console = probe_quiet_text;
    probe->host.status = probe_quiet_text;
    probe->host.status_changed = probe_quiet;
    probe->host.audio_playing = probe_no;
    probe->host.audio_pause = probe_pause;
    probe->opt = m->opt;
    probe->overclock_mult = 1;
    probe->drive_type = drive;
    // The Telestrat's disk ROM is the Microdisc's, so that one is asked for whatever drive is
    // given, and its flag is the one tested below.
    load_disk_roms(probe.get(), type == MACH_TELESTRAT ? DRV_MICRODISC : drive);
    const DiskInterfaces& d = probe->disk;
    const int disk_rom = type == MACH_TELESTRAT || drive == DRV_MICRODISC ? d.mdisc_rom_loaded
                         : drive == DRV_JASMIN                            ? d.jasmin_rom_loaded
                         : drive == DRV_BD500                             ? d.bd500_rom_loaded
                         : drive == DRV_PRAVETZ                           ? d.pravetz_rom_loaded
                                                                          : 1;
    // The chain stops at the first step that fails. The last test catches a machine that came up
    // with another drive type than the one asked for.
    int ok = disk_rom && ula_init(probe.get()) && machine_init(probe.get(), type, 1) && probe->drive_type == drive;
    if (!ok) {
        std::string text = report.text;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        *error = text.empty() ? failed("Invalid file (18)") : text;
    }
    // Runs on every outcome, also when the chain above stopped early, and while `report`, which
    // the hooks write to, still exists.
    shutdown_all(probe.get());
    return ok;
}

} // namespace

// Appends one block. An "AY" body of 153 bytes starts with 'A', 'Y', 0, 0 and the length 00 00 00
// 99, and takes 161 bytes in all. `body` must not point into *file, because growing the vector can
// move its bytes. An empty body would make a file that build_index refuses.
void snap_put_block(std::vector<uint8_t>* file, const char* tag, const uint8_t* body, size_t n)
{
    char t[4] = {0, 0, 0, 0};
    // A shorter tag is filled up with zeros and a longer one cut to four bytes; find pads in the
    // same way, so the two match.
    std::memcpy(t, tag, std::strlen(tag) < 4 ? std::strlen(tag) : 4);
    file->insert(file->end(), t, t + 4);
    SnapWriter w{file};
    w.put32(static_cast<uint32_t>(n));
    file->insert(file->end(), body, body + n);
}

// Replaces the contents of *out with the whole snapshot. Every DATA block has to be written
// straight after its owner, and OSN has to come first, because snapshot_peek_machine looks only at
// the start of the file.
void snapshot_encode(Machine* m, std::vector<uint8_t>* out)
{
    // Comes before any member is read, so that the chips' counters are brought up to date with the
    // CPU and all blocks describe the same cycle.
    devices_sync(m);
    Machine& s = *m;
    std::vector<uint8_t>& f = *out;
    f.clear();
    f.reserve(size_t(m->mem_size) + 4096);
    put(&f, "OSN", body_of([&](SnapWriter& w) { osn_layout(w, s); }));
    snap_put_block(&f, "DATA", m->mem, size_t(m->mem_size));
    put(&f, "TAP", body_of([&](SnapWriter& w) { tap_layout(w, s); }));
    // The bytes are written only if the buffer has exactly the length stated in TAP, since the
    // loader demands that the two agree.
    if (m->tape.tape_len > 0 && m->tape.tape_buf.size() == size_t(m->tape.tape_len))
        snap_put_block(&f, "DATA", m->tape.tape_buf.data(), m->tape.tape_buf.size());
    put(&f, "PCH", body_of([&](SnapWriter& w) { pch_layout(w, s); }));
    put(&f, "CPU", body_of([&](SnapWriter& w) { cpu_layout(w, s); }));
    put(&f, "AY", body_of([&](SnapWriter& w) { ay_layout(w, s); }));
    put(&f, "VIA", body_of([&](SnapWriter& w) { via_layout(w, s.via); }));
    const int drive = m->drive_type;
    if (drive == DRV_JASMIN || drive == DRV_MICRODISC) {
        if (drive == DRV_JASMIN) put(&f, "JSM", body_of([&](SnapWriter& w) { jsm_layout(w, s); }));
        else put(&f, "MDC", body_of([&](SnapWriter& w) { mdc_layout(w, s); }));
        put(&f, "WDD", body_of([&](SnapWriter& w) { wdd_layout(w, s); }));
        for (int n = 0; n < FDC_DRIVES; ++n) {
            const DiskImage* d = m->fdc.disks[n].get();
            if (!d || !d->data || d->format == DISK_FORMAT_PRAVETZ) continue;
            DiskHeader h{uint16_t(n), uint16_t(d->num_tracks), uint16_t(d->num_sides), uint16_t(d->geometry),
                         d->cached_track, d->cached_side, d->data_len};
            put(&f, "DSK", body_of([&](SnapWriter& w) { dsk_layout(w, h); }));
            snap_put_block(&f, "DATA", d->data.get(), d->data_len);
        }
    } else if (drive == DRV_PRAVETZ) {
        PravetzHeader h{};
        const DiskInterfaces& di = m->disk;
        h.ovram = uint8_t(di.pravetz_ovram);
        h.ovram_off = di.pravetz_ovram ? 0 : 1;
        h.ext = uint16_t(di.pravetz_ext);
        h.drive = m->fdc.cur_drive;
        h.op = m->fdc.op;
        // Starts as zeros and always covers both drives, so the block keeps its fixed size when a
        // drive has no tracks.
        std::vector<uint8_t> nibbles(PRV_DATA_SIZE, 0);
        for (int n = 0; n < PRAVETZ_DRIVES; ++n) {
            const PravetzDrive& d = di.pravetz[n];
            h.drives[n] = {uint8_t(d.nib ? d.nib->volume : 0), d.q67, d.motor, d.write_ready, d.byte_pos,
                           d.half_track, uint8_t(d.nib ? d.nib->tracks_written : 0), 0};
            if (d.nib) std::memcpy(nibbles.data() + n * PRAVETZ_NIB_BYTES, d.nib->tracks, PRAVETZ_NIB_BYTES);
        }
        put(&f, "PRV", body_of([&](SnapWriter& w) { prv_layout(w, h); }));
        put(&f, "DATA", nibbles);
        for (int n = 0; n < PRAVETZ_DRIVES; ++n) {
            const DiskImage* d = m->fdc.disks[n].get();
            if (!d || !d->data || d->format != DISK_FORMAT_PRAVETZ || d->data_len != PRAVETZ_IMAGE_SIZE) break;
            PravetzDisk pd{uint16_t(n), d->data_len, -1};
            put(&f, "PVD", body_of([&](SnapWriter& w) { pvd_layout(w, pd); }));
            snap_put_block(&f, "DATA", d->data.get(), d->data_len);
        }
    }
    if (m->type == MACH_TELESTRAT) {
        put(&f, "BNK", body_of([&](SnapWriter& w) { bnk_layout(w, s); }));
        put(&f, "ACI", body_of([&](SnapWriter& w) { aci_layout(w, s.acia); }));
        put(&f, "TVA", body_of([&](SnapWriter& w) { via_layout(w, s.via2); }));
    }
    if (m->monitor) {
        const MonitorState& ms = *m->monitor;
        put_symbols(&f, "SYR", ms.rom_symbols);
        put_symbols(&f, "SYU", ms.user_symbols);
        if (m->type == MACH_TELESTRAT)
            for (int n = 0; n < 8; ++n) {
                const char tag[4] = {'S', 'Y', static_cast<char>('0' + n), 0};
                put_symbols(&f, tag, ms.bank_symbols[n]);
            }
    }
    if (m->cpu.bp_enabled || m->cpu.membp_enabled) put(&f, "BKP", body_of([&](SnapWriter& w) { bkp_layout(w, s); }));
    // snap_extra_size tells the loader whether it knows this block's form, so the length written
    // here must equal it. The frame buffer, if there is one, is the DATA block of this one.
    put(&f, "VLM", body_of([&](SnapWriter& w) { snap_extra_write(s, w); }));
    if (m->ula.frame_buffer) snap_put_block(&f, "DATA", m->ula.frame_buffer, ULA_FRAME_BYTES);
}

// Only the first pass of a load: the bytes are judged without any running machine being involved.
// It does not try the ROMs, so a file accepted here can still be refused by the probe in
// snapshot_load_bytes.
int snapshot_check_bytes(const uint8_t* data, size_t n, std::string* error)
{
    Loader L;
    L.apply = false;
    L.mode = SNAP_LOAD_FILE;
    if (!build_index(data, n, &L.ix, &L.error)) {
        *error = L.error;
        return 0;
    }
    auto scratch = std::make_unique<Machine>();
    if (!restore(L, *scratch, nullptr)) {
        *error = L.error;
        return 0;
    }
    return 1;
}

// Returns 0 with the reason in *error. A refusal by the first pass, by the comparison in a rewind
// or by the probe comes before the running machine is changed. `data` is read in both passes and
// must stay unchanged until the return.
int snapshot_load_bytes(Machine* m, const uint8_t* data, size_t n, int mode, std::string* error)
{
    Loader check;
    check.apply = false;
    check.mode = mode;
    if (!build_index(data, n, &check.ix, error)) return 0;
    auto scratch = std::make_unique<Machine>();
    if (!restore(check, *scratch, nullptr)) {
        *error = check.error;
        return 0;
    }
    const int type = scratch->type, drive = scratch->drive_type;
    if (mode == SNAP_LOAD_REWIND) {
        // A rewind neither probes nor switches, so the running machine must already be of the
        // snapshot's type and have its drive; otherwise memory and disks would not fit.
        if (type != m->type || drive != m->drive_type) {
            *error = failed("Invalid file (18)");
            return 0;
        }
    } else {
        if (!probe_machine(m, type, drive, error)) return 0;
        // Type and drive share one argument, the drive in the upper 16 bits: type 3 with drive 2
        // is 0x20003.
        if (!machine_switch(m, static_cast<uint32_t>(type) | static_cast<uint32_t>(drive) << 16) ||
            m->drive_type != drive) {
            // The probe built this machine a moment ago: only a ROM file gone since can stop it.
            *error = failed("Invalid file (18)");
            m->run_state = RUN_QUIT;
            return 0;
        }
    }
    // The second pass needs an index of its own: in the first one the DSK and PVD entries are
    // already marked as used, and find would not return them again.
    Loader L;
    L.apply = true;
    L.mode = mode;
    L.donor = scratch.get();
    build_index(data, n, &L.ix, error);
    if (mode == SNAP_LOAD_REWIND) {
        // The drives are emptied without a question: the disks the snapshot holds come back
        // under their names. The controller's command is the snapshot's, so the one running
        // now ends without a word to the CPU.
        m->fdc.op = FDC_IDLE;
        for (int d = 0; d < FDC_DRIVES; ++d) {
            // The path is copied before the eject, while the image that holds it is still in the
            // drive.
            if (const DiskImage* img = m->fdc.disks[d].get()) L.kept_paths[d] = img->path;
            fdc_eject(&m->fdc, d);
            m->disk.pravetz[d].nib.reset();
            m->disk_label[d][0] = 0;
        }
    }
    const bool ok = restore(L, *m, m);
    // Done even if restore failed, as the machine's members have been overwritten by then and the
    // chips need binding again either way.
    rebind(m);
    if (!ok) {
        *error = L.error;
        return 0;
    }
    return 1;
}

// Reads just the first 29 bytes, a block header and the OSN body, to learn which machine a file is
// for. Success does not mean that the file will load, as no other block is looked at. *type and
// *drive are set only when 1 is returned.
int snapshot_peek_machine(const char* path, int* type, int* drive)
{
    std::vector<uint8_t> head;
    uint64_t size = 0;
    std::string error;
    if (!file_read_head(path, 8 + OSN_SIZE, &head, &size, &error) || head.size() < 8 + OSN_SIZE) return 0;
    if (std::memcmp(head.data(), "OSN", 4) || snap_be32(head.data() + 4) != OSN_SIZE) return 0;
    // The body starts at 8 with the type; the drive type is 14 bytes further on, at offset 22, as
    // osn_layout puts it.
    const int t = head[8], d = head[8 + 14];
    if (t > MACH_PRAVETZ || !drive_fits(t, d)) return 0;
    *type = t;
    *drive = d;
    return 1;
}

int snapshot_save(Machine* m, const char* path)
{
    std::vector<uint8_t> bytes;
    // The whole snapshot is built in memory before the file is begun, so the machine is read at a
    // single moment and the disk is touched only once the bytes are ready.
    snapshot_encode(m, &bytes);
    std::string error;
    SaveFile f{};
    if (!save_begin(&f, path, &error)) {
        show_notice(m, "Unable to create snapshot file (2)");
        return 0;
    }
    // A write that fails and a commit that fails end alike: the unfinished file is discarded and
    // the user is told.
    if (!save_put(&f, bytes.data(), bytes.size()) || !save_commit(&f, &error)) {
        save_discard(&f);
        show_notice(m, "Snapshot failed! (3)");
        return 0;
    }
    return 1;
}

// Reads the file whole, loads it and shows a notice on failure. The rewind ring is emptied only
// after a successful load, so a refused file leaves the steps back as they were.
int snapshot_load(Machine* m, const char* path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path, SNAP_FILE_LIMIT, &bytes, &error, &fault)) {
        show_notice(m, "%s", fault == FILE_FAULT_SIZE ? "Snapshot load failed: Read error (4)"
                                                       : "Unable to open snapshot file (16)");
        return 0;
    }
    // Remembered before the load, which can change run_state.
    const int in_monitor = m->run_state == RUN_MONITOR;
    const int ok = snapshot_load_bytes(m, bytes.data(), bytes.size(), SNAP_LOAD_FILE, &error);
    if (!ok) show_notice(m, "%s", error.c_str());
    // The machine's past is no longer the one the rewind holds.
    if (ok) rewind_clear(m);
    // Someone who loads from the monitor is taken back to it, after a failed load as well, unless
    // the failure has ended the run with RUN_QUIT.
    if (m->run_state != RUN_QUIT && in_monitor && m->run_state != RUN_MONITOR) enter_monitor(m);
    return ok;
}
