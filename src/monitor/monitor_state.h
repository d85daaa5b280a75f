#pragma once
// The monitor's own state, apart from the machine it inspects: the symbol tables, the current
// address, what an empty line repeats, the help page, the memory search, the memory watch and
// the console the commands write into.
//
// The console is plain text: `lines` is the scroll-back, newest last (at most CONSOLE_KEEP
// lines; the screen shows the last rows of it, a script run prints it), and `command_row` is
// what the assembler shows on the command line's own row. The screen that draws it, its keys
// and the before-change copy of the machine belong to the host; the commands reach them only
// through `before_copy` and the flags below, which the host reads after each command.
//
// Breakpoints live in the CPU record (cpu/breakpoints.h); the commands change them there.
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/symbols.h"

struct Machine;
struct MonitorState;

constexpr size_t CONSOLE_KEEP = 2000;
constexpr int CONSOLE_WIDTH = 48;   // columns of a console line on the screen
constexpr int ASM_INPUT_MAX = 36;   // characters the assembler's command line holds
constexpr uint16_t SEARCH_START = 0x0500;
constexpr uint16_t SEARCH_END = 0x97FF;
constexpr int MP_LINES = 17;        // full lines of the match listing per page
constexpr int MP_PER_LINE = 5;

struct MonitorConsole {
    std::vector<std::string> lines;
    std::string command_row;
    uint64_t total = 0;   // lines ever printed (the scroll-back drops the oldest)
};

struct MonitorState {
    // Symbol sources, in lookup order.
    SymbolTable user_symbols;
    SymbolTable rom_symbols;
    SymbolTable bank_symbols[8];
    const SymbolTable* disk_rom_symbols = nullptr;   // one of disk_symbols, or none
    // The disk interfaces' ROM symbols, loaded once with their ROMs (DiskSymbols order).
    SymbolTable disk_symbols[4];
    const SymbolTable* io_symbols = nullptr;   // chosen on entry to the monitor
    int symbols_case_sensitive = 0;
    int symbols_autoload = 0;

    uint16_t mon_addr = 0;
    std::string repeat_cmd;   // "", "?", "a", "d", "m", "q" or "mp"
    int help_page = 0;

    std::vector<uint16_t> search_matches;
    int search_print_pos = 0;

    // Memory watch ("mw"): the two halves' addresses, which one is active, the split view.
    uint16_t memwatch_addr[2] = {0, 0};
    int memwatch_active = 0;
    int memwatch_split = 0;
    int lower_panel = 0;          // 0 console, 1 debug console, 2 memory watch

    int asm_mode = 0;             // the command line is in assembler mode
    int mon_state_saved = 0;      // the before-change copy was taken since entry
    int leave_requested = 0;      // "q", "qm", "x": the host returns to emulation
    // The remembered snapshot directory ("nl", "ns"; the menus' requester changes it too).
    std::string snapshot_dir = "snapshots";
    unsigned entry_count = 0;     // times the monitor was entered (a host notices new stays)

    // Takes the host's before-change copy of the machine (may be null).
    void (*before_copy)(MonitorState*, Machine*) = nullptr;
    // Marks that copy invalid: it was taken of another machine (may be null).
    void (*before_invalidate)(MonitorState*) = nullptr;
    void* host_context = nullptr;

    MonitorConsole console;
};

enum DiskSymbols : int { DISK_SYMS_MICRODISC = 0, DISK_SYMS_BD500, DISK_SYMS_JASMIN, DISK_SYMS_PRAVETZ };

// The machine's monitor state, made on first use.
MonitorState* machine_monitor(Machine* m);

// Appends one console line (formatted; long results are kept whole).
void mon_printf(MonitorState* ms, const char* fmt, ...) __attribute__((format(__printf__, 2, 3)));
// Sets the text of the command line's row (the assembler's echo and its "???" line).
void mon_print_command_row(MonitorState* ms, const char* text);
// The before-change copy, once per stay unless `force`.
void mon_take_before_copy(MonitorState* ms, Machine* m, int force);
// Entering the monitor: the I/O symbol set for the machine type, the pending break message
// printed (and emptied), a fresh before-change flag.
void mon_enter(MonitorState* ms, Machine* m);
// A machine or drive switch: the before-change copy shows another machine's state, so nothing
// is compared against it until the next one is taken.
void mon_machine_switched(MonitorState* ms);
// Frees every table the monitor owns.
void mon_state_destroy(MonitorState* ms);
