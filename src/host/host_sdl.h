#pragma once
// Fills the machine's host hooks with SDL's services: message boxes, the audio device's lock
// and pause, millisecond ticks and sleep. Before SDL's video is initialised, or when a box
// cannot be shown, a message prints its title and text to standard error instead and a
// question answers No.
struct Machine;

void host_install(Machine* m);

// The windowed program before its settings are read: SDL's video (a failure is reported by
// start-up later) and the hooks.
void host_begin(Machine* m);
// Undoes host_begin for a run without a window: SDL quits and the hooks are emptied.
void host_end(Machine* m);

// SDL's video is initialised on a real display, or on a window-less driver that SDL_VIDEODRIVER
// names (scripts and tests). Message boxes are shown on a real display only.
int host_has_display();
