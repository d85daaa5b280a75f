#pragma once
// The command families of mon_command, one file each: shared helpers for reading arguments.
#include <string>

struct Machine;
struct MonitorState;

// Each receives the line from the command's first letter on.
void mon_cmd_breakpoints(MonitorState* ms, Machine* m, const char* cmd);
void mon_cmd_register(MonitorState* ms, Machine* m, const char* cmd, int* redraw_pending);
void mon_cmd_symbols(MonitorState* ms, Machine* m, const char* cmd);
void mon_cmd_files(MonitorState* ms, Machine* m, const char* cmd);
void mon_cmd_snapshots(MonitorState* ms, Machine* m, const char* cmd);
// "rw [N]": back N seconds of emulated time (1 when no number is given).
void mon_cmd_rewind(MonitorState* ms, Machine* m, const char* cmd);

// Skips blanks and tabs.
int mon_skip_blanks(const char* text, int pos);
// The rest of the line after blanks, as a file name ("" when none).
std::string mon_file_name(const char* text, int pos);
