/*
 * Converts a ReplayLog to the replay file's little-endian bytes and back. Writing is piecemeal:
 * the header is encoded once from the needs, then each event is appended to a growing buffer, and
 * neither step checks what it is given. Reading takes the whole file at once, settles the header
 * first, then walks the events, and payload_ok judges each payload by its kind before the event
 * joins the log. The first thing out of place ends the decoding with a message.
 */
#include "replay/replay_file.h"

#include <cstring>

namespace {

// Low byte first, with bits above 15 dropped: 0x12345 is stored as 45 23. The wider writers are
// built on this one, which keeps the whole file in one byte order.
void put16(std::vector<uint8_t>* o, uint32_t v)
{
    o->push_back(static_cast<uint8_t>(v));
    o->push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>* o, uint32_t v)
{
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}
void put64(std::vector<uint8_t>* o, uint64_t v)
{
    put32(o, static_cast<uint32_t>(v));
    put32(o, static_cast<uint32_t>(v >> 32));
}
// These readers check no bounds; replay_decode compares sizes before it calls them.
uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }
// The upper half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t get64(const uint8_t* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

// A path in a media event: 1 to REPLAY_PATH_MAX bytes, none of them 0.
bool path_ok(const uint8_t* p, size_t n) { return n >= 1 && n <= REPLAY_PATH_MAX && !std::memchr(p, 0, n); }

// Whether an event's payload is one its kind can have; `why` says what is wrong.
bool payload_ok(const ReplayEvent& e, const char** why)
{
    const std::vector<uint8_t>& d = e.data;
    const size_t n = d.size();
    // Each case sets `why` before it tests, so the text means something only when the result is
    // false. The length test stands first in each condition, which keeps d[0] and the path from
    // being read in a payload too short to hold them.
    switch (e.kind) {
    case EV_KEY:
        *why = "a key event is not a key position and a state";
        return n == 2 && d[0] < 64 && d[1] <= 1;
    case EV_KEYS_UP:
    case EV_NMI:
    case EV_TAPE_OUT:
        *why = "an event that carries nothing has a payload";
        return n == 0;
    case EV_TEXT:
        *why = "a text event is empty";
        return n >= 1;
    case EV_RESET:
        *why = "a reset event is of no known kind";
        return n == 1 && d[0] <= 2;
    case EV_LIGHTPEN:
        *why = "a light pen event is not two bytes";
        return n == 2;
    case EV_TAPE_IN:
        *why = "a tape event has no file name";
        // CRC-32 and size take the first 8 bytes and the path is the rest, so a 9-byte payload
        // holds a one-character path. Testing n > 8 first also keeps n - 8 from wrapping round.
        return n > 8 && path_ok(d.data() + 8, n - 8);
    case EV_DISK_IN:
        *why = "a disk event has no drive or no file name";
        // One drive byte comes before the CRC-32 and size, which moves the path to offset 9.
        return n > 9 && d[0] < 4 && path_ok(d.data() + 9, n - 9);
    case EV_DISK_OUT:
        *why = "a disk event names no drive";
        return n == 1 && d[0] < 4;
    case EV_SERIAL:
        *why = "a serial event is not a call, a number and a value";
        // 1 byte of call, 8 of call number and 1 of value; only the call has a range to check.
        return n == 10 && d[0] < SERIAL_CALLS;
    case EV_JOYSTICKS:
        *why = "a joystick event is not the two ports' seven flags";
        return n == 14;
    case EV_END:
        *why = "the end event is not a frame count";
        return n == 4;
    default: *why = "an event is of no known kind"; return false;
    }
}

} // namespace

std::vector<uint8_t> replay_encode_header(const ReplayLog& log)
{
    std::vector<uint8_t> o(REPLAY_MAGIC, REPLAY_MAGIC + 8);
    put16(&o, REPLAY_VERSION);
    // The size doubles as the offset of the first event: three needs give 28 + 12 x 3 = 64. The
    // decoder refuses more than REPLAY_MAX_NEEDS needs, so the log must stay within that.
    put16(&o, static_cast<uint32_t>(REPLAY_HEADER_FIXED + REPLAY_NEED_SIZE * log.needs.size()));
    put32(&o, log.machine_type);
    put32(&o, log.drive_type);
    // The reserved field keeps the need count at offset 24; the decoder does not look at it.
    put32(&o, 0);
    put32(&o, static_cast<uint32_t>(log.needs.size()));
    for (const ReplayNeed& n : log.needs) {
        o.push_back(n.kind);
        o.push_back(n.slot);
        put16(&o, 0);
        put32(&o, n.size);
        put32(&o, n.crc);
    }
    return o;
}

// The length field has 16 bits, so the payload must not exceed 65535 bytes. Cycle order and a
// closing EV_END are also up to the caller, as the decoder insists on both.
void replay_encode_event(std::vector<uint8_t>* out, const ReplayEvent& e)
{
    put64(out, e.cycle);
    out->push_back(e.kind);
    out->push_back(0);
    put16(out, static_cast<uint32_t>(e.data.size()));
    out->insert(out->end(), e.data.begin(), e.data.end());
}

// The log is emptied first and filled as decoding goes on, so after a 0 it may hold part of the
// file and only a result of 1 makes it usable.
int replay_decode(const uint8_t* data, size_t size, ReplayLog* log, std::string* error)
{
    *log = ReplayLog{};
    // The size test comes first, so the comparison and the fixed header fields read below stay
    // inside the data.
    if (size < REPLAY_HEADER_FIXED || std::memcmp(data, REPLAY_MAGIC, 8) != 0) {
        *error = "it is not a replay file";
        return 0;
    }
    if (get16(data + 8) != REPLAY_VERSION) {
        *error = "it is of a format version this program does not read";
        return 0;
    }
    const uint32_t header = get16(data + 10);
    const uint32_t count = get32(data + 24);
    // The count is limited before it is multiplied, so the product cannot overflow. The stored
    // header size must then match the count exactly and fit in the file, which keeps the reads of
    // the needs in bounds.
    if (count > REPLAY_MAX_NEEDS || header != REPLAY_HEADER_FIXED + REPLAY_NEED_SIZE * count || header > size) {
        *error = "its header is damaged";
        return 0;
    }
    log->machine_type = get32(data + 12);
    log->drive_type = get32(data + 16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = data + REPLAY_HEADER_FIXED + REPLAY_NEED_SIZE * i;
        if (p[0] < NEED_SYSTEM_ROM || p[0] > NEED_KIND_LAST) {
            *error = "its header names a need of no known kind";
            return 0;
        }
        log->needs.push_back(ReplayNeed{p[0], p[1], get32(p + 4), get32(p + 8)});
    }
    size_t at = header;
    // Starting at 0 lets the first event have any cycle; later ones may share a cycle but not
    // precede the one before.
    uint64_t last = 0;
    bool ended = false;
    while (at < size) {
        if (ended) {
            *error = "something follows its end";
            return 0;
        }
        // `at` is below `size` here, so the subtraction cannot wrap.
        if (size - at < REPLAY_EVENT_HEAD) {
            *error = "it is cut short inside an event";
            return 0;
        }
        ReplayEvent e;
        e.cycle = get64(data + at);
        e.kind = data[at + 8];
        const size_t len = get16(data + at + 10);
        at += REPLAY_EVENT_HEAD;
        // Comparing with what is left, rather than adding `len` to `at`, keeps the test free of
        // overflow.
        if (len > size - at) {
            *error = "it is cut short inside an event";
            return 0;
        }
        if (e.cycle < last) {
            *error = "its events go back in time";
            return 0;
        }
        last = e.cycle;
        e.data.assign(data + at, data + at + len);
        at += len;
        const char* why = "";
        if (!payload_ok(e, &why)) {
            *error = why;
            return 0;
        }
        // Set by the end event; if bytes remain, the next turn of the loop refuses them.
        ended = e.kind == EV_END;
        log->events.push_back(std::move(e));
    }
    // A file with a sound header and no events is refused here too.
    if (!ended) {
        *error = "it is cut short: its end is missing";
        return 0;
    }
    return 1;
}

// The slot is printed as stored and only for banks and drives; the other kinds ignore it.
std::string replay_need_name(const ReplayNeed& n)
{
    switch (n.kind) {
    case NEED_SYSTEM_ROM: return "the system ROM";
    case NEED_DISK_ROM: return "the disk interface's ROM";
    case NEED_BANK_ROM: return "the ROM in bank " + std::to_string(n.slot);
    case NEED_TAPE: return "the tape";
    case NEED_DISK: return "the disk in drive " + std::to_string(n.slot);
    case NEED_SNAPSHOT: return "the snapshot";
    default: return "an unknown need";
    }
}
