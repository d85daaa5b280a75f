/*
 * Builds disk images in memory as byte vectors and reads some of them back, with MFM_DISK bytes as
 * the common form. Sectors become tracks through test_raw_track and test_crc16, and
 * test_mfm_disk's files can then feed the sector reader, the CRC breaker, the HFE writer and the
 * sector dump. A track there is 6400 bytes after a 256-byte header, all of side 0 before side 1,
 * and each function that indexes one repeats that arithmetic, so a layout change must reach them
 * all. Offsets are used directly, so callers must pass complete files and track and side numbers
 * in range.
 */
#include "support/disk_writers.h"

#include <cstring>

uint16_t test_crc16(const uint8_t* p, size_t n, uint16_t crc)
{
    for (size_t i = 0; i < n; ++i) {
        for (int b = 7; b >= 0; --b) {
            const int in = (p[i] >> b) & 1;
            const int top = (crc >> 15) & 1;
            crc = uint16_t(crc << 1);
            // The polynomial is folded in only when the data bit differs from the bit shifted out.
            // Passing an earlier result as `crc` carries on over a further piece of the same
            // field.
            if (in ^ top) crc ^= 0x1021;
        }
    }
    return crc;
}

uint8_t test_pattern(int track, int side, int sector, int k)
{
    // The sum wraps at 256: track 1, side 1, sector 2, byte 250 gives 7 + 3 + 22 + 250 = 282,
    // stored as 26.
    return uint8_t(track * 7 + side * 3 + sector * 11 + k);
}

Bytes test_raw_track(const std::vector<RawSector>& sectors)
{
    Bytes t;
    auto fill = [&t](int n, uint8_t v) { t.insert(t.end(), size_t(n), v); };
    // Sums from `from` to the current end, so it must run right after the field's last byte. The
    // high byte goes first, the order in which a CRC run on over its own two bytes comes to 0.
    auto crc_of = [&t](size_t from) {
        const uint16_t c = test_crc16(t.data() + from, t.size() - from);
        t.push_back(uint8_t(c >> 8));
        t.push_back(uint8_t(c & 0xFF));
    };
    fill(60, 0x4E);
    for (const RawSector& s : sectors) {
        fill(12, 0x00);
        // Taken after the zeros but before the A1 bytes, because the CRC covers the sync bytes and
        // the mark as well.
        size_t from = t.size();
        t.insert(t.end(), {0xA1, 0xA1, 0xA1, 0xFE, s.c, s.h, s.r, s.n});
        crc_of(from);
        fill(22, 0x4E);
        fill(12, 0x00);
        from = t.size();
        t.insert(t.end(), {0xA1, 0xA1, 0xA1, s.mark});
        t.insert(t.end(), s.data.begin(), s.data.end());
        crc_of(from);
        fill(24, 0x4E);
    }
    // A 256-byte sector takes 342 bytes with its gaps, so 18 of them end at 60 + 18 * 342 = 6216
    // and are padded; 19 would end at 6558 and the last would be cut.
    t.resize(6400, 0x4E);
    return t;
}

Bytes test_mfm_disk(int sides, int tracks, int count, int code)
{
    Bytes f(256, 0);
    std::memcpy(f.data(), "MFM_DISK", 8);
    f[8] = uint8_t(sides);
    f[12] = uint8_t(tracks);
    f[16] = 1;
    for (int s = 0; s < sides; ++s) {
        for (int t = 0; t < tracks; ++t) {
            std::vector<RawSector> secs;
            for (int r = 1; r <= count; ++r) {
                RawSector rs{uint8_t(t), uint8_t(s), uint8_t(r), uint8_t(code), 0xFB, Bytes(size_t(128) << code)};
                for (size_t k = 0; k < rs.data.size(); ++k) rs.data[k] = test_pattern(t, s, r, int(k));
                secs.push_back(rs);
            }
            const Bytes raw = test_raw_track(secs);
            f.insert(f.end(), raw.begin(), raw.end());
        }
    }
    return f;
}

std::vector<RawSector> test_mfm_sectors(const Bytes& file, int track, int side)
{
    const int tracks = file[12] | file[13] << 8;
    // With 80 tracks, track 2 of side 1 starts at 256 + (80 + 2) * 6400 = 525056.
    const size_t base = 256 + (size_t(side) * tracks + track) * 6400;
    const uint8_t* t = file.data() + base;
    std::vector<RawSector> out;
    for (int i = 0; i + 10 < 6400; ++i) {
        if (!(t[i] == 0xA1 && t[i + 1] == 0xA1 && t[i + 2] == 0xA1 && t[i + 3] == 0xFE)) continue;
        RawSector s{t[i + 4], t[i + 5], t[i + 6], t[i + 7], 0, {}};
        // The search starts after the ID's CRC; test_raw_track puts the data sync 44 bytes after
        // the ID's first A1, inside the limit of 80. If none is found the sector is still
        // returned, with mark 0 and no data.
        for (int j = i + 10; j + 4 < 6400 && j < i + 80; ++j) {
            if (t[j] == 0xA1 && t[j + 1] == 0xA1 && t[j + 2] == 0xA1 && (t[j + 3] == 0xFB || t[j + 3] == 0xF8)) {
                s.mark = t[j + 3];
                // Only the low two bits of n count, giving 128 to 1024 bytes; data running past
                // the track's end continues at its start.
                const size_t len = size_t(128) << (s.n & 3);
                for (size_t k = 0; k < len; ++k) s.data.push_back(t[(j + 4 + k) % 6400]);
                i = j;
                break;
            }
        }
        out.push_back(s);
    }
    return out;
}

Bytes test_edsk(int sides, int tracks, const std::vector<std::vector<RawSector>>& t_s)
{
    Bytes f(256, 0);
    const char magic[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::memcpy(f.data(), magic, 34);
    std::memcpy(f.data() + 0x22, "velmarune test", 14);
    f[0x30] = uint8_t(tracks);
    f[0x31] = uint8_t(sides);
    for (int i = 0; i < tracks * sides; ++i) {
        const auto& secs = t_s[size_t(i)];
        Bytes blk(256, 0);
        std::memcpy(blk.data(), "Track-Info\r\n", 12);
        blk[0x10] = uint8_t(i / sides);
        blk[0x11] = uint8_t(i % sides);
        blk[0x14] = secs.empty() ? 1 : secs[0].n;
        blk[0x15] = uint8_t(secs.size());
        blk[0x16] = 0x4E;
        blk[0x17] = 0xE5;
        for (size_t k = 0; k < secs.size(); ++k) {
            // Computed anew for each sector, since the insert below can move the block's storage.
            // The 256-byte header has room for (256 - 24) / 8 = 29 entries.
            uint8_t* info = blk.data() + 0x18 + k * 8;
            info[0] = secs[k].c, info[1] = secs[k].h, info[2] = secs[k].r, info[3] = secs[k].n;
            info[5] = secs[k].mark == 0xF8 ? 0x40 : 0;
            info[6] = uint8_t(secs[k].data.size() & 0xFF);
            info[7] = uint8_t(secs[k].data.size() >> 8);
            blk.insert(blk.end(), secs[k].data.begin(), secs[k].data.end());
        }
        // Sizes are kept in units of 256 bytes: one 128-byte sector makes 256 + 128 = 384, padded
        // to 512 and listed as 2. A track without sectors is listed as 0 and gets no block.
        blk.resize((blk.size() + 255) / 256 * 256, 0);
        f[0x34 + i] = secs.empty() ? 0 : uint8_t(blk.size() / 256);
        if (!secs.empty()) f.insert(f.end(), blk.begin(), blk.end());
    }
    return f;
}

Bytes test_oricdisk(int sides, int tracks, int count, const std::vector<Bytes>& sectors)
{
    Bytes f(256, 0);
    std::memcpy(f.data(), "ORICDISK", 8);
    f[8] = uint8_t(sides);
    f[12] = uint8_t(tracks);
    f[16] = uint8_t(count);
    for (const Bytes& s : sectors) f.insert(f.end(), s.begin(), s.end());
    return f;
}

int test_break_crcs(Bytes* file)
{
    const int sides = (*file)[8], tracks = (*file)[12] | (*file)[13] << 8;
    int broken = 0;
    for (int s = 0; s < sides; ++s) {
        for (int tr = 0; tr < tracks; ++tr) {
            uint8_t* t = file->data() + 256 + (size_t(s) * tracks + tr) * 6400;
            // Each ID field sets the length for the data field after it, which is what locates
            // that field's CRC.
            size_t len = 256;
            for (int i = 0; i + 4 < 6400; ++i) {
                if (!(t[i] == 0xA1 && t[i + 1] == 0xA1 && t[i + 2] == 0xA1)) continue;
                const uint8_t mark = t[i + 3];
                size_t at = 0;
                if (mark == 0xFE) {
                    len = size_t(128) << (t[(i + 7) % 6400] & 3);
                    at = size_t(i) + 8;
                } else if (mark == 0xFB || mark == 0xF8) {
                    at = size_t(i) + 4 + len;
                } else {
                    continue;
                }
                // Both masks are nonzero, so both bytes change whatever they held, and a second
                // call would restore them.
                t[at % 6400] ^= 0xFF;
                t[(at + 1) % 6400] ^= 0x55;
                ++broken;
                i += 3;
            }
        }
    }
    return broken;
}

namespace {

// MFM cells of one data byte after a byte ending in data bit `prev`: clock, data from bit 7.
uint16_t mfm_cells(uint8_t v, int* prev)
{
    uint16_t w = 0;
    for (int b = 7; b >= 0; --b) {
        const int d = v >> b & 1;
        // A clock cell is 1 only between two 0 data bits: A1 after a 0 bit becomes 0x44A9, whereas
        // the sync 0x4489 lacks one of those clocks.
        w = uint16_t(w << 2 | (!*prev && !d) << 1 | d);
        *prev = d;
    }
    return w;
}

} // namespace

Bytes test_hfe(const Bytes& mfm, int tracks_field)
{
    const int sides = mfm[8], tracks = mfm[12];
    // Per side 6400 bytes of 16 cells: 12800 bytes, 50 half blocks; the track list in block 1.
    const size_t side_len = 6400 * 2, blocks = side_len / 256;
    // Sized by the real track count, so `tracks_field` alters the header byte alone.
    Bytes f(512 * (2 + blocks * size_t(tracks)), 0xFF);
    std::memcpy(f.data(), "HXCPICFE", 8);
    f[8] = 0;
    f[9] = uint8_t(tracks_field < 0 ? tracks : tracks_field);
    f[10] = uint8_t(sides);
    f[11] = 0;
    f[12] = 250, f[13] = 0;
    f[14] = 0, f[15] = 0;
    f[16] = 7;
    f[17] = 1;
    f[18] = 1, f[19] = 0;
    for (int t = 0; t < tracks; ++t) {
        const size_t block = 2 + size_t(t) * blocks;
        // Block numbers count 512 bytes: track 0 starts at block 2, track 1 at 2 + 50 = 52.
        f[512 + 4 * size_t(t)] = uint8_t(block);
        f[512 + 4 * size_t(t) + 1] = uint8_t(block >> 8);
        f[512 + 4 * size_t(t) + 2] = uint8_t(side_len * 2);
        f[512 + 4 * size_t(t) + 3] = uint8_t((side_len * 2) >> 8);
        for (int s = 0; s < 2; ++s) {
            Bytes cells;   // the side's bytes in time order
            int prev = 0;
            for (int i = 0; i < 6400; ++i) {
                const uint8_t v = s < sides ? mfm[256 + (size_t(s) * tracks + size_t(t)) * 6400 + size_t(i)] : 0x4E;
                // Called even where the sync pattern then replaces the result, because it also
                // moves `prev` on for the next byte's first clock.
                uint16_t w = mfm_cells(v, &prev);
                // A1 A1 A1 before an address mark: the sync with its missing clock.
                if (v == 0xA1 && s < sides) {
                    const uint8_t* p = &mfm[256 + (size_t(s) * tracks + size_t(t)) * 6400];
                    int j = i;
                    while (j < 6400 && p[j] == 0xA1 && j - i < 3) ++j;
                    if (j < 6400 && (p[j] == 0xFE || p[j] == 0xFB || p[j] == 0xF8)) w = 0x4489;
                }
                // Cells in time order, the first cell as the low bit of the file byte.
                for (int half = 0; half < 2; ++half) {
                    uint8_t out = 0;
                    // 0x4489 is written as 0x22 0x91, each half with its bits reversed.
                    for (int c = 0; c < 8; ++c) out = uint8_t(out | (w >> (15 - half * 8 - c) & 1) << c);
                    cells.push_back(out);
                }
            }
            // Each block holds 256 bytes of side 0, then 256 of side 1. Byte 300 of side 1 in
            // block 2 lands at 1024 + 512 + 256 + 44 = 1836.
            for (size_t k = 0; k < cells.size(); ++k) f[block * 512 + k / 256 * 512 + size_t(s) * 256 + k % 256] = cells[k];
        }
    }
    return f;
}

Bytes test_hfe_side_bytes(const Bytes& hfe, int track, int side, size_t count)
{
    const size_t list = size_t(hfe[18] | hfe[19] << 8) * 512;
    const size_t block = size_t(hfe[list + 4 * size_t(track)] | hfe[list + 4 * size_t(track) + 1] << 8);
    Bytes out;
    // Bit by bit: the cells in time order; byte boundaries from each 0x4489 sync.
    unsigned w = 0;
    int k = 0;
    for (size_t i = 0; out.size() < count; ++i) {
        const size_t byte = i / 8;
        const size_t at = block * 512 + byte / 256 * 512 + size_t(side) * 256 + byte % 256;
        // Only the file's end stops the read early, and the result is then shorter than `count`.
        if (at >= hfe.size()) break;
        w = (w << 1 | (hfe[at] >> (i % 8) & 1)) & 0xFFFF;
        ++k;
        // A sync ends a byte at whatever cell it appears and restarts the count, so the following
        // bytes are cut at the right cells.
        if (w == 0x4489 || k == 16) {
            uint8_t v = 0;
            // Data bits are every second cell, from bit 14 down to bit 0; the clocks between them
            // are skipped.
            for (int b = 0; b < 8; ++b) v = uint8_t(v << 1 | (w >> (14 - 2 * b) & 1));
            out.push_back(w == 0x4489 ? uint8_t(0xA1) : v);
            k = 0;
        }
    }
    return out;
}

Bytes test_sector_dump(int sides, int tracks, int count, const Bytes& mfm)
{
    Bytes out;
    for (int t = 0; t < tracks; ++t)
        for (int s = 0; s < sides; ++s) {
            const std::vector<RawSector> secs = test_mfm_sectors(mfm, t, s);
            for (int r = 1; r <= count; ++r) {
                // Stays zero unless a sector with this number holds exactly 256 bytes; if several
                // do, the last on the track wins.
                Bytes data(256, 0);
                for (const RawSector& x : secs)
                    if (x.r == r && x.data.size() == 256) data = x.data;
                out.insert(out.end(), data.begin(), data.end());
            }
        }
    return out;
}
