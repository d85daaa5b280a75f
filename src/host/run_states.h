#pragma once
// Run states and their entry effects, and the handlers of the monitor and menu states (a
// monitor and a menu that show nothing yet: F2 leaves the monitor and F1 opens the menu from
// it; Escape closes the menu).
union SDL_Event;
struct HostSession;

// Enters a run state: the monitor shows a pending break message, the sound follows the state,
// and returning to emulation redraws the whole picture.
void set_run_state(HostSession* s, int state);

int monitor_event(HostSession* s, const SDL_Event* ev);
int menu_event(HostSession* s, const SDL_Event* ev);
