#pragma once
// Switching between the run states, and the event handlers of the monitor and the menu.
union SDL_Event;
struct Machine;

// Sets `run_state` with the entry effects of the state: emulation resumes the sound (when the
// device is open, sound enabled and warp off) and redraws the whole emulated screen; the
// monitor and the menu stop the AY's output and pause the device.
void set_run_state(Machine* m, int state);

// Handlers of the main loop for RUN_MONITOR and RUN_MENU; each returns 1 to quit the program.
int monitor_event(Machine* m, const SDL_Event* ev, int* redraw_pending);
int menu_event(Machine* m, const SDL_Event* ev, int* redraw_pending);
