#include "support/snapshot_writer.h"

#include <cstring>

void put_be16(SnapBytes* b, size_t at, uint32_t v)
{
    (*b)[at] = uint8_t(v >> 8);
    (*b)[at + 1] = uint8_t(v);
}

void put_be32(SnapBytes* b, size_t at, uint32_t v)
{
    put_be16(b, at, v >> 16);
    put_be16(b, at + 2, v & 0xFFFF);
}

void SnapFileWriter::block(const char* tag, const SnapBytes& body)
{
    const size_t at = file.size();
    file.resize(at + 8);
    std::memcpy(&file[at], tag, std::strlen(tag));
    put_be32(&file, at + 4, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
}

size_t fixture_mem_size(int type) { return type == 1 ? 32768 : type == 3 ? 180224 : 81920; }

namespace {

SnapBytes osn(const SnapFixture& f)
{
    SnapBytes b(21, 0);
    b[0] = uint8_t(f.type);
    put_be32(&b, 1, 1);   // overclock_mult
    put_be32(&b, 5, 0);   // overclock_shift
    put_be16(&b, 9, 0);   // vsync_count
    b[11] = 0;            // romdis
    b[12] = 1;            // rom_active
    b[13] = 0;            // VSync hack
    b[14] = uint8_t(f.drive);
    b[15] = 0;            // turbo tape
    b[16] = 2;            // video_mode: 50 Hz text
    put_be32(&b, 17, 0);  // keyboard layout
    return b;
}

SnapBytes memory(const SnapFixture& f)
{
    SnapBytes m(fixture_mem_size(f.type), 0);
    const uint8_t prog[] = {0xEE, 0x00, 0x04, 0x4C, 0x00, 0x05};
    std::memcpy(&m[FIXTURE_PC], prog, sizeof prog);
    return m;
}

SnapBytes small_tap()
{
    // A leader, "$", a header for a BASIC program "T" of 4 bytes, and the bytes: TAP form.
    SnapBytes t = {0x16, 0x16, 0x16, 0x24, 0x00, 0x00, 0x00, 0x00, 0x05, 0x03, 0x05, 0x00, 0x00, 'T', 0x00,
                   1, 2, 3, 4, 0};
    return t;
}

SnapBytes tap(const SnapFixture& f)
{
    SnapBytes b(46, 0);
    const uint32_t len = f.tape ? uint32_t(small_tap().size()) : 0;
    b[0] = 0;               // bit_phase
    b[1] = 1;               // tape_bit
    b[2] = 0;               // bit_parity
    put_be32(&b, 3, len);   // tape_len
    put_be32(&b, 7, 0);     // tape_pos
    put_be32(&b, 11, 0);    // edge_countdown
    put_be32(&b, 15, 208);  // next_half
    put_be32(&b, 19, 0);    // leader_repeat
    put_be32(&b, 23, 0);    // header_end_pos
    put_be32(&b, 27, 0);    // header_gap
    b[31] = 0;              // tape_motor
    b[32] = 0;              // turbo_suspended
    b[33] = 0;              // tape_is_raw
    put_be32(&b, 34, 0);    // raw_block_end
    put_be32(&b, 38, 0);    // tape_eot
    put_be32(&b, 42, 0xFFFFFFFF);   // saved_sp -1
    return b;
}

SnapBytes pch()
{
    SnapBytes b(76, 0);
    for (size_t at = 0; at < 20; at += 4) put_be32(&b, at, 0xFFFFFFFF);
    for (size_t at = 21; at < 73; at += 4) put_be32(&b, at, 0xFFFFFFFF);
    return b;
}

SnapBytes cpu()
{
    SnapBytes b(21, 0);
    put_be32(&b, 0, 1000);        // cycle_count
    put_be16(&b, 4, FIXTURE_PC);  // next_pc
    put_be16(&b, 6, FIXTURE_PC + 3);   // last_pc (the JMP)
    put_be16(&b, 8, FIXTURE_PC + 3);   // pc
    put_be16(&b, 10, 0);          // pending_int
    b[12] = 0;                    // nmi_line
    b[13] = 0x11;                 // a
    b[14] = 0x22;                 // x
    b[15] = 0x33;                 // y
    b[16] = 0xF0;                 // sp
    b[17] = 0x20 | 0x04 | 0x01;   // status: I and C
    b[18] = 0;                    // irq_lines
    b[19] = 0;                    // nmi_hold
    b[20] = 0x4C;                 // opcode
    return b;
}

SnapBytes ay()
{
    SnapBytes b(153, 0);
    b[0] = 0;      // bus_ctrl
    b[1] = 7;      // reg_sel
    b[2 + 7] = 0x7F;   // R7: every channel off, port A output
    for (int row = 0; row < 8; ++row) b[17 + row] = 0;
    for (int ch = 0; ch < 3; ++ch) put_be32(&b, 25 + 4 * ch, 1);
    put_be32(&b, 37, 1);   // noise period
    put_be32(&b, 41, 1);   // envelope period
    put_be32(&b, 141, 1);  // noise shift register
    put_be32(&b, 149, 0);  // kbd_row
    return b;
}

SnapBytes via(bool main)
{
    SnapBytes b(39, 0);
    b[2] = 0xB7;              // orb
    b[7] = 0xFF;              // ddra
    b[8] = 0xF7;              // ddrb
    b[9] = main ? 0x34 : 0;   // t1l low
    b[10] = main ? 0x12 : 0;  // t1l high
    put_be16(&b, 11, main ? 0x1000 : 0xFFFF);   // t1c
    put_be16(&b, 15, 0xFFFF);  // t2c
    put_be16(&b, 28, 0);       // sr_timer
    put_be32(&b, 35, main ? 1 : 4);   // irq_mask
    return b;
}

SnapBytes wdd()
{
    SnapBytes b(38, 0);
    b[0] = 0x04;   // status: track 0
    b[2] = 1;      // sector
    put_be32(&b, 26, 0xFFFFFFFF);   // intrq_status -1
    put_be32(&b, 30, 0xFFFFFFFF);   // drq_status -1
    return b;
}

// A 2-track single-sided MFM_DISK image: the header and two tracks of 0x4E filler with
// sector ID fields of their own (enough for the controller to find them).
SnapBytes mfm_image()
{
    const size_t tracks = 2, n = 256 + tracks * 6400;
    SnapBytes d(n, 0x4E);
    std::memcpy(d.data(), "MFM_DISK", 8);
    for (size_t i = 8; i < 256; ++i) d[i] = 0;
    d[8] = 1;       // sides (little-endian 32-bit)
    d[12] = 2;      // tracks
    d[16] = 1;      // geometry
    return d;
}

SnapBytes dsk(int drive, uint32_t len)
{
    SnapBytes b(16, 0);
    put_be16(&b, 0, uint32_t(drive));
    put_be16(&b, 2, 2);        // num_tracks
    put_be16(&b, 4, 1);        // num_sides
    put_be16(&b, 6, 1);        // geometry
    put_be16(&b, 8, 0xFFFF);   // cached_track -1
    put_be16(&b, 10, 0xFFFF);  // cached_side -1
    put_be32(&b, 12, len);
    return b;
}

SnapBytes prv(int disks)
{
    SnapBytes b(29, 0);
    b[0] = 0;   // pravetz_ovram
    b[1] = 1;   // overlay RAM off
    put_be16(&b, 2, 0);   // pravetz_ext
    b[4] = 0;             // selected drive
    put_be32(&b, 5, 0);   // op
    for (int d = 0; d < 2; ++d) {
        const size_t at = 9 + 10 * size_t(d);
        b[at] = d < disks ? 254 : 0;   // volume (a drive without a disk has no tracks)
        b[at + 3] = 0x80;              // write_ready
    }
    return b;
}

SnapBytes pvd(int drive)
{
    SnapBytes b(10, 0);
    put_be16(&b, 0, uint32_t(drive));
    put_be32(&b, 2, 143360);
    put_be32(&b, 6, 0xFFFFFFFF);
    return b;
}

SnapBytes symbol_entry(const char* name, uint16_t addr, uint16_t flags)
{
    const size_t n = std::strlen(name);
    SnapBytes b(4 + n + 1 + 4, 0);
    put_be32(&b, 0, uint32_t(n + 1));
    std::memcpy(&b[4], name, n);
    put_be16(&b, 4 + n + 1, addr);
    put_be16(&b, 4 + n + 3, flags);
    return b;
}

SnapBytes bkp()
{
    SnapBytes b(128, 0);
    for (int i = 0; i < 16; ++i) put_be32(&b, size_t(4 * i), i == 0 ? 0x0600 : 0xFFFFFFFF);
    return b;
}

} // namespace

SnapBytes make_fixture_snapshot(const SnapFixture& f)
{
    SnapFileWriter w;
    w.block("OSN", osn(f));
    w.block("DATA", memory(f));
    w.block("TAP", tap(f));
    if (f.tape) w.block("DATA", small_tap());
    w.block("PCH", pch());
    w.block("CPU", cpu());
    w.block("AY", ay());
    w.block("VIA", via(true));
    if (f.drive == 1 || f.drive == 2 || f.type == 3) {
        if (f.drive == 1) w.block("JSM", SnapBytes{0, 0});
        else w.block("MDC", SnapBytes{0x80, 0, 0, 1});
        w.block("WDD", wdd());
        for (int d = 0; d < f.mfm_disks; ++d) {
            const SnapBytes img = mfm_image();
            w.block("DSK", dsk(d, uint32_t(img.size())));
            w.block("DATA", img);
        }
    } else if (f.drive == 4) {
        w.block("PRV", prv(f.pravetz_disks));
        SnapBytes nibbles(434000, 0);
        for (size_t i = 0; i < 217000 * size_t(f.pravetz_disks); ++i) nibbles[i] = 0xFF;
        w.block("DATA", nibbles);
        for (int d = 0; d < f.pravetz_disks; ++d) {
            w.block("PVD", pvd(d));
            SnapBytes img(143360, 0);
            img[0] = uint8_t(0xA0 + d);
            w.block("DATA", img);
        }
    }
    if (f.type == 3) {
        w.block("BNK", SnapBytes{0, 0, 0, 0, 0, 1, 1, 1, 7});
        w.block("ACI", SnapBytes{0, 0x10, 0, 0, 0});
        w.block("TVA", via(false));
    }
    if (f.symbols) {
        w.block("SYU", symbol_entry("COUNTER", FIXTURE_COUNTER, 0));
        if (f.type == 3) w.block("SY7", symbol_entry("BANKSEVEN", 0xC000, 0));
        w.block("BKP", bkp());
    }
    return w.file;
}

std::vector<SnapBlockView> snapshot_blocks(const SnapBytes& file)
{
    std::vector<SnapBlockView> out;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const size_t len = size_t(file[at + 4]) << 24 | size_t(file[at + 5]) << 16 | size_t(file[at + 6]) << 8 | file[at + 7];
        if (len == 0 || len > file.size() - at - 8) break;
        std::string tag;
        for (int i = 0; i < 4 && file[at + i]; ++i) tag += char(file[at + i]);
        out.push_back({tag, at, len});
        at += 8 + len;
    }
    return out;
}
