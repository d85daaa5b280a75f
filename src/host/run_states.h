#pragma once
// Run states and their entry effects, and the handler of the menu state (the menus are
// gui/menus.h). The monitor's handler is host/monitor_screen.h's.
union SDL_Event;
struct HostSession;

// Enters a run state: the monitor shows a pending break message, the menu opens on the Main
// Menu (back to emulation when its panel cannot be made), the sound follows the state, and
// returning to emulation redraws the whole picture.
void set_run_state(HostSession* s, int state);

int menu_event(HostSession* s, const SDL_Event* ev);
