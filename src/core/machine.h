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
#include "disk/interfaces.h"
#include "disk/wd1793.h"
#include "core/rom_patches.h"
#include "tape/tape_image.h"
#include "tape/tape_stream.h"
#include "tape/tape_transport.h"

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
// The AVI capture is freed with the machine (capture/avi_capture.cpp).
struct AviCapture;
struct AviCaptureFree {
    void operator()(AviCapture* c) const;
};

struct TeleBank {
    uint8_t kind;   // 0 RAM, 1 ROM
    uint8_t* mem;   // 16 KB inside Machine::mem
    // The traps of this bank's own patch file (none for a RAM bank or a ROM without one):
    // `Machine::patches` holds a copy of them while the bank is mapped, so an address in one
    // bank's file never fires in another bank's code.
    RomPatches patches;
};

constexpr int PATH_TEXT = 1024;     // texts of up to 1023 characters
constexpr int BREAK_MESSAGE_SIZE = 128;

struct Machine {
    MachineType type;
    Cpu6502 cpu;
    Via6522 via;
    Ay8912 ay;

    int mem_size;
    uint8_t* mem;          // RAM, then the system ROM image, then (Telestrat) the banks
    uint8_t* rom;          // the 16 KB seen at $C000-$FFFF when the system ROM is visible

    int run_state;

    TeleBank tele_banks[8];
    Via6522 via2;

    int tele_bank;
    uint8_t tele_bank_kind;

    // Cycles the VIAs have not been clocked with yet, up to the end of the instruction counted
    // last, and how many may build up before they must be: between two events a VIA is clocked
    // in one go (see via_quiet_cycles).
    unsigned via_pending, via_limit;
    unsigned via2_pending, via2_limit;
    // The VIAs' IRQ outputs where the CPU polled them in the instruction counted last (bits
    // irq_polled_mask of irq_polled), kept when a VIA went past that point in the instruction.
    uint8_t irq_polled, irq_polled_mask;
    // While the CPU's run loop runs (in_run), the chips' counters above, the AY's time and the
    // raster countdown lag behind the cycle count by the cycles run since run_base; anything
    // that looks at a chip first catches them up (via_sync).
    int in_run;
    uint32_t run_base;
    // Test hook: every instruction through the prestep and execution one by one, with the
    // chips clocked between them (the run loop must give the same result).
    int force_stepping;

    UlaState ula;

    int overclock_mult;
    int overclock_shift;

    int romdis;
    int rom_active;

    int drive_type;
    DiskInterfaces disk;   // ROM images and the signals of the four disk interfaces
    Fdc1793 fdc;           // the WD1793 and the four drive slots (the Pravetz drives' too)
    char disk_label[4][32];   // the short name shown for each drive; empty when it is empty
    // Cycles the WD1793 has not been clocked with yet, how many may build up before the frame
    // run must clock it (its next event, when that may interrupt the CPU), and before its next
    // event (a byte under the head, INTRQ, the index pulse) is due.
    unsigned fdc_pending, fdc_limit, fdc_due;
    int fdc_fitted;        // the interface in use is built round the WD1793

    // Printer on the parallel port; its output goes to the host's sink.
    int printer_job;   // a print job is open at the sink (closed after an idle time)
    int printer_idle_timer;
    int printer_ack_delay;

    // Tape motor line (PB6) as last seen by the wiring.
    int tape_motor;
    TapeImage tape;           // the tape in the deck
    TapeStream tape_stream;   // its play position and signal
    TapeDeck tape_deck;       // turbo tape, save files, output recording

    // Trap addresses of the system ROM's patch file.
    RomPatches patches;
    // One bit per address (bit a & 7 of byte a >> 3) of those addresses, for the CPU's run loop
    // (Cpu6502::trap_bits); only the rows of the pages in patches.trap_page are kept up to date.
    uint8_t trap_bits[65536 / 8];

    // Light pen registers and the map's own read handler while the wrapper is installed.
    uint8_t lightpen_x, lightpen_y;
    uint8_t (*lightpen_saved_read)(Cpu6502*, uint16_t);

    int jasmin_boot_pending;
    int ch376_enabled;
    int twilighte_enabled;
    // Built by machine set-up while enabled (expansions/expansions.h); null otherwise.
    std::unique_ptr<Ch376, Ch376Free> ch376;
    std::unique_ptr<TwilighteBoard, TwilighteFree> twilighte;

    // AVI capture (capture/avi_capture.h): made at the first recording; never saved.
    std::unique_ptr<AviCapture, AviCaptureFree> avi;

    Options opt;
    Keyboard kbd;

    // The break message of the last stop, shown when the monitor is entered.
    char break_message[BREAK_MESSAGE_SIZE];

    // The monitor: its symbol tables (the ROMs' are filled by machine set-up), console and
    // command state. Made when first asked for (machine_monitor, monitor/monitor_state.h).
    std::unique_ptr<MonitorState, MonitorStateFree> monitor;

    // The one way out to the host (never saved with the machine; filled by the host).
    HostHooks host;
};
