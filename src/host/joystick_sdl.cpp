#include "host/joystick_sdl.h"

#include <SDL2/SDL.h>

#include "core/emulator.h"
#include "core/machine.h"
#include "input/joystick.h"

namespace {

SDL_Joystick* open_device(int source)
{
    if (!joy_is_controller(source)) return nullptr;
    SDL_Joystick* h = SDL_JoystickOpen(source - JOY_SDLJOY0);
    if (h) SDL_JoystickEventState(SDL_ENABLE);
    return h;
}

bool from(SDL_Joystick* h, SDL_JoystickID which) { return h && SDL_JoystickInstanceID(h) == which; }

// The pins follow the states; the VIAs are brought up to now first.
void update_pins(Machine* m)
{
    device_sync<DEV_VIA>(m);
    device_sync<DEV_VIA2>(m);
    joy_update(m);
    device_touched<DEV_VIA>(m);
    device_touched<DEV_VIA2>(m);
}

// The port's controller went away: its handle is closed (once) and all its flags let go.
void unplugged(JoyHost* j, Machine* m, SDL_JoystickID which)
{
    SDL_Joystick* gone = from(j->handle_a, which) ? j->handle_a : from(j->handle_b, which) ? j->handle_b : nullptr;
    if (!gone) return;
    if (j->handle_a == gone) {
        j->handle_a = nullptr;
        m->joy.a = JoyState{};
    }
    if (j->handle_b == gone) {
        j->handle_b = nullptr;
        m->joy.b = JoyState{};
    }
    SDL_JoystickClose(gone);
}

} // namespace

void joy_close(JoyHost* j)
{
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) {
        if (j->handle_a) SDL_JoystickClose(j->handle_a);
        if (j->handle_b && j->handle_b != j->handle_a) SDL_JoystickClose(j->handle_b);
        SDL_JoystickEventState(SDL_DISABLE);
    }
    j->handle_a = j->handle_b = nullptr;
}

void joy_open(JoyHost* j, Machine* m)
{
    joy_close(j);
    joy_clear(m);
    int a, b;
    joy_sources(m, &a, &b);
    j->source_a = a;
    j->source_b = b;
    if (!joy_is_controller(a) && !joy_is_controller(b)) return;
    // A subsystem that cannot start is not reported: the port gets no controller events.
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
    j->handle_a = open_device(a);
    j->handle_b = b == a ? j->handle_a : open_device(b);
}

int joy_event(JoyHost* j, Machine* m, const HostSettings& keys, const SDL_Event* ev)
{
    int a, b;
    joy_sources(m, &a, &b);
    // The machine changed (its pair of sources with it): open what the new pair names.
    if (a != j->source_a || b != j->source_b) joy_open(j, m);
    int taken = 0;
    switch (ev->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        taken = joy_key_event(m, keys, ev->key.keysym.sym, ev->type == SDL_KEYDOWN);
        break;
    case SDL_JOYAXISMOTION:
        if (joy_is_controller(a) && from(j->handle_a, ev->jaxis.which)) taken |= joy_axis_event(&m->joy.a, ev->jaxis.axis, ev->jaxis.value);
        if (joy_is_controller(b) && from(j->handle_b, ev->jaxis.which)) taken |= joy_axis_event(&m->joy.b, ev->jaxis.axis, ev->jaxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        const int down = ev->type == SDL_JOYBUTTONDOWN;
        if (joy_is_controller(a) && from(j->handle_a, ev->jbutton.which)) taken |= joy_button_event(&m->joy.a, ev->jbutton.button, down);
        if (joy_is_controller(b) && from(j->handle_b, ev->jbutton.which)) taken |= joy_button_event(&m->joy.b, ev->jbutton.button, down);
        break;
    }
    case SDL_JOYDEVICEADDED:
        // A port waiting for its controller gets it now (the others keep theirs).
        if (joy_is_controller(a) && !j->handle_a) j->handle_a = b == a && j->handle_b ? j->handle_b : open_device(a);
        if (joy_is_controller(b) && !j->handle_b) j->handle_b = b == a ? j->handle_a : open_device(b);
        break;
    case SDL_JOYDEVICEREMOVED:
        if (from(j->handle_a, ev->jdevice.which) || from(j->handle_b, ev->jdevice.which)) {
            unplugged(j, m, ev->jdevice.which);
            taken = 1;
        }
        break;
    default:
        break;
    }
    if (taken) update_pins(m);
    return taken;
}
