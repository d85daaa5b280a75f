#pragma once
// The main loop's handler of host events while the machine runs: hotkeys (on key release),
// every other key to the Oric keyboard, the mouse for the light pen and the menu.
union SDL_Event;
struct Machine;
struct HostSession;

// Returns 0: nothing here ends the program.
int emu_event(Machine* m, HostSession* s, const SDL_Event* ev, int* redraw_pending);
