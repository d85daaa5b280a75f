#include "host/run_states.h"

#include <SDL2/SDL.h>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "gui/menus.h"
#include "host/host_session.h"

void set_run_state(HostSession* s, int state)
{
    Machine* m = s->machine;
    m->run_state = state;
    if (state == RUN_QUIT) return;
    if (state == RUN_MONITOR && m->break_message[0]) {
        machine_console(m, "%s", m->break_message);
        m->break_message[0] = 0;
    }
    // The menu always opens on the Main Menu; without its panel there is no menu to show.
    if (state == RUN_MENU) menu_open(s, MENU_MAIN);
    machine_sound_resume(m);
    if (m->run_state == RUN_EMULATING) ula_mark_all_dirty(m);
}

int monitor_event(HostSession* s, const SDL_Event* ev)
{
    if (ev->type != SDL_KEYUP) return 0;
    if (ev->key.keysym.sym == SDLK_F2) {
        s->statusbar_dirty = 1;
        set_run_state(s, RUN_EMULATING);
        s->redraw_pending = 1;
    } else if (ev->key.keysym.sym == SDLK_F1) {
        s->statusbar_dirty = 1;
        set_run_state(s, RUN_MENU);
        s->redraw_pending = 1;
    }
    return 0;
}

int menu_event(HostSession* s, const SDL_Event* ev) { return menu_handle_event(s, ev); }
