#pragma once
// Disk image files written by hand from their published layouts, for the disk tests: a raw
// MFM_DISK with formatted tracks, an extended CPC DSK and an ORICDISK made from sectors, and
// a reader that takes the sectors back out of MFM_DISK bytes. None of it shares code with the
// emulator's loaders, so a mistake made in both cannot pass.
#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct RawSector {
    uint8_t c, h, r, n;
    uint8_t mark;   // FB or F8
    Bytes data;
};

// CRC-16/CCITT, preset 0xFFFF, bit by bit.
uint16_t test_crc16(const uint8_t* p, size_t n, uint16_t crc = 0xFFFF);

// One 6400-byte raw track with the given sectors (ID and data fields with their CRCs).
Bytes test_raw_track(const std::vector<RawSector>& sectors);
// An MFM_DISK file: `count` sectors of 128 << code bytes per track numbered from 1, byte k
// of sector r of track t side s being (t * 7 + s * 3 + r * 11 + k) & 0xFF.
Bytes test_mfm_disk(int sides, int tracks, int count, int code);
uint8_t test_pattern(int track, int side, int sector, int k);
// The sectors of one track of MFM_DISK bytes, in track order.
std::vector<RawSector> test_mfm_sectors(const Bytes& file, int track, int side);
// Extended CPC DSK bytes from the sectors of every track: tracks[t * sides + s].
Bytes test_edsk(int sides, int tracks, const std::vector<std::vector<RawSector>>& t_s);
// ORICDISK bytes: sectors[(s * tracks + t) * count + r - 1], 256 bytes each.
Bytes test_oricdisk(int sides, int tracks, int count, const std::vector<Bytes>& sectors);
// Makes every stored CRC of MFM_DISK bytes wrong, ID and data fields alike, as some old tools
// wrote them; returns the number of fields changed.
int test_break_crcs(Bytes* file);
// An HFE file (revision 1, MFM, 250 kbit/s) holding the raw tracks of MFM_DISK bytes, each
// track's 6400 bytes as 16 cells a byte; `tracks_field` >= 0 writes another track count into
// the header.
Bytes test_hfe(const Bytes& mfm, int tracks_field = -1);
// The first `count` bytes decoded from one side of one track of an HFE file.
Bytes test_hfe_side_bytes(const Bytes& hfe, int track, int side, size_t count);
// A raw sector dump of MFM_DISK bytes: for each track, side 0's sectors 1..count then side 1's,
// 256 bytes each (zeros for a sector the track lacks).
Bytes test_sector_dump(int sides, int tracks, int count, const Bytes& mfm);
