#pragma once
// The Machine record: the one emulated computer and what its chips need. Nothing of the host
// lives here: the window, renderers, status bar, pacing and sound device are the host
// session's (host/host_session.h), reached only through the host interface `host`.
//
// Each chip's record is defined in its own header and embedded here; every operation of the
// emulator takes a Machine* (or a chip record whose `machine` member leads back here).
// The record is zero-filled at start (value-initialise it: `Machine m{};`), so every member
// that no set-up step names starts as 0, a null pointer or an empty string.
#include <cstdint>
#include <cstdio>
#include <memory>
#include "core/types.h"
#include "core/options.h"
#include "core/host_hooks.h"
#include "cpu/cpu6502.h"
#include "chips/via6522.h"
#include "chips/ay8912.h"
#include "video/ula.h"
#include "input/keyboard.h"
#include "input/joystick.h"
#include "disk/interfaces.h"
#include "disk/wd1793.h"
#include "core/rom_patches.h"
#include "tape/tape_image.h"
#include "tape/tape_stream.h"
#include "tape/tape_transport.h"
#include "serial/acia6551.h"
#include "serial/serial_card.h"
#include "snapshot/rewind.h"

struct MonitorState;
// The monitor's state is freed with the machine (monitor/monitor_state.cpp).
struct MonitorStateFree {
    void operator()(MonitorState* ms) const;
};

struct Ch376;
struct TwilighteBoard;
// The expansions are freed with the machine (expansions/expansions.cpp).
struct Ch376Free {
    void operator()(Ch376* ch) const;
};
struct TwilighteFree {
    void operator()(TwilighteBoard* b) const;
};
// A recording or replay of the run's inputs is freed with the machine (replay/replay.cpp).
struct ReplayState;
struct ReplayFree {
    void operator()(ReplayState* r) const;
};
// The AVI capture is freed with the machine (capture/avi_capture.cpp).
struct AviCapture;
struct AviCaptureFree {
    void operator()(AviCapture* c) const;
};

struct TeleBank {
    // --- Saved ------------------------------------------------------------------------------
    uint8_t kind;   // 0 RAM, 1 ROM
    // --- Never saved: the pointer (machine_bind) and the bank's patch file (machine set-up) --
    uint8_t* mem;   // 16 KB inside Machine::mem
    // The traps of this bank's own patch file (none for a RAM bank or a ROM without one):
    // `Machine::patches` holds a copy of them while the bank is mapped, so an address in one
    // bank's file never fires in another bank's code.
    RomPatches patches;
};
inline constexpr auto TELE_BANK_UNSAVED_FROM = &TeleBank::mem;

constexpr int PATH_TEXT = 1024;     // texts of up to 1023 characters
constexpr int BREAK_MESSAGE_SIZE = 128;

// The record comes in three parts, as a snapshot sees it:
//   saved    the machine's own state here at the top, then each chip's and device's record,
//            which keeps its own saved section first and its rebuilt tail after it
//            (machine_saved_sections lists them all);
//   media    the memory buffer, the tape, the disks and the Pravetz nibble tracks: buffers of
//            their own, saved whole beside the sections;
//   rebuilt  at the bottom: pointers, caches, run-loop transients, settings and the host,
//            which machine_bind (core/machine_setup.h) installs again after a reset or a load.
struct Machine {
    // --- Saved: the machine's own state -----------------------------------------------------
    MachineType type;
    int tele_bank;          // the Telestrat's bank at $C000
    int overclock_mult;
    int overclock_shift;
    int romdis;
    int rom_active;
    int drive_type;
    // Cycles the VIAs have not been clocked with yet, up to the end of the instruction counted
    // last (see via_quiet_cycles).
    unsigned via_pending, via2_pending;
    // Cycles the WD1793 and the serial card's ACIA have not been clocked with yet.
    unsigned fdc_pending;
    unsigned serial_pending;
    // The VIAs' IRQ outputs where the CPU polled them in the instruction counted last (bits
    // irq_polled_mask of irq_polled), kept when a VIA went past that point in the instruction.
    uint8_t irq_polled, irq_polled_mask;
    // Printer on the parallel port: its acknowledge pulse and the idle time that ends a job.
    int printer_idle_timer;
    int printer_ack_delay;
    // Tape motor line (PB6) as last seen by the wiring.
    int tape_motor;
    // Light pen registers.
    uint8_t lightpen_x, lightpen_y;
    int jasmin_boot_pending;

    // --- Saved: the chips and devices, each record's saved section first --------------------
    Cpu6502 cpu;
    Via6522 via;
    Via6522 via2;
    Ay8912 ay;
    UlaState ula;
    DiskInterfaces disk;   // the signals of the four disk interfaces (and their ROM images)
    Fdc1793 fdc;           // the WD1793 and the four drive slots (the Pravetz drives' too)
    TeleBank tele_banks[8];
    TapeStream tape_stream;   // the tape's play position and signal (saved whole)
    TapeDeck tape_deck;       // turbo tape, save files, output recording
    // Trap addresses of the system ROM's patch file (saved whole).
    RomPatches patches;
    Keyboard kbd;             // its layout and matrix are saved (kbd_layout to kbd_row)
    Acia6551 acia;            // the serial card's ACIA

    // --- Media ------------------------------------------------------------------------------
    int mem_size;
    uint8_t* mem;          // RAM, then the system ROM image, then (Telestrat) the banks
    TapeImage tape;        // the tape in the deck

    // --- Rebuilt, never saved ---------------------------------------------------------------
    uint8_t* rom;          // the 16 KB seen at $C000-$FFFF when the system ROM is visible
    uint8_t tele_bank_kind;   // the kind of tele_bank's bank
    // How many cycles may build up in via_pending, via2_pending and fdc_pending before the
    // frame run must clock the chip: between two events a VIA is clocked in one go (see
    // via_quiet_cycles); the WD1793's next event when that may interrupt the CPU, and before
    // its next event (a byte under the head, INTRQ, the index pulse) is due. 0 asks again.
    unsigned via_limit, via2_limit;
    unsigned fdc_limit, fdc_due;
    unsigned serial_limit;   // the same for the ACIA (serial_card_quiet)
    int fdc_fitted;        // the interface in use is built round the WD1793
    // While the CPU's run loop runs (in_run), the chips' counters above, the AY's time and the
    // raster countdown lag behind the cycle count by the cycles run since run_base; anything
    // that looks at a chip first catches them up (device_sync).
    int in_run;
    uint32_t run_base;
    // Test hook: every instruction through the prestep and execution one by one, with the
    // chips clocked between them (the run loop must give the same result).
    int force_stepping;
    // One bit per address (bit a & 7 of byte a >> 3) of the patch file's trap addresses, for
    // the CPU's run loop (Cpu6502::trap_bits); only the rows of the pages in patches.trap_page
    // are kept up to date.
    uint8_t trap_bits[65536 / 8];
    // The memory map's own read handler while the light pen wrapper is installed.
    uint8_t (*lightpen_saved_read)(Cpu6502*, uint16_t);
    int printer_job;   // a print job is open at the host's sink (closed after an idle time)
    char disk_label[4][32];   // the short name shown for each drive; empty when it is empty

    // --- Never saved: the serial line's back-end, settings, the expansions, the run state and
    // the monitor ---------------------------------------------------------------------------
    // What the serial card's line is plugged into (serial/serial_card.h).
    SerialCard serial;
    // The two joystick ports' states (input/joystick.h); never saved.
    Joysticks joy;

    int ch376_enabled;
    int twilighte_enabled;
    // Built by machine set-up while enabled (expansions/expansions.h); null otherwise.
    std::unique_ptr<Ch376, Ch376Free> ch376;
    std::unique_ptr<TwilighteBoard, TwilighteFree> twilighte;

    // AVI capture (capture/avi_capture.h): made at the first recording; never saved.
    std::unique_ptr<AviCapture, AviCaptureFree> avi;

    // The run's inputs recorded or replayed (replay/replay.h): null while neither runs.
    std::unique_ptr<ReplayState, ReplayFree> replay;

    Options opt;

    // The break message of the last stop, shown when the monitor is entered.
    char break_message[BREAK_MESSAGE_SIZE];
    int run_state;

    // The monitor: its symbol tables (the ROMs' are filled by machine set-up), console and
    // command state. Made when first asked for (machine_monitor, monitor/monitor_state.h).
    std::unique_ptr<MonitorState, MonitorStateFree> monitor;

    // The rewind's snapshots of the last minute (snapshot/rewind.h), made at the first frame.
    std::unique_ptr<RewindRing, RewindRingFree> rewind;

    // The one way out to the host (never saved with the machine; filled by the host).
    HostHooks host;
};
inline constexpr auto MACHINE_UNSAVED_FROM = &Machine::cpu;

// One saved section of a record: `size` bytes at `at`.
struct SavedSection {
    void* at;
    size_t size;
};
// The saved section of `record`: its members before `tail`, the first of its rebuilt tail.
template <class T, class M> inline SavedSection saved_head(T* record, M T::*tail)
{
    return {record, static_cast<size_t>(reinterpret_cast<char*>(&(record->*tail)) - reinterpret_cast<char*>(record))};
}
template <class T> inline SavedSection saved_whole(T* record) { return {record, sizeof *record}; }
// Every saved section of the machine, in a fixed order (the machine's own, the CPU, the VIAs,
// the AY, the ULA, the disk interfaces and drives, the WD1793, the Telestrat banks, the tape
// transport and deck, the patch addresses, the keyboard, the ACIA). Copying them from one machine into
// another of the same type and drive type, with the media, and then machine_bind, gives a
// machine that runs on exactly as the first.
int machine_saved_sections(Machine* m, SavedSection* out, int max);
constexpr int MACHINE_SAVED_SECTIONS = 25;
