#include "host/emu_event.h"

#include "host/media_insert.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "capture/avi_capture.h"
#include "core/hotkeys.h"
#include "core/machine.h"
#include "host/clipboard.h"
#include "host/host_session.h"
#include "host/joystick_sdl.h"
#include "host/media_insert.h"
#include "host/run_states.h"
#include "host/video_api.h"
#include "video/render/window.h"

namespace {

int is_shift(SDL_Keycode key) { return key == SDLK_LSHIFT || key == SDLK_RSHIFT; }

// The host's side of a released hotkey; the machine's own actions were done by emu_key.
void run_host_hotkey(HostSession* s, HotkeyAction action)
{
    switch (action) {
    case HOTKEY_MENU: set_run_state(s, RUN_MENU); break;
    case HOTKEY_STATUSBAR: statusbar_mode_step(s); break;
    // Warp cannot be switched on while a recording runs.
    case HOTKEY_WARP: warp_toggle(s, avi_capture_running(s->machine)); break;
    case HOTKEY_FULLSCREEN: render_toggle_fullscreen(s); break;
    case HOTKEY_COPY: clipboard_copy_screen(s); break;
    case HOTKEY_PASTE: clipboard_paste(s); break;
    case HOTKEY_SCREENSHOT: take_screenshot(s); break;
    case HOTKEY_AVI:
        // Starting a recording ends warp speed; the sound output is left as it is.
        if (!avi_capture_running(s->machine)) s->warp_mode = 0;
        avi_capture_hotkey(s->machine, avi_sound_source(s));
        s->gui.avi_icon_dirty = 1;
        break;
    // Saving disks needs its media.
    default: break;
    }
}

} // namespace

void emu_hotkeys_init(EmuHotkeys* k) { *k = EmuHotkeys{}; }

int avi_sound_source(const HostSession* s)
{
    // The main loop renders each frame's samples and hands them on: to the device while it
    // plays, and to the recording; without any device they are made for the recording alone.
    // A device the user silenced records no sound.
    return s->audio_ok && !s->sound_enabled ? AVI_SOUND_NONE : AVI_SOUND_FED;
}

void statusbar_mode_step(HostSession* s)
{
    GuiState& g = s->gui;
    g.statusbar_mode = (g.statusbar_mode + 1) % 3;
    g.fps_text[0] = 0;
    g.fps_text_changed = 1;
    s->statusbar_dirty = 1;
}

void warp_toggle(HostSession* s, int recording)
{
    Machine* m = s->machine;
    s->warp_mode = recording ? 0 : !s->warp_mode;
    render_swap_waits(s, !s->warp_mode);
    s->gui.warp_show_next = 0;
    s->gui.warp_next_present_us = 0;
    if (!s->audio_ok || !s->sound_enabled) return;
    ay_flush_writes(&m->ay);
    ay_set_output(&m->ay, !s->warp_mode);
    if (m->host.audio_pause) m->host.audio_pause(m, s->warp_mode);
}

int pointer_to_plane(int x, int y, int win_w, int win_h, int out_h, int* px, int* py)
{
    const WindowRect r = letterbox_rect(win_w, win_h, OUTPUT_WIDTH, out_h);
    return letterbox_to_plane(r, OUTPUT_WIDTH, out_h, x, y, px, py);
}

int event_to_plane(const HostSession* s, unsigned window_id, int x, int y, int* px, int* py)
{
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    int ww = OUTPUT_WIDTH, wh = output_height(s);
    if (w) SDL_GetWindowSize(w, &ww, &wh);
    return pointer_to_plane(x, y, ww, wh, output_height(s), px, py);
}

int lightpen_pixel(const LightpenView& view, int freq_bit, int x, int y, int* column, int* row)
{
    const PictureRect p = picture_rect(view.render_mode, view.hstretch, view.aratio, freq_bit);
    // The centre of the plane pixel under the pointer, in picture pixels.
    const float fx = (static_cast<float>(x) + 0.5f - p.x0) * ULA_WIDTH / (p.x1 - p.x0);
    const float fy = (static_cast<float>(y) + 0.5f - p.y0) * ULA_HEIGHT / (p.y1 - p.y0);
    // floor matters left of and above the picture. If it spans x 80 to 560, x = 79 gives -0.25 and
    // column -1, which is rejected, while a plain cast would give column 0. x = 81 gives 0.75,
    // column 0.
    const int c = static_cast<int>(std::floor(fx));
    const int r = static_cast<int>(std::floor(fy));
    *column = c;
    *row = r;
    return c >= 0 && c < ULA_WIDTH && r >= 0 && r < ULA_HEIGHT;
}

void lightpen_track(Machine* m, const EmuHotkeys* k, const LightpenView& view, int x, int y)
{
    if (!k->lightpen_pressed) return;
    int column, row;
    if (lightpen_pixel(view, m->ula.freq_bit, x, y, &column, &row)) lightpen_set(m, column, row);
}

void window_event(HostSession* s, const SDL_Event* ev)
{
    // Set for each window event, before the type is looked at; only a lost focus goes further.
    s->gui.force_present = 1;
    s->redraw_pending = 1;
    if (ev->window.event != SDL_WINDOWEVENT_FOCUS_LOST) return;
    kbd_release_all(s->machine);
    s->keys.host_shift_held = 0;
    s->keys.lightpen_pressed = 0;
}

int emu_event(HostSession* s, const SDL_Event* ev)
{
    Machine* m = s->machine;
    s->view = LightpenView{s->render_mode, s->disp.hstretch, s->disp.aratio};
    // The joysticks see every event first: what they take goes no further.
    if (joy_event(&s->joy, m, s->settings, ev)) return 0;
    int px, py;
    switch (ev->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keycode key = ev->key.keysym.sym;
        const int down = ev->type == SDL_KEYDOWN;
        // Ctrl+Backspace steps back a second, once more with each repeat of the key; the
        // Oric sees neither its press nor its release.
        if (key == SDLK_BACKSPACE && (ev->key.keysym.mod & KMOD_CTRL)) {
            if (down) host_rewind(s);
            break;
        }
        const EmuKeyResult r = emu_key(m, key, down, s->keys.host_shift_held);
        if (is_shift(key)) s->keys.host_shift_held = down;
        run_host_hotkey(s, r.action);
        if (r.redraw) s->redraw_pending = 1;
        break;
    }
    case SDL_MOUSEMOTION:
        if (event_to_plane(s, ev->motion.windowID, ev->motion.x, ev->motion.y, &px, &py))
            lightpen_track(m, &s->keys, s->view, px, py);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (ev->button.button == SDL_BUTTON_LEFT) {
            s->keys.lightpen_pressed = 1;
            if (event_to_plane(s, ev->button.windowID, ev->button.x, ev->button.y, &px, &py))
                lightpen_track(m, &s->keys, s->view, px, py);
        } else if (ev->button.button == SDL_BUTTON_RIGHT) {
            set_run_state(s, RUN_MENU);
            s->redraw_pending = 1;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (ev->button.button == SDL_BUTTON_LEFT) s->keys.lightpen_pressed = 0;
        break;
    default: break;
    }
    return 0;
}
