#pragma once
// The monitor's panels, rebuilt from the machine and the monitor's state before each displayed
// frame in the monitor: the 6502 panel (slot 3), the console with its command line (slot 0),
// the memory watch (slot 2), the debug console (slot 1, an empty framed panel), and the
// information panel chosen with F4: VIA (4), second VIA (5), AY (6), disk (7), Twilighte (8).
//
// Colours (GUI palette): text 2 on 3, the prompt, typed text and the next instruction 1 on 3,
// the command line's cursor 3 on 2, a value that differs from the before-change copy 1 on 8.
#include <cstdint>

struct HostSession;
struct Machine;

constexpr int MON_FG = 2, MON_BG = 3, MON_BRIGHT = 1, MON_CHANGED_BG = 8;
constexpr int CONSOLE_ROWS = 18;       // output rows above the command line
constexpr int CONSOLE_PIECE = 46;      // a longer console line goes on over several rows

// gui.monitor_refresh: brings every monitor panel up to date.
void monitor_panels_refresh(HostSession* s);
// The address shows ROM now (system ROM, a disk interface's ROM, a Telestrat ROM bank): the
// before-change copy keeps its old value there and the memory watch never highlights it.
int mon_shows_rom(const Machine* m, uint16_t addr);
