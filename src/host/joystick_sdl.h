#pragma once
// Host game controllers for the joystick ports, through SDL's joystick API. Port A's and port
// B's sources (input/joystick.h) name device numbers 0-9; both may name the same device, which
// is then opened once. A controller's events count for a port only when they come from the
// device opened for it (SDL's instance id). Controllers plugged in later are opened when a port
// waits for one; one unplugged mid-game lets go of everything it held.
#include <SDL2/SDL_joystick.h>

union SDL_Event;
struct Machine;
struct HostSettings;

struct JoyHost {
    SDL_Joystick* handle_a = nullptr;
    SDL_Joystick* handle_b = nullptr;   // may be handle_a itself
    int source_a = -1, source_b = -1;    // the sources the handles were opened for
};

// Closes what is open, clears the states (fire3 kept) and opens the controllers the machine's
// sources name (the joystick subsystem is started when one is named).
void joy_open(JoyHost* j, Machine* m);
// Closes the open controllers (each once).
void joy_close(JoyHost* j);
// An event while emulating: the keyboard joysticks' keys, the controllers' axes and buttons,
// controllers plugged in and out. Returns 1 when a port took it (the pins are then updated and
// the event goes no further). `keys` holds the keyboard joysticks' bindings.
int joy_event(JoyHost* j, Machine* m, const HostSettings& keys, const SDL_Event* ev);
