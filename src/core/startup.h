#pragma once
// Start-up and shutdown of the emulator around the machine: defaults, settings, machine
// set-up and the headless frame loop. The windowed program adds the host's pieces around it.
struct Machine;
struct StartupOptions;

// Fills the machine defaults and the keyboard layouts. Call once on a zeroed Machine.
void startup_defaults(Machine* m);
// After the settings are read: disk ROMs, video tables and machine set-up. Returns 1/0.
int startup_machine(Machine* m, const StartupOptions* o);
// Frees what the machine owns; safe on a partly built machine.
void shutdown_all(Machine* m);
// At the end of a run: the text screen and the frame as --screen-text and --screen-png ask.
int write_screen_outputs(Machine* m, const StartupOptions* o);
// The headless run of the program: returns the exit code.
int headless_run(Machine* m, const StartupOptions* o);
