#include "disk/media_detect.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/host_files.h"
#include "core/host_hooks.h"

namespace {

constexpr size_t SIGNATURE_SIZE = 48;

// Boot sectors, from the data address mark on, in the order they are tried.
struct BootSignature {
    int result;
    uint8_t bytes[SIGNATURE_SIZE];
};

// The entries already differ in their second byte (01, 00, 78, EA), so at most one can match a
// given sector.
constexpr BootSignature BOOT_SIGNATURES[] = {
    {DETECT_MICRODISC,
     {0xFB, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      0x20, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x53, 0x45, 0x44, 0x4F, 0x52, 0x49, 0x43,
      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    {DETECT_TELESTRAT,
     {0xFB, 0x00, 0x11, 0x2C, 0x00, 0xD4, 0xA9, 0x00, 0x00, 0x52, 0xA9, 0x00, 0x8D, 0x0F, 0x05, 0x8D,
      0x49, 0x05, 0xA9, 0x4C, 0xA0, 0x00, 0xA2, 0xD4, 0x8D, 0x4F, 0x05, 0x8C, 0x50, 0x05, 0x8E, 0x51,
      0x05, 0xA2, 0x03, 0xEC, 0x0C, 0x02, 0xD0, 0x03, 0xA9, 0x02, 0x2C, 0xA9, 0x00, 0x9D, 0x09, 0x05}},
    {DETECT_JASMIN,
     {0xFB, 0x78, 0xA9, 0x7F, 0x8D, 0x0E, 0x03, 0xA9, 0x01, 0x8D, 0xFA, 0x03, 0xA9, 0x00, 0x8D, 0xFB,
      0x03, 0x85, 0x04, 0x8D, 0xF4, 0x03, 0xA2, 0x02, 0xAC, 0x30, 0x02, 0xC0, 0x40, 0xD0, 0x04, 0xA9,
      0x04, 0xA2, 0x06, 0x85, 0x01, 0x8E, 0x53, 0x04, 0xA9, 0xAC, 0x8D, 0xFE, 0xFF, 0xA9, 0x04, 0x8D}},
    {DETECT_JASMIN,
     {0xFB, 0xEA, 0x78, 0xA9, 0x7F, 0x8D, 0x0E, 0x03, 0xA9, 0x01, 0x8D, 0xFA, 0x03, 0xA9, 0x00, 0x8D,
      0xFB, 0x03, 0x85, 0x04, 0x85, 0x01, 0x8D, 0xF4, 0x03, 0xA9, 0xAB, 0x8D, 0xFE, 0xFF, 0xA9, 0x04,
      0x8D, 0xFF, 0xFF, 0x8D, 0x39, 0x04, 0x8D, 0x48, 0x04, 0x8D, 0x66, 0x04, 0xA9, 0x03, 0x85, 0x02}},
};

// The first track of side 0; bytes beyond the end of the file read as 0.
struct Track {
    uint8_t bytes[DETECT_TRACK_SIZE];
    // Callers add small offsets to a position without checking the end. A signature cut off there
    // cannot match, because the last byte of each entry is not 0.
    uint8_t at(size_t i) const { return i < DETECT_TRACK_SIZE ? bytes[i] : 0; }
};

// Index of the first byte at or after `from` equal to a or b, or DETECT_TRACK_SIZE.
size_t find_byte(const Track& t, size_t from, uint8_t a, uint8_t b)
{
    // A `from` past the end, as id + 7 can be, skips the loop and gives the not-found value.
    for (size_t i = from; i < DETECT_TRACK_SIZE; ++i)
        if (t.bytes[i] == a || t.bytes[i] == b) return i;
    return DETECT_TRACK_SIZE;
}

int boot_sector_kind(const Track& t, size_t mark)
{
    for (const BootSignature& s : BOOT_SIGNATURES) {
        size_t i = 0;
        while (i < SIGNATURE_SIZE && t.at(mark + i) == s.bytes[i]) ++i;
        // The mark itself is part of the comparison, so a sector with a deleted mark (F8) ends as
        // DETECT_DISK.
        if (i == SIGNATURE_SIZE) return s.result;
    }
    return DETECT_DISK;
}

// A sector dump's first sector, compared with the boot sectors (whose first byte is the data
// mark, which a dump does not hold).
int dump_kind(const uint8_t* data, size_t len)
{
    for (const BootSignature& s : BOOT_SIGNATURES) {
        size_t i = 1;
        while (i < SIGNATURE_SIZE && i - 1 < len && data[i - 1] == s.bytes[i]) ++i;
        if (i == SIGNATURE_SIZE) return s.result;
    }
    return DETECT_DISK;
}

int scan_first_track(Machine* m, const Track& t, const char* name)
{
    size_t pos = 0;
    for (;;) {
        const size_t id = find_byte(t, pos, 0xFE, 0xFE);
        if (id == DETECT_TRACK_SIZE) {
            host_print(m, "%s: couldn't find track 0 sector 1 in %s\n", "detect_image_type", name);
            return DETECT_UNKNOWN;
        }
        // Counted from the FE mark: track 1, side 2, sector 3, size code 4, CRC 5 and 6. The
        // search for the data mark therefore starts at 7.
        const uint8_t sector = t.at(id + 3);
        const uint8_t size_code = t.at(id + 4);
        const size_t mark = find_byte(t, id + 7, 0xFB, 0xF8);
        if (mark == DETECT_TRACK_SIZE) {
            host_print(m, "%s: couldn't find track 0 sector 1 in %s (2)\n", "detect_image_type", name);
            return DETECT_UNKNOWN;
        }
        // Size code 1 means 256 bytes (128 << 1). Sector 1 ends the scan whatever its size.
        if (sector == 1) return size_code == 1 ? boot_sector_kind(t, mark) : DETECT_DISK;
        // Skip the mark, the data and the two CRC bytes. Size codes above 6 give more data than a
        // whole track holds.
        const size_t data = size_code <= 6 ? (size_t{128} << size_code) : DETECT_TRACK_SIZE;
        // With the mark at 100 and size code 1, the search resumes at 100 + 1 + 256 + 2 = 359.
        // Jumping over the data keeps an FE inside it from passing for an ID mark, and since pos
        // grows each round the loop ends.
        pos = mark + 1 + data + 2;
        if (pos >= DETECT_TRACK_SIZE) {
            host_print(m, "%s: couldn't find track 0 sector 1 in %s (3)\n", "detect_image_type", name);
            return DETECT_UNKNOWN;
        }
    }
}

} // namespace

int detect_is_disk(int r)
{
    return r == DETECT_MICRODISC || r == DETECT_JASMIN || r == DETECT_TELESTRAT || r == DETECT_PRAVETZ ||
           r == DETECT_DISK;
}

int detect_image_data(Machine* m, const uint8_t* data, size_t len, uint64_t file_size, const char* name)
{
    if (!data) return DETECT_UNKNOWN;
    if (len > file_size) len = static_cast<size_t>(file_size);
    if (len < 8) return DETECT_UNKNOWN;
    const uint8_t* h = data;
    if ((h[0] == 0x16 && h[1] == 0x16 && h[2] == 0x16 && (h[3] == 0x16 || h[3] == 0x24)) ||
        (h[0] == 0x16 && h[1] == 0x16 && h[2] == 0x24))
        return DETECT_TAPE;
    if (!std::memcmp(h, "OSN", 4)) return DETECT_SNAPSHOT;
    if (!std::memcmp(h, "ORT", 4) || !std::memcmp(h, "RIFF", 4)) return DETECT_TAPE;
    if (file_size > 20 && !std::memcmp(h, "MFM_DISK", 8)) {
        static_assert(sizeof(Track) == DETECT_TRACK_SIZE);
        Track t{};
        if (len > DETECT_TRACK_OFFSET) {
            const size_t n = len - DETECT_TRACK_OFFSET < DETECT_TRACK_SIZE ? len - DETECT_TRACK_OFFSET : DETECT_TRACK_SIZE;
            std::memcpy(t.bytes, data + DETECT_TRACK_OFFSET, n);
        }
        return scan_first_track(m, t, name ? name : "");
    }
    if (!std::memcmp(h, "ORICDISK", 8)) return DETECT_DISK;
    constexpr char EDSK[] = "EXTENDED CPC DSK File";
    if (len >= sizeof EDSK - 1 && !std::memcmp(h, EDSK, sizeof EDSK - 1)) return DETECT_DISK;
    if (!std::memcmp(h, "HXCPICFE", 8)) {
        Track t{};
        // An HFE is a disk whatever its first track holds: a track without sector 1 only
        // says that it is not one of the boot disks.
        if (!disk_hfe_first_track(data, len, t.bytes)) return DETECT_DISK;
        const int kind = scan_first_track(nullptr, t, name ? name : "");
        return kind == DETECT_UNKNOWN ? DETECT_DISK : kind;
    }
    if (file_size == PRAVETZ_IMAGE_SIZE) return DETECT_PRAVETZ;
    uint32_t sides, tracks, sectors;
    if (disk_dump_geometry(file_size, &sides, &tracks, &sectors)) return dump_kind(data, len);
    return DETECT_UNKNOWN;
}

int detect_image_type(Machine* m, const char* path)
{
    if (!path) return DETECT_UNKNOWN;
    // Only regular files: a pipe or a device could block the read or never end.
    std::vector<uint8_t> head;
    uint64_t size = 0;
    if (!file_read_head(path, DETECT_HEAD_SIZE, &head, &size, nullptr)) return DETECT_UNKNOWN;
    return detect_image_data(m, head.data(), head.size(), size, path);
}
