#include "disk/wd1793.h"

#include <algorithm>
#include <cstdlib>

namespace {

void raise_intrq(Fdc1793* f)
{
    if (f->set_intrq) f->set_intrq(f);
}
void lower_intrq(Fdc1793* f)
{
    if (f->clr_intrq) f->clr_intrq(f);
}
void raise_drq(Fdc1793* f)
{
    f->status |= FDC_ST_DRQ;
    if (f->set_drq) f->set_drq(f);
}
void lower_drq(Fdc1793* f)
{
    f->status &= uint8_t(~FDC_ST_DRQ);
    if (f->clr_drq) f->clr_drq(f);
}

// The disk a WD1793 can read in a slot: MFM tracks, not a Pravetz sector image.
DiskImage* disk_in(const Fdc1793* f, int drive)
{
    DiskImage* d = f->disks[drive & 3].get();
    return d && d->data && d->format != DISK_FORMAT_PRAVETZ ? d : nullptr;
}
DiskImage* selected(const Fdc1793* f) { return disk_in(f, f->cur_drive); }
DiskImage* xfer_disk(const Fdc1793* f) { return disk_in(f, f->xfer_drive); }

int is_write_op(int op) { return op == FDC_WRITE_SECTOR || op == FDC_WRITE_SECTORS; }

// Byte `rel` of the track being transferred, counted from `from` (an absolute position in
// it); a field running past the end of the track continues at its start, as on the disk.
int64_t track_pos(const Fdc1793* f, int64_t from, int64_t rel)
{
    int64_t at = from - f->track_base + rel;
    if (at < 0 || at >= TRACK_SIZE) at %= TRACK_SIZE;
    return f->track_base + at;
}
uint8_t get_byte(const DiskImage* d, int64_t at)
{
    return at >= 0 && at < int64_t(d->data_len) ? d->data[at] : 0;
}
void put_byte(Fdc1793* f, DiskImage* d, int64_t at, uint8_t v)
{
    if (at < 0 || at >= int64_t(d->data_len)) return;
    d->data[at] = v;
    disk_mark_written(d, f->head_track, f->side);
}

// Ends the command: busy off, DRQ off, INTRQ raised (unless `quiet`).
void finish(Fdc1793* f, uint8_t bits, int quiet = 0)
{
    lower_drq(f);
    f->status = bits;
    f->op = FDC_IDLE;
    f->drq_countdown = 0;
    f->intrq_countdown = 0;
    f->intrq_status = -1;
    if (!quiet) raise_intrq(f);
}

int32_t rot_mod(int64_t c)
{
    c %= FDC_REVOLUTION_CYCLES;
    return int32_t(c < 0 ? c + FDC_REVOLUTION_CYCLES : c);
}

// Cycles from `start` (a cycle of the revolution) to the fifth index pulse after it.
int32_t search_limit(int32_t start)
{
    const int32_t first = FDC_REVOLUTION_CYCLES - start;
    return first + (FDC_SEARCH_INDEX_PULSES - 1) * FDC_REVOLUTION_CYCLES;
}

// The search gave up: busy until the fifth index pulse, then record not found.
void not_found_later(Fdc1793* f, int32_t start, int32_t delay, uint8_t kept)
{
    lower_drq(f);
    f->op = FDC_IDLE;
    f->drq_countdown = 0;
    f->status = uint8_t(FDC_ST_BUSY | kept);
    f->intrq_status = FDC_ST_RECORD_NOT_FOUND | kept;
    f->intrq_countdown = std::max(1, delay + search_limit(rot_mod(start + delay)));
}

enum FieldPart { ID_FIRST_BYTE, ID_END, DATA_FIRST_BYTE };
// Which ID fields a search takes: any, those with the track register's number, those of the
// sector asked for.
enum FieldMatch { MATCH_ANY, MATCH_TRACK, MATCH_SECTOR };

// The ID fields of the current track in turn, from the head's position `start` (a cycle of
// the revolution) on: the first one the search accepts, with the cycles until `part` of it
// has passed. -1 when none is on the track. Only the fields' bytes count: the CRCs are not
// looked at.
struct Found {
    int index;
    int32_t cycles;
};
Found next_field(Fdc1793* f, DiskImage* d, int32_t start, FieldPart part, FieldMatch match, uint8_t number,
                 int need_data)
{
    Found best{-1, 0};
    track_cache_load(d, f->head_track, f->side);
    const int n = int(d->num_sectors);
    if (n == 0 || d->cached_track != f->head_track || d->cached_side != f->side) return best;
    const int64_t base = disk_track_offset(d, f->head_track, f->side);
    const int compare_side = f->command & 0x02;
    const int want_side = f->command >> 3 & 1;
    for (int i = 0; i < n; ++i) {
        const SectorRef& s = d->sectors[i];
        if (match != MATCH_ANY && get_byte(d, s.id + 1) != f->track) continue;
        if (match == MATCH_SECTOR) {
            if (get_byte(d, s.id + 3) != number) continue;
            if (compare_side && (get_byte(d, s.id + 2) & 1) != want_side) continue;
        }
        if (need_data && s.dam < 0) continue;   // no data field follows: the chip keeps looking
        const int64_t begin = s.id - 3 - base;    // the first A1 before the mark
        int64_t until = 0;
        switch (part) {
        case ID_FIRST_BYTE: until = s.id - base + 2; break;
        case ID_END: until = s.id - base + 7; break;
        case DATA_FIRST_BYTE: until = s.dam - base + 2; break;
        }
        const int64_t t0 = fdc_byte_cycle(begin);
        const int32_t wait = rot_mod(t0 - start);
        const int32_t cycles = int32_t(wait + fdc_byte_cycle(until) - t0);
        if (best.index < 0 || cycles < best.cycles) best = {i, std::max(cycles, 1)};
    }
    return best;
}

// Looks for the sector in the sector register from `start`, `settle` cycles of head settling
// first, and starts its transfer when it comes round; otherwise record not found at the fifth
// index pulse.
void start_sector(Fdc1793* f, int32_t op, int32_t start, int32_t settle)
{
    DiskImage* d = xfer_disk(f);
    const uint8_t kept = f->status & FDC_ST_LOST_DATA;
    const int write = is_write_op(op);
    const int32_t from = rot_mod(start + settle);
    const Found hit = d ? next_field(f, d, from, write ? ID_END : DATA_FIRST_BYTE, MATCH_SECTOR, f->sector, 1) : Found{-1, 0};
    f->pos = 0;
    if (hit.index < 0) {
        not_found_later(f, start, settle, kept);
        return;
    }
    f->rot_index = uint8_t(hit.index);
    f->cur_sector = d->sectors[hit.index];
    f->sector_len = disk_sector_length(get_byte(d, f->cur_sector.id + 4));
    f->track_base = disk_track_offset(d, f->head_track, f->side);
    f->op = op;
    f->phase = 0;
    f->status = uint8_t(FDC_ST_BUSY | kept);
    f->drq_countdown = settle + hit.cycles;
}

void type1(Fdc1793* f, uint8_t cmd)
{
    f->cmd_type = 1;
    f->op = FDC_IDLE;
    f->drq_countdown = 0;
    lower_drq(f);
    const int load = cmd & 0x08, verify = cmd & 0x04;
    f->status = uint8_t(FDC_ST_BUSY | (load ? FDC_ST_HEAD_LOADED : 0));
    DiskImage* d = selected(f);
    if (!d) {
        // Not ready: the drive gives no track 0 signal and the command fails at once.
        f->track = 0;
        finish(f, FDC_ST_SEEK_ERROR);
        return;
    }
    const int last = d->num_tracks ? int(d->num_tracks) - 1 : 0;
    const int from = f->head_track;
    int target = from;
    int reg = f->track;
    const int kind = cmd >> 5;
    if (kind == 0 && !(cmd & 0x10)) {
        target = 0;
        reg = 0;
    } else if (kind == 0) {
        target = from + (int(f->data) - int(f->track));
        reg = f->data;
    } else {
        if (kind == 2) f->step_in_last = 1;
        if (kind == 3) f->step_in_last = 0;
        const int dir = f->step_in_last ? 1 : -1;
        target = from + dir;
        if (cmd & 0x10) reg = f->track + dir;
    }
    int seek_error = 0;
    if (target < 0) {
        target = 0;   // the head stops on the track 0 sensor
        reg = std::max(reg, 0);
    }
    if (target > last) {
        // The drive has no track beyond the disk's last one.
        target = last;
        reg = last;
        seek_error = 1;
    }
    f->track = uint8_t(reg);
    f->head_track = uint8_t(target);
    f->rot_index = 0;
    int32_t time = std::abs(target - from) * FDC_STEP_CYCLES[cmd & 3];
    if (verify && !seek_error) {
        // The head settles, then the next ID field with the track register's number ends the
        // command; none by the fifth index pulse is a seek error.
        time += FDC_SETTLE_CYCLES;
        const int32_t from_rot = rot_mod(f->rot_cycle + time);
        const Found hit = next_field(f, d, from_rot, ID_END, MATCH_TRACK, 0, 0);
        if (hit.index < 0) {
            seek_error = 1;
            time += search_limit(from_rot);
        } else {
            time += hit.cycles;
        }
    } else {
        track_cache_load(d, f->head_track, f->side);
    }
    // The drives of the Oric's interfaces keep the head loaded while a disk is in (the Jasmin's
    // ROM looks for it after a restore without the head-load flag).
    f->intrq_status = FDC_ST_HEAD_LOADED | (seek_error ? FDC_ST_SEEK_ERROR : 0);
    f->intrq_countdown = std::max(time, FDC_TYPE1_MIN_CYCLES);
}

void type2(Fdc1793* f, uint8_t cmd)
{
    f->cmd_type = 2;
    f->intrq_countdown = 0;
    lower_drq(f);
    f->xfer_drive = f->cur_drive;
    const int write = (cmd & 0x20) != 0, multi = (cmd & 0x10) != 0;
    const int32_t settle = cmd & 0x04 ? FDC_SETTLE_CYCLES : 0;
    DiskImage* d = xfer_disk(f);
    f->status = FDC_ST_BUSY;
    if (!d) {
        finish(f, FDC_ST_NOT_READY);   // not ready: the command is not carried out
        return;
    }
    if (write && d->write_protected) {
        finish(f, FDC_ST_WRITE_PROTECT);
        return;
    }
    const int32_t op = write ? (multi ? FDC_WRITE_SECTORS : FDC_WRITE_SECTOR) : (multi ? FDC_READ_SECTORS : FDC_READ_SECTOR);
    start_sector(f, op, f->rot_cycle, settle);
}

void type3(Fdc1793* f, uint8_t cmd)
{
    f->cmd_type = 3;
    f->intrq_countdown = 0;
    lower_drq(f);
    f->xfer_drive = f->cur_drive;
    f->status = FDC_ST_BUSY;
    f->pos = 0;
    f->phase = 0;
    DiskImage* d = xfer_disk(f);
    const int kind = cmd >> 4;
    if (!d) {
        finish(f, FDC_ST_NOT_READY);
        return;
    }
    if (kind == 0x0C) {
        const Found hit = next_field(f, d, f->rot_cycle, ID_FIRST_BYTE, MATCH_ANY, 0, 0);
        if (hit.index < 0) {
            not_found_later(f, f->rot_cycle, 0, 0);
            return;
        }
        f->rot_index = uint8_t(hit.index);
        f->cur_sector = d->sectors[hit.index];
        f->track_base = disk_track_offset(d, f->head_track, f->side);
        f->op = FDC_READ_ADDRESS;
        f->drq_countdown = hit.cycles;
        return;
    }
    const int64_t base = disk_track_offset(d, f->head_track, f->side);
    if (kind == 0x0F && d->write_protected) {
        finish(f, FDC_ST_WRITE_PROTECT);
        return;
    }
    if (base < 0) {
        finish(f, FDC_ST_RECORD_NOT_FOUND);   // a track or side the image does not hold
        return;
    }
    f->track_base = base;
    f->op = kind == 0x0F ? FDC_WRITE_TRACK : FDC_READ_TRACK;
    f->byte_clock = 0;
    // Both start at the index pulse: read track with the first byte, write track with the
    // byte the CPU gave at the DRQ raised now.
    const int32_t to_index = FDC_REVOLUTION_CYCLES - f->rot_cycle;
    if (kind == 0x0F) raise_drq(f);
    f->drq_countdown = kind == 0x0F ? to_index : to_index + int32_t(fdc_byte_cycle(1));
}

void type4(Fdc1793* f, uint8_t cmd)
{
    const int busy = f->status & FDC_ST_BUSY;
    f->op = FDC_IDLE;
    f->drq_countdown = 0;
    f->intrq_countdown = 0;
    f->intrq_status = -1;
    lower_drq(f);
    if (busy) {
        f->status &= uint8_t(~FDC_ST_BUSY);
    } else {
        f->cmd_type = 1;
        f->status &= FDC_ST_HEAD_LOADED;
    }
    f->int_conditions = cmd & 0x07;
    if (cmd & 0x08) {
        f->intrq_held = 1;
        raise_intrq(f);
    }
}

// A byte passes the head during a read: a byte the CPU has not taken yet is lost.
void deliver(Fdc1793* f, uint8_t v)
{
    if (f->status & FDC_ST_DRQ) f->status |= FDC_ST_LOST_DATA;
    f->data = v;
    raise_drq(f);
}

// The data mark passes the head: a deleted one shows in the status from now on.
[[gnu::noinline]] void read_sector_mark(Fdc1793* f, const DiskImage* d)
{
    const uint8_t mark = get_byte(d, f->cur_sector.dam);
    f->record_type = mark == 0xF8 ? FDC_ST_RECORD_TYPE : 0;
    f->status |= f->record_type;
    f->crc = disk_crc16(DISK_CRC_A1A1A1, mark);
}

// The CRC bytes of the data field have passed (not compared: stored images rely on that): the
// command ends, or goes on to the next sector. `now` is the cycle of the revolution.
[[gnu::noinline]] void read_sector_end(Fdc1793* f, int32_t now)
{
    if (f->status & FDC_ST_DRQ) f->status |= FDC_ST_LOST_DATA;
    lower_drq(f);
    const uint8_t kept = uint8_t((f->status & FDC_ST_LOST_DATA) | f->record_type);
    if (f->op == FDC_READ_SECTORS) {
        // The next sector number; past the track's last sector the search runs out at the
        // fifth index pulse.
        ++f->sector;
        f->status = uint8_t(FDC_ST_BUSY | (kept & FDC_ST_LOST_DATA));
        start_sector(f, FDC_READ_SECTORS, now, 0);
        return;
    }
    finish(f, kept);
}

// A byte of the data field passes the head, every 32 cycles of a read: the one path that runs
// once per byte, kept short.
inline void read_sector_event(Fdc1793* f, DiskImage* d, int32_t now)
{
    if (f->pos >= f->sector_len) {
        read_sector_end(f, now);
        return;
    }
    if (f->pos == 0) read_sector_mark(f, d);
    const uint8_t v = get_byte(d, track_pos(f, f->cur_sector.dam, 1 + f->pos));
    f->crc = disk_crc16(f->crc, v);
    deliver(f, v);
    ++f->pos;
    f->drq_countdown = FDC_BYTE_CYCLES;
}

// Write sector, in the order the chip goes: DRQ once the ID field has passed; 22 byte times
// later the first byte must be there; the sync bytes and the mark; the data bytes, each taken
// from the data register as it is written (a zero and lost data when the CPU gave none); the
// CRC.
void write_sector_event(Fdc1793* f, DiskImage* d, int32_t now)
{
    const int64_t dam = f->cur_sector.dam;
    switch (f->phase) {
    case 0:
        f->phase = 1;
        raise_drq(f);
        f->drq_countdown = FDC_WRITE_GAP_BYTES * FDC_BYTE_CYCLES;
        return;
    case 1: {
        if (f->status & FDC_ST_DRQ) {
            finish(f, FDC_ST_LOST_DATA);   // no first byte in time: nothing is written
            return;
        }
        // The zeros and A1 A1 A1 go where the track has them already: only the mark changes.
        const uint8_t mark = f->command & 0x01 ? 0xF8 : 0xFB;
        put_byte(f, d, dam, mark);
        f->crc = disk_crc16(DISK_CRC_A1A1A1, mark);
        f->phase = 2;
        f->drq_countdown = FDC_WRITE_MARK_BYTES * FDC_BYTE_CYCLES;
        return;
    }
    case 2: {
        uint8_t v = f->data;
        if (f->status & FDC_ST_DRQ) {
            f->status |= FDC_ST_LOST_DATA;
            v = 0;
            lower_drq(f);
        }
        f->crc = disk_crc16(f->crc, v);
        put_byte(f, d, track_pos(f, dam, 1 + f->pos), v);
        ++f->pos;
        if (f->pos < f->sector_len) raise_drq(f);
        else f->phase = 3;
        f->drq_countdown = FDC_BYTE_CYCLES;
        return;
    }
    default: break;
    }
    put_byte(f, d, track_pos(f, dam, 1 + f->sector_len), uint8_t(f->crc >> 8));
    put_byte(f, d, track_pos(f, dam, 2 + f->sector_len), uint8_t(f->crc));
    const uint8_t kept = f->status & FDC_ST_LOST_DATA;
    if (f->op == FDC_WRITE_SECTORS) {
        ++f->sector;
        start_sector(f, FDC_WRITE_SECTORS, now, 0);
        return;
    }
    finish(f, kept);
}

void read_address_event(Fdc1793* f, DiskImage* d)
{
    if (f->pos < 6) {
        deliver(f, get_byte(d, track_pos(f, f->cur_sector.id, 1 + f->pos)));
        ++f->pos;
        f->drq_countdown = FDC_BYTE_CYCLES;
        return;
    }
    if (f->status & FDC_ST_DRQ) f->status |= FDC_ST_LOST_DATA;
    f->sector = get_byte(d, f->cur_sector.id + 1);
    finish(f, uint8_t(f->status & FDC_ST_LOST_DATA));
}

void read_track_event(Fdc1793* f, DiskImage* d)
{
    if (f->pos < TRACK_SIZE) {
        deliver(f, get_byte(d, f->track_base + f->pos));
        ++f->pos;
        f->drq_countdown = FDC_BYTE_CYCLES;
        return;
    }
    if (f->status & FDC_ST_DRQ) f->status |= FDC_ST_LOST_DATA;
    finish(f, f->status & FDC_ST_LOST_DATA);
}

void store_track_byte(Fdc1793* f, DiskImage* d, uint8_t b)
{
    if (f->pos < TRACK_SIZE) put_byte(f, d, f->track_base + f->pos, b);
    ++f->pos;
}

// Stores a write track value as the chip translates it; F7 leaves its second byte for the
// next byte time.
void write_track_value(Fdc1793* f, DiskImage* d, uint8_t v)
{
    d->cached_track = d->cached_side = -1;   // the track's ID fields are being rewritten
    if (v == 0xF5) {
        store_track_byte(f, d, 0xA1);
        f->crc = DISK_CRC_A1A1A1;
    } else if (v == 0xF6) {
        store_track_byte(f, d, 0xC2);
        f->crc = disk_crc16(f->crc, 0xC2);
    } else if (v == 0xF7) {
        store_track_byte(f, d, uint8_t(f->crc >> 8));
        f->phase = 2;
    } else {
        store_track_byte(f, d, v);
        f->crc = disk_crc16(f->crc, v);
    }
}

// Write track, one byte time after another from the index pulse to 6400 bytes: each takes the
// data register (a zero and lost data when the CPU gave none) and asks for the next.
void write_track_event(Fdc1793* f, DiskImage* d)
{
    if (f->phase == 0) {
        if (f->status & FDC_ST_DRQ) {
            finish(f, FDC_ST_LOST_DATA);   // no first byte by the index pulse: nothing written
            return;
        }
        f->phase = 1;
        f->crc = DISK_CRC_PRESET;
    }
    if (f->phase == 2) {
        f->phase = 1;
        d->cached_track = d->cached_side = -1;
        store_track_byte(f, d, uint8_t(f->crc));
    } else {
        uint8_t v = f->data;
        if (f->status & FDC_ST_DRQ) {
            f->status |= FDC_ST_LOST_DATA;
            lower_drq(f);
            v = 0x00;
        }
        write_track_value(f, d, v);
    }
    ++f->byte_clock;
    if (f->pos >= TRACK_SIZE) {
        finish(f, f->status & FDC_ST_LOST_DATA);   // the index pulse ends the track
        return;
    }
    if (f->phase != 2) raise_drq(f);   // a CRC written by F7 takes two byte times
    f->drq_countdown = FDC_BYTE_CYCLES;
}

// The next byte of a transfer other than a sector read passes the head.
[[gnu::noinline]] void other_byte_event(Fdc1793* f, DiskImage* d, int32_t now)
{
    switch (f->op) {
    case FDC_WRITE_SECTOR:
    case FDC_WRITE_SECTORS: write_sector_event(f, d, now); break;
    case FDC_READ_ADDRESS: read_address_event(f, d); break;
    case FDC_READ_TRACK: read_track_event(f, d); break;
    case FDC_WRITE_TRACK: write_track_event(f, d); break;
    default: break;
    }
}

// The next byte of the transfer in progress passes the head; `d` is the disk in the drive of
// the transfer, `now` the cycle of the revolution at which it passes.
inline void byte_event(Fdc1793* f, DiskImage* d, int32_t now)
{
    if (!d) {
        finish(f, FDC_ST_NOT_READY);
        return;
    }
    if (f->op == FDC_READ_SECTOR || f->op == FDC_READ_SECTORS)
        read_sector_event(f, d, now);
    else
        other_byte_event(f, d, now);
}

// The cycles until the next byte, INTRQ or index interrupt; `ready`: the selected drive holds
// a disk the chip can read.
inline int countdown_cycles(const Fdc1793* f, int ready)
{
    constexpr int32_t IDLE = 1 << 20;
    int32_t q = IDLE;
    if (f->drq_countdown > 0) q = std::min(q, f->drq_countdown);
    if (f->intrq_countdown > 0) q = std::min(q, f->intrq_countdown);
    if (ready && (f->int_conditions & 0x04)) q = std::min(q, FDC_REVOLUTION_CYCLES - f->rot_cycle);
    return std::max<int32_t>(q, 1);
}

uint8_t visible_status(const Fdc1793* f)
{
    const DiskImage* d = selected(f);
    uint8_t s = f->status;
    if (!d) s |= FDC_ST_NOT_READY;
    // The Oric's interfaces read bit 7 high through a type II or III transfer (the Jasmin's
    // boot code waits on status >= $81 while a sector comes in).
    if ((f->status & FDC_ST_BUSY) && (f->cmd_type == 2 || f->cmd_type == 3)) s |= FDC_ST_NOT_READY;
    if (f->cmd_type == 1) {
        if (d && d->write_protected) s |= FDC_ST_WRITE_PROTECT;
        if (d && f->head_track == 0) s |= FDC_ST_TRACK0;   // the drive's sensor, with a disk in
        if (d && f->rot_cycle < FDC_INDEX_CYCLES) s |= FDC_ST_INDEX;
    }
    return s;
}

} // namespace

void fdc_init(Fdc1793* f)
{
    for (auto& d : f->disks) d.reset();
    f->set_intrq = f->clr_intrq = f->set_drq = f->clr_drq = nullptr;
    f->intrq_ctx = f->drq_ctx = nullptr;
    f->cur_drive = f->side = 0;
    f->head_track = 0;
    f->step_in_last = 0;
    f->rot_cycle = 0;
    fdc_reset(f);
}

void fdc_reset(Fdc1793* f)
{
    f->status = 0;
    f->track = f->sector = f->data = 0;
    f->rot_index = f->record_type = 0;
    f->command = 0;
    f->cmd_type = 1;
    f->int_conditions = 0;
    f->was_ready = selected(f) != nullptr;
    f->xfer_drive = 0;
    f->phase = 0;
    f->op = FDC_IDLE;
    f->cur_sector = {-1, -1};
    f->sector_len = f->pos = f->byte_clock = 0;
    f->intrq_countdown = f->drq_countdown = 0;
    f->intrq_status = f->drq_status = -1;
    f->track_base = 0;
    f->crc = DISK_CRC_PRESET;
    f->intrq_held = 0;
    // Leaving reset, the chip loads $03 into its command register and runs that restore;
    // the sector register holds 1.
    f->command = 0x03;
    f->sector = 1;
    type1(f, f->command);
}

int fdc_clock(Fdc1793* f, int cycles)
{
    // Nothing the clocking does (or calls) changes the drive selection or the disks in the
    // slots: `ready` holds to the end, where it gives the quiet time.
    DiskImage* d = selected(f);
    const uint8_t ready = d != nullptr;
    if (!ready && !f->was_ready && f->op == FDC_IDLE && !f->intrq_countdown && !f->drq_countdown)
        return countdown_cycles(f, ready);
    if (ready) {
        f->rot_cycle += cycles;
        if (f->rot_cycle >= FDC_REVOLUTION_CYCLES) {
            f->rot_cycle %= FDC_REVOLUTION_CYCLES;
            if (f->int_conditions & 0x04) raise_intrq(f);
        }
    }
    if (ready != f->was_ready) {
        f->was_ready = ready;
        if ((ready && (f->int_conditions & 0x01)) || (!ready && (f->int_conditions & 0x02))) raise_intrq(f);
    }
    if (f->intrq_countdown > 0) {
        f->intrq_countdown -= cycles;
        if (f->intrq_countdown <= 0) {
            f->intrq_countdown = 0;
            if (f->intrq_status != -1) f->status = uint8_t(f->intrq_status);
            f->intrq_status = -1;
            raise_intrq(f);
        }
    }
    if (f->drq_countdown > 0) {
        f->drq_countdown -= cycles;
        // Several bytes may pass in one long clocking; each keeps its own time.
        while (f->drq_countdown <= 0) {
            const int32_t over = f->drq_countdown;
            f->drq_countdown = 0;
            // Most transfers are on the selected drive, whose disk is known already. The byte
            // was due `-over` cycles ago, where the disk stood then.
            byte_event(f, f->xfer_drive == f->cur_drive ? d : xfer_disk(f), rot_mod(int64_t(f->rot_cycle) + over));
            if (f->drq_countdown == 0) break;
            f->drq_countdown += over;
        }
    }
    // The ready line has just been taken (was_ready is `ready`): only the countdowns are left.
    return countdown_cycles(f, ready);
}

int fdc_quiet_cycles(const Fdc1793* f)
{
    const int ready = selected(f) != nullptr;
    // A change of the ready line is seen (and may interrupt) at the next clocking.
    if (ready != f->was_ready) return 1;
    return countdown_cycles(f, ready);
}

uint8_t fdc_read(Fdc1793* f, int reg)
{
    // The data register first: a program's transfer loop reads it once per byte.
    if ((reg & 3) == 3) {
        switch (f->op) {
        case FDC_IDLE:
        case FDC_WRITE_SECTOR:
        case FDC_WRITE_SECTORS:
        case FDC_WRITE_TRACK: break;
        default: lower_drq(f); break;   // a read takes the byte waiting: DRQ goes low
        }
        return f->data;
    }
    switch (reg & 3) {
    case 0: {
        // A status read lowers INTRQ, but not the one a $D8 raised.
        if (!f->intrq_held) lower_intrq(f);
        return visible_status(f);
    }
    case 1: return f->track;
    default: return f->sector;
    }
}

uint8_t fdc_peek(const Fdc1793* f, int reg)
{
    switch (reg & 3) {
    case 0: return visible_status(f);
    case 1: return f->track;
    case 2: return f->sector;
    default: return f->data;
    }
}

void fdc_write(Fdc1793* f, int reg, uint8_t value)
{
    switch (reg & 3) {
    case 0: {
        const int force = (value & 0xF0) == 0xD0;
        // While busy the chip takes no command but a force interrupt.
        if ((f->status & FDC_ST_BUSY) && !force) break;
        // Every command lowers INTRQ, the one of a $D8 too (the Microdisc's ROM writes its
        // restore right after a $D8 and then waits for the restore's INTRQ).
        f->intrq_held = 0;
        lower_intrq(f);
        if (!force) f->int_conditions = 0;
        f->command = value;
        if (value < 0x80)
            type1(f, value);
        else if (value < 0xC0)
            type2(f, value);
        else if (force)
            type4(f, value);
        else
            type3(f, value);
        break;
    }
    case 1: f->track = value; break;
    case 2: f->sector = value; break;
    default:
        // A write takes the byte at its byte time: giving it now answers the DRQ.
        f->data = value;
        if ((is_write_op(f->op) || f->op == FDC_WRITE_TRACK) && (f->status & FDC_ST_DRQ)) lower_drq(f);
        break;
    }
}

void fdc_insert(Fdc1793* f, int drive, std::unique_ptr<DiskImage> img)
{
    drive &= 3;
    if (f->op != FDC_IDLE && f->xfer_drive == drive) finish(f, FDC_ST_NOT_READY);
    if (img) {
        img->drive = int16_t(drive);
        img->cached_track = img->cached_side = -1;
    }
    f->disks[drive] = std::move(img);
    if (drive == f->cur_drive) f->cur_sector = {-1, -1};
}

std::unique_ptr<DiskImage> fdc_eject(Fdc1793* f, int drive)
{
    drive &= 3;
    if (f->op != FDC_IDLE && f->xfer_drive == drive) finish(f, FDC_ST_NOT_READY);
    if (drive == f->cur_drive) f->cur_sector = {-1, -1};
    return std::move(f->disks[drive]);
}
