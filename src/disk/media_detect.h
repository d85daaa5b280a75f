#pragma once
// Media detection: tells a tape, a snapshot, a Pravetz sector image and the kinds of MFM_DISK
// image apart from a file's contents, whatever the file is called.
//
//   tape       starts 16 16 16 16, 16 16 16 24 or 16 16 24 (TAP sync and start bytes),
//              "ORT" + 00 (raw pulse file) or "RIFF" (WAV recording)
//   snapshot   starts "OSN" + 00
//   MFM_DISK   longer than 20 bytes and starts "MFM_DISK"; the first track of side 0 (6400
//              bytes from offset 256) is scanned for the ID field of sector 1, and the 48
//              bytes from its data address mark are compared with the boot sectors of
//              SEDORIC (Microdisc), the Telestrat and the two forms of the Jasmin's
//   EDSK, ORICDISK  "EXTENDED CPC DSK File" and "ORICDISK" sector images: other disks (their
//              sectors are laid out on raw tracks when inserted)
//   HFE        "HXCPICFE": its first track (side 0) is decoded from the bit cells and looked at
//              as an MFM_DISK's is; without a sector 1 there it is another disk
//   Pravetz    any other file of exactly 143360 bytes (35 tracks x 16 sectors x 256 bytes)
//   dump       any other file whose size fits a sector dump (disk_dump_geometry): its first
//              256 bytes are track 0 sector 1, compared with the same boot sectors
//
// Files shorter than 8 bytes, unreadable files and anything else are unknown. When an
// MFM_DISK track holds no usable sector 1, a line saying so goes to the host's standard
// output (host_print).
#include <cstddef>
#include <cstdint>

#include "disk/disk_image.h"

enum DetectResult : int {
    DETECT_UNKNOWN = 0,
    DETECT_MICRODISC = 1,   // MFM_DISK with a SEDORIC boot sector
    DETECT_JASMIN = 2,
    DETECT_TELESTRAT = 3,
    DETECT_PRAVETZ = 5,
    DETECT_DISK = 6,        // another MFM_DISK image
    DETECT_SNAPSHOT = 7,
    DETECT_TAPE = 8,
};

constexpr size_t DETECT_TRACK_OFFSET = 256;    // side 0, track 0 of an MFM_DISK image
constexpr size_t DETECT_TRACK_SIZE = 6400;
constexpr size_t DETECT_READ_SIZE = DETECT_TRACK_OFFSET + DETECT_TRACK_SIZE;   // all it looks at of an MFM_DISK
// What detect_image_type reads of a file: enough for an HFE's header, track list and first track.
constexpr size_t DETECT_HEAD_SIZE = 65536;

struct Machine;

// Examines the named file. The console lines go to m's host (none when m is null).
int detect_image_type(Machine* m, const char* path);
// The same on bytes in memory: `data` holds the first `len` bytes of a file of `file_size`
// bytes (len may be less than file_size: DETECT_READ_SIZE bytes are enough for an MFM_DISK,
// DETECT_HEAD_SIZE for an HFE). `name` is used in the console lines only.
int detect_image_data(Machine* m, const uint8_t* data, size_t len, uint64_t file_size, const char* name);
// 1 for the results that are disk images (1, 2, 3, 5, 6).
int detect_is_disk(int result);
