#pragma once
// Run states and their entry effects, and the handlers of the monitor and menu states (a
// monitor that shows nothing yet: F2 leaves it and F1 opens the menu from it; the menus are
// gui/menus.h).
union SDL_Event;
struct HostSession;

// Enters a run state: the monitor shows a pending break message, the menu opens on the Main
// Menu (back to emulation when its panel cannot be made), the sound follows the state, and
// returning to emulation redraws the whole picture.
void set_run_state(HostSession* s, int state);

int monitor_event(HostSession* s, const SDL_Event* ev);
int menu_event(HostSession* s, const SDL_Event* ev);
