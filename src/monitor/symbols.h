#pragma once
// The monitor's symbols: names for addresses, each valid only in some memory configurations.
//
// Sources, searched in this order by every lookup (symbol_for_addr, symbol_for_name):
//   1. the user's table          (symbol files, "sa", the line assembler's labels, snapshots)
//   2. the system ROM's table     (flags SYM_ROM)
//   3. on the Telestrat, the table of the selected bank's ROM (SYM_BANK0 << bank)
//   4. the disk interface ROM's table, when set
//   5. the built-in I/O registers chosen when the monitor is entered (empty before that)
// A lookup skips symbols that are not visible in the machine's present configuration
// (symbol_visible): ROM or overlay, the Microdisc EPROM, the Jasmin, the Telestrat bank.
//
// Tables grow 64 entries at a time up to SYM_MAX_ENTRIES; emptying one keeps its room. The
// built-in tables are fixed: additions to them fail. Every name is kept in a fixed buffer (at
// most 127 characters) with two shortened forms for the disassembly's narrow columns.
//
// Symbol files are text, one symbol per line, in any of three forms:
//   "al 00C000 .name"      the VICE label form that cc65's ld65 writes with -Ln
//   "C000 name"            four hexadecimal digits, one blank, an identifier (what "sx" writes)
//   "name, 0xC000, 0, 0x0000"   the label list xa65 writes with -l
// Other lines are skipped; long lines are read in pieces of 255 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Machine;
struct MonitorState;

constexpr uint16_t SYM_ROM = 0x0001;
constexpr uint16_t SYM_OVERLAY = 0x0002;
constexpr uint16_t SYM_MDISC = 0x0004;
constexpr uint16_t SYM_JASMIN = 0x0008;
constexpr uint16_t SYM_BANK0 = 0x0010;
constexpr uint16_t SYM_AUTO = 0xFFFF;   // symbols_load: flags chosen per entry

constexpr uint32_t FIXED_TABLE = 0xFFFFFFFFu;
constexpr uint32_t SYM_GROW = 64;
// A table never holds more than this (a huge file cannot take all memory).
constexpr uint32_t SYM_MAX_ENTRIES = 262144;
constexpr int SYM_NAME_MAX = 127;
constexpr int SYM_SHORT_SIZE = 12;
constexpr int SYM_TINY_SIZE = 9;
// The largest symbol file read (far beyond any real one).
constexpr size_t SYM_FILE_LIMIT = 16u << 20;
constexpr char SYM_ELLIPSIS = 22;   // the GUI font's ellipsis glyph

struct Symbol {
    uint16_t addr;
    uint16_t flags;
    char short_name[SYM_SHORT_SIZE];
    char tiny_name[SYM_TINY_SIZE];
    char name[SYM_NAME_MAX + 1];
};

struct SymbolTable {
    uint32_t count = 0;      // entries in use
    uint32_t capacity = 0;   // entries allocated, or FIXED_TABLE
    std::vector<Symbol> entries;
};

// The built-in I/O register sets.
const SymbolTable* sym_io_common();
const SymbolTable* sym_io_telestrat();

// The system ROM is mapped (for the symbols' ROM and overlay flags).
int sym_rom_mapped(const Machine* m);
int symbol_visible(const Machine* m, const Symbol* s);

// Name comparison as the monitor's case option says.
int sym_name_equal(const char* a, const char* b, int case_sensitive);

const Symbol* symbol_find_by_name(const SymbolTable* t, const Machine* m, const char* name,
                               int case_sensitive, int* index);
const Symbol* symbol_find_by_addr(const SymbolTable* t, const Machine* m, uint16_t addr);
const Symbol* symbol_for_addr(const MonitorState* ms, const Machine* m, uint16_t addr);
const Symbol* symbol_for_name(const MonitorState* ms, const Machine* m, const char* name);

// Adds an entry (the name cut to 127 characters). Returns 1, or 0 for a fixed or full table.
int symbol_add(SymbolTable* t, uint16_t addr, uint16_t flags, const char* name, Symbol** entry);
// Defines or moves the symbol named by the identifier at the start of `text`; the flags follow
// the present memory configuration. Returns the entry, or null.
Symbol* symbol_set(SymbolTable* t, const Machine* m, int case_sensitive, const char* text, uint16_t addr);
// Takes entry `index` out, keeping the order of the others.
void symbol_remove(SymbolTable* t, uint32_t index);
void sym_clear(SymbolTable* t);
void symbols_destroy(SymbolTable* t);

// Fills the (emptied) table from the text of a symbol file. Returns the entries accepted.
int sym_load_text(SymbolTable* t, const Machine* m, const char* data, size_t n, uint16_t flags);
// Reads a symbol file (through file_read). An unreadable file leaves the table as it was and
// returns 0; with `report`, "Unable to open '%s'" or "Symbols loaded from '%s'" goes to the
// console (row 1: above the command line); a file over SYM_FILE_LIMIT, or one with more
// entries than a table holds (only the first SYM_MAX_ENTRIES are kept), is said to be over its
// limit. `why`, when given, gets the same reason for a message outside the monitor ("" when
// the whole file was loaded).
int symbols_load(SymbolTable* t, MonitorState* ms, const Machine* m, const char* path,
                 uint16_t flags, int row, int report, std::string* why = nullptr);
// Snapshot block: 32-bit big-endian length L, L bytes of name, 16-bit big-endian address and
// flags, repeated. Returns 0 when an entry runs past the end (entries read so far stay).
int symbols_from_block(SymbolTable* t, const uint8_t* bytes, size_t length);
// The export text: "%04X %s\n" per entry.
std::string sym_export_text(const SymbolTable* t);
