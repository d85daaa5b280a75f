// HFE (the HxC floppy emulator's format, revision 1), read into raw tracks and written back.
//
//   header (512 bytes, little-endian)   "HXCPICFE", revision 0, tracks, sides, track encoding
//                                       (0: ISO/IBM MFM), bit rate (kbit/s), rpm, interface
//                                       mode, 1, track list offset (512-byte blocks), write
//                                       allowed, single step, alternate track 0 fields; 0xFF after
//   track list                          per track: offset (blocks), length (bytes, both sides)
//   track data                          512-byte blocks: 256 bytes of side 0, 256 of side 1
//
// The bits are MFM cells, the least significant bit of each byte first in time; a byte is 16
// cells, clock then data for each bit from bit 7 down. A sync byte before an address mark is
// A1 with a missing clock (cells 0x4489): the decoder takes its byte boundaries from those.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/disk_image.h"

namespace {

constexpr char HFE_MAGIC[] = "HXCPICFE";
constexpr size_t HFE_BLOCK = 512;
constexpr size_t HFE_HALF = 256;          // a side's share of each block
constexpr uint16_t SYNC_A1 = 0x4489;
constexpr uint16_t HFE_BIT_RATE = 250;
constexpr uint16_t HFE_RPM = 300;
constexpr uint8_t HFE_MODE_SHUGART_DD = 0x07;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

int fail(std::string* error, const char* name, const std::string& why)
{
    if (error) *error = std::string("'") + (name ? name : "") + "': " + why;
    return 0;
}

// The cells of one side of one track, in time order.
struct SideCells {
    const uint8_t* file;
    size_t track_at;     // file offset of the track's first block
    size_t cells;        // (length / 2) x 8
    int side;
    int at(size_t i) const
    {
        const size_t byte = i / 8;
        const size_t pos = track_at + byte / HFE_HALF * HFE_BLOCK + size_t(side) * HFE_HALF + byte % HFE_HALF;
        return file[pos] >> (i % 8) & 1;
    }
};

// Decodes a side's cells into a raw track: a byte every 16 cells, the boundaries set again by
// each sync mark; what is left of the 6400 bytes is gap.
void decode_side(const SideCells& c, uint8_t* raw)
{
    std::memset(raw, 0x4E, TRACK_SIZE);
    uint16_t w = 0;
    int k = 0, out = 0;
    for (size_t i = 0; i < c.cells && out < TRACK_SIZE; ++i) {
        w = uint16_t(w << 1 | c.at(i));
        ++k;
        if (w == SYNC_A1) {
            raw[out++] = 0xA1;
            k = 0;
        } else if (k == 16) {
            uint8_t v = 0;
            for (int b = 0; b < 8; ++b) v = uint8_t(v << 1 | (w >> (14 - 2 * b) & 1));
            raw[out++] = v;
            k = 0;
        }
    }
}

// The byte at `i` is a sync A1: part of a run of A1 bytes that ends in an address mark.
int is_sync(const uint8_t* t, int i)
{
    if (t[i] != 0xA1) return 0;
    int j = i;
    while (j < TRACK_SIZE && t[j] == 0xA1 && j - i < 3) ++j;
    if (j >= TRACK_SIZE) return 0;
    const uint8_t m = t[j];
    return m == 0xFE || m == 0xFB || m == 0xF8 || m == 0xF9 || m == 0xFA;
}

// Encodes a raw track into the cells of one side (12800 bytes, 16 cells a byte).
void encode_side(const uint8_t* t, uint8_t* out, size_t stride_at(size_t))
{
    int prev = 0;
    size_t cell = 0;
    auto put = [&](int bit) {
        const size_t byte = cell / 8;
        if (bit) out[stride_at(byte)] |= uint8_t(1 << (cell % 8));
        ++cell;
    };
    for (int i = 0; i < TRACK_SIZE; ++i) {
        if (is_sync(t, i)) {
            for (int b = 15; b >= 0; --b) put(SYNC_A1 >> b & 1);
            prev = 1;
            continue;
        }
        for (int b = 7; b >= 0; --b) {
            const int d = t[i] >> b & 1;
            put(!prev && !d);
            put(d);
            prev = d;
        }
    }
}

} // namespace

int disk_load_hfe(DiskImage* img, const uint8_t* b, size_t n, const char* name, std::string* error)
{
    if (n < HFE_BLOCK || std::memcmp(b, HFE_MAGIC, 8) != 0) return fail(error, name, "not an HFE image");
    if (b[8] != 0) return fail(error, name, "HFE revision " + std::to_string(b[8] + 1) + " (revision 1 is read)");
    const uint32_t tracks = b[9], sides = b[10];
    if (tracks < 1) return fail(error, name, "the header gives 0 tracks");
    if (sides < 1 || sides > DISK_MAX_SIDES)
        return fail(error, name, "the header gives " + std::to_string(sides) + " sides (1 or 2 expected)");
    if (b[11] != 0) return fail(error, name, "track encoding " + std::to_string(b[11]) + " (only ISO/IBM MFM is read)");
    if (n > DISK_FILE_LIMIT) return fail(error, name, "too large for a disk image");
    const size_t list = size_t(le16(b + 18)) * HFE_BLOCK;
    if (list < HFE_BLOCK || list + size_t(tracks) * 4 > n)
        return fail(error, name, "the track list of " + std::to_string(tracks) + " tracks lies past the end of the file");
    std::vector<uint8_t> mfm(DISK_HEADER_SIZE + size_t(sides) * tracks * TRACK_SIZE, 0x4E);
    std::memset(mfm.data(), 0, DISK_HEADER_SIZE);
    std::memcpy(mfm.data(), "MFM_DISK", 8);
    mfm[8] = uint8_t(sides);
    mfm[12] = uint8_t(tracks);
    mfm[16] = 1;
    for (uint32_t t = 0; t < tracks; ++t) {
        const size_t at = size_t(le16(b + list + t * 4)) * HFE_BLOCK;
        const size_t len = le16(b + list + t * 4 + 2);
        const std::string where = "track " + std::to_string(t);
        if (len == 0) continue;   // an unformatted track
        // Each side holds len / 2 bytes, spread over the halves of the track's blocks.
        const size_t per_side = (len + 1) / 2;
        const size_t blocks = (per_side + HFE_HALF - 1) / HFE_HALF;
        const size_t last = at + (blocks - 1) * HFE_BLOCK + HFE_HALF + (per_side - 1) % HFE_HALF + 1;
        if (at < HFE_BLOCK || last > n) return fail(error, name, where + " lies past the end of the file");
        if (len % 2) return fail(error, name, where + " has an odd length (" + std::to_string(len) + " bytes)");
        for (uint32_t s = 0; s < sides; ++s) {
            const SideCells c{b, at, per_side * 8, int(s)};
            decode_side(c, mfm.data() + DISK_HEADER_SIZE + (size_t(s) * tracks + t) * TRACK_SIZE);
        }
    }
    if (!disk_load_mfm(img, mfm.data(), mfm.size(), name, error)) return 0;
    img->format = DISK_FORMAT_HFE;
    return 1;
}

int disk_hfe_first_track(const uint8_t* b, size_t n, uint8_t* raw)
{
    if (n < HFE_BLOCK || std::memcmp(b, HFE_MAGIC, 8) != 0 || b[8] != 0 || b[9] < 1 || b[11] != 0) return 0;
    const size_t list = size_t(le16(b + 18)) * HFE_BLOCK;
    if (list < HFE_BLOCK || list + 4 > n) return 0;
    const size_t at = size_t(le16(b + list)) * HFE_BLOCK;
    const size_t len = le16(b + list + 2);
    if (at < HFE_BLOCK || at >= n || len < 2) return 0;
    // As much of side 0 as the bytes hold.
    size_t per_side = len / 2;
    const size_t blocks_there = (n - at) / HFE_BLOCK;
    const size_t tail = (n - at) % HFE_BLOCK;
    const size_t have = blocks_there * HFE_HALF + std::min(tail, HFE_HALF);
    per_side = std::min(per_side, have);
    if (per_side == 0) return 0;
    decode_side(SideCells{b, at, per_side * 8, 0}, raw);
    return 1;
}

int disk_hfe_bytes(const DiskImage* img, std::vector<uint8_t>* out)
{
    out->clear();
    if (!img->data || img->format == DISK_FORMAT_PRAVETZ || img->num_tracks < 1 || img->num_tracks > 255) return 0;
    const uint32_t tracks = img->num_tracks, sides = img->num_sides;
    const size_t side_bytes = size_t(TRACK_SIZE) * 2;                 // 16 cells a byte
    const size_t track_blocks = (side_bytes + HFE_HALF - 1) / HFE_HALF;
    const size_t list_blocks = (size_t(tracks) * 4 + HFE_BLOCK - 1) / HFE_BLOCK;
    out->assign((1 + list_blocks + tracks * track_blocks) * HFE_BLOCK, 0xFF);
    uint8_t* h = out->data();
    std::memcpy(h, HFE_MAGIC, 8);
    h[8] = 0;
    h[9] = uint8_t(tracks);
    h[10] = uint8_t(sides);
    h[11] = 0;
    put_le16(h + 12, HFE_BIT_RATE);
    put_le16(h + 14, HFE_RPM);
    h[16] = HFE_MODE_SHUGART_DD;
    h[17] = 1;
    put_le16(h + 18, 1);
    h[20] = 0xFF;
    h[21] = 0xFF;
    std::vector<uint8_t> blank(TRACK_SIZE, 0x4E);
    for (uint32_t t = 0; t < tracks; ++t) {
        const size_t first = 1 + list_blocks + t * track_blocks;
        put_le16(h + HFE_BLOCK + t * 4, uint16_t(first));
        put_le16(h + HFE_BLOCK + t * 4 + 2, uint16_t(side_bytes * 2));
        uint8_t* track = h + first * HFE_BLOCK;
        std::memset(track, 0, track_blocks * HFE_BLOCK);
        for (uint32_t s = 0; s < 2; ++s) {
            const int64_t off = disk_track_offset(img, int(t), int(s));
            const uint8_t* raw = off >= 0 ? img->data.get() + off : blank.data();
            uint8_t* side = track + s * HFE_HALF;
            encode_side(raw, side, [](size_t byte) { return byte / HFE_HALF * HFE_BLOCK + byte % HFE_HALF; });
        }
    }
    return 1;
}
