/*
 * Converts disk images between their file formats and the form the emulated drive works on. Each
 * loader for the WD1793 formats ends in a block of raw 6400-byte tracks behind an MFM_DISK header;
 * sector-based input is first laid out as a formatter would write it. Pravetz images stay plain
 * sectors, and a separate nibble copy is made from them and folded back. The load path runs from
 * disk_load_file through disk_load_bytes, which picks the loader, to install_mfm, which replaces
 * the record's contents in one go. Writes set marks in the record that stay until disk_save_file
 * has written the file.
 */
#include "disk/disk_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/host_files.h"

namespace {

constexpr char MFM_MAGIC[] = "MFM_DISK";
constexpr char EDSK_MAGIC[] = "EXTENDED CPC DSK File";
constexpr char EDSK_TRACK_MAGIC[] = "Track-Info";
constexpr char ORIC_MAGIC[] = "ORICDISK";
constexpr char HFE_MAGIC[] = "HXCPICFE";
// A headerless dump is told apart only by its size, so the track count worked out from that size
// must lie in this range to be believed.
constexpr uint64_t DUMP_MIN_TRACKS = 35;
constexpr uint64_t DUMP_MAX_TRACKS = 83;

// The WD1793 looks for a data mark at most 43 bytes past the end of an ID field (MFM); the
// A1 A1 A1 before it count as well.
constexpr int DAM_WINDOW = 43 + 3;

// Raw track layout as the Oric's formatters write it: index gap, sync, index mark, gap 1,
// then per sector sync, ID field, gap 2, sync, data field, gap 3.
constexpr int GAP4A = 40;
constexpr int GAP1 = 40;
constexpr int GAP2 = 22;
constexpr int SYNC = 12;
// An upper bound only: build_raw_track shrinks gap 3 when many sectors share the track.
constexpr int GAP3_MAX = 40;
// 40 + 12 + 4 + 40 = 96 bytes before the first sector.
constexpr int TRACK_PREAMBLE = GAP4A + SYNC + 4 + GAP1;
// 62 bytes per sector besides its data and gap 3. A 256-byte sector thus takes 318 bytes, and 19
// of them (96 + 19 * 318 = 6138) are the most that fit a 6400-byte track.
constexpr int SECTOR_OVERHEAD = SYNC + 4 + 4 + 2 + GAP2 + SYNC + 4 + 2;

// The 6-and-2 write translate table of the 16-sector format.
constexpr uint8_t NIBBLE_TABLE[64] = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// Physical sector p holds logical (DOS) sector LOGICAL_OF[p].
constexpr uint8_t LOGICAL_OF[16] = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};
// 6 gap bytes, a 14-byte address field, 5 gap bytes, then the data field: 3 prologue bytes, 342
// data nibbles, 1 checksum nibble and 3 epilogue bytes.
constexpr int NIBBLES_PER_SECTOR = 374;

// Only the top byte needs the cast: a value of 0x80 or more shifted left by 24 does not fit a
// signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Returns 0 so that a loader can report and leave in one statement. Both error and name may be
// null.
int fail(std::string* error, const char* name, const std::string& why)
{
    if (error) *error = std::string("'") + (name ? name : "") + "': " + why;
    return 0;
}

// Puts finished MFM_DISK bytes into the record (the buffer is at least DISK_BUFFER_MIN long,
// zero beyond the file).
int install_mfm(DiskImage* img, const uint8_t* bytes, size_t n, uint32_t sides, uint32_t tracks,
                int32_t format)
{
    // data_len becomes this padded length, not the file's, so bounds checks against it cover the
    // zero bytes at the end as well.
    const size_t len = std::max<size_t>(n, DISK_BUFFER_MIN);
    // The new buffer is allocated before the old contents are freed, so running out of memory
    // leaves the record as it was.
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[len]());
    if (!buf) return 0;
    std::memcpy(buf.get(), bytes, n);
    // Resets the format, the counts, the sector cache and the written marks, so each field set
    // below must come after it. The drive number and the path survive.
    disk_image_free(img);
    img->data = std::move(buf);
    img->data_len = uint32_t(len);
    img->num_sides = sides;
    img->num_tracks = tracks;
    img->geometry = le32(bytes + 16);
    img->format = format;
    return 1;
}

// One sector of a sector image, to be laid out on a raw track.
struct SectorLayout {
    // Written to the ID field in this order and unchecked; n also gives the data length through
    // disk_sector_length.
    uint8_t c, h, r, n;
    // Borrowed from the file's bytes, which must live until build_raw_track has copied them.
    const uint8_t* data;   // `avail` bytes; the rest of the sector is `filler`
    size_t avail;
    uint8_t filler;
    int deleted;           // F8 data mark
    int bad_crc;           // the data field's CRC is stored wrong, as on the original disk
    int no_data;           // ID field only
};

// Writes the sync zeros, three A1 bytes and the mark, and leaves *p just after the mark. Callers
// therefore find the mark at p - 1 and the start of the CRC range at three bytes before it.
void put_mark(uint8_t* t, int* p, uint8_t mark)
{
    std::memset(t + *p, 0x00, SYNC);
    *p += SYNC;
    t[(*p)++] = 0xA1;
    t[(*p)++] = 0xA1;
    t[(*p)++] = 0xA1;
    t[(*p)++] = mark;
}

// The high byte goes first, the order in which the controller reads a CRC from the disk.
void put_crc(uint8_t* t, int* p, uint16_t crc)
{
    t[(*p)++] = uint8_t(crc >> 8);
    t[(*p)++] = uint8_t(crc);
}

// Lays the sectors out on one raw track, as a formatter would have written them, then fills
// in each data field. Returns 0 when they do not fit 6400 bytes.
int build_raw_track(uint8_t* t, const std::vector<SectorLayout>& secs)
{
    // The full length is added up before anything is written. This check is what keeps all the
    // writes below inside the track, so a change to the layout must change the two size constants
    // too.
    size_t need = TRACK_PREAMBLE;
    for (const SectorLayout& s : secs) need += SECTOR_OVERHEAD + (s.no_data ? 0 : disk_sector_length(s.n));
    if (need > size_t(TRACK_SIZE)) return 0;
    // The space left over is shared out evenly, up to the maximum. With 256-byte sectors, 17 of
    // them leave 898 bytes, or 52 each, cut to 40; 18 leave 580, so 32 each; 19 leave 262, so 13
    // each.
    const int gap3 = secs.empty() ? 0 : std::min<int>(GAP3_MAX, int((TRACK_SIZE - need) / secs.size()));
    // Gap bytes everywhere first: the gaps below are then made by just moving p forward.
    std::memset(t, 0x4E, TRACK_SIZE);
    int p = GAP4A;
    std::memset(t + p, 0x00, SYNC);
    p += SYNC;
    t[p++] = 0xC2;
    t[p++] = 0xC2;
    t[p++] = 0xC2;
    t[p++] = 0xFC;
    p += GAP1;
    for (const SectorLayout& s : secs) {
        put_mark(t, &p, 0xFE);
        const int id = p - 1;
        t[p++] = s.c;
        t[p++] = s.h;
        t[p++] = s.r;
        t[p++] = s.n;
        // The CRC covers 8 bytes: the three A1, the mark and the four ID bytes.
        put_crc(t, &p, disk_crc16_bytes(DISK_CRC_PRESET, t + id - 3, 8));
        p += GAP2;
        if (s.no_data) {
            // Skips the room of the sync, mark and CRC, which the size sum counted for this sector
            // too. It keeps its gap bytes, so a search for a data mark finds none here.
            p += SYNC + 4 + 2;
        } else {
            put_mark(t, &p, s.deleted ? 0xF8 : 0xFB);
            const int dam = p - 1;
            const int len = disk_sector_length(s.n);
            // The stored data may be shorter or longer than the sector. With 1536 bytes stored for
            // a 512-byte sector only the first 512 are used; with 100 stored, the filler makes up
            // the other 412.
            const size_t copy = std::min<size_t>(s.avail, size_t(len));
            if (copy) std::memcpy(t + p, s.data, copy);
            std::memset(t + p + copy, s.filler, size_t(len) - copy);
            p += len;
            // Three A1 bytes, the mark and the data: len + 4 bytes.
            uint16_t crc = disk_crc16_bytes(DISK_CRC_PRESET, t + dam - 3, size_t(len) + 4);
            // The complement differs from the right value in every bit, so a read of this sector
            // is sure to meet a CRC error.
            if (s.bad_crc) crc = uint16_t(~crc);
            put_crc(t, &p, crc);
        }
        p += gap3;
    }
    return 1;
}

// An MFM_DISK buffer for the given geometry, every track blank (gap bytes only).
std::vector<uint8_t> blank_mfm(uint32_t sides, uint32_t tracks)
{
    std::vector<uint8_t> out(DISK_HEADER_SIZE + size_t(sides) * tracks * TRACK_SIZE, 0x4E);
    std::fill(out.begin(), out.begin() + DISK_HEADER_SIZE, uint8_t(0));
    std::memcpy(out.data(), MFM_MAGIC, 8);
    put_le32(out.data() + 8, sides);
    put_le32(out.data() + 12, tracks);
    put_le32(out.data() + 16, 1);
    return out;
}

// The tracks lie side after side: all of side 0, then all of side 1. disk_track_offset uses the
// same formula on an installed image, and the two must agree.
uint8_t* raw_track(std::vector<uint8_t>& mfm, uint32_t tracks, uint32_t track, uint32_t side)
{
    return mfm.data() + DISK_HEADER_SIZE + (size_t(side) * tracks + track) * TRACK_SIZE;
}

std::string track_name(uint32_t track, uint32_t side)
{
    return "track " + std::to_string(track) + " side " + std::to_string(side);
}

// 4-and-4 coding of the address field bytes.
void put44(uint8_t* p, uint8_t v)
{
    // Splits a byte into its odd and even bits, with the spare bits set to 1. For example 0x11
    // gives AA BB, and pravetz_flush gets it back as ((AA << 1) | 55) & BB = 0x11.
    p[0] = uint8_t((v >> 1) | 0xAA);
    p[1] = uint8_t(v | 0xAA);
}

} // namespace

// Takes the running value, so a CRC can be built up over several pieces; a new one starts from
// DISK_CRC_PRESET.
uint16_t disk_crc16_bytes(uint16_t crc, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) crc = disk_crc16(crc, p[i]);
    return crc;
}

// For a new record: unlike disk_image_free, it also clears the drive number and the path.
void disk_image_init(DiskImage* img)
{
    disk_image_free(img);
    img->drive = -1;
    img->path[0] = 0;
}

void disk_image_free(DiskImage* img)
{
    img->data.reset();
    img->data_len = 0;
    img->num_tracks = img->num_sides = img->geometry = 0;
    // No track is cached, so the next track_cache_load has to scan. Without this, offsets into the
    // old buffer would be used on a new one.
    img->cached_track = img->cached_side = -1;
    img->num_sectors = 0;
    std::memset(img->sectors, 0, sizeof img->sectors);
    img->modified = img->autosave_count = 0;
    img->format = DISK_FORMAT_MFM;
    img->write_protected = 0;
    img->dump_sectors = 0;
    std::memset(img->track_written, 0, sizeof img->track_written);
}

int disk_load_mfm(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error)
{
    if (n < DISK_HEADER_SIZE) return fail(error, name, "too short for an MFM_DISK header");
    if (std::memcmp(bytes, MFM_MAGIC, 8) != 0) return fail(error, name, "not an MFM_DISK image");
    const uint32_t sides = le32(bytes + 8), tracks = le32(bytes + 12);
    if (sides < 1 || sides > DISK_MAX_SIDES)
        return fail(error, name, "the header gives " + std::to_string(sides) + " sides (1 or 2 expected)");
    if (tracks < 1 || tracks > DISK_MAX_TRACKS)
        return fail(error, name, "the header gives " + std::to_string(tracks) + " tracks (1 to 256 expected)");
    // The range checks above come first so that this product stays small. Two sides of 80 tracks
    // need 160 * 6400 = 1024000 bytes after the header.
    const size_t need = DISK_HEADER_SIZE + size_t(sides) * tracks * TRACK_SIZE;
    if (n < need)
        return fail(error, name, std::to_string(sides) + " x " + std::to_string(tracks) + " tracks need " +
                                     std::to_string(need) + " bytes, the file has " + std::to_string(n));
    if (n > DISK_FILE_LIMIT) return fail(error, name, "too large for a disk image");
    // All n bytes are kept, including any that follow the last track, and a later save writes them
    // back.
    if (!install_mfm(img, bytes, n, sides, tracks, DISK_FORMAT_MFM)) return fail(error, name, "out of memory");
    return 1;
}

int disk_load_edsk(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error)
{
    if (n < DISK_HEADER_SIZE || std::memcmp(bytes, EDSK_MAGIC, sizeof EDSK_MAGIC - 1) != 0)
        return fail(error, name, "not an extended DSK image");
    const uint32_t tracks = bytes[0x30], sides = bytes[0x31];
    if (sides < 1 || sides > DISK_MAX_SIDES)
        return fail(error, name, "the header gives " + std::to_string(sides) + " sides (1 or 2 expected)");
    // The header holds one size byte for each track and side from 0x34 on, and that table has to
    // end within it.
    if (tracks < 1 || 0x34 + tracks * sides > DISK_HEADER_SIZE)
        return fail(error, name, "the header gives " + std::to_string(tracks) + " tracks");
    std::vector<uint8_t> mfm = blank_mfm(sides, tracks);
    size_t off = DISK_HEADER_SIZE;
    for (uint32_t t = 0; t < tracks; ++t) {
        for (uint32_t s = 0; s < sides; ++s) {
            // The table is ordered by track, then side, in units of 256 bytes. An entry of 0 has
            // no block in the file, so off does not move and the raw track stays blank.
            const size_t size = size_t(bytes[0x34 + t * sides + s]) * 256;
            if (size == 0) continue;   // an unformatted track
            const std::string where = track_name(t, s);
            if (size < 0x100 || off + size > n)
                return fail(error, name, where + " runs past the end of the file");
            const uint8_t* blk = bytes + off;
            if (std::memcmp(blk, EDSK_TRACK_MAGIC, sizeof EDSK_TRACK_MAGIC - 1) != 0)
                return fail(error, name, where + " has no Track-Info block");
            const int count = blk[0x15];
            // The sector list starts at 0x18 with 8 bytes per entry and must end before the data
            // at 0x100, which allows 29 sectors.
            if (0x18 + count * 8 > 0x100) return fail(error, name, where + " lists too many sectors");
            std::vector<SectorLayout> secs;
            size_t data_off = 0x100;
            for (int i = 0; i < count; ++i) {
                const uint8_t* info = blk + 0x18 + i * 8;
                // The length actually stored, which may differ from what the size code gives.
                // data_off moves on by this length, while build_raw_track cuts or fills the data
                // to the nominal one.
                const size_t actual = size_t(info[6]) | size_t(info[7]) << 8;
                if (data_off + actual > size)
                    return fail(error, name, where + " sector " + std::to_string(info[2]) +
                                                 " runs past its track");
                if (info[3] > 3)
                    return fail(error, name, where + " sector " + std::to_string(info[2]) +
                                                 " claims size code " + std::to_string(info[3]) +
                                                 " (the WD1793 reads codes 0 to 3)");
                // Bit 6 of the second status byte selects the deleted mark, bit 5 a wrong data CRC
                // and bit 0 a missing data field. A sector with no stored bytes also gets only its
                // ID field.
                SectorLayout sp{info[0], info[1], info[2], info[3], blk + data_off, actual, blk[0x17],
                              (info[5] & 0x40) != 0, (info[5] & 0x20) != 0,
                              actual == 0 || (info[5] & 0x01) != 0};
                secs.push_back(sp);
                data_off += actual;
            }
            if (!build_raw_track(raw_track(mfm, tracks, t, s), secs))
                return fail(error, name, where + " holds more than a 6400-byte track");
            off += size;
        }
    }
    // The record now holds MFM_DISK bytes although its format says EDSK. The format only remembers
    // where the disk came from, so that a save to its own place goes to the name from
    // disk_converted_name.
    if (!install_mfm(img, mfm.data(), mfm.size(), sides, tracks, DISK_FORMAT_EDSK))
        return fail(error, name, "out of memory");
    return 1;
}

int disk_load_oric(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error)
{
    if (n < DISK_HEADER_SIZE || std::memcmp(bytes, ORIC_MAGIC, 8) != 0)
        return fail(error, name, "not an ORICDISK image");
    const uint32_t sides = le32(bytes + 8), tracks = le32(bytes + 12), count = le32(bytes + 16);
    if (sides < 1 || sides > DISK_MAX_SIDES)
        return fail(error, name, "the header gives " + std::to_string(sides) + " sides (1 or 2 expected)");
    if (tracks < 1 || tracks > DISK_MAX_TRACKS)
        return fail(error, name, "the header gives " + std::to_string(tracks) + " tracks (1 to 256 expected)");
    // This makes sure that build_raw_track succeeds below, where its result is not looked at.
    if (count < 1 || TRACK_PREAMBLE + count * (SECTOR_OVERHEAD + 256) > uint32_t(TRACK_SIZE))
        return fail(error, name, std::to_string(count) + " sectors per track do not fit a 6400-byte track");
    const size_t need = DISK_HEADER_SIZE + size_t(sides) * tracks * count * 256;
    if (n < need)
        return fail(error, name, "the header describes " + std::to_string(need) + " bytes, the file has " +
                                     std::to_string(n));
    std::vector<uint8_t> mfm = blank_mfm(sides, tracks);
    const uint8_t* src = bytes + DISK_HEADER_SIZE;
    // The file holds all tracks of side 0 before those of side 1, so side is the outer loop and
    // src simply runs on. In a sector dump the sides alternate track by track instead.
    for (uint32_t s = 0; s < sides; ++s) {
        for (uint32_t t = 0; t < tracks; ++t) {
            std::vector<SectorLayout> secs;
            for (uint32_t r = 0; r < count; ++r, src += 256)
                secs.push_back({uint8_t(t), uint8_t(s), uint8_t(r + 1), 1, src, 256, 0, 0, 0, 0});
            build_raw_track(raw_track(mfm, tracks, t, s), secs);
        }
    }
    if (!install_mfm(img, mfm.data(), mfm.size(), sides, tracks, DISK_FORMAT_ORIC))
        return fail(error, name, "out of memory");
    return 1;
}

int disk_load_pravetz(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error)
{
    if (n != PRAVETZ_IMAGE_SIZE)
        return fail(error, name, "a Pravetz disk image has 143360 bytes, this file has " + std::to_string(n));
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[PRAVETZ_IMAGE_SIZE]);
    if (!buf) return fail(error, name, "out of memory");
    std::memcpy(buf.get(), bytes, n);
    // Leaves the side and track counts at 0: a Pravetz image has no raw tracks, and
    // disk_track_offset refuses it.
    disk_image_free(img);
    img->data = std::move(buf);
    img->data_len = PRAVETZ_IMAGE_SIZE;
    img->format = DISK_FORMAT_PRAVETZ;
    return 1;
}

// Finds a geometry from the size alone; the outputs are set only when it returns 1. The size left
// out below would otherwise pass as one side of 35 tracks with 16 sectors (560 * 256 bytes).
int disk_dump_geometry(uint64_t size, uint32_t* sides, uint32_t* tracks, uint32_t* sectors)
{
    // 143360 bytes are a Pravetz disk's, never a dump for the WD1793.
    if (size == 0 || size % 256 || size == PRAVETZ_IMAGE_SIZE) return 0;
    const uint64_t count = size / 256;
    // The order decides when several geometries fit: 17 sectors come first, and two sides before
    // one. 356864 bytes are 1394 sectors, which could be 82 tracks on one side but are taken as 2
    // sides of 41 tracks.
    for (uint32_t spt : {17u, 16u, 18u, 19u}) {
        for (uint32_t sd : {2u, 1u}) {
            if (count % (uint64_t(spt) * sd)) continue;
            const uint64_t t = count / (uint64_t(spt) * sd);
            if (t < DUMP_MIN_TRACKS || t > DUMP_MAX_TRACKS) continue;
            *sides = sd;
            *tracks = uint32_t(t);
            *sectors = spt;
            return 1;
        }
    }
    return 0;
}

int disk_load_dump(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error)
{
    uint32_t sides = 0, tracks = 0, count = 0;
    if (!disk_dump_geometry(n, &sides, &tracks, &count))
        return fail(error, name, "a sector dump of " + std::to_string(n) +
                                     " bytes fits no disk (sides x tracks x sectors of 256 bytes)");
    std::vector<uint8_t> mfm = blank_mfm(sides, tracks);
    for (uint32_t t = 0; t < tracks; ++t) {
        for (uint32_t s = 0; s < sides; ++s) {
            // Sides alternate: track 0 side 0, track 0 side 1, track 1 side 0 and so on.
            // disk_dump_bytes writes the same order.
            const uint8_t* src = bytes + (size_t(t) * sides + s) * count * 256;
            std::vector<SectorLayout> secs;
            for (uint32_t r = 0; r < count; ++r)
                secs.push_back({uint8_t(t), uint8_t(s), uint8_t(r + 1), 1, src + r * 256, 256, 0, 0, 0, 0});
            // Cannot run out of room, since the geometry search gives at most 19 sectors of 256
            // bytes.
            build_raw_track(raw_track(mfm, tracks, t, s), secs);
        }
    }
    if (!install_mfm(img, mfm.data(), mfm.size(), sides, tracks, DISK_FORMAT_DUMP))
        return fail(error, name, "out of memory");
    // Must follow install_mfm, which resets this field to 0.
    img->dump_sectors = count;
    return 1;
}

// Reads the sectors back out of the raw tracks, going by their ID fields and not by their
// position. Returns 0 with an empty output when there are no raw tracks or the sector count cannot
// be found.
int disk_dump_bytes(const DiskImage* img, std::vector<uint8_t>* out)
{
    out->clear();
    if (!img->data || img->format == DISK_FORMAT_PRAVETZ) return 0;
    uint32_t count = img->dump_sectors;
    if (!count) {
        // A record that lost the number (a snapshot keeps only the format): the highest
        // sector number of the first track.
        const int64_t base = disk_track_offset(img, 0, 0);
        // Byte i + 6 is the sector number: three A1, the mark, then track, side and sector.
        // Numbers above 19 are ignored, since no dump geometry has that many sectors.
        for (int i = 0; base >= 0 && i + 7 < TRACK_SIZE; ++i) {
            const uint8_t* t = img->data.get() + base;
            if (t[i] == 0xA1 && t[i + 1] == 0xA1 && t[i + 2] == 0xA1 && t[i + 3] == 0xFE && t[i + 6] <= 19)
                count = std::max<uint32_t>(count, t[i + 6]);
        }
        if (!count) return 0;
    }
    // Starts as zeros, so a sector that is missing on its track, or has no data mark in reach,
    // reads as zeros in the file.
    out->assign(size_t(img->num_sides) * img->num_tracks * count * 256, 0);
    for (uint32_t t = 0; t < img->num_tracks; ++t) {
        for (uint32_t s = 0; s < img->num_sides; ++s) {
            const int64_t base = disk_track_offset(img, int(t), int(s));
            if (base < 0) continue;
            const uint8_t* tr = img->data.get() + base;
            uint8_t* dst = out->data() + (size_t(t) * img->num_sides + s) * count * 256;
            // Each 256-byte sector the track holds, by its number, its data mark within reach
            // of its ID field as the controller looks for it.
            for (int i = 0; i + 10 < TRACK_SIZE; ++i) {
                if (!(tr[i] == 0xA1 && tr[i + 1] == 0xA1 && tr[i + 2] == 0xA1 && tr[i + 3] == 0xFE)) continue;
                const uint32_t r = tr[i + 6];
                // Only numbers that have a place in the dump and a 256-byte size code are taken.
                // This also bounds the write through dst.
                if (r < 1 || r > count || (tr[i + 7] & 3) != 1) continue;
                // i + 10 is the first byte after the ID field's CRC. In a track from
                // build_raw_track the data mark's first A1 lies 34 bytes further on (gap 2 and
                // sync), well within the window.
                for (int j = i + 10; j <= i + 10 + DAM_WINDOW - 3 && j + 3 < TRACK_SIZE; ++j) {
                    if (!(tr[j] == 0xA1 && tr[j + 1] == 0xA1 && tr[j + 2] == 0xA1 &&
                          (tr[j + 3] == 0xFB || tr[j + 3] == 0xF8)))
                        continue;
                    // The track is a ring, so a data field that runs over its end goes on at its
                    // start.
                    for (int k = 0; k < 256; ++k) dst[(r - 1) * 256 + size_t(k)] = tr[(j + 4 + k) % TRACK_SIZE];
                    break;
                }
            }
        }
    }
    return 1;
}

int disk_load_bytes(DiskImage* img, const uint8_t* bytes, size_t n, int pravetz, const char* name,
                    std::string* error)
{
    if (n == 0) return fail(error, name, "the file is empty");
    // The drive's kind decides before the contents do: a Pravetz drive accepts nothing but its own
    // sector image.
    if (pravetz) return disk_load_pravetz(img, bytes, n, name, error);
    if (n >= 8 && std::memcmp(bytes, MFM_MAGIC, 8) == 0) return disk_load_mfm(img, bytes, n, name, error);
    if (n >= 8 && std::memcmp(bytes, ORIC_MAGIC, 8) == 0) return disk_load_oric(img, bytes, n, name, error);
    if (n >= sizeof EDSK_MAGIC - 1 && std::memcmp(bytes, EDSK_MAGIC, sizeof EDSK_MAGIC - 1) == 0)
        return disk_load_edsk(img, bytes, n, name, error);
    if (n >= 8 && std::memcmp(bytes, HFE_MAGIC, 8) == 0) return disk_load_hfe(img, bytes, n, name, error);
    uint32_t sides, tracks, count;
    // The size is tried last, so that a file with a known signature is never taken for a dump
    // because its length happens to fit.
    if (disk_dump_geometry(n, &sides, &tracks, &count)) return disk_load_dump(img, bytes, n, name, error);
    return fail(error, name, "not a disk image (MFM_DISK, HFE, ORICDISK, extended DSK, or a sector dump of " +
                                 std::to_string(n) + " bytes, which fits no disk)");
}

int disk_load_file(DiskImage* img, const char* path, int pravetz, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!file_read(path, DISK_FILE_LIMIT, &bytes, error)) return 0;
    if (!disk_load_bytes(img, bytes.data(), bytes.size(), pravetz, path, error)) return 0;
    // Stored only after a successful load; the loaders themselves do not set the path.
    std::snprintf(img->path, sizeof img->path, "%s", path);
    return 1;
}

// HFE images and dumps are encoded again from the raw tracks. The other formats are copied from
// memory, so disks that came from EDSK or ORICDISK files go out as MFM_DISK bytes. For a Pravetz
// disk, changed nibbles must have been folded in by pravetz_flush first.
int disk_save_bytes(const DiskImage* img, std::vector<uint8_t>* out)
{
    out->clear();
    if (!img->data) return 0;
    if (img->format == DISK_FORMAT_HFE) return disk_hfe_bytes(img, out);
    if (img->format == DISK_FORMAT_DUMP) return disk_dump_bytes(img, out);
    const size_t n = img->format == DISK_FORMAT_PRAVETZ ? PRAVETZ_IMAGE_SIZE : img->data_len;
    out->assign(img->data.get(), img->data.get() + n);
    return 1;
}

int disk_save_file(DiskImage* img, const char* path, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!disk_save_bytes(img, &bytes)) return fail(error, path, "no disk to save");
    if (!file_write(path, bytes.data(), bytes.size(), error)) return 0;
    // Compares the pointers, not the text: a caller may pass img->path itself, and snprintf must
    // not copy a buffer onto itself.
    if (path != img->path) std::snprintf(img->path, sizeof img->path, "%s", path);
    // Reached only after the file was written, so a failed save leaves the disk marked as
    // modified.
    disk_clear_written(img);
    return 1;
}

std::string disk_converted_name(const char* path)
{
    std::string p = path ? path : "";
    const size_t slash = p.find_last_of('/');
    const size_t dot = p.find_last_of('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts only inside the file name: "games/x.dsk" becomes "games/x.mfm.dsk", while
    // "dir.v1/GAME" keeps its directory and becomes "dir.v1/GAME.mfm.dsk".
    if (dot != std::string::npos && dot > base) p.erase(dot);   // a leading dot is part of the name
    return p + ".mfm.dsk";
}

// Returns an offset into img->data, or -1 for a track that does not exist or does not lie wholly
// within the buffer. Callers must test for -1 before adding it.
int64_t disk_track_offset(const DiskImage* img, int track, int side)
{
    if (!img->data || img->format == DISK_FORMAT_PRAVETZ || track < 0 || side < 0) return -1;
    if (uint32_t(side) >= img->num_sides || uint32_t(track) >= img->num_tracks) return -1;
    const int64_t off = DISK_HEADER_SIZE + (int64_t(side) * img->num_tracks + track) * TRACK_SIZE;
    return off + TRACK_SIZE <= int64_t(img->data_len) ? off : -1;
}

// Scans one raw track and lists its sectors in the order they pass the head, as offsets into
// img->data. On return num_sectors is 0 if the track is missing or holds no ID mark.
void track_cache_load(DiskImage* img, int track, int side)
{
    // A hit does not look at the bytes, so code that changes marks on the cached track has to
    // reset cached_track for the change to be seen.
    if (img->cached_track == track && img->cached_side == side) return;
    std::memset(img->sectors, 0, sizeof img->sectors);
    img->num_sectors = 0;
    img->cached_track = img->cached_side = -1;
    const int64_t base = disk_track_offset(img, track, side);
    if (base < 0) return;
    const uint8_t* t = img->data.get() + base;
    auto mark_at = [t](int i, uint8_t a, uint8_t b) {
        return t[i] == 0xA1 && t[i + 1] == 0xA1 && t[i + 2] == 0xA1 && (t[i + 3] == a || t[i + 3] == b);
    };
    int i = 0;
    uint32_t count = 0;
    while (count < uint32_t(DISK_MAX_SECTORS) && i + 3 < TRACK_SIZE) {
        if (!mark_at(i, 0xFE, 0xFE)) {
            ++i;
            continue;
        }
        const int id = i + 3;
        SectorRef& ref = img->sectors[count++];
        ref.id = int32_t(base + id);
        // Stays -1 when no data mark follows in the window: the sector is listed with its ID field
        // only.
        ref.dam = -1;
        if (id + 4 >= TRACK_SIZE) break;
        const int len = disk_sector_length(t[id + 4]);
        i = id + 7;
        // The window is cut so that mark_at, which reads four bytes, stays inside the track.
        const int last = std::min(id + 7 + DAM_WINDOW - 3, TRACK_SIZE - 4);
        for (int j = id + 7; j <= last; ++j) {
            if (mark_at(j, 0xFB, 0xF8)) {
                ref.dam = int32_t(base + j + 3);
                // Goes on after the data and its 2 CRC bytes, so data that looks like an ID mark
                // does not become a sector.
                i = j + 3 + len + 3;
                break;
            }
            // Another ID field came first, so this sector has no data. The scan resumes just after
            // this one's ID field and finds the next.
            if (mark_at(j, 0xFE, 0xFE)) break;
        }
    }
    // A track without sectors is not remembered and is scanned again at the next call.
    if (count) {
        img->num_sectors = count;
        img->cached_track = int16_t(track);
        img->cached_side = int16_t(side);
    }
}

void disk_mark_written(DiskImage* img, int track, int side)
{
    img->modified = 1;
    // Each write restarts the count, so disk_autosave_tick saves only once the disk has been left
    // alone for the full number of frames.
    img->autosave_count = 0;
    if (track >= 0 && track < int(DISK_MAX_TRACKS) && side >= 0 && side < int(DISK_MAX_SIDES))
        img->track_written[side][track] = 1;
}

int disk_track_written(const DiskImage* img, int track, int side)
{
    if (track < 0 || track >= int(DISK_MAX_TRACKS) || side < 0 || side >= int(DISK_MAX_SIDES)) return 0;
    return img->track_written[side][track];
}

void disk_clear_written(DiskImage* img)
{
    img->modified = 0;
    img->autosave_count = 0;
    std::memset(img->track_written, 0, sizeof img->track_written);
}

// Builds the nibble tracks from the sector image. The volume must be set in nib beforehand, and
// changes not yet flushed are lost, since all tracks are overwritten.
void pravetz_nibblize(const DiskImage* img, PravetzTracks* nib)
{
    nib->tracks_written = 0;
    // Also supplies the gaps: the bytes between fields and after the last sector stay FF.
    std::memset(nib->tracks, 0xFF, sizeof nib->tracks);
    if (!img->data || img->data_len < PRAVETZ_IMAGE_SIZE) return;
    const uint8_t v = nib->volume;
    for (int t = 0; t < PRAVETZ_TRACKS; ++t) {
        for (int p = 0; p < PRAVETZ_SECTORS; ++p) {
            uint8_t* o = nib->tracks[t] + p * NIBBLES_PER_SECTOR;
            const uint8_t* b = img->data.get() + (t * PRAVETZ_SECTORS + LOGICAL_OF[p]) * PRAVETZ_SECTOR_SIZE;
            o[6] = 0xD5, o[7] = 0xAA, o[8] = 0x96;
            put44(o + 9, v);
            put44(o + 11, uint8_t(t));
            put44(o + 13, uint8_t(p));
            // The address checksum, the XOR of the three values before it.
            put44(o + 15, uint8_t(v ^ t ^ p));
            o[17] = 0xDE, o[18] = 0xAA, o[19] = 0xEB;
            o[25] = 0xD5, o[26] = 0xAA, o[27] = 0xAD;
            // The last group of 86 reaches two bytes past the sector (84 + 172 = 256), which count
            // as 0.
            auto byte = [b](int k) -> int { return k < PRAVETZ_SECTOR_SIZE ? b[k] : 0; };
            int prev = 0;
            for (int k = 0; k < 342; ++k) {
                int value;
                if (k < 86) {
                    const int a = byte(k), c = byte(k + 86), e = byte(k + 172);
                    // The first 86 values each collect the low two bits of three bytes, with each
                    // pair swapped: low bits 01 are stored as 10.
                    value = (e & 1) << 5 | (e >> 1 & 1) << 4 | (c & 1) << 3 | (c >> 1 & 1) << 2 |
                            (a & 1) << 1 | (a >> 1 & 1);
                } else {
                    value = b[k - 86] >> 2;
                }
                // Each value is stored XORed with the one before it. Values 5 and 9 are stored as
                // 5 and 12, and the reader gets 9 back from 5 ^ 12.
                o[28 + k] = NIBBLE_TABLE[(value ^ prev) & 63];
                prev = value;
            }
            // The last value alone closes the chain: XORed into the reader's running value it
            // gives 0.
            o[370] = NIBBLE_TABLE[prev & 63];
            o[371] = 0xDE, o[372] = 0xAA, o[373] = 0xEB;
        }
    }
}

// Decodes the nibble tracks back into the sector image. Returns 1 when done or when there is
// nothing to do, and 0 when a track lacks a readable field. Sectors decoded before a failure are
// already in the image, and tracks_written stays set, so the next call starts over.
int pravetz_flush(PravetzTracks* nib, DiskImage* img)
{
    if (!img || !img->data || img->data_len < PRAVETZ_IMAGE_SIZE || !nib->tracks_written) return 1;
    uint8_t inverse[256];
    // A byte outside the table gets 0x80. The bit extraction and the shift below both drop that
    // bit, so such a byte leaves the running value's low six bits unchanged.
    std::memset(inverse, 0x80, sizeof inverse);
    for (int i = 0; i < 64; ++i) inverse[NIBBLE_TABLE[i]] = uint8_t(i);
    // Not reset between tracks or fields: a track is a ring and sectors are placed by the number
    // in their address field, so the search may start anywhere.
    int pos = 0;
    for (int t = 0; t < PRAVETZ_TRACKS; ++t) {
        const uint8_t* tr = nib->tracks[t];
        auto at = [tr](int p) { return tr[p % PRAVETZ_TRACK_BYTES]; };
        for (int field = 0; field < PRAVETZ_SECTORS; ++field) {
            // Bounded search: a D5 within one revolution, a whole field within two.
            int scanned = 0, since_d5 = 0, sector = -1;
            while (true) {
                if (scanned > 2 * PRAVETZ_TRACK_BYTES || since_d5 > PRAVETZ_TRACK_BYTES) return 0;
                const uint8_t b = at(pos);
                pos = (pos + 1) % PRAVETZ_TRACK_BYTES;
                ++scanned;
                if (b != 0xD5) {
                    ++since_d5;
                    continue;
                }
                since_d5 = 0;
                if (sector < 0) {
                    if (at(pos) != 0xAA || at(pos + 1) != 0x96) continue;
                    const int p96 = pos + 1;
                    // p96 is the 96 of the prologue; volume, track and sector follow as pairs, so
                    // the sector is at p96 + 5 and p96 + 6.
                    sector = ((at(p96 + 5) << 1) | 0x55) & at(p96 + 6);
                    pos = (p96 + 1) % PRAVETZ_TRACK_BYTES;
                } else if (at(pos) == 0xAA && at(pos + 1) == 0xAD) {
                    pos = (pos + 2) % PRAVETZ_TRACK_BYTES;
                    break;
                } else {
                    sector = -1;   // no data field after that address: look for the next address
                }
            }
            uint8_t out[PRAVETZ_SECTOR_SIZE + 2] = {};
            int running = 0;
            for (int k = 0; k < 342; ++k) {
                // Undoes the XOR chain, after which running holds the six-bit value that
                // pravetz_nibblize started from.
                running ^= inverse[at(pos)];
                pos = (pos + 1) % PRAVETZ_TRACK_BYTES;
                if (k < 86) {
                    // Swaps each bit pair back into the low two bits; the upper six bits are added
                    // when k reaches 86.
                    out[k] |= uint8_t((running >> 1 & 1) | (running & 1) << 1);
                    out[k + 86] |= uint8_t((running >> 3 & 1) | (running >> 2 & 1) << 1);
                    if (k + 172 < PRAVETZ_SECTOR_SIZE)
                        out[k + 172] |= uint8_t((running >> 5 & 1) | (running >> 4 & 1) << 1);
                } else {
                    out[k - 86] = uint8_t((out[k - 86] & 3) | (running << 2));
                }
            }
            // The number comes from the disk and may be anything up to 255, which would index past
            // LOGICAL_OF.
            if (sector >= PRAVETZ_SECTORS) continue;
            std::memcpy(img->data.get() + (t * PRAVETZ_SECTORS + LOGICAL_OF[sector]) * PRAVETZ_SECTOR_SIZE, out,
                        PRAVETZ_SECTOR_SIZE);
            // Makes the disk count as modified, so that the folded changes get saved.
            disk_mark_written(img, t, 0);
        }
    }
    nib->tracks_written = 0;
    return 1;
}
