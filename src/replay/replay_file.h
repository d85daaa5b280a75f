#pragma once
// The replay file: a run's inputs, each with the emulated cycle at which it reached the machine,
// behind a header that names what the run needs (the machine, its ROMs, its media).
//
// Little-endian throughout:
//   0   8  "VMREPLAY"
//   8   2  format version (1)
//  10   2  header size: 28 + 12 per need; the events start there
//  12   4  machine type (MachineType)
//  16   4  disk interface (DriveType)
//  20   4  reserved, 0
//  24   4  number of needs (at most REPLAY_MAX_NEEDS)
//  28  12  each need: kind (ReplayNeedKind, 1 byte), slot (1 byte), 2 bytes 0, size (4), CRC-32 (4)
// Then the events, each: cycle (8, from the start of the run, never going back), kind
// (ReplayEventKind, 1 byte), 1 byte 0, payload length (2), the payload. The last event is
// REPLAY_END, and nothing follows it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char REPLAY_MAGIC[8] = {'V', 'M', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr uint16_t REPLAY_VERSION = 1;
constexpr int REPLAY_HEADER_FIXED = 28;
constexpr int REPLAY_NEED_SIZE = 12;
constexpr int REPLAY_EVENT_HEAD = 12;
constexpr int REPLAY_MAX_NEEDS = 32;
constexpr size_t REPLAY_FILE_LIMIT = 256u << 20;   // larger files are refused
constexpr int REPLAY_PATH_MAX = 1023;

enum ReplayNeedKind : uint8_t {
    NEED_SYSTEM_ROM = 1,   // the ROM at $C000 (slot 0)
    NEED_DISK_ROM = 2,     // the disk interface's ROM
    NEED_BANK_ROM = 3,     // a Telestrat ROM bank (slot: the bank)
    NEED_TAPE = 4,         // the tape in the deck at the start
    NEED_DISK = 5,         // a disk in a drive at the start (slot: the drive)
    NEED_SNAPSHOT = 6,     // the snapshot the run started from (its file)
    NEED_KIND_LAST = 6
};

enum ReplayEventKind : uint8_t {
    EV_KEY = 1,           // matrix position (0-63), 1 down / 0 up: as it joined the key queue
    EV_KEYS_UP = 2,       // every key released at once (the window lost the focus)
    EV_TEXT = 3,          // text added to the typed-text queue (1 to 65535 bytes)
    EV_RESET = 4,         // 0 the reset key, 1 the reset key with Shift, 2 a hard reset
    EV_NMI = 5,           // the NMI button
    EV_LIGHTPEN = 6,      // the light pen registers (x, y)
    EV_TAPE_IN = 7,       // CRC-32 (4), size (4), the file's path
    EV_TAPE_OUT = 8,      // the tape taken out
    EV_DISK_IN = 9,       // drive (1), CRC-32 (4), size (4), the file's path
    EV_DISK_OUT = 10,     // drive (1)
    EV_END = 11,          // frames run (4): the end of the run
    EV_SERIAL = 12,       // the serial line's answer to the ACIA: call (SerialCall, 1), its number among
                          // the calls of that kind (8), the value (1)
    EV_JOYSTICKS = 13,    // the two joystick ports' flags: up, down, left, right, fire1-3 of A, then of B
    EV_KIND_LAST = 13
};

// The ACIA's calls to what its line is plugged into. A recording keeps the answers that carry
// something: a byte waiting or taken, the modem lines (DCD, DSR) changed, a byte refused.
enum SerialCall : uint8_t { SERIAL_POLL = 0, SERIAL_READ = 1, SERIAL_STATUS = 2, SERIAL_WRITE = 3, SERIAL_CALLS = 4 };

struct ReplayNeed {
    uint8_t kind;
    uint8_t slot;
    uint32_t size;
    uint32_t crc;
};

struct ReplayEvent {
    uint64_t cycle;
    uint8_t kind;
    std::vector<uint8_t> data;
};

struct ReplayLog {
    uint32_t machine_type = 0;
    uint32_t drive_type = 0;
    std::vector<ReplayNeed> needs;
    std::vector<ReplayEvent> events;
};

// The file's bytes. Appending events one by one with replay_encode_event gives the same.
std::vector<uint8_t> replay_encode_header(const ReplayLog& log);
void replay_encode_event(std::vector<uint8_t>* out, const ReplayEvent& e);
// Reads a whole file's bytes; 0 with `error` set for anything out of place (every offset and
// length is checked against what is there).
int replay_decode(const uint8_t* data, size_t size, ReplayLog* log, std::string* error);
// The one-line name of a need, for messages ("the system ROM", "the disk in drive 1").
std::string replay_need_name(const ReplayNeed& n);
