#include "host/run_states.h"

#include <SDL2/SDL.h>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "host/host_session.h"
#include "monitor/monitor_state.h"

void set_run_state(HostSession* s, int state)
{
    Machine* m = s->machine;
    m->run_state = state;
    if (state == RUN_QUIT) return;
    if (state == RUN_MONITOR) mon_enter(machine_monitor(m), m);
    machine_sound_resume(m);
    if (state == RUN_EMULATING) ula_mark_all_dirty(m);
}

int menu_event(HostSession* s, const SDL_Event* ev)
{
    if (ev->type == SDL_KEYUP && ev->key.keysym.sym == SDLK_ESCAPE) {
        set_run_state(s, RUN_EMULATING);
        s->redraw_pending = 1;
    }
    return 0;
}
