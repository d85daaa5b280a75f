#pragma once
// The monitor's screen state and its event handling: the command line with its history, the
// keys of the monitor (stepping, step over, skipping, the panels' choice), the memory watch's
// keys, double-clicks on the 6502 panel, and the before-change copy of the machine that the
// panels compare against to highlight what changed. The panels' contents are drawn by
// gui/monitor_panels.cpp from this state and the machine.
//
// The console's text itself (MonitorState::console in the machine) is the commands' output;
// each entered line is added to it as the command line showed it ("]text", or " ADDR:text" in
// assembler mode), so the console reads as it did on the screen.
#include <SDL2/SDL_keycode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chips/ay8912.h"
#include "chips/via6522.h"
#include "cpu/cpu6502.h"
#include "host/monitor_script.h"

union SDL_Event;
struct HostSession;
struct Machine;

constexpr int CMD_LINE_MAX = 127;     // characters of a typed command line
constexpr int CMD_VISIBLE = 46;       // characters of it shown at once
constexpr int HISTORY_KEEP = 10;
constexpr int CPU_PANEL_LINES = 10;
constexpr unsigned DOUBLE_CLICK_MS = 1000;
constexpr unsigned STEP_OVER_LIMIT_MS = 5000;

enum InfoPanel : int { INFO_VIA = 0, INFO_VIA2, INFO_AY, INFO_DISK, INFO_TWILIGHTE, INFO_PANELS };

// The machine as it was at the last step or the last return to emulation.
struct MonitorCopy {
    std::vector<uint8_t> mem;   // 64 KB as mon_read sees it (ROM areas keep older values)
    Cpu6502 cpu{};
    int raster_line = 0;
    uint32_t frame_count = 0;
    Ay8912 ay{};
    Via6522 via{}, via2{};
    int mem_valid = 0, cpu_valid = 0, ay_valid = 0, via_valid = 0, via2_valid = 0;
};

struct MonitorScreen {
    int info_panel = INFO_VIA;

    std::string cmd_line;
    int cmd_cursor = 0;
    int cmd_scroll = 0;
    std::vector<std::string> history;   // most recent first
    int history_pos = -1;
    int shift_held = 0;

    int watch_entry_on = 0;
    std::string watch_entry;            // "$" and up to four digits

    uint16_t cpu_panel_addrs[CPU_PANEL_LINES] = {};
    int click_col = -1, click_row = -1;
    unsigned click_ms = 0;
    int click_armed = 0;

    MonitorCopy before;
    MonitorScript script;
};

// Ties the monitor's hooks to the session: the before-change copy and the panels' refresh.
void monitor_screen_init(HostSession* s);
// mon_save_state: takes the before-change copy.
void mon_save_state(HostSession* s);
// Before the windowed loop waits in the monitor: runs the monitor script for a new stay.
// Returns 1 when the program is to end ("qe").
int monitor_screen_poll(HostSession* s);
// The event handler of the monitor run state; 1 asks the program to end.
int monitor_event(HostSession* s, const SDL_Event* ev);
// A new window (the render-mode switch): the console moves up a row and the command line is
// emptied, so the prompt stands alone when the monitor is shown again.
void monitor_reset_command_line(HostSession* s);
// The character of a printable key, shifted as the US layout shifts it.
char key_to_char(SDL_Keycode key, int shift);
// Enters a line as the command line does (history, echo, the command, leaving). Returns 1 to
// quit the program.
int monitor_enter_command(HostSession* s, const std::string& line);
