#pragma once
// Joysticks: two ports, A and B, each fed from a source the settings choose (nothing, one of the
// two keyboard joysticks, a host game controller, or the mouse, which gives no input). Each
// port's state is seven flags; joy_update turns them into pin levels:
//
//                       ALTAI/PASE (main VIA A)   IJK (main VIA A)        Telestrat (second VIA)
//   port A selected by  PA7 = 1                   PA6 = 1                 PB7 = 1
//   port B selected by  PA6 = 1                   PA7 = 1                 PB6 = 1
//   both selected       both combined             neither: 0xDF           both combined
//   idle value          0xFF                      0xDF (bit 5 always 0)   0xFF
//   up / down           bit 4 / bit 3             bit 4 / bit 3           PB4 / PB3
//   left / right        bit 0 / bit 1             bit 1 / bit 0           PB1 / PB0
//   fire1               bit 5                     bit 2                   PB2
//   fire2 / fire3       -                         -                       PA7 / PA5 (port A only)
// A pressed flag pulls its line low. IJK answers only while PB4 is an output driven low.
// The main VIA's port A is shared with the AY: while no interface applies, the pins carry the
// AY's value again (ay_port_a_value, ay_port_a_driven).
//
// The host side (game controllers, host/joystick_sdl.h) and the keyboard joysticks feed the
// states through joy_key_event, joy_axis_event and joy_button_event; states are never saved.
#include <SDL2/SDL_keycode.h>
#include <cstdint>

struct Machine;
struct HostSettings;

enum JoySource : int {
    JOY_NONE = 0,
    JOY_KBJOY1 = 1,
    JOY_KBJOY2 = 2,
    JOY_SDLJOY0 = 3,   // host game controllers 0-9: 3-12
    JOY_MOUSE = 13,
};
constexpr int JOY_SDLJOY_COUNT = 10;

enum JoyInterface : int { JOYIF_NONE = 0, JOYIF_ALTAI_PASE = 1, JOYIF_IJK = 2 };

struct JoyState {
    uint8_t up, down, left, right, fire1, fire2, fire3;
};

struct Joysticks {
    JoyState a, b;   // ports A and B
};

inline bool joy_is_controller(int source) { return source >= JOY_SDLJOY0 && source < JOY_SDLJOY0 + JOY_SDLJOY_COUNT; }

// The sources of ports A and B: the Telestrat's pair on a Telestrat and on an Atmos with the
// Twilighte board, the ordinary pair otherwise.
void joy_sources(const Machine* m, int* a, int* b);
// Clears the six flags up to fire2 of both ports (machine set-up, joysticks re-opened); fire3
// stays until its key or button is released.
void joy_clear(Machine* m);
// A host key for the keyboard joysticks: port A's source, then port B's, move every flag bound
// to the key in the host's bindings (HostSettings::kbjoy1, kbjoy2). Returns 1 when either took
// it (the key then goes no further); joy_update is the caller's.
int joy_key_event(Machine* m, const HostSettings& keys, SDL_Keycode key, int down);
// A controller's axis (0 horizontal, 1 vertical; others change nothing) and buttons (button n is
// fire1 + n mod 3) on one port's state. Both return 1.
int joy_axis_event(JoyState* s, int axis, int value);
int joy_button_event(JoyState* s, int button, int down);
// The joystick pins of the VIA ports recomputed from the states and the select lines.
void joy_update(Machine* m);
