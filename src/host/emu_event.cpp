#include "host/emu_event.h"

#include <SDL2/SDL.h>

#include "core/emulator.h"
#include "core/hotkeys.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "tape/tape_output.h"
#include "host/clipboard.h"
#include "host/host_session.h"
#include "host/run_states.h"
#include "host/video_api.h"

namespace {

int is_shift(SDL_Keycode key) { return key == SDLK_LSHIFT || key == SDLK_RSHIFT; }

void run_hotkey(Machine* m, HostSession* s, HotkeyAction action)
{
    switch (action) {
    case HOTKEY_MENU: set_run_state(m, RUN_MENU); break;
    case HOTKEY_MONITOR: enter_monitor(m); break;
    case HOTKEY_NMI: nmi_button(m); break;
    case HOTKEY_RESET: reset_key(m, s->keys.host_shift_held); break;
    case HOTKEY_STATUSBAR: statusbar_mode_step(m); break;
    case HOTKEY_WARP: warp_toggle(m, 0); break;
    case HOTKEY_FULLSCREEN: render_toggle_fullscreen(m); break;
    case HOTKEY_COPY: clipboard_copy_screen(m); break;
    case HOTKEY_PASTE: clipboard_paste(m, s); break;
    case HOTKEY_SCREENSHOT: take_screenshot(m); break;
    case HOTKEY_TAPE_OUTPUT: tape_output_toggle(m); break;
    // Saving disks and AVI capture need their media and recorder.
    case HOTKEY_SAVE_DISKS:
    case HOTKEY_AVI:
    case HOTKEY_NONE: break;
    }
}

// The pointer position in the 640 x 480 plane of the window the event belongs to.
int plane_position(Uint32 window_id, int x, int y, int* px, int* py)
{
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    if (!w) return 0;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    return pointer_to_plane(x, y, ww, wh, px, py);
}

} // namespace

int emu_event(Machine* m, HostSession* s, const SDL_Event* ev, int* redraw_pending)
{
    int px, py;
    switch (ev->type) {
    case SDL_KEYDOWN:
        if (is_shift(ev->key.keysym.sym)) s->keys.host_shift_held = 1;
        kbd_host_key(m, ev->key.keysym.sym, 1);
        break;
    case SDL_KEYUP: {
        const SDL_Keycode key = ev->key.keysym.sym;
        const HotkeyAction action = hotkey_action(key);
        if (action != HOTKEY_NONE) {
            run_hotkey(m, s, action);
            if (hotkey_sets_redraw(action)) *redraw_pending = 1;
            break;
        }
        if (is_shift(key)) s->keys.host_shift_held = 0;
        kbd_host_key(m, key, 0);
        break;
    }
    case SDL_MOUSEMOTION:
        if (plane_position(ev->motion.windowID, ev->motion.x, ev->motion.y, &px, &py))
            lightpen_track(m, &s->keys, s->view, px, py);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (ev->button.button == SDL_BUTTON_LEFT) {
            s->keys.lightpen_pressed = 1;
            if (plane_position(ev->button.windowID, ev->button.x, ev->button.y, &px, &py))
                lightpen_track(m, &s->keys, s->view, px, py);
        } else if (ev->button.button == SDL_BUTTON_RIGHT) {
            set_run_state(m, RUN_MENU);
            *redraw_pending = 1;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (ev->button.button == SDL_BUTTON_LEFT) s->keys.lightpen_pressed = 0;
        break;
    default: break;
    }
    return 0;
}
