#pragma once
// The Twilighte board: a banking extension that lays one of several 16 KB ROM or RAM banks over
// $C000-$FFFF, chosen through a small port chip of its own and two board registers, and that
// carries a CH376 storage chip (expansions/ch376.h).
//
// Registers:
//   $0320  port B output (ORB), written through DDRB      $0322  DDRB
//   $0321  port A output (ORA), written through DDRA;     $0323  DDRA
//          its low three bits select the bank 0-7         $0324-$032F  read 0, writes ignored
//   $0342  board register: bits 0-2 version, bit 5 bank type (1 SRAM, 0 EEPROM)
//   $0343  bank-set register
// Banks: 0 is the overlay RAM (RAM bank 0); 1-4 are the ROM or RAM bank (bit 5 of $0342)
// numbered bank + 4 x set + 4 when the bank set is not 0; 5-7 are ROM banks, never written.
//
// The bank images come from "plugins/twilighte_board/twilighte.cfg"; every image it names lies
// in that directory (a name leading anywhere else is refused).
//
// Saved state: the registers and the RAM banks, up to TWILIGHTE_UNSAVED_FROM; the firmware
// version and the ROM banks after them are rebuilt from the configuration file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct Machine;

constexpr int TWIL_BANKS = 32;
constexpr int TWIL_BANK_SIZE = 16384;
constexpr const char* TWIL_DIR = "plugins/twilighte_board/";
constexpr const char* TWIL_CONFIG = "plugins/twilighte_board/twilighte.cfg";

struct TwilighteBoard {
    // --- Saved: the registers and the RAM the program may have written ---
    uint8_t twil_reg;
    uint8_t bank_reg;
    uint8_t ddra, ora, ddrb, orb;
    uint8_t bank;                 // 0-7, the low three bits of port A
    uint8_t ram_banks[TWIL_BANKS][TWIL_BANK_SIZE];

    // --- Rebuilt from the configuration file ---
    uint32_t firmware;
    uint8_t rom_banks[TWIL_BANKS][TWIL_BANK_SIZE];
};
// Where the saved section ends and the rebuilt tail begins.
inline constexpr auto TWILIGHTE_UNSAVED_FROM = &TwilighteBoard::firmware;
static_assert(std::is_trivially_copyable_v<TwilighteBoard>, "a snapshot copies the board's saved section whole");

// Reads the configuration in `dir` (TWIL_DIR when null), loads the images into `b` and sets
// the registers. Failures are shown with show_error; returns 1, or 0 when the board is dropped.
int twilighte_load(Machine* m, TwilighteBoard* b, const char* dir = nullptr);
// The same from the configuration's bytes (its images are still read from `dir`).
int twilighte_load_config(Machine* m, TwilighteBoard* b, const uint8_t* text, size_t size, const char* dir = nullptr);
// The registers at $0320-$032F, $0342 and $0343 (`addr` is the full address).
uint8_t twilighte_read_reg(const TwilighteBoard* b, uint16_t addr);
void twilighte_write_reg(TwilighteBoard* b, uint16_t addr, uint8_t v);
// $C000-$FFFF through the board (offset 0-$3FFF).
uint8_t twilighte_read(const TwilighteBoard* b, uint16_t offset);
void twilighte_write(TwilighteBoard* b, uint16_t offset, uint8_t v);
// The number of the bank $C000-$FFFF shows, and whether it is a RAM bank.
int twilighte_effective_bank(const TwilighteBoard* b, bool* ram);
