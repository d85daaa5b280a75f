#pragma once
// The four disk interfaces as the memory map sees them: their ROM images and the signals
// with which they take the system ROM away or lay RAM over it.
//
//   Microdisc  `eprom`          its 8 KB EPROM at $E000-$FFFF while `romdis` is set
//   Jasmin     `overlay`        RAM everywhere outside the I/O page; `romdis` shows its 2 KB ROM
//   BD500      `rom_enable`     its 8 KB ROM at $E000-$FFFF while `romdis` is set
//   Pravetz    `pravetz_ovram`, `pravetz_ext`: overlay RAM and the controller ROM half in use
//
// Their registers (and the WD1793 behind three of them) answer through the functions below.
//
//   Microdisc  $0310-$0313 WD1793; $0314 read: bit 7 low while INTRQ is active, write: control
//              (bit 0 IRQ enable, bit 1 keeps the system ROM, bit 4 side, bits 5-6 drive, bit 7
//              low enables the EPROM); $0318 read: bit 7 low while DRQ is active. It raises IRQ
//              when INTRQ rises and bit 0 of its control register is set.
//   Jasmin     $03F4-$03F7 WD1793; $03F8 side; $03FA overlay RAM; $03FB ROM disable;
//              $03FC-$03FF select drive 0-3. It raises IRQ while DRQ is active.
//   BD500      $0320-$0323 WD1793; $0310/$0311 status flag; $0312 DRQ (bit 7), INTRQ (bit 6);
//              $0313/$0314 ROM disable off/on; $0316/$0317 its ROM off/on; $031A drive and side.
//              It never interrupts: its software polls.
//   Pravetz    $0310-$031F the sixteen switches (stepper phases, motor, drive, Q6, Q7) and the
//              data latch; $0380-$0383 overlay RAM and controller ROM half. No WD1793.
//
// Saved state: the signals and registers (DiskInterfaces up to `pravetz`) and each Pravetz
// drive's switches and head; the nibble tracks are media, the ROM images are loaded at start.
#include <cstdint>
#include <memory>

#include "disk/disk_image.h"

struct Machine;
struct Fdc1793;

// The Microdisc's lines as its status bytes show them (0x00 active, 0x80 inactive).
struct Microdisc {
    uint8_t intrq_line;
    uint8_t drq_line;
};

struct Jasmin {
    uint8_t romdis_reg;   // last bit 0 written to $03FB
};

struct Bd500 {
    uint8_t intrq_line;   // 0x40 while INTRQ is active
    uint8_t drq_line;     // 0x80 while DRQ is active
    int status_flag;      // set by reads of $0311, cleared by reads of $0310
};

// One drive of the Pravetz 8D controller; only drives 0 and 1 take disks. The disk itself is
// the image in the controller's slot (Machine::fdc.disks), seen here as nibble tracks.
struct PravetzDrive {
    // --- Saved: the drive's switches and head ------------------------------------------------
    uint8_t q67;           // bit 0 Q6, bit 1 Q7
    uint8_t motor;         // 0x20 while the motor runs
    uint8_t write_ready;   // 0x80 after set-up and after a read of the latch
    uint16_t byte_pos;     // head position in the track, 0-6199
    uint16_t half_track;   // 0-68
    // --- Media, kept apart: the disk as nibble tracks ----------------------------------------
    std::unique_ptr<PravetzTracks> nib;   // present while a disk is in
};
// Where the saved section ends.
inline constexpr auto PRAVETZ_DRIVE_UNSAVED_FROM = &PravetzDrive::nib;
constexpr int PRAVETZ_DRIVES = 2;
constexpr int PRAVETZ_MAX_HALF_TRACK = 68;

struct DiskInterfaces {
    // --- Saved: the interfaces' signals and registers ----------------------------------------
    int eprom;          // Microdisc
    int overlay;        // Jasmin
    int rom_enable;     // BD500
    int pravetz_ovram;  // Pravetz 8D controller
    int pravetz_ext;    // $0000 or $0100: the controller ROM half seen at $0320-$03FF
    uint8_t mdisc_ctrl; // the Microdisc's control register as last written

    Microdisc mdisc;
    Jasmin jasmin;
    Bd500 bd500;

    // The Pravetz drives: each saves its own section (its nibble tracks are media).
    PravetzDrive pravetz[4];

    // --- Not saved: the ROM images, loaded from their files at start-up ---------------------
    uint8_t mdisc_rom[8192];
    uint8_t bd500_rom[8192];
    uint8_t jasmin_rom[2048];
    uint8_t pravetz_rom[512];
    int mdisc_rom_loaded;
    int bd500_rom_loaded;
    int jasmin_rom_loaded;
    int pravetz_rom_loaded;
};
// Where the interfaces' own saved section ends (the Pravetz drives' sections follow it).
inline constexpr auto DISK_UNSAVED_FROM = &DiskInterfaces::pravetz;

// Interface registers. Addresses are CPU addresses in the I/O page.
uint8_t mdisc_read(Machine* m, uint16_t addr);
void mdisc_write(Machine* m, uint16_t addr, uint8_t value);
uint8_t jasmin_read(Machine* m, uint16_t addr);
void jasmin_write(Machine* m, uint16_t addr, uint8_t value);
uint8_t bd500_read(Machine* m, uint16_t addr);
void bd500_write(Machine* m, uint16_t addr, uint8_t value);
uint8_t pravetz_read(Machine* m, uint16_t addr);
void pravetz_write(Machine* m, uint16_t addr, uint8_t value);

// What the monitor sees at a disk interface's register, without its side effects: the WD1793
// through fdc_peek, the interface's status and selection bytes as they are, and $FF for an
// address whose read switches something (a Pravetz switch, a BD500 ROM or status flag).
// Returns 0 when the address is none of the interface's registers.
int disk_peek(const Machine* m, uint16_t addr, uint8_t* value);

// The WD1793's INTRQ and DRQ callbacks of the interface in `drive_type` (the Telestrat's
// Microdisc included); no callbacks for the others.
void disk_interface_install(Machine* m);
// 1 while one of the WD1793's lines can interrupt the CPU: the Microdisc's INTRQ with its IRQ
// enable set, the Jasmin's DRQ. The BD500 never interrupts.
int disk_fdc_interrupts(const Machine* m);
// 1 when the interface in use is built round the WD1793.
int disk_has_fdc(const Machine* m);
// The Pravetz drive's disk changed: its nibble tracks are built again (or dropped) and the head
// goes back to the start.
void pravetz_drive_loaded(Machine* m, int drive);
// Folds a Pravetz drive's written nibbles back into its sector image; 1 when done.
int pravetz_drive_flush(Machine* m, int drive);

// What resets the interface: machine set-up, the menu's hard reset, or the reset key (whose
// Shift+F4 form on a Jasmin the caller handles).
enum DiskReset : int { DISK_POWER_ON = 0, DISK_HARD_RESET = 1, DISK_RESET_KEY = 2 };
// Resets the interface in `drive_type` as `why` does and sets `romdis` to what the system then
// sees; the caller refreshes the memory map.
void disk_interface_reset(Machine* m, int why);
