/*
 * Records the inputs a machine receives, stamped with the CPU cycles since the run began, and
 * plays them back into a machine with the same equipment, checking that both runs stay in step.
 * The state sits in m->replay, which the two begin functions set once their checks pass and
 * replay_finish takes away. In between, replay_frame_begin and replay_frame_end bracket each
 * frame; the former moves the clock on, then records joystick changes or applies the events due.
 * Serial answers are matched by call number instead of cycle. The frame, serial and
 * replay_note_event functions dereference m->replay unchecked, so a replay must exist.
 */
#include "replay/replay.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/host_files.h"
#include "core/hotkeys.h"
#include "core/machine_setup.h"
#include "core/rom_patches.h"
#include "disk/disk_drive.h"
#include "input/joystick.h"
#include "input/keyboard.h"
#include "serial/acia6551.h"
#include "tape/tape_transport.h"

// One run's state, for a recording or a replay. A replay that ends keeps mode REPLAY_PLAYING and
// sets `finished`, so code that acts for a running replay has to test both.
struct ReplayState {
    int mode = REPLAY_OFF;
    std::string path;
    // A recording fills in just the machine type, drive type and needs, for the header; its events
    // go straight to `out`.
    ReplayLog log;               // a replay's whole file
    std::vector<uint8_t> out;    // a recording's bytes so far
    size_t next = 0;             // a replay's next event
    uint64_t clock = 0;          // the cycles of the run up to `seen`
    // The difference from cycle_count is taken in 32 bits, so it survives a wrap: with `seen` at
    // FFFFFFF0 and the counter at 00000010, now() adds 32 cycles. That holds while fewer than 2^32
    // cycles pass between updates of `seen`.
    uint32_t seen = 0;           // the CPU's cycle count there
    long frames = 0;             // frames completed since the start
    // Set around apply() so that replay_blocks_host_state lets the replay's own changes through
    // while the host's are held back.
    int injecting = 0;           // the replay is putting in an event
    int finished = 0;            // the replay reached its end or stopped
    // The first reason the replay stopped; empty means nothing has failed, and replay_finish
    // decides its result on that.
    std::string failure;
    // The serial line: the calls of each kind so far, a replay's next event of each kind, the
    // modem lines last answered (0xFF: none yet).
    uint64_t serial_calls[SERIAL_CALLS] = {};
    // Separate from `next`, because the ACIA asks for answers during a frame while `next` moves
    // when a frame begins.
    size_t serial_next[SERIAL_CALLS] = {};
    uint8_t serial_lines = 0xFF;
    // The joysticks as last recorded or replayed (joy_known: since the first frame).
    uint8_t joy[14] = {};
    // In a replay this stays 0 until the first joystick event is applied, and until then the
    // host's joysticks are left alone.
    int joy_known = 0;
};

// Defined here, where ReplayState is complete, so that a unique_ptr to it can be held where the
// type is only declared.
void ReplayFree::operator()(ReplayState* r) const { delete r; }

namespace {

// Flattens both ports into 14 bytes, port a first, seven to a port: index 11 is port b's fire1 (7
// * 1 + 4). This is the payload of EV_JOYSTICKS, so the order must match set_joy_flags.
void joy_flags(const Machine* m, uint8_t out[14])
{
    const JoyState* ports[2] = {&m->joy.a, &m->joy.b};
    for (int p = 0; p < 2; ++p) {
        const JoyState& j = *ports[p];
        const uint8_t f[7] = {j.up, j.down, j.left, j.right, j.fire1, j.fire2, j.fire3};
        for (int i = 0; i < 7; ++i) out[7 * p + i] = f[i];
    }
}

void set_joy_flags(Machine* m, const uint8_t in[14])
{
    JoyState* ports[2] = {&m->joy.a, &m->joy.b};
    for (int p = 0; p < 2; ++p) {
        const uint8_t* f = in + 7 * p;
        *ports[p] = JoyState{f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
    }
    // The flags were replaced behind the joystick code's back, so it has to be told to work from
    // the new ones.
    joy_update(m);
}

const char* const MACHINE_NAMES[] = {"Oric-1", "Oric-1 16K", "Oric Atmos", "Telestrat", "Pravetz 8D"};
const char* const DRIVE_NAMES[] = {"no disk interface", "a Jasmin", "a Microdisc", "a BD500", "a Pravetz 8D interface"};

// The value may come from a recording's header, so one outside the table gets a general name
// instead of an index past the end.
template <size_t N> const char* name_of(const char* const (&names)[N], uint32_t v) { return v < N ? names[v] : "an unknown kind"; }

std::string hex32(uint32_t v)
{
    char t[16];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

void add_need(std::vector<ReplayNeed>* needs, uint8_t kind, int slot, const uint8_t* data, size_t size)
{
    needs->push_back(ReplayNeed{kind, static_cast<uint8_t>(slot), static_cast<uint32_t>(size), rom_crc32(data, size)});
}

// What this machine runs with: its ROMs, its media, the snapshot it started from.
int machine_needs(Machine* m, const char* snapshot_path, std::vector<ReplayNeed>* needs, std::string* error)
{
    if (m->type == MACH_TELESTRAT) {
        // Each bank that holds a ROM is a need of its own, with the bank number as its slot, so
        // the same ROM in another bank counts as a difference.
        for (int n = 0; n < 8; ++n)
            if (m->tele_banks[n].kind == 1 && m->tele_banks[n].mem) add_need(needs, NEED_BANK_ROM, n, m->tele_banks[n].mem, 16384);
    } else if (m->rom) {
        add_need(needs, NEED_SYSTEM_ROM, 0, m->rom, 16384);
    }
    const DiskInterfaces& d = m->disk;
    // The Telestrat is taken to have a Microdisc whatever drive_type says; mismatch() likewise
    // leaves drive_type out of the comparison for that machine.
    const int drive = m->type == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type;
    if (drive == DRV_MICRODISC && d.mdisc_rom_loaded) add_need(needs, NEED_DISK_ROM, 0, d.mdisc_rom, sizeof d.mdisc_rom);
    if (drive == DRV_BD500 && d.bd500_rom_loaded) add_need(needs, NEED_DISK_ROM, 0, d.bd500_rom, sizeof d.bd500_rom);
    if (drive == DRV_JASMIN && d.jasmin_rom_loaded) add_need(needs, NEED_DISK_ROM, 0, d.jasmin_rom, sizeof d.jasmin_rom);
    if (drive == DRV_PRAVETZ && d.pravetz_rom_loaded) add_need(needs, NEED_DISK_ROM, 0, d.pravetz_rom, sizeof d.pravetz_rom);
    if (m->tape.tape_len > 0 && m->tape.tape_buf.size() == static_cast<size_t>(m->tape.tape_len))
        add_need(needs, NEED_TAPE, 0, m->tape.tape_buf.data(), m->tape.tape_buf.size());
    for (int n = 0; n < FDC_DRIVES; ++n) {
        const DiskImage* img = m->fdc.disks[n].get();
        if (img && img->data) add_need(needs, NEED_DISK, n, img->data.get(), img->data_len);
    }
    // The snapshot is identified by the bytes of its file, not by the state it produced, so it is
    // read again here. This is the one step that can fail.
    if (snapshot_path && snapshot_path[0]) {
        std::vector<uint8_t> bytes;
        int fault = FILE_FAULT_NONE;
        if (!file_read(snapshot_path, REPLAY_FILE_LIMIT, &bytes, error, &fault)) return 0;
        add_need(needs, NEED_SNAPSHOT, 0, bytes.data(), bytes.size());
    }
    return 1;
}

// Returns a pointer into `needs`, valid until that vector changes, or null when no entry has both
// this kind and this slot.
const ReplayNeed* find_need(const std::vector<ReplayNeed>& needs, uint8_t kind, uint8_t slot)
{
    for (const ReplayNeed& n : needs)
        if (n.kind == kind && n.slot == slot) return &n;
    return nullptr;
}

// Why this machine cannot play the recording, or "".
std::string mismatch(const ReplayLog& log, Machine* m, const std::vector<ReplayNeed>& have)
{
    const int drive = m->type == MACH_TELESTRAT ? DRV_NONE : m->drive_type;
    const uint32_t rec_drive = log.machine_type == MACH_TELESTRAT ? static_cast<uint32_t>(DRV_NONE) : log.drive_type;
    if (log.machine_type != static_cast<uint32_t>(m->type) || rec_drive != static_cast<uint32_t>(drive))
        return std::string("it was recorded on the ") + name_of(MACHINE_NAMES, log.machine_type) + " with " +
               name_of(DRIVE_NAMES, rec_drive) + ", and this machine is the " +
               name_of(MACHINE_NAMES, static_cast<uint32_t>(m->type)) + " with " +
               name_of(DRIVE_NAMES, static_cast<uint32_t>(drive));
    // The needs are compared in both directions. This pass finds what is absent or different here;
    // the next finds what this machine has in addition, since an extra disk or ROM could also
    // change the run.
    for (const ReplayNeed& want : log.needs) {
        const ReplayNeed* got = find_need(have, want.kind, want.slot);
        if (!got)
            return "it needs " + replay_need_name(want) + " of CRC-32 " + hex32(want.crc) + ", which this machine does not have" +
                   (want.kind == NEED_SNAPSHOT ? " (name the snapshot on the command line)" : "");
        if (got->crc != want.crc || got->size != want.size)
            return "it needs " + replay_need_name(want) + " of CRC-32 " + hex32(want.crc) + ", and this machine's has CRC-32 " +
                   hex32(got->crc);
    }
    for (const ReplayNeed& got : have)
        if (!find_need(log.needs, got.kind, got.slot))
            return "this machine has " + replay_need_name(got) + " (CRC-32 " + hex32(got.crc) + "), which the recording did not";
    return "";
}

// The clock brought up to the CPU's cycle count (which wraps at 32 bits).
uint64_t now(const ReplayState& r, const Machine* m) { return r.clock + static_cast<uint32_t>(m->cpu.cycle_count - r.seen); }

// Keeps the first failure: once `finished` is set later calls do nothing, so a follow-on error
// cannot replace the real cause.
void fail(Machine* m, ReplayState& r, const std::string& why)
{
    if (r.finished) return;
    r.finished = 1;
    r.failure = "The replay of '" + r.path + "' stopped: " + why;
    show_notice(m, "%s", r.failure.c_str());
    machine_status_changed(m);
}

// A medium a replay put in is the one recorded.
void check_medium(Machine* m, ReplayState& r, int ok, const char* what, const std::string& path, uint32_t want,
                  const uint8_t* data, size_t size)
{
    // The medium is loaded by path, so a file changed since the recording would load without
    // complaint; the CRC-32 is what exposes it.
    if (!ok) return fail(m, r, std::string("the ") + what + " '" + path + "' could not be put in");
    const uint32_t got = rom_crc32(data, size);
    if (got != want)
        fail(m, r, std::string("the ") + what + " '" + path + "' has CRC-32 " + hex32(got) + ", the recorded one " + hex32(want));
}

// Little-endian. The top byte is widened to unsigned before the shift, since shifting 0x80 or more
// by 24 as an int would run into the sign bit.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Puts one recorded input in through the same kind of call the host would make. The caller sets
// `injecting` around it. Payload layouts must agree with what the recording side wrote.
void apply(Machine* m, ReplayState& r, const ReplayEvent& e)
{
    const std::vector<uint8_t>& d = e.data;
    switch (e.kind) {
    case EV_KEY: kbd_matrix_event(m, d[0], d[1]); break;
    case EV_KEYS_UP: kbd_release_all(m); break;
    case EV_TEXT: {
        const std::string text(d.begin(), d.end());
        key_queue_append(m, text.c_str());
        break;
    }
    case EV_RESET:
        // A payload of 2 stands for the hard reset; other values are handed to reset_key
        // unchanged.
        if (d[0] == 2) hard_reset(m);
        else reset_key(m, d[0]);
        break;
    case EV_NMI: nmi_button(m); break;
    case EV_LIGHTPEN:
        m->lightpen_x = d[0];
        m->lightpen_y = d[1];
        break;
    case EV_TAPE_IN: {
        // Four bytes of CRC-32 and four of size come before the path, as replay_note_media writes
        // them.
        const std::string path(d.begin() + 8, d.end());
        const int ok = tape_insert(m, path.c_str());
        check_medium(m, r, ok, "tape", path, get32(d.data()), m->tape.tape_buf.data(), m->tape.tape_buf.size());
        break;
    }
    case EV_TAPE_OUT: tape_eject(m); break;
    case EV_DISK_IN: {
        // As for a tape, but with the drive number in front: the CRC-32 starts at byte 1 and the
        // path at byte 9.
        const std::string path(d.begin() + 9, d.end());
        const int ok = disk_insert(m, path.c_str(), d[0]);
        const DiskImage* img = m->fdc.disks[d[0]].get();
        const bool there = ok && img && img->data;
        check_medium(m, r, there, "disk", path, get32(d.data() + 1), there ? img->data.get() : nullptr, there ? img->data_len : 0);
        break;
    }
    case EV_DISK_OUT: disk_eject(m, d[0]); break;
    case EV_JOYSTICKS:
        // Remembered as well as applied, so that replay_frame_begin can put these positions back
        // when the host moves a joystick.
        std::memcpy(r.joy, d.data(), sizeof r.joy);
        r.joy_known = 1;
        set_joy_flags(m, r.joy);
        break;
    default: break;
    }
}

void replay_events_due(Machine* m, ReplayState& r, uint64_t at);

// The end event reached at `at`: the run must stand where the recording ended.
void reach_end(Machine* m, ReplayState& r, const ReplayEvent& e, uint64_t at)
{
    // Can differ either way: replay_finish may get here before the recorded cycle, and
    // replay_events_due after it.
    if (at != e.cycle) {
        char why[160];
        std::snprintf(why, sizeof why, "the run went another way (it reached cycle %" PRIu64 " where the recording ended at %" PRIu64 ")",
                      at, e.cycle);
        return fail(m, r, why);
    }
    r.finished = 1;
    machine_status(m, "Replay finished");
    machine_status_changed(m);
}

} // namespace

// Returns 0 with *error set and m->replay untouched when a needed file cannot be read or the
// recording cannot be written.
int replay_record_begin(Machine* m, const char* path, const char* snapshot_path, std::string* error)
{
    auto r = std::unique_ptr<ReplayState, ReplayFree>(new ReplayState());
    r->mode = REPLAY_RECORDING;
    r->path = path;
    r->log.machine_type = static_cast<uint32_t>(m->type);
    r->log.drive_type = static_cast<uint32_t>(m->drive_type);
    if (!machine_needs(m, snapshot_path, &r->log.needs, error)) return 0;
    // The file must be writable now, not found not to be at the end of a long session.
    r->out = replay_encode_header(r->log);
    // Writes the header alone. The events gather in `out`, and replay_finish writes the whole file
    // again over this one.
    if (!file_write(path, r->out.data(), r->out.size(), error)) return 0;
    r->seen = m->cpu.cycle_count;
    const Keyboard& k = m->kbd;
    // Text already queued for typing was never seen as an input, so it is recorded as an event of
    // cycle 0, from the first character not yet typed.
    if (key_queue_pending(k))
        replay_encode_event(&r->out, ReplayEvent{0, EV_TEXT, std::vector<uint8_t>(k.key_queue + k.key_queue_pos, k.key_queue + k.key_queue_len)});
    m->replay = std::move(r);
    machine_status_changed(m);
    return 1;
}

// Everything that can fail comes before the machine is touched, so a refused recording leaves the
// key queue and m->replay as they were.
int replay_play_begin(Machine* m, const char* path, const char* snapshot_path, std::string* error)
{
    std::vector<uint8_t> bytes;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path, REPLAY_FILE_LIMIT, &bytes, error, &fault)) return 0;
    auto r = std::unique_ptr<ReplayState, ReplayFree>(new ReplayState());
    std::string why;
    if (!replay_decode(bytes.data(), bytes.size(), &r->log, &why)) {
        *error = std::string("Cannot replay '") + path + "': " + why;
        return 0;
    }
    std::vector<ReplayNeed> have;
    if (!machine_needs(m, snapshot_path, &have, error)) return 0;
    why = mismatch(r->log, m, have);
    if (!why.empty()) {
        *error = std::string("Cannot replay '") + path + "': " + why;
        return 0;
    }
    r->mode = REPLAY_PLAYING;
    r->path = path;
    r->seen = m->cpu.cycle_count;
    // The text typed at start is the recording's (its first event), not this command line's.
    m->kbd.key_queue_len = m->kbd.key_queue_pos = 0;
    m->replay = std::move(r);
    machine_status_changed(m);
    return 1;
}

// With no replay under way there is nothing to finish, and that counts as success.
int replay_finish(Machine* m, std::string* error)
{
    if (!m->replay) return 1;
    // Taken out of the machine first, so that whatever is called from here on finds no replay in
    // progress, and the state is freed on every return.
    std::unique_ptr<ReplayState, ReplayFree> r = std::move(m->replay);
    machine_status_changed(m);
    const uint64_t at = now(*r, m);
    if (r->mode == REPLAY_RECORDING) {
        // The frame count is the end event's payload, low byte first: 300 frames give 2C 01 00 00.
        // replay_recorded_frames reads it back.
        const uint32_t f = static_cast<uint32_t>(r->frames);
        const std::vector<uint8_t> frames = {static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8), static_cast<uint8_t>(f >> 16),
                                             static_cast<uint8_t>(f >> 24)};
        replay_encode_event(&r->out, ReplayEvent{at, EV_END, frames});
        std::string why;
        if (!file_write(r->path.c_str(), r->out.data(), r->out.size(), &why)) {
            *error = "Unable to write the recording " + why;
            return 0;
        }
        return 1;
    }
    // Events are otherwise looked at when a frame begins. An end that falls after the last frame
    // has no such moment, so it is checked here against the final cycle.
    if (!r->finished && r->next < r->log.events.size() && r->log.events[r->next].kind == EV_END)
        reach_end(m, *r, r->log.events[r->next], at);
    if (!r->failure.empty()) {
        *error = r->failure;
        return 0;
    }
    if (!r->finished) {
        *error = "The replay of '" + r->path + "' ended before the recording's end";
        return 0;
    }
    return 1;
}

int replay_mode(const Machine* m)
{
    if (!m->replay || m->replay->finished) return REPLAY_OFF;
    return m->replay->mode;
}

long replay_recorded_frames(const Machine* m)
{
    // The count comes from the last event, which is taken to be the end event; -1 says there is no
    // count to give.
    if (!m->replay || m->replay->mode != REPLAY_PLAYING || m->replay->log.events.empty()) return -1;
    return get32(m->replay->log.events.back().data.data());
}

uint64_t replay_cycle(const Machine* m) { return m->replay ? now(*m->replay, m) : 0; }

std::string replay_failure(const Machine* m) { return m->replay ? m->replay->failure : std::string(); }

void replay_frame_begin(Machine* m)
{
    ReplayState& r = *m->replay;
    const uint64_t at = now(r, m);
    // Moving both together keeps now() unchanged at this instant and starts a fresh 32-bit
    // difference for the coming frame.
    r.clock = at;
    r.seen = m->cpu.cycle_count;
    if (r.mode == REPLAY_RECORDING) {
        // The host moves the joysticks between frames: what they are at a frame's start is
        // what its instructions see.
        uint8_t now_joy[14];
        joy_flags(m, now_joy);
        // The first frame records the positions even if nothing is pressed, so a replay knows them
        // from the start; after that only changes are written.
        if (!r.joy_known || std::memcmp(now_joy, r.joy, sizeof r.joy) != 0) {
            std::memcpy(r.joy, now_joy, sizeof r.joy);
            r.joy_known = 1;
            replay_note_event(m, EV_JOYSTICKS, r.joy, sizeof r.joy);
        }
        return;
    }
    if (r.mode != REPLAY_PLAYING) return;
    // Due events go first, so the comparison below uses the positions recorded for this frame and
    // not those of the one before.
    replay_events_due(m, r, at);
    // The host's own joystick moves give way to the recorded ones.
    if (!r.finished && r.joy_known) {
        uint8_t now_joy[14];
        joy_flags(m, now_joy);
        if (std::memcmp(now_joy, r.joy, sizeof r.joy) != 0) set_joy_flags(m, r.joy);
    }
}

namespace {

void replay_events_due(Machine* m, ReplayState& r, uint64_t at)
{
    // Events sharing a cycle are applied in file order within one call. The loop also ends as soon
    // as apply() reports a failure, because that sets `finished`.
    while (!r.finished && r.next < r.log.events.size() && r.log.events[r.next].cycle <= at) {
        const ReplayEvent& e = r.log.events[r.next];
        if (e.kind == EV_SERIAL) {   // answered as the ACIA asks (replay_serial_*)
            ++r.next;
            continue;
        }
        if (e.kind == EV_END) return reach_end(m, r, e, at);
        // Frames must begin on the same cycles as in the recording. An input of cycle 20000 is
        // applied when a frame begins at 20000; if the next one begins at 20004 the runs have
        // parted, and applying it late would only hide that.
        if (e.cycle != at) {
            char why[160];
            std::snprintf(why, sizeof why, "the run went another way (an input of cycle %" PRIu64 " found it at cycle %" PRIu64 ")",
                          e.cycle, at);
            return fail(m, r, why);
        }
        ++r.next;
        r.injecting = 1;
        apply(m, r, e);
        r.injecting = 0;
    }
}

} // namespace

void replay_frame_end(Machine* m) { ++m->replay->frames; }

// Tells host-side code to hold back its changes while a replay runs. It turns false once the
// replay finishes, which gives the machine back to the user.
bool replay_blocks_host_state(const Machine* m)
{
    const ReplayState& r = *m->replay;
    return r.mode == REPLAY_PLAYING && !r.finished && !r.injecting;
}

// Does nothing in a replay, so code shared by both modes can call it freely.
void replay_note_event(Machine* m, uint8_t kind, const uint8_t* data, size_t n)
{
    ReplayState& r = *m->replay;
    if (r.mode != REPLAY_RECORDING) return;
    // A text longer than an event holds goes in pieces.
    do {
        // 70000 bytes become events of 65535 and 4465 bytes with the same cycle, which a replay
        // applies one after the other. The test comes at the loop's end so that an event without
        // data is still written once.
        const size_t part = n > 0xFFFF ? 0xFFFF : n;
        replay_encode_event(&r.out, ReplayEvent{now(r, m), kind, std::vector<uint8_t>(data, data + part)});
        data += part;
        n -= part;
    } while (n > 0);
}

void replay_note_media(Machine* m, uint8_t kind, int drive, const char* path, uint32_t crc, uint32_t size)
{
    if (!m->replay || m->replay->mode != REPLAY_RECORDING) return;
    std::vector<uint8_t> d;
    if (kind == EV_DISK_IN) d.push_back(static_cast<uint8_t>(drive));
    // Low byte first, as get32 expects: a CRC-32 of 12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(size >> (8 * i)));
    std::string p = path ? path : "";
    if (p.empty() || p.size() > REPLAY_PATH_MAX) return;
    d.insert(d.end(), p.begin(), p.end());
    replay_note_event(m, kind, d.data(), d.size());
}

namespace {

uint64_t get64(const uint8_t* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

// A recording keeps the answer to the call just counted.
void note_serial(Machine* m, ReplayState& r, uint8_t call, uint8_t value)
{
    // The caller has already counted this call, so subtracting one numbers the calls from 0;
    // recorded_serial must do the same.
    const uint64_t n = r.serial_calls[call] - 1;
    uint8_t d[10] = {call};
    for (int i = 0; i < 8; ++i) d[1 + i] = static_cast<uint8_t>(n >> (8 * i));
    d[9] = value;
    replay_note_event(m, EV_SERIAL, d, sizeof d);
}

// A replay's recorded answer to the call just counted, if the recording has one for it.
const uint8_t* recorded_serial(ReplayState& r, uint8_t call)
{
    const uint64_t n = r.serial_calls[call] - 1;
    // Each kind has its own cursor, which skips the other events. It rests on the next answer of
    // its kind until the call number catches up: with answers for polls 0 and 5, polls 1 to 4
    // return null without moving it.
    size_t& at = r.serial_next[call];
    const std::vector<ReplayEvent>& ev = r.log.events;
    while (at < ev.size() && !(ev[at].kind == EV_SERIAL && ev[at].data[0] == call)) ++at;
    if (at >= ev.size() || get64(ev[at].data.data() + 1) != n) return nullptr;
    // A pointer rather than the byte, so that a recorded 0 differs from no answer. It points into
    // the log, and the cursor moves on because an answer serves one call.
    return &ev[at++].data[9];
}

} // namespace

// Only polls that yield a byte are recorded, which keeps idle polling out of the file; in a
// replay, a poll without a record means nothing arrived. Every call must be counted in both modes,
// or the later numbers would no longer match.
int replay_serial_poll(Machine* m, Acia6551* a, uint8_t* byte)
{
    ReplayState& r = *m->replay;
    ++r.serial_calls[SERIAL_POLL];
    if (r.mode == REPLAY_PLAYING && !r.finished) {
        const uint8_t* v = recorded_serial(r, SERIAL_POLL);
        if (v) *byte = *v;
        return v != nullptr;
    }
    const int got = a->be.be_poll && a->be.be_poll(a->be.owner, byte);
    if (got) note_serial(m, r, SERIAL_POLL, *byte);
    return got;
}

// Works as replay_serial_poll does, with its own call count and cursor. A backend without be_read
// counts as having no byte.
int replay_serial_read(Machine* m, Acia6551* a, uint8_t* byte)
{
    ReplayState& r = *m->replay;
    ++r.serial_calls[SERIAL_READ];
    if (r.mode == REPLAY_PLAYING && !r.finished) {
        const uint8_t* v = recorded_serial(r, SERIAL_READ);
        if (v) *byte = *v;
        return v != nullptr;
    }
    const int got = a->be.be_read && a->be.be_read(a->be.owner, byte);
    if (got) note_serial(m, r, SERIAL_READ, *byte);
    return got;
}

// Records the DCD and DSR lines only when they change. A replay holds the last recorded state
// between changes and takes the other bits from `status`, which the emulated chip supplies.
uint8_t replay_serial_status(Machine* m, Acia6551* a, uint8_t status)
{
    constexpr uint8_t LINES = ACIA_ST_DCD | ACIA_ST_DSR;
    ReplayState& r = *m->replay;
    ++r.serial_calls[SERIAL_STATUS];
    if (r.mode == REPLAY_PLAYING && !r.finished) {
        const uint8_t* v = recorded_serial(r, SERIAL_STATUS);
        if (v) r.serial_lines = *v & LINES;
        return static_cast<uint8_t>((status & ~LINES) | (r.serial_lines & LINES));
    }
    const uint8_t got = acia_backend_status(a, status);
    // `serial_lines` starts at FF, which two masked bits cannot equal, so the first call is always
    // recorded and a replay has the lines from call 0.
    if ((got & LINES) != r.serial_lines) {
        r.serial_lines = got & LINES;
        note_serial(m, r, SERIAL_STATUS, r.serial_lines);
    }
    return got;
}

// Here the refusals are recorded, as the rarer outcome. In a replay a write with no record was
// accepted, and the byte does not go to the backend.
int replay_serial_write(Machine* m, Acia6551* a, uint8_t byte)
{
    ReplayState& r = *m->replay;
    ++r.serial_calls[SERIAL_WRITE];
    if (r.mode == REPLAY_PLAYING && !r.finished) return recorded_serial(r, SERIAL_WRITE) == nullptr;
    const int taken = a->be.be_write && a->be.be_write(a->be.owner, byte);
    if (!taken) note_serial(m, r, SERIAL_WRITE, 0);
    return taken;
}
