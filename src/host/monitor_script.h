#pragma once
// The monitor script (--monitor-script FILE): whenever the monitor is entered (F2, a
// breakpoint, a halting opcode, -b), the next lines of the file are run as console commands,
// typed as on the command line, and the console's output goes to standard output as plain
// text. A command that leaves the monitor ("q", "x", "qm") resumes emulation; "qe" ends the
// program; when the file has no more lines the monitor stays (a headless run then ends).
//
// Both front ends use it: the headless run, and the windowed one before it waits for keys.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Machine;

struct MonitorScript {
    int loaded = 0;
    std::vector<std::string> lines;
    size_t next = 0;            // the next line to run
    unsigned entries_seen = 0;  // the monitor's entry count when the script last ran
    uint64_t printed = 0;       // console lines (MonitorConsole::total) already written out
};

// How a run of the script ended.
enum ScriptResult : int {
    SCRIPT_IDLE = 0,     // nothing to do: no script, or this stay was already served
    SCRIPT_LEFT = 1,     // a command left the monitor: emulation resumes
    SCRIPT_QUIT = 2,     // "qe"
    SCRIPT_ENDED = 3,    // no more lines while in the monitor
};

// Reads the file (lines end at LF; a CR before it is dropped). 1, or 0 with *error set.
int monitor_script_load(MonitorScript* sc, const char* path, std::string* error);

// When the monitor was entered since the last call, writes what the entry printed and the
// registers ("PC=... SP=... A=... X=... Y=... LPC=..." and "NV-BDIZC=... CY=..."), then runs
// lines until one leaves the monitor or the file ends; each line is echoed as "]line" and
// every console line it adds is written to `out`. The caller switches to emulation on SCRIPT_LEFT (after monitor_leave_step).
int monitor_script_run(MonitorScript* sc, Machine* m, FILE* out);

// A console line as plain text: the GUI font's ellipsis becomes "...", other control codes ".".
std::string console_plain_text(const std::string& line);

// What leaving the monitor does to the machine in every front end: one instruction executed
// without breakpoint checks (so that a breakpoint at the PC does not stop again at once),
// then the before-change copy.
void monitor_leave_step(Machine* m);
