#include "host/main_loop.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "capture/avi_capture.h"
#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "host/frame_pacing.h"
#include "host/headless.h"
#include "host/audio_sdl.h"
#include "host/emu_event.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/media_insert.h"
#include "host/monitor_screen.h"
#include "host/run_states.h"
#include "host/video_api.h"

namespace {

unsigned now_ms(Machine* m) { return m->host.ticks_ms ? m->host.ticks_ms(m) : SDL_GetTicks(); }

uint64_t performance_clock_us()
{
    static const uint64_t per_second = SDL_GetPerformanceFrequency();
    const uint64_t t = SDL_GetPerformanceCounter();
    return per_second ? t / per_second * 1000000u + t % per_second * 1000000u / per_second : 0;
}

// The on-screen keyboard sees clicks in the 640-wide plane whose image starts at line 480.
void pass_to_vkbd(HostSession* s, const SDL_Event& ev)
{
    VkbdEvent v{};
    if (ev.type == SDL_KEYDOWN) {
        v.kind = VKBD_KEY_DOWN;
        v.key = ev.key.keysym.sym;
    } else if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
        // A click on a black bar is on no key.
        if (!event_to_plane(s, ev.button.windowID, ev.button.x, ev.button.y, &v.x, &v.y)) return;
        v.kind = ev.type == SDL_MOUSEBUTTONDOWN ? VKBD_BUTTON_DOWN : VKBD_BUTTON_UP;
        v.button = ev.button.button;
    } else {
        return;
    }
    vkbd_mouse(s->machine, v);
}

// One host event to the handler of the current run state; 1 asks the program to end.
int dispatch(HostSession* s, const SDL_Event& ev)
{
    Machine* m = s->machine;
    if (ev.type == SDL_QUIT) return 1;
    if (ev.type == SDL_DROPFILE) {
        media_drop(s, ev.drop.file);
        SDL_free(ev.drop.file);
        return 0;
    }
    if (ev.type == SDL_WINDOWEVENT) {
        window_event(s, &ev);
        return 0;
    }
    int quit = 0;
    switch (m->run_state) {
    case RUN_EMULATING: quit = emu_event(s, &ev); break;
    case RUN_MONITOR: quit = monitor_event(s, &ev); break;
    case RUN_MENU: quit = menu_event(s, &ev); break;
    default: break;
    }
    if (m->kbd.show_keyboard) pass_to_vkbd(s, ev);
    return quit;
}

void redraw_if_pending(HostSession* s)
{
    if (!s->redraw_pending) return;
    draw_screen(s);
    s->redraw_pending = 0;
}

// After a completed frame: statistics, then the sleep until the next frame is due.
void end_of_frame(HostSession* s)
{
    Machine* m = s->machine;
    if (s->now_us) pacing_frame_time(s, s->now_us());
    const uint32_t wait = pacing_frame_end(s, now_ms(m));
    if (wait && m->host.sleep_ms) m->host.sleep_ms(m, wait);
    ++s->frames_run;
}

// The display's refresh period in microseconds: the window's display mode, else 60 Hz.
uint32_t refresh_period_us()
{
    SDL_DisplayMode mode{};
    const int rate = SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    return static_cast<uint32_t>(1000000 / rate);
}

// One frame, as the debugger (when there is one) must see it: a stop in it is its breakpoint
// or a stop of its own to report.
int run_frame_for_debugger(HostSession* s)
{
    if (!s->dap) return run_one_frame(s->machine);
    const uint64_t mark = dap_frame_begin(s->dap.get());
    const int done = run_one_frame(s->machine);
    dap_frame_end(s->dap.get(), mark, done);
    return done;
}

// One frame in warp. Frames run without pixels until the display's next refresh is due; the
// frame after that draws its pixels and is presented, once, and only then are host events
// looked at: presenting or polling more often than the display refreshes would only slow the
// emulation down. Returns 1 when the events are to be read now.
int warp_frame(HostSession* s)
{
    Machine* m = s->machine;
    GuiState& g = s->gui;
    // The last frame of a scripted run is always drawn, for its outputs.
    const bool last = s->frame_limit >= 0 && s->frames_run + 1 >= s->frame_limit;
    const bool show = g.warp_show_next || last;
    m->ula.no_pixels = !show;
    const int frame_done = run_frame_for_debugger(s);
    audio_frame(s);
    if (m->run_state != RUN_EMULATING) {
        // A stop in the monitor shows it at once.
        s->redraw_pending = 1;
        redraw_if_pending(s);
        return 1;
    }
    if (!frame_done) return 0;
    pacing_frame_advance(s);
    int look = 0;
    const uint64_t now = s->now_us ? s->now_us() : 0;
    if (show) {
        g.warp_show_next = 0;
        s->redraw_pending = 1;
        redraw_if_pending(s);
        if (!g.refresh_us) g.refresh_us = refresh_period_us();
        g.warp_next_present_us = now + g.refresh_us;
        look = 1;
    } else if (now >= g.warp_next_present_us) {
        g.warp_show_next = 1;
    }
    end_of_frame(s);
    return look;
}

// A scripted run that ends after its frames leaves what the options ask for: the window as
// shown, then the text screen and the frame buffer of the same moment.
int write_run_outputs(HostSession* s)
{
    if (!s->options) return 0;
    int rc = 0;
    if (!s->options->window_bmp_path.empty()) {
        // The picture read back is the one just presented.
        s->gui.force_present = 1;
        draw_screen(s);
        if (!write_window_bmp(s, s->options->window_bmp_path.c_str())) {
            std::fprintf(stderr, "velmarune: cannot write '%s'\n", s->options->window_bmp_path.c_str());
            rc = 1;
        }
    }
    return write_screen_outputs(s->machine, s->options) | rc;
}

void no_display(const char* why)
{
    std::fprintf(stderr, "velmarune: no display could be opened (%s); run with --headless to use the emulator without a window\n", why);
}

} // namespace

int windowed_startup(HostSession* s, const StartupOptions* o)
{
    Machine* m = s->machine;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_Init(SDL_INIT_VIDEO) != 0) {
        const std::string why = SDL_GetError();
        show_error(m, "SDL init failed: %s", why.c_str());
        no_display(why.c_str());
        return 0;
    }
    s->sdl_ready = 1;
    if (!host_has_display()) {
        no_display("no window system answered");
        return 0;
    }
    s->frame_time_avg = 0;
    std::memset(s->frame_time_history, 0, sizeof s->frame_time_history);
    m->overclock_mult = 1;
    m->overclock_shift = 0;
    s->settings = o->host;
    display_options_from_settings(s);
    render_load_icon(s);
    if (!gui_init(s, o->render_mode)) return 0;
    s->gui_ready = 1;
    audio_open(s);
    if (!startup_machine(m, o)) return 0;
    recent_note_startup(s, o);
    menu_refresh(s);
    if (!o->monitor_script_path.empty()) {
        std::string error;
        if (!monitor_script_load(&s->mon.script, o->monitor_script_path.c_str(), &error)) {
            show_error(m, "Unable to read the monitor script %s", error.c_str());
            return 0;
        }
    }
    if (!o->avi_path.empty() && !avi_capture_start(m, o->avi_path.c_str(), avi_sound_source(s))) {
        show_error(m, "Unable to create the AVI file '%s'", o->avi_path.c_str());
        return 0;
    }
    if (o->debug_start) enter_monitor(m);
    joy_open(&s->joy, m);
    return 1;
}

void windowed_shutdown(HostSession* s)
{
    Machine* m = s->machine;
    avi_capture_stop(m);
    audio_close(s);
    shutdown_all(m);
    if (s->gui_ready) gui_shutdown(s);
    s->gui_ready = 0;
    joy_close(&s->joy);
    if (s->sdl_ready) {
        render_teardown(s);
        SDL_Quit();
    }
    s->sdl_ready = 0;
}

int main_loop(HostSession* s)
{
    const int exit_code = main_loop_run(s);
    windowed_shutdown(s);
    return s->menu.exit_code ? s->menu.exit_code : exit_code;
}

int main_loop_run(HostSession* s)
{
    Machine* m = s->machine;
    SDL_Event ev;
    int exit_code = 0;
    while (m->run_state != RUN_QUIT) {
        if (s->frame_limit >= 0 && s->frames_run >= s->frame_limit) {
            if (s->dap) {
                // The client is told, and given a moment to disconnect.
                dap_run_over(s->dap.get());
                for (int i = 0; i < 100 && dap_serve(s->dap.get(), 20);) ++i;
            }
            exit_code = write_run_outputs(s);
            break;
        }
        // The debugger's requests, every turn; a disconnect ends the program. Until the
        // client has set its breakpoints, nothing runs.
        if (s->dap && !dap_serve(s->dap.get(), 0)) break;
        // A launch that asks for warp speed turns it on once, as F6 would.
        if (s->dap && dap_warp(s->dap.get()) && !s->dap_warp_taken) {
            s->dap_warp_taken = 1;
            if (!s->warp_mode) warp_toggle(s, 0);
        }
        if (s->dap && !dap_may_run(s->dap.get())) {
            redraw_if_pending(s);
            if (!SDL_WaitEventTimeout(&ev, 20)) continue;
        } else if (m->run_state == RUN_EMULATING && s->warp_mode) {
            if (!warp_frame(s)) continue;
            if (!SDL_PollEvent(&ev)) continue;
        } else if (m->run_state == RUN_EMULATING) {
            const int frame_done = run_frame_for_debugger(s);
            audio_frame(s);
            // A stop in the monitor shows it at once, and ends a recording.
            if (m->run_state != RUN_EMULATING) s->redraw_pending = 1;
            if (m->run_state == RUN_MONITOR && avi_capture_running(m)) {
                avi_capture_stop(m);
                s->gui.avi_icon_dirty = 1;
            }
            if (frame_done) {
                pacing_frame_advance(s);
                s->redraw_pending = 1;
            }
            redraw_if_pending(s);
            if (frame_done) end_of_frame(s);
            if (!SDL_PollEvent(&ev)) continue;
        } else {
            if (m->run_state == RUN_MONITOR && monitor_screen_poll(s)) {
                exit_code = write_run_outputs(s);
                break;
            }
            if (m->run_state == RUN_EMULATING) continue;
            redraw_if_pending(s);
            // With a debugger its requests are looked at while the monitor or menu waits.
            if (s->dap) {
                if (!SDL_WaitEventTimeout(&ev, 20)) continue;
            } else if (!SDL_WaitEvent(&ev)) {
                break;
            }
        }
        int quit = 0;
        do {
            quit |= dispatch(s, ev);
        } while (SDL_PollEvent(&ev));
        if (quit) {
            // A scripted run that ends by a command ("qe") leaves its outputs as well.
            exit_code = write_run_outputs(s);
            break;
        }
    }
    if (save_snapshot_at_end(m, s->options) && !exit_code) exit_code = 1;
    return exit_code;
}

int windowed_run(Machine* m, const StartupOptions* o)
{
    HostSession s;
    session_init(&s, m);
    s.menu.recent_file = recent_default_file();
    menus_init(&s);
    emu_hotkeys_init(&s.keys);
    s.view.render_mode = o->render_mode;
    s.frame_limit = o->frames;
    s.now_us = performance_clock_us;
    s.options = o;
    // The debugger's own files (ld65 debug files) are not the monitor's symbol files.
    StartupOptions start = *o;
    const bool debugger = o->dap_port >= 0 || o->dap_stdio;
    if (debugger) start.symbol_files = dap_other_symbol_files(o->symbol_files);
    if (!windowed_startup(&s, &start)) {
        windowed_shutdown(&s);
        return 1;
    }
    if (debugger) {
        std::string error;
        s.dap = dap_open(m, o, &error);
        if (!s.dap) {
            show_error(m, "Unable to listen for a debugger on %s", error.c_str());
            windowed_shutdown(&s);
            return 1;
        }
    }
    pacing_start(&s, now_ms(m));
    s.redraw_pending = 1;
    return main_loop(&s);
}
