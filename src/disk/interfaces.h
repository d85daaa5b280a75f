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
#include <cstdint>

struct Machine;

struct DiskInterfaces {
    uint8_t mdisc_rom[8192];
    uint8_t bd500_rom[8192];
    uint8_t jasmin_rom[2048];
    uint8_t pravetz_rom[512];
    int mdisc_rom_loaded;
    int bd500_rom_loaded;
    int jasmin_rom_loaded;
    int pravetz_rom_loaded;

    int eprom;          // Microdisc
    int overlay;        // Jasmin
    int rom_enable;     // BD500
    int pravetz_ovram;  // Pravetz 8D controller
    int pravetz_ext;    // $0000 or $0100: the controller ROM half seen at $0320-$03FF
    uint8_t mdisc_ctrl; // the Microdisc's control register as last written
};

// Interface registers. Addresses are CPU addresses in the I/O page.
uint8_t mdisc_read(Machine* m, uint16_t addr);
void mdisc_write(Machine* m, uint16_t addr, uint8_t value);
uint8_t jasmin_read(Machine* m, uint16_t addr);
void jasmin_write(Machine* m, uint16_t addr, uint8_t value);
uint8_t bd500_read(Machine* m, uint16_t addr);
void bd500_write(Machine* m, uint16_t addr, uint8_t value);
uint8_t pravetz_read(Machine* m, uint16_t addr);
void pravetz_write(Machine* m, uint16_t addr, uint8_t value);

// What resets the interface: machine set-up, the menu's hard reset, or the reset key (whose
// Shift+F4 form on a Jasmin the caller handles).
enum DiskReset : int { DISK_POWER_ON = 0, DISK_HARD_RESET = 1, DISK_RESET_KEY = 2 };
// Resets the interface in `drive_type` as `why` does and sets `romdis` to what the system then
// sees; the caller refreshes the memory map.
void disk_interface_reset(Machine* m, int why);
