#pragma once
// One floppy disk in memory, as a drive holds it, and the file formats it comes from.
//
// Every WD1793 interface (Microdisc, Jasmin, BD500, the Telestrat's Microdisc) sees a disk as
// raw tracks: the 6400 bytes that pass under the head per revolution after MFM decoding, gaps,
// sync bytes and address marks included. Each address mark stands as A1 A1 A1 followed by the
// mark byte (FE ID, FB data, F8 deleted data); the missing clock bit that makes an A1 a sync
// mark on the real disk is implied by that position and not stored.
//
//   MFM_DISK    header of 256 bytes ("MFM_DISK", sides, tracks, geometry, the rest kept as
//               read), then the tracks of side 0, then those of side 1, 6400 bytes each
//   EDSK        "EXTENDED CPC DSK File": a sector image; converted on load to raw tracks
//   ORICDISK    the old sector image of the Oric: "ORICDISK", sides, tracks, sectors per track
//               (32-bit little-endian each) in a 256-byte header, then 256-byte sectors
//               numbered from 1, all tracks of side 0 and then those of side 1; converted too
//   HFE         "HXCPICFE", the HxC floppy emulator's bit cells (revision 1, MFM): decoded on
//               load into raw tracks, encoded again when saved (disk_hfe.cpp)
//   dump        a raw sector dump with no header: 256-byte sectors numbered from 1, the file
//               size giving the geometry (disk_dump_geometry: 2 x 41 x 17 is 1394 sectors,
//               2 x 80 x 17 the 696320 bytes of Stratsed's disks); for each track, side 0's
//               sectors then side 1's. Laid out on raw tracks, written back as a dump
//   Pravetz     143360 bytes: 35 tracks x 16 sectors x 256 bytes in DOS order, no header; the
//               Pravetz 8D controller reads it as nibble tracks (PravetzTracks below)
//
// An extended DSK or ORICDISK disk is saved as MFM_DISK bytes (disk_converted_name gives
// "NAME.mfm.dsk"); HFE and dump disks are saved in their own format, to their own file.
// Loaders take bytes and a length, check every offset against it and, on failure, leave the
// image untouched and say why in `error` ("'NAME': what is wrong").
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int TRACK_SIZE = 6400;
constexpr uint32_t DISK_HEADER_SIZE = 256;
constexpr uint32_t DISK_BUFFER_MIN = 1638656;
constexpr uint32_t DISK_MAX_SIDES = 2;
constexpr uint32_t DISK_MAX_TRACKS = 256;      // the track register reaches 0-255
constexpr int DISK_MAX_SECTORS = 32;           // ID fields listed per track
constexpr int DISK_PATH_TEXT = 4608;
// No image file of any format this program reads comes near this.
constexpr size_t DISK_FILE_LIMIT = 8u << 20;

constexpr uint32_t PRAVETZ_IMAGE_SIZE = 143360;
constexpr int PRAVETZ_TRACKS = 35;
constexpr int PRAVETZ_SECTORS = 16;
constexpr int PRAVETZ_SECTOR_SIZE = 256;
constexpr int PRAVETZ_TRACK_BYTES = 6200;
constexpr uint8_t PRAVETZ_VOLUME = 254;

// Where an image came from; all but DISK_FORMAT_PRAVETZ hold MFM_DISK bytes in `data`.
enum DiskFormat : int32_t {
    DISK_FORMAT_MFM = 0,
    DISK_FORMAT_PRAVETZ = 1,
    DISK_FORMAT_EDSK = 2,
    DISK_FORMAT_ORIC = 3,
    DISK_FORMAT_HFE = 4,
    DISK_FORMAT_DUMP = 5,
};

// Positions inside DiskImage::data: `id` is the FE byte of an ID field, `dam` the FB or F8
// byte of the data field after it, or -1.
struct SectorRef {
    int32_t id;
    int32_t dam;
};

struct DiskImage {
    int16_t drive;               // slot 0-3 the image sits in; -1 until it is inserted
    uint32_t num_tracks;         // per side (0 for a Pravetz image)
    uint32_t num_sides;          // 1 or 2 (0 for a Pravetz image)
    uint32_t geometry;           // header word, carried through, not interpreted
    int16_t cached_track;        // track and side whose ID fields are in `sectors`, or -1
    int16_t cached_side;
    uint32_t num_sectors;
    SectorRef sectors[DISK_MAX_SECTORS];
    std::unique_ptr<uint8_t[]> data;   // MFM_DISK bytes, or the Pravetz sector image
    uint32_t data_len;
    uint32_t modified;           // changed since loaded or last saved
    uint32_t autosave_count;     // frames since the last byte written while modified
    int32_t format;              // DiskFormat of the file it came from
    uint32_t write_protected;    // the WD1793 refuses to write
    uint8_t track_written[DISK_MAX_SIDES][DISK_MAX_TRACKS];   // tracks changed since loaded or saved
    char path[DISK_PATH_TEXT];
    uint32_t dump_sectors;       // sectors per track of a sector dump (0 for the other formats)
};

// An empty record: no data, drive and cache -1.
void disk_image_init(DiskImage* img);
// Frees the buffer and empties the record.
void disk_image_free(DiskImage* img);

// Loaders from bytes. `name` is used in messages only. On failure `img` is unchanged.
int disk_load_mfm(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error);
int disk_load_edsk(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error);
int disk_load_oric(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error);
int disk_load_pravetz(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error);
int disk_load_hfe(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error);
int disk_load_dump(DiskImage* img, const uint8_t* bytes, size_t n, const char* name, std::string* error);
// The geometry of a sector dump of `size` bytes: 1 when one fits (256-byte sectors; 17, 16, 18
// or 19 a track tried in that order, two sides before one, 35 to 83 tracks; never the 143360
// bytes of a Pravetz image).
int disk_dump_geometry(uint64_t size, uint32_t* sides, uint32_t* tracks, uint32_t* sectors);
// The format by its signature: a Pravetz image when `pravetz` is set, otherwise MFM_DISK,
// EDSK, ORICDISK or HFE, and failing those a sector dump by its size.
int disk_load_bytes(DiskImage* img, const uint8_t* bytes, size_t n, int pravetz, const char* name,
                    std::string* error);
// Reads the file through the host's file helper and loads it; `path` is remembered.
int disk_load_file(DiskImage* img, const char* path, int pravetz, std::string* error);

// The bytes a save writes: the whole buffer of an MFM_DISK (or converted) image, the 143360
// bytes of a Pravetz one, an HFE file or a sector dump for the disks that came as one.
// Returns 0 for an empty record.
int disk_save_bytes(const DiskImage* img, std::vector<uint8_t>* out);
// Writes the image to `path` (through a temporary file); on success `path` is remembered and
// the change tracking cleared. On failure the image stays modified.
int disk_save_file(DiskImage* img, const char* path, std::string* error);
// Where a converted disk is saved: the original name with its extension replaced by
// ".mfm.dsk" ("games/ELITE.DSK" -> "games/ELITE.mfm.dsk").
std::string disk_converted_name(const char* path);

// Decodes side 0 of the first track of the HFE bytes `b` (the start of a file: what it holds
// of that track) into `raw` (6400 bytes). 0 when the header or the track is not there.
int disk_hfe_first_track(const uint8_t* b, size_t n, uint8_t* raw);
// The HFE file of a disk (each track's 6400 bytes as MFM cells at 250 kbit/s).
int disk_hfe_bytes(const DiskImage* img, std::vector<uint8_t>* out);
// The sector dump of a disk in the geometry it came with; sectors the tracks no longer hold
// are zeros.
int disk_dump_bytes(const DiskImage* img, std::vector<uint8_t>* out);

// Byte offset of a raw track in `data`, or -1 when the disk has no such track or side.
int64_t disk_track_offset(const DiskImage* img, int track, int side);
// Makes `sectors` list the ID fields of the track in the order they pass the head.
void track_cache_load(DiskImage* img, int track, int side);
// A controller wrote into the track: modified set, autosave count cleared.
void disk_mark_written(DiskImage* img, int track, int side);
int disk_track_written(const DiskImage* img, int track, int side);
// Forgets the changes (after a save).
void disk_clear_written(DiskImage* img);

// Sector length of an ID's size code as the WD1793 reads it: 128, 256, 512, 1024 from its
// two low bits.
inline int disk_sector_length(uint8_t size_code) { return 128 << (size_code & 3); }

// CRC-16 of the WD1793: CCITT polynomial 0x1021, most significant bit first, preset 0xFFFF
// by the caller, no final inversion.
constexpr uint16_t DISK_CRC_PRESET = 0xFFFF;
constexpr uint16_t DISK_CRC_A1A1A1 = 0xCDB4;   // after the three sync bytes

// The register's change for each value of its top byte XORed with the incoming byte: the eight
// shifts of one byte worked out in advance, since the WD1793 adds one byte every 32 cycles.
constexpr std::array<uint16_t, 256> disk_crc16_table()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b) c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        t[size_t(i)] = c;
    }
    return t;
}
inline constexpr std::array<uint16_t, 256> DISK_CRC16_TABLE = disk_crc16_table();

inline uint16_t disk_crc16(uint16_t crc, uint8_t byte)
{
    return uint16_t(crc << 8 ^ DISK_CRC16_TABLE[(crc >> 8 ^ byte) & 0xFF]);
}
uint16_t disk_crc16_bytes(uint16_t crc, const uint8_t* p, size_t n);

// A Pravetz drive's disk as its controller's latch shows it: 35 nibble tracks of 6200 bytes.
struct PravetzTracks {
    uint8_t tracks[PRAVETZ_TRACKS][PRAVETZ_TRACK_BYTES];
    uint8_t volume;              // written into the address fields; 254 after set-up
    uint32_t tracks_written;     // a nibble was written since the last flush
};

// Builds the nibble tracks from the sector image (tracks_written cleared).
void pravetz_nibblize(const DiskImage* img, PravetzTracks* nib);
// Folds written nibble tracks back into the sector image. Returns 1 when done (or nothing to
// do), 0 when a track lost its address fields: tracks folded so far stay folded and
// tracks_written stays set, so a later flush tries again.
int pravetz_flush(PravetzTracks* nib, DiskImage* img);
