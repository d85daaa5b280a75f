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
int is_wait_op(int op) { return op == FDC_WAIT_READ_SECTOR || op == FDC_WAIT_READ_SECTORS; }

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

// The ID field has a correct CRC.
int id_crc_ok(const DiskImage* d, const SectorRef& s)
{
    uint16_t crc = DISK_CRC_A1A1A1;
    for (int k = 0; k < 5; ++k) crc = disk_crc16(crc, get_byte(d, s.id + k));
    return crc == (get_byte(d, s.id + 5) << 8 | get_byte(d, s.id + 6));
}

// Searches the current track for the ID field with the track register, the sector number and
// (when asked) the side; two revolutions at most. *crc_seen tells whether a matching ID
// field had a bad CRC.
int find_sector(Fdc1793* f, DiskImage* d, uint8_t number, int *crc_seen)
{
    *crc_seen = 0;
    track_cache_load(d, f->head_track, f->side);
    const int n = int(d->num_sectors);
    if (n == 0 || d->cached_track != f->head_track || d->cached_side != f->side) return -1;
    const int compare_side = f->command & 0x02;
    const int want_side = f->command >> 3 & 1;
    for (int tries = 0; tries < 2 * n; ++tries) {
        f->rot_index = uint8_t((f->rot_index + 1) % n);
        const SectorRef& s = d->sectors[f->rot_index];
        if (get_byte(d, s.id + 1) != f->track || get_byte(d, s.id + 3) != number) continue;
        if (compare_side && (get_byte(d, s.id + 2) & 1) != want_side) continue;
        if (!id_crc_ok(d, s)) {
            *crc_seen = 1;
            continue;
        }
        if (s.dam < 0) continue;   // no data field follows: the chip keeps looking
        return f->rot_index;
    }
    return -1;
}

// Starts the transfer of the sector in the sector register, or ends the command.
void start_sector(Fdc1793* f, int32_t op, int32_t delay)
{
    DiskImage* d = xfer_disk(f);
    int crc_seen = 0;
    const int i = d ? find_sector(f, d, f->sector, &crc_seen) : -1;
    f->pos = 0;
    if (i < 0) {
        finish(f, uint8_t((f->status & FDC_ST_LOST_DATA) | FDC_ST_RECORD_NOT_FOUND |
                          (crc_seen ? FDC_ST_CRC_ERROR : 0)));
        return;
    }
    f->cur_sector = d->sectors[i];
    f->sector_len = disk_sector_length(get_byte(d, f->cur_sector.id + 4));
    f->track_base = disk_track_offset(d, f->head_track, f->side);
    f->op = op;
    f->phase = 0;
    f->status = uint8_t(FDC_ST_BUSY | (f->status & FDC_ST_LOST_DATA));
    f->drq_countdown = delay;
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
        // An empty drive: the command fails at once.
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
    track_cache_load(d, f->head_track, f->side);
    int crc_error = 0;
    if (verify && !seek_error) {
        int found = 0;
        const int listed = d->cached_track == f->head_track && d->cached_side == f->side;
        for (uint32_t i = 0; listed && i < d->num_sectors; ++i) {
            if (get_byte(d, d->sectors[i].id + 1) != f->track) continue;
            if (id_crc_ok(d, d->sectors[i])) {
                found = 1;
                break;
            }
            crc_error = 1;
        }
        seek_error = !found;
        crc_error = crc_error && !found;
    }
    const int32_t time = std::abs(target - from) * FDC_STEP_CYCLES[cmd & 3] + (verify ? FDC_SETTLE_CYCLES : 0);
    // The drives of the Oric's interfaces keep the head loaded while a disk is in (the Jasmin's
    // ROM looks for it after a restore without the head-load flag).
    f->intrq_status = FDC_ST_HEAD_LOADED | (seek_error ? FDC_ST_SEEK_ERROR : 0) |
                      (crc_error ? FDC_ST_CRC_ERROR : 0);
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
    if (!d && !write) {
        f->op = multi ? FDC_WAIT_READ_SECTORS : FDC_WAIT_READ_SECTOR;
        return;
    }
    if (!d) {
        finish(f, FDC_ST_NOT_READY);
        return;
    }
    if (write && d->write_protected) {
        finish(f, FDC_ST_WRITE_PROTECT);
        return;
    }
    const int32_t op = write ? (multi ? FDC_WRITE_SECTORS : FDC_WRITE_SECTOR) : (multi ? FDC_READ_SECTORS : FDC_READ_SECTOR);
    start_sector(f, op, (write ? FDC_WRITE_FIRST_DRQ : FDC_READ_FIRST_DRQ) + settle);
}

void read_address_event(Fdc1793* f, DiskImage* d);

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
    if (kind == 0x0C) {
        if (d) track_cache_load(d, f->head_track, f->side);
        const int n = d && d->cached_track == f->head_track && d->cached_side == f->side ? int(d->num_sectors) : 0;
        if (n == 0) {
            finish(f, FDC_ST_RECORD_NOT_FOUND);
            return;
        }
        if (f->cur_sector.id < 0)
            f->rot_index = 0;
        else
            f->rot_index = uint8_t((f->rot_index + 1) % n);
        f->cur_sector = d->sectors[f->rot_index % n];
        f->track_base = disk_track_offset(d, f->head_track, f->side);
        f->op = FDC_READ_ADDRESS;
        read_address_event(f, d);   // the ID field is under the head: its first byte is ready
        return;
    }
    const int64_t base = d ? disk_track_offset(d, f->head_track, f->side) : -1;
    if (!d) {
        finish(f, FDC_ST_NOT_READY);
        return;
    }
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
    f->drq_countdown = kind == 0x0F ? FDC_WRITE_FIRST_DRQ : FDC_READ_FIRST_DRQ;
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
    if (cmd & 0x08) raise_intrq(f);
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

// The CRC bytes of the data field have passed: the command ends, or goes on to the next sector.
[[gnu::noinline]] void read_sector_end(Fdc1793* f, DiskImage* d)
{
    const int64_t dam = f->cur_sector.dam;
    if (f->status & FDC_ST_DRQ) f->status |= FDC_ST_LOST_DATA;
    lower_drq(f);
    const uint16_t stored = uint16_t(get_byte(d, track_pos(f, dam, 1 + f->sector_len)) << 8 |
                                     get_byte(d, track_pos(f, dam, 2 + f->sector_len)));
    const uint8_t kept = uint8_t((f->status & FDC_ST_LOST_DATA) | f->record_type);
    if (stored != f->crc) {
        finish(f, kept | FDC_ST_CRC_ERROR);
        return;
    }
    if (f->op == FDC_READ_SECTORS) {
        ++f->sector;
        DiskImage* next = xfer_disk(f);
        int crc_seen = 0;
        if (next && find_sector(f, next, f->sector, &crc_seen) >= 0) {
            start_sector(f, FDC_READ_SECTORS, FDC_NEXT_SECTOR_DRQ);
            return;
        }
    }
    finish(f, kept);
}

// A byte of the data field passes the head, every 32 cycles of a read: the one path that runs
// once per byte, kept short.
inline void read_sector_event(Fdc1793* f, DiskImage* d)
{
    if (f->pos >= f->sector_len) {
        read_sector_end(f, d);
        return;
    }
    if (f->pos == 0) read_sector_mark(f, d);
    const uint8_t v = get_byte(d, track_pos(f, f->cur_sector.dam, 1 + f->pos));
    f->crc = disk_crc16(f->crc, v);
    deliver(f, v);
    ++f->pos;
    f->drq_countdown = FDC_BYTE_CYCLES;
}

void write_sector_event(Fdc1793* f, DiskImage* d)
{
    const int64_t dam = f->cur_sector.dam;
    if (f->phase == 0) {
        f->phase = 1;
        raise_drq(f);
        f->drq_countdown = FDC_WRITE_FIRST_BYTES * FDC_BYTE_CYCLES;
        return;
    }
    if (f->status & FDC_ST_DRQ) {
        if (f->pos == 0) {
            finish(f, FDC_ST_LOST_DATA);   // no first byte in time: nothing is written
            return;
        }
        f->status |= FDC_ST_LOST_DATA;
        f->crc = disk_crc16(f->crc, 0);
        put_byte(f, d, track_pos(f, dam, 1 + f->pos), 0);
        ++f->pos;
        lower_drq(f);
    }
    if (f->pos < f->sector_len) {
        raise_drq(f);
        f->drq_countdown = FDC_BYTE_CYCLES;
        return;
    }
    put_byte(f, d, track_pos(f, dam, 1 + f->sector_len), uint8_t(f->crc >> 8));
    put_byte(f, d, track_pos(f, dam, 2 + f->sector_len), uint8_t(f->crc));
    const uint8_t kept = f->status & FDC_ST_LOST_DATA;
    if (f->op == FDC_WRITE_SECTORS) {
        ++f->sector;
        int crc_seen = 0;
        if (find_sector(f, d, f->sector, &crc_seen) >= 0) {
            start_sector(f, FDC_WRITE_SECTORS, FDC_NEXT_SECTOR_DRQ);
            return;
        }
    }
    finish(f, kept);
}

void write_sector_byte(Fdc1793* f, DiskImage* d, uint8_t v)
{
    if (!(f->status & FDC_ST_DRQ) || f->pos >= f->sector_len) return;
    const int64_t dam = f->cur_sector.dam;
    if (f->pos == 0) {
        const uint8_t mark = f->command & 0x01 ? 0xF8 : 0xFB;
        put_byte(f, d, dam, mark);
        f->crc = disk_crc16(DISK_CRC_A1A1A1, mark);
        f->drq_countdown = FDC_BYTE_CYCLES;   // the data field now follows byte by byte
    }
    f->crc = disk_crc16(f->crc, v);
    put_byte(f, d, track_pos(f, dam, 1 + f->pos), v);
    ++f->pos;
    lower_drq(f);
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
    finish(f, uint8_t((f->status & FDC_ST_LOST_DATA) | (id_crc_ok(d, f->cur_sector) ? 0 : FDC_ST_CRC_ERROR)));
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

// Stores a write track value as the chip translates it.
void write_track_value(Fdc1793* f, DiskImage* d, uint8_t v)
{
    d->cached_track = d->cached_side = -1;   // the track's ID fields are being rewritten
    auto store = [f, d](uint8_t b) {
        if (f->pos < TRACK_SIZE) put_byte(f, d, f->track_base + f->pos, b);
        ++f->pos;
    };
    if (v == 0xF5) {
        store(0xA1);
        f->crc = DISK_CRC_A1A1A1;
    } else if (v == 0xF6) {
        store(0xC2);
        f->crc = disk_crc16(f->crc, 0xC2);
    } else if (v == 0xF7) {
        const uint16_t crc = f->crc;
        store(uint8_t(crc >> 8));
        store(uint8_t(crc));
    } else {
        store(v);
        f->crc = disk_crc16(f->crc, v);
    }
}

void write_track_event(Fdc1793* f, DiskImage* d)
{
    if (f->phase == 0) {
        f->phase = 1;
        f->crc = DISK_CRC_PRESET;
        raise_drq(f);
        f->drq_countdown = FDC_TRACK_FIRST_BYTES * FDC_BYTE_CYCLES;
        return;
    }
    if (f->status & FDC_ST_DRQ) {
        if (f->pos == 0) {
            finish(f, FDC_ST_LOST_DATA);
            return;
        }
        f->status |= FDC_ST_LOST_DATA;
        lower_drq(f);
        write_track_value(f, d, 0x00);
    }
    ++f->byte_clock;
    if (f->pos >= TRACK_SIZE || f->byte_clock >= TRACK_SIZE) {
        finish(f, f->status & FDC_ST_LOST_DATA);   // the index pulse ends the track
        return;
    }
    if (f->pos <= f->byte_clock) raise_drq(f);   // a CRC written by F7 takes two byte times
    f->drq_countdown = FDC_BYTE_CYCLES;
}

// The next byte of a transfer other than a sector read passes the head.
[[gnu::noinline]] void other_byte_event(Fdc1793* f, DiskImage* d)
{
    switch (f->op) {
    case FDC_WRITE_SECTOR:
    case FDC_WRITE_SECTORS: write_sector_event(f, d); break;
    case FDC_READ_ADDRESS: read_address_event(f, d); break;
    case FDC_READ_TRACK: read_track_event(f, d); break;
    case FDC_WRITE_TRACK: write_track_event(f, d); break;
    default: break;
    }
}

// The next byte of the transfer in progress passes the head; `d` is the disk in the drive of
// the transfer.
inline void byte_event(Fdc1793* f, DiskImage* d)
{
    if (!d) {
        finish(f, FDC_ST_NOT_READY);
        return;
    }
    if (f->op == FDC_READ_SECTOR || f->op == FDC_READ_SECTORS)
        read_sector_event(f, d);
    else
        other_byte_event(f, d);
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
        if (f->head_track == 0) s |= FDC_ST_TRACK0;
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
    f->rot_cycle = 0;
    f->track_base = 0;
    f->crc = DISK_CRC_PRESET;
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
    if (is_wait_op(f->op) && ready) {
        f->xfer_drive = f->cur_drive;
        start_sector(f, f->op == FDC_WAIT_READ_SECTORS ? FDC_READ_SECTORS : FDC_READ_SECTOR, FDC_READ_FIRST_DRQ);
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
            // Most transfers are on the selected drive, whose disk is known already.
            byte_event(f, f->xfer_drive == f->cur_drive ? d : xfer_disk(f));
            if (f->drq_countdown == 0) break;
            f->drq_countdown += over;
        }
    }
    // The ready line has just been taken (was_ready is `ready`) and a read that waited for a
    // disk has started: only the countdowns are left.
    return countdown_cycles(f, ready);
}

int fdc_quiet_cycles(const Fdc1793* f)
{
    const int ready = selected(f) != nullptr;
    // A change of the ready line is seen (and may interrupt) at the next clocking, and so is a
    // read waiting for a disk that is now there.
    if (ready != f->was_ready || (ready && is_wait_op(f->op))) return 1;
    return countdown_cycles(f, ready);
}

uint8_t fdc_read(Fdc1793* f, int reg)
{
    // The data register first: a program's transfer loop reads it once per byte.
    if ((reg & 3) == 3) {
        switch (f->op) {
        case FDC_WAIT_READ_SECTOR:
        case FDC_WAIT_READ_SECTORS: return 0;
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
        lower_intrq(f);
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
    default: return is_wait_op(f->op) ? 0 : f->data;
    }
}

void fdc_write(Fdc1793* f, int reg, uint8_t value)
{
    switch (reg & 3) {
    case 0:
        if ((value & 0xF0) != 0xD0) {
            lower_intrq(f);
            f->int_conditions = 0;
        }
        f->command = value;
        if (value < 0x80)
            type1(f, value);
        else if (value < 0xC0)
            type2(f, value);
        else if ((value & 0xF0) == 0xD0)
            type4(f, value);
        else
            type3(f, value);
        break;
    case 1: f->track = value; break;
    case 2: f->sector = value; break;
    default: {
        f->data = value;
        DiskImage* d = xfer_disk(f);
        if (!d) break;
        if (is_write_op(f->op) && f->phase == 1) {
            write_sector_byte(f, d, value);
        } else if (f->op == FDC_WRITE_TRACK && f->phase == 1 && (f->status & FDC_ST_DRQ)) {
            if (f->pos == 0) f->drq_countdown = FDC_BYTE_CYCLES;
            write_track_value(f, d, value);
            lower_drq(f);
        }
        break;
    }
    }
}

void fdc_insert(Fdc1793* f, int drive, std::unique_ptr<DiskImage> img)
{
    drive &= 3;
    if (f->op != FDC_IDLE && f->xfer_drive == drive && f->op != FDC_WAIT_READ_SECTOR &&
        f->op != FDC_WAIT_READ_SECTORS)
        finish(f, FDC_ST_NOT_READY);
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
    if (f->op != FDC_IDLE && f->xfer_drive == drive && f->op != FDC_WAIT_READ_SECTOR &&
        f->op != FDC_WAIT_READ_SECTORS)
        finish(f, FDC_ST_NOT_READY);
    if (drive == f->cur_drive) f->cur_sector = {-1, -1};
    return std::move(f->disks[drive]);
}
