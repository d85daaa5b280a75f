#include "host/run_states.h"

#include <SDL2/SDL.h>

#include "capture/avi_capture.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "gui/menus.h"
#include "host/host_session.h"
#include "monitor/monitor_state.h"

void set_run_state(HostSession* s, int state)
{
    Machine* m = s->machine;
    m->run_state = state;
    if (state == RUN_QUIT) return;
    // The monitor and the menu stop a recording.
    if (state == RUN_MONITOR || state == RUN_MENU) {
        avi_capture_stop(m);
        s->gui.avi_icon_dirty = 1;
    }
    if (state == RUN_MONITOR) mon_enter(machine_monitor(m), m);
    // The menu always opens on the Main Menu; without its panel there is no menu to show.
    // Its texts follow the machine as it is now (the monitor may have loaded a snapshot).
    if (state == RUN_MENU) {
        menu_refresh(s);
        menu_open(s, MENU_MAIN);
    }
    machine_sound_resume(m);
    if (m->run_state == RUN_EMULATING) ula_mark_all_dirty(m);
}

int menu_event(HostSession* s, const SDL_Event* ev) { return menu_handle_event(s, ev); }
