#pragma once
// Start-up and shutdown of the machine: defaults, then, after the settings are read, the disk
// ROMs, video tables, machine set-up and the media and options named at start. Both front ends
// (host/headless.h, host/main_loop.h) run these around their own pieces.
struct Machine;
struct StartupOptions;

// Fills the machine defaults and the keyboard layouts. Call once on a zeroed Machine.
void startup_defaults(Machine* m);
// After the settings are read: disk ROMs, video tables, machine set-up, the typed text, the
// start-up breakpoint, the tape and the keyboard mapping to load. Returns 1/0.
int startup_machine(Machine* m, const StartupOptions* o);
// Frees what the machine owns; safe on a partly built machine.
void shutdown_all(Machine* m);
