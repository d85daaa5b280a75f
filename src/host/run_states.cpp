// Run-state entry effects, and a monitor and a menu that show nothing yet: F2 leaves the
// monitor and F1 opens the menu from it; Escape closes the menu.
#include <SDL2/SDL.h>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "host/run_states.h"

void set_run_state(Machine* m, int state)
{
    m->run_state = state;
    if (state == RUN_QUIT) return;
    if (state == RUN_MONITOR && m->break_message[0]) {
        machine_console(m, "%s", m->break_message);
        m->break_message[0] = 0;
    }
    machine_sound_resume(m);
    if (state == RUN_EMULATING) ula_mark_all_dirty(m);
}

int monitor_event(Machine* m, const SDL_Event* ev, int* redraw_pending)
{
    if (ev->type != SDL_KEYUP) return 0;
    if (ev->key.keysym.sym == SDLK_F2) {
        m->statusbar_dirty = 1;
        set_run_state(m, RUN_EMULATING);
        *redraw_pending = 1;
    } else if (ev->key.keysym.sym == SDLK_F1) {
        m->statusbar_dirty = 1;
        set_run_state(m, RUN_MENU);
        *redraw_pending = 1;
    }
    return 0;
}

int menu_event(Machine* m, const SDL_Event* ev, int* redraw_pending)
{
    if (ev->type == SDL_KEYUP && ev->key.keysym.sym == SDLK_ESCAPE) {
        set_run_state(m, RUN_EMULATING);
        *redraw_pending = 1;
    }
    return 0;
}
