#pragma once
// The monitor's console commands. A command is one or two letters and arguments separated by
// blanks; every address or value is read by parse_value (a symbol, a register where allowed, or
// a number). Output and error messages are console lines (MonitorState::console).
//
// Families: "?" help, "a" assemble, "d" list, "m" memory (dump, modify, search, watch), "b"
// breakpoints, "r" registers, "s" symbols, "f" files, "n" snapshots, "q"/"x" leave.
// An empty line repeats `repeat_cmd` when the caller enters it through mon_enter_line.
struct Machine;
struct MonitorState;

// Runs one command. Returns 1 when the emulator is to quit ("qe"), else 0. Sets
// *redraw_pending (may be null) when the monitor's panels must be drawn again.
int mon_command(MonitorState* ms, Machine* m, const char* line, int* redraw_pending);

// A line as the command line enters it: an empty (or blank) line runs `repeat_cmd` when there
// is one; in assembler mode the line goes to the assembler, and an empty one ends the mode.
int mon_enter_line(MonitorState* ms, Machine* m, const char* line, int* redraw_pending);
