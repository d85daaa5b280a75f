#pragma once
// Western Digital WD1793 floppy disk controller, clocked at 1 MHz as in the Microdisc, Jasmin
// and BD500, moving bytes between the CPU and the raw tracks of the DiskImage in the selected
// drive slot.
//
// Registers (fdc_read / fdc_write, register 0-3):
//   0  read: status (reading clears INTRQ, but for a $D8's)   write: command (clears INTRQ)
//   1  track     2  sector     3  data (reading or writing it services DRQ)
//
// Commands:
//   type I    0x00 restore, 0x10 seek (to the data register), 0x20 step, 0x40 step-in,
//             0x60 step-out; bit 4 of the steps updates the track register, bit 3 loads the
//             head, bit 2 verifies the track ID after 30000 cycles of head settling, bits
//             1-0 the step rate (6000, 12000, 20000, 30000 cycles per step)
//   type II   0x80 read sector, 0xA0 write sector; bit 4 multiple sectors, bit 3 the side to
//             compare, bit 2 a 30000-cycle settling delay, bit 1 side compare enable, bit 0
//             (write) the deleted data mark F8
//   type III  0xC0 read address, 0xE0 read track, 0xF0 write track (F5 writes A1 and presets
//             the CRC, F6 writes C2, F7 writes the two CRC bytes)
//   type IV   0xD0 force interrupt: bits 0-3 raise INTRQ on becoming ready, on becoming not
//             ready, at every index pulse, at once; 0xD0 alone ends the command silently
//
// Status bits: 0x80 not ready, 0x40 write protect, 0x20 head loaded (type I) or deleted data
// mark (read), 0x10 seek error (type I) or record not found, 0x08 CRC error (never set: see
// below), 0x04 track 0 (type I) or lost data, 0x02 index pulse (type I) or DRQ, 0x01 busy.
//
// The disk turns at 300 rpm: a revolution lasts 200000 cycles, the index pulse its first
// 4000, and the 6400 bytes of a raw track pass the head evenly, byte p starting at cycle
// p x 200000 / 6400 after the index. A search waits for its ID field to come round (the track
// byte equal to the track register, the sector number, the side when asked) and gives up with
// record not found at the fifth index pulse; read address takes the next ID field to pass;
// read track starts at the index pulse. Once a field has begun, its bytes follow 32 cycles
// apart; a byte the CPU has not taken (or given) when the next one is due sets lost data. A
// write sector raises DRQ after the ID field and takes its first byte 22 byte times later
// (lost data and nothing written when it is not there), then the sync bytes and the data
// mark pass before the data. The CRC bytes stored on the disk are neither compared nor
// reported (images made by old tools hold wrong ones); what the chip writes carries right
// ones. INTRQ comes 32 cycles after the last byte of a sector and after the steps and the
// settling for type I (at least 20).
//
// Not ready (no disk in the selected drive): a type I command ends at once with seek error
// and no track 0; a type II or III command is not started (INTRQ, not ready). While busy, only
// a force interrupt is taken. The chip's reset runs a restore (step rate 3) and sets the
// sector register to 1. After $D8 a status read leaves INTRQ high; a command written lowers it
// ($D0 does, and so does any other: the Microdisc's ROM writes its restore right after a $D8).
//
// Clocking: fdc_clock(fdc, cycles) after each instruction with the cycles it took, or later
// with all the cycles since (see fdc_quiet_cycles); it returns at once when nothing is pending,
// and answers how long the chip may go unclocked from then on.
//
// Callbacks (each receives the chip; intrq_ctx and drq_ctx lead the interface back to its own
// record): set_intrq / clr_intrq drive the INTRQ output, set_drq / clr_drq the DRQ output. An
// empty slot is skipped. Callbacks and contexts are never saved and are installed again after
// a snapshot load (disk_interface_install).
//
// Saved state: the record's first section, up to crc. The disks in the slots are media, kept
// and saved apart.
#include <cstdint>
#include <memory>

#include "disk/disk_image.h"

constexpr int FDC_DRIVES = 4;

enum FdcOp : int32_t {
    FDC_IDLE = 0,
    FDC_READ_TRACK = 1,
    FDC_READ_SECTOR = 2,
    FDC_READ_SECTORS = 3,
    FDC_WRITE_TRACK = 4,
    FDC_WRITE_SECTOR = 5,
    FDC_WRITE_SECTORS = 6,
    FDC_READ_ADDRESS = 7,
    FDC_WAIT_READ_SECTOR = 8,    // kept for the monitor's texts: a read on an empty drive now
    FDC_WAIT_READ_SECTORS = 9,   // ends at once as not ready
};

constexpr uint8_t FDC_ST_NOT_READY = 0x80;
constexpr uint8_t FDC_ST_WRITE_PROTECT = 0x40;
constexpr uint8_t FDC_ST_HEAD_LOADED = 0x20;
constexpr uint8_t FDC_ST_RECORD_TYPE = 0x20;
constexpr uint8_t FDC_ST_SEEK_ERROR = 0x10;
constexpr uint8_t FDC_ST_RECORD_NOT_FOUND = 0x10;
constexpr uint8_t FDC_ST_CRC_ERROR = 0x08;
constexpr uint8_t FDC_ST_TRACK0 = 0x04;
constexpr uint8_t FDC_ST_LOST_DATA = 0x04;
constexpr uint8_t FDC_ST_INDEX = 0x02;
constexpr uint8_t FDC_ST_DRQ = 0x02;
constexpr uint8_t FDC_ST_BUSY = 0x01;

constexpr int32_t FDC_BYTE_CYCLES = 32;
constexpr int32_t FDC_REVOLUTION_CYCLES = 200000;   // 300 rpm at 1 MHz
constexpr int32_t FDC_INDEX_CYCLES = 4000;
constexpr int32_t FDC_SEARCH_INDEX_PULSES = 5;      // record not found at the fifth
constexpr int32_t FDC_SETTLE_CYCLES = 30000;
constexpr int32_t FDC_STEP_CYCLES[4] = {6000, 12000, 20000, 30000};
constexpr int32_t FDC_TYPE1_MIN_CYCLES = 20;
constexpr int32_t FDC_WRITE_GAP_BYTES = 22;         // from the ID's CRC to the first byte taken
constexpr int32_t FDC_WRITE_MARK_BYTES = 16;        // 12 zeros, A1 A1 A1 and the data mark

// The cycle of the revolution at which byte `p` of the raw track starts under the head (p may
// run past the track's end into the next revolution).
constexpr int64_t fdc_byte_cycle(int64_t p) { return p * FDC_REVOLUTION_CYCLES / TRACK_SIZE; }

struct Fdc1793 {
    // --- Saved: registers, command and transfer state ---------------------------------------
    // (cur_sector and sector_len can be found again from the image, the sector register and
    // the command; they are kept here all the same, so that a copy of the section is exact.)
    uint8_t status;          // the latched bits; type I adds its live bits when read
    uint8_t track;
    uint8_t sector;
    uint8_t data;
    uint8_t cur_drive;       // 0-3, written by the interface
    uint8_t side;            // 0-1, written by the interface
    uint8_t head_track;
    uint8_t rot_index;       // entry of the track's ID list under the head
    uint8_t record_type;     // 0x20 after a sector with the deleted data mark
    uint8_t command;         // last command written
    uint8_t cmd_type;        // 1-4: which meaning the status bits have
    uint8_t step_in_last;    // direction of the last step-in / step-out
    uint8_t int_conditions;  // force interrupt conditions armed (bits 0-2)
    uint8_t was_ready;
    uint8_t xfer_drive;      // drive of the transfer in progress
    uint8_t phase;           // transfer: which part of the field comes next

    int32_t op;              // FdcOp
    SectorRef cur_sector;    // id -1 when none
    int32_t sector_len;
    int32_t pos;
    int32_t byte_clock;      // write track: bytes passed since the first one
    int32_t intrq_countdown; // 0 = not counting
    int32_t drq_countdown;   // cycles until the next byte passes; 0 = not counting
    int32_t intrq_status;    // status loaded when INTRQ is raised; -1 keeps it
    int32_t drq_status;      // kept -1: the status only gains DRQ
    int32_t rot_cycle;       // position in the revolution, 0 at the index pulse
    int64_t track_base;      // offset in the image of the track being transferred
    uint16_t crc;
    uint8_t intrq_held;      // after $D8: a status read leaves INTRQ high (a command lowers it)

    // --- Rebuilt, never saved: the interface's lines (disk_interface_install) --------------
    void (*set_intrq)(Fdc1793*);
    void (*clr_intrq)(Fdc1793*);
    void* intrq_ctx;
    void (*set_drq)(Fdc1793*);
    void (*clr_drq)(Fdc1793*);
    void* drq_ctx;

    // --- Media, kept apart: the disks in the four drive slots -------------------------------
    std::unique_ptr<DiskImage> disks[FDC_DRIVES];
};
// Where the saved section ends and the rebuilt tail begins.
inline constexpr auto FDC_UNSAVED_FROM = &Fdc1793::set_intrq;

// Power-on state; drives empty, callbacks cleared.
void fdc_init(Fdc1793* f);
// The chip's reset (MR line): registers and command state cleared, disks and callbacks kept.
void fdc_reset(Fdc1793* f);
// Clocks the chip by `cycles`; returns fdc_quiet_cycles of the state it leaves.
int fdc_clock(Fdc1793* f, int cycles);
// Cycles that may pass before the chip's next event (a byte under the head, INTRQ, an index
// pulse it must report): clocking it less often than that gives the same result. At least 1.
int fdc_quiet_cycles(const Fdc1793* f);
uint8_t fdc_read(Fdc1793* f, int reg);
void fdc_write(Fdc1793* f, int reg, uint8_t value);
// A read without side effects (INTRQ and DRQ left as they are), for the monitor.
uint8_t fdc_peek(const Fdc1793* f, int reg);

// Puts an image into a drive slot (the slot's old image is dropped: eject it first to keep
// it). A transfer on that drive ends as not ready.
void fdc_insert(Fdc1793* f, int drive, std::unique_ptr<DiskImage> img);
// Takes the image out of a slot (empty pointer when there was none).
std::unique_ptr<DiskImage> fdc_eject(Fdc1793* f, int drive);
