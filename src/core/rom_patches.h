#pragma once
// ROM patch files: where a system ROM keeps its cassette routines, which host keyboard layout
// suits it, and bytes to lay over the freshly loaded ROM image.
//
// Every system ROM image may have a text file beside it, its base name with ".pch" added
// (roms/basic11b -> roms/basic11b.pch). Machine set-up resets the record once
// (`rom_patches_reset`), then reads the file of each system ROM right after loading that image:
// once for the Oric-1, Oric-1 16K, Atmos and Pravetz 8D, and for every Telestrat bank in order
// 0 to 7 (`rom_patches_load_file`). The tape traps compare the CPU's program counter with the
// addresses held here; an absent address is -1 and so never equals a program counter.
//
// File format, line by line (a line ends at a line feed; a NUL byte ends its text early):
//   - leading spaces and tabs are skipped;
//   - a setting: one of the keys below, compared without regard to case over the key's length,
//     optional blanks, "=", optional blanks, the value. A key not followed by "=" (after its
//     blanks) makes the line ignored. Values:
//       number  "$" and hexadecimal digits, or a decimal number with an optional sign (0 when
//               there are no digits), clamped to 0..65535;
//       flag    1 when the value begins with "true" or "yes" (any case), else 0;
//       choice  one of the words, any case, followed by the line's end, a blank, CR or LF;
//               anything else leaves the setting unchanged.
//   - a ROM patch: "$", four hexadecimal digits (an offset into the image, $0000 being the byte
//     the CPU sees at $C000), ":", then two hexadecimal digits per byte with nothing between
//     them. The bytes end at the first pair that is not two hexadecimal digits. The line counts
//     only when it has at least 8 characters from the "$" on (a final line feed included).
//     A byte whose offset lies at or beyond the end of the image ends the line: nothing is ever
//     written outside the image.
//   - anything else is ignored, so comments (say, lines starting with "#") need no syntax.
// A line longer than ROM_PATCH_MAX_LINE characters (its line feed not counted) is ignored as a
// whole, so the tail of an over-long comment can never be read as a setting or a patch.
// When a key stands on two lines, the later line wins.
//
// Keys: fd_cload_getname_pc fd_csave_getname_pc fd_store_getname_pc fd_recall_getname_pc
// fd_getname_addr tt_getsync_pc tt_getsync_end_pc tt_getsync_loop_pc tt_readbyte_pc
// tt_readbyte_end_pc tt_readbyte_storebyte_addr tt_readbyte_storezero_addr (numbers),
// tt_readbyte_setcarry (flag), tt_putbyte_pc tt_putbyte_end_pc tt_csave_end_pc tt_store_end_pc
// tt_writeleader_pc tt_writeleader_end_pc (numbers), keymap (choice qwerty/azerty/qwertz,
// setting the keyboard layout 0/1/2 through the `kbd_layout` pointer).
//
// The derived flags are only ever set (`rom_patches_finish`, after each file), never cleared
// there. On the Telestrat each bank's file is read into a record of that bank's own
// (`TeleBank::patches`), and selecting a bank copies its record into the one the traps look
// at: a bank's addresses apply only while that bank is mapped. The parser shows no message; the file reader
// says why a file that is there could not be read, and machine set-up shows that.
//
// Each patch file we ship names the ROM image it is for on a line "rom_crc32 = XXXXXXXX" (the
// CRC-32 of the image, eight hexadecimal digits). That line is no setting, so the parser
// ignores it; it lets a ROM kept elsewhere find its patch file by its content.
//
// A zero-filled record is the state at program start (`tt_readbyte_setcarry` 0); the reset
// leaves `tt_readbyte_setcarry` alone, since only a patch file ever changes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t ROM_PATCH_MAX_LINE = 2047;

struct RomPatches {
    int fd_cload_getname_pc;        // where CLOAD has its file name in fd_getname_addr
    int fd_csave_getname_pc;        // the same for CSAVE
    int fd_store_getname_pc;        // the same for STORE
    int fd_recall_getname_pc;       // the same for RECALL
    int fd_getname_addr;            // RAM address of the zero-terminated file name
    int tt_getsync_pc;              // entry of the search for the synchronisation bytes
    int tt_getsync_end_pc;          // where to continue once the synchronisation is found
    int tt_getsync_loop_pc;         // an instruction the search runs while it waits
    int tt_readbyte_pc;             // entry of the byte-reading routine
    int tt_readbyte_end_pc;         // where to continue after a delivered byte
    int tt_readbyte_storebyte_addr; // receives the delivered byte
    int tt_readbyte_storezero_addr; // receives 0 after a delivered byte
    int tt_readbyte_setcarry;       // 0 or 1: the carry flag after a delivered byte
    int tt_putbyte_pc;              // entry of the byte-writing routine
    int tt_putbyte_end_pc;          // where to continue after a written byte
    int tt_csave_end_pc;            // end of the CSAVE command
    int tt_store_end_pc;            // end of the STORE command
    int tt_writeleader_pc;          // entry of the leader-writing routine
    int tt_writeleader_end_pc;      // where to continue after the leader
    int name_traps_valid;           // derived, 0 or 1: the file-name traps may fire
    int read_traps_valid;           // derived, 0 or 1: the turbo-load traps may fire
    int write_traps_valid;          // derived, 0 or 1: the turbo-save traps may fire
    // Derived: 1 for each 256-byte page that holds an address of the list, so that the traps
    // need looking at only when the program counter is in one of them.
    uint8_t trap_page[256];
};

// Machine set-up's step before the patch files: the eighteen addresses absent (-1), the three
// derived flags 0. `tt_readbyte_setcarry` keeps its value.
void rom_patches_reset(RomPatches* p);

// Applies a whole file's text (`len` bytes, need not be NUL-terminated). `kbd_layout` (may be
// null) receives the keymap choice; patch bytes go to rom[0..rom_size). Does not set the
// derived flags.
void rom_patches_apply_text(RomPatches* p, int* kbd_layout, uint8_t* rom, size_t rom_size,
                            const char* text, size_t len);

// Sets each derived flag whose addresses are all present; never clears one.
void rom_patches_finish(RomPatches* p);

// Writes the rows (32 bytes each) of the pages in p->trap_page into an 8 KB bitmap of the
// addresses: bit (a & 7) of bits[a >> 3] is set for each address a of the list.
void rom_patches_trap_bits(const RomPatches* p, uint8_t* bits);

// Reads base_name + ".pch" (a backslash in the name is taken as "/"), applies it and sets the
// derived flags. Returns 0, changing nothing, when the file cannot be read: silently when there
// is none, else with `error` (when given) set to "'NAME': REASON" (a directory, pipe or device,
// more than ROM_PATCH_FILE_MAX bytes, one that may not be read); 1 when it was read.
constexpr size_t ROM_PATCH_FILE_MAX = size_t(1) << 20;
int rom_patches_load_file(RomPatches* p, int* kbd_layout, uint8_t* rom, size_t rom_size,
                          const char* base_name, std::string* error = nullptr);

// The CRC-32 (the common polynomial, reflected, as zip and PNG use it) of `n` bytes.
uint32_t rom_crc32(const uint8_t* data, size_t n);

// The patch file, in the first of `dirs` that has one, whose "rom_crc32" line names `crc`:
// its path without ".pch", or "" when none does. Only regular *.pch files are read.
std::string rom_patches_find_by_crc(uint32_t crc, const std::vector<std::string>& dirs);

// The choice-value rule shared with the configuration file: the index of the first word that
// begins `value` (compared without regard to case) and is followed by the end of the value, a
// space, a tab, a CR or a LF; -1 when none is.
int match_choice_word(const char* value, size_t len, const char* const* words, int count);
