#include "gui/menu_actions.h"

#include <SDL2/SDL.h>

#include <string>

#include "core/host_files.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/memory_map.h"
#include "disk/disk_drive.h"
#include "expansions/expansions.h"
#include "host/audio_sdl.h"
#include "host/clipboard.h"
#include "host/dialogs.h"
#include "host/frame_pacing.h"
#include "host/host_session.h"
#include "host/media_insert.h"
#include "host/monitor_screen.h"
#include "host/run_states.h"
#include "host/video_api.h"
#include "monitor/monitor_state.h"
#include "tape/tape_output.h"
#include "tape/tape_transport.h"

namespace {

Machine* mach(HostSession* s) { return s->machine; }

// A toggle: the option flips and the entry's tick follows it.
void flip(GuiMenuItem* e, int* option)
{
    *option = !*option;
    menu_tick(e, *option);
}

// A machine that could not be built leaves nothing to run: the program ends with code 1.
void switch_failed(HostSession* s)
{
    s->menu.exit_code = 1;
    mach(s)->run_state = RUN_QUIT;
}

// Empties the four drives through the menu's disk_eject hook. Both switching handlers call it
// first, while the machine still has its old drive type; with DRV_NONE there is nothing to empty.
void eject_all(HostSession* s)
{
    Machine* m = mach(s);
    if (m->drive_type == DRV_NONE) return;
    for (int d = 0; d < 4; ++d) s->menu.disk_eject(m, d);
}

// Shuts the window down and opens it again (a new height, or a new mode of the same
// renderer); the picture is drawn whole. A window that cannot come back ends the program.
void reopen_window(HostSession* s)
{
    // Nothing is returned on failure: a caller has to look for RUN_QUIT in the run state before it
    // resumes.
    s->render.render_shutdown(s);
    s->gui.force_present = 1;
    s->statusbar_dirty = 1;
    ula_mark_all_dirty(mach(s));
    if (s->render.render_init(s)) return;
    render_ops_none(&s->render);
    s->render_mode = RENDER_NONE;
    mach(s)->run_state = RUN_QUIT;
}

// A ROM that does not load says why in the status message, not in a box: the first line of the
// text, which names the file and the reason.
void rom_failure_to_status(Machine* m, const char*, const char* text)
{
    std::string t = text;
    t = t.substr(0, t.find_first_of("\r\n"));
    machine_status(m, t.c_str());
}

// The ROM of a disk interface, loaded again when it was not there at start-up (the user may
// have put it in place since). False, with the reason in the status message, when it is still
// missing: the interface cannot be fitted.
bool interface_rom_ready(HostSession* s, int drive_type)
{
    Machine* m = mach(s);
    DiskInterfaces& d = m->disk;
    struct Rom { int drive; const char* name; int size; uint8_t* dest; int* loaded; };
    const Rom roms[] = {
        {DRV_MICRODISC, m->opt.mdiscrom, static_cast<int>(sizeof d.mdisc_rom), d.mdisc_rom, &d.mdisc_rom_loaded},
        {DRV_BD500, m->opt.bd500rom, static_cast<int>(sizeof d.bd500_rom), d.bd500_rom, &d.bd500_rom_loaded},
        {DRV_JASMIN, m->opt.jasminrom, static_cast<int>(sizeof d.jasmin_rom), d.jasmin_rom, &d.jasmin_rom_loaded},
        {DRV_PRAVETZ, m->opt.pravetz8drom, static_cast<int>(sizeof d.pravetz_rom), d.pravetz_rom, &d.pravetz_rom_loaded},
    };
    for (const Rom& r : roms) {
        if (r.drive != drive_type || *r.loaded) continue;
        const HostHooks saved = m->host;
        m->host.message = rom_failure_to_status;
        *r.loaded = load_rom(m, r.name, r.size, r.dest);
        m->host = saved;
        return *r.loaded != 0;
    }
    return true;
}

} // namespace

void menu_resume(HostSession* s)
{
    set_run_state(s, RUN_EMULATING);
    s->redraw_pending = 1;
}

void act_insert_tape(HostSession* s, GuiMenuItem*, int) { menu_insert_tape(s); }

void act_tape_output(HostSession* s, GuiMenuItem* e, int)
{
    tape_output_toggle(mach(s));
    // Fetched after the toggle, so that the entry's text fits the new state.
    e->text = tape_output_menu_text(mach(s));
    menu_resume(s);
}

void act_insert_disk(HostSession* s, GuiMenuItem*, int drive) { menu_insert_disk(s, drive); }

void act_save_snapshot(HostSession* s, GuiMenuItem*, int)
{
    menu_save_snapshot(s);
    if (mach(s)->run_state == RUN_MENU) menu_resume(s);
}

void act_load_snapshot(HostSession* s, GuiMenuItem*, int)
{
    menu_load_snapshot(s);
    const int state = mach(s)->run_state;
    if (state == RUN_MENU || state == RUN_EMULATING) menu_resume(s);
}

void act_rewind(HostSession* s, GuiMenuItem*, int)
{
    host_rewind(s);
    if (mach(s)->run_state == RUN_MENU) menu_resume(s);
}

void act_copy(HostSession* s, GuiMenuItem*, int)
{
    clipboard_copy_screen(s);
    menu_resume(s);
}

void act_paste(HostSession* s, GuiMenuItem*, int)
{
    clipboard_paste(s);
    menu_resume(s);
}

void act_open_menu(HostSession* s, GuiMenuItem*, int index) { menu_open(s, index); }

void act_monitor(HostSession* s, GuiMenuItem*, int)
{
    set_run_state(s, RUN_MONITOR);
    s->redraw_pending = 1;
}

void act_nmi(HostSession* s, GuiMenuItem*, int)
{
    nmi_button(mach(s));
    menu_resume(s);
}

void act_hard_reset(HostSession* s, GuiMenuItem*, int)
{
    hard_reset(mach(s));
    menu_resume(s);
}

void act_back_to_emulation(HostSession* s, GuiMenuItem*, int) { menu_resume(s); }

void act_quit(HostSession* s, GuiMenuItem*, int) { set_run_state(s, RUN_QUIT); }

void act_recent(HostSession* s, GuiMenuItem*, int index)
{
    std::vector<std::string>& r = s->menu.recent;
    if (index < 0 || index >= static_cast<int>(r.size())) return;
    // A copy, not a reference: recent_drop and recent_note move the vector's elements, and a
    // reference into it could then name another path or none.
    const std::string path = r[static_cast<size_t>(index)];
    if (!file_is_regular(path.c_str())) {
        recent_drop(s, static_cast<size_t>(index));
        // The list is now an entry shorter, so the menu is opened afresh to get a panel of the
        // right height.
        menu_open(s, MENU_MAIN);
        machine_status(mach(s), "That file is no longer there");
        return;
    }
    media_insert_path(s, path);
    // A run state set during the insertion is kept; only the menu's own state is left for
    // emulation.
    if (mach(s)->run_state == RUN_MENU) menu_resume(s);
}

namespace {

// The interface a machine switch brings: the one the machine had when it was last left; a
// machine not run before keeps the current one, except the Telestrat's own Microdisc, which
// stays with the Telestrat.
uint32_t switch_selector(HostSession* s, int selector)
{
    const Machine* m = mach(s);
    int* last = s->menu.machine_drive;
    const int type = selector & 0xFFFF;
    if (m->type < 5) last[m->type] = m->drive_type;
    if ((static_cast<uint32_t>(selector) >> 16) != 0xFFFF || type < 0 || type >= 5) return static_cast<uint32_t>(selector);
    const int drive = last[type] >= 0 ? last[type] : m->type == MACH_TELESTRAT ? DRV_NONE : -1;
    if (drive < 0) return static_cast<uint32_t>(selector);
    return static_cast<uint32_t>(type) | (static_cast<uint32_t>(drive) << 16);
}

} // namespace

void act_machine(HostSession* s, GuiMenuItem*, int selector)
{
    const uint32_t chosen = switch_selector(s, selector);
    eject_all(s);
    if (!machine_switch(mach(s), chosen)) {
        switch_failed(s);
        return;
    }
    menu_refresh(s);
    menu_resume(s);
}

void act_drive(HostSession* s, GuiMenuItem*, int drive_type)
{
    Machine* m = mach(s);
    if (drive_type == m->drive_type) return;
    if (!interface_rom_ready(s, drive_type)) {
        menu_resume(s);
        return;
    }
    eject_all(s);
    if (!drive_switch(m, drive_type)) {
        switch_failed(s);
        return;
    }
    menu_refresh(s);
    menu_resume(s);
}

void act_turbo_tape(HostSession* s, GuiMenuItem* e, int)
{
    tape_toggle_turbo(mach(s));
    menu_tick(e, mach(s)->opt.turbotape);
}

void act_autoinsert(HostSession* s, GuiMenuItem* e, int) { flip(e, &mach(s)->opt.autoinsert); }
void act_autorewind(HostSession* s, GuiMenuItem* e, int) { flip(e, &mach(s)->opt.autorewind); }
void act_vsync_hack(HostSession* s, GuiMenuItem* e, int) { flip(e, &mach(s)->opt.vsynchack); }

void act_lightpen(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    flip(e, &m->opt.lightpen);
    mem_set_lightpen(m, m->opt.lightpen);
}

// The serial card off, or back on with the back-end the settings chose; the chip is set up again.
void act_serial(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    serial_card_toggle(m);
    if (e) {
        char text[64];
        serial_card_menu_text(m, text, sizeof text);
        e->text = text;
    }
}
void act_ch376(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    menu_tick(e, expansions_set_ch376(m, !m->ch376_enabled));
}

// A board that cannot be loaded stays off (its configuration's faults were shown); a loaded
// one brings the CH376 with it.
void act_twilighte(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    menu_tick(e, expansions_set_twilighte(m, !m->twilighte_enabled));
    menu_tick(menu_find(s, MENU_HARDWARE, act_ch376, -1), m->ch376_enabled);
}

void act_sound(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    // Without working audio this branch is taken every time, so the sound stays off and the entry
    // unticked.
    if (s->sound_enabled || !s->audio_ok) {
        s->sound_enabled = 0;
        ay_set_output(&m->ay, 0);
        if (s->audio_ok && m->host.audio_pause) m->host.audio_pause(m, 1);
    } else {
        s->sound_enabled = 1;
        // In warp mode the sound counts as enabled and is ticked, yet the AY output stays off:
        // warp_mode 1 passes 0 here.
        ay_set_output(&m->ay, !s->warp_mode);
    }
    menu_tick(e, s->audio_ok && s->sound_enabled);
}

void act_tape_noise(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    tape_set_noise(m, !m->opt.tapenoise);
    menu_tick(e, m->opt.tapenoise);
}

// The symbol options are the monitor's own, which "sc" and "sC" set too.
void act_symbols_autoload(HostSession* s, GuiMenuItem* e, int) { flip(e, &machine_monitor(mach(s))->symbols_autoload); }
void act_symbols_case(HostSession* s, GuiMenuItem* e, int) { flip(e, &machine_monitor(mach(s))->symbols_case_sensitive); }

void act_render_mode(HostSession* s, GuiMenuItem*, int mode)
{
    Machine* m = mach(s);
    if (mode == s->render_mode) return;
    audio_close(s);
    gui_shutdown(s);
    s->gui_ready = 0;
    render_teardown(s);
    joy_close(&s->joy);
    SDL_Quit();
    s->sdl_ready = 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        show_error(m, "SDL init failed: %s", SDL_GetError());
        m->run_state = RUN_QUIT;
        return;
    }
    s->sdl_ready = 1;
    // SDL's tick count has started again from 0: so does the frame pacing.
    pacing_start(s, SDL_GetTicks());
    render_load_icon(s);
    if (!gui_init(s, mode)) {
        m->run_state = RUN_QUIT;
        return;
    }
    s->gui_ready = 1;
    monitor_reset_command_line(s);
    audio_open(s);
    // The controllers come back with the joystick subsystem started again.
    joy_open(&s->joy, m);
    s->view.render_mode = s->render_mode;
    menu_refresh(s);
    menu_resume(s);
}

void act_fullscreen(HostSession* s, GuiMenuItem* e, int)
{
    if (render_toggle_fullscreen(s)) menu_tick(e, s->disp.fullscreen);
}

void act_display_option(HostSession* s, GuiMenuItem* e, int which)
{
    DisplayOptions& d = s->disp;
    // The order has to follow DisplayOptionId, since the argument is the index: DISP_HSTRETCH,
    // which is 2, picks d.hstretch. The mask below keeps the index within the four.
    int* options[4] = {&d.scanlines, &d.aratio, &d.hstretch, &d.palghosting};
    flip(e, options[which & 3]);
    s->view.aratio = d.aratio;
    s->view.hstretch = d.hstretch;
    s->gui.force_present = 1;
    ula_mark_all_dirty(mach(s));
}

void act_web_link(HostSession* s, GuiMenuItem* e, int)
{
    if (s->menu.open_url) s->menu.open_url(s, e->url.empty() ? e->text.c_str() : e->url.c_str());
}

void act_overclock(HostSession* s, GuiMenuItem*, int speed)
{
    Machine* m = mach(s);
    if (speed < 0 || speed > 6) return;
    // Multiplier and shift are two forms of one value and must change together: speed 3 gives 1 <<
    // 3 = 8 and a shift of 3.
    m->overclock_mult = 1 << speed;
    m->overclock_shift = speed;
    // The speeds work as a radio group. Testing the action spares the separator and "Back", whose
    // first character menu_tick would overwrite.
    for (GuiMenuItem& o : menu_items(s, MENU_OVERCLOCK))
        if (o.action == act_overclock) menu_tick(&o, o.arg == speed);
}

void act_show_keyboard(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    m->kbd.show_keyboard = !m->kbd.show_keyboard;
    menu_tick(e, m->kbd.show_keyboard);
    reopen_window(s);
    // A window that failed to reopen has set RUN_QUIT, which menu_resume would replace with
    // RUN_EMULATING.
    if (m->run_state == RUN_QUIT) return;
    if (m->kbd.show_keyboard) menu_resume(s);
}

void act_sticky_mods(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    flip(e, &m->kbd.sticky_mod_keys);
    if (m->kbd.sticky_mod_keys) {
        menu_resume(s);
        return;
    }
    // Reached only when the option goes off, so that no modifier stays held without it.
    vkbd_release_mods(m);
}

void act_define_mapping(HostSession* s, GuiMenuItem* e, int)
{
    Machine* m = mach(s);
    const int on = !m->kbd.define_mapping;
    // Defining needs the keyboard on screen, so it is shown first by its own handler, which also
    // sets that entry's tick and reopens the window. A null from menu_find would do no harm, as
    // menu_tick accepts it.
    if (on && !m->kbd.show_keyboard) act_show_keyboard(s, menu_find(s, MENU_KEYBOARD, act_show_keyboard), 0);
    if (m->run_state == RUN_QUIT) return;
    vkbd_define_mapping(m, on);
    menu_tick(e, on);
    if (on) {
        // With no current menu, the menu_draw that run_entry causes afterwards returns at once.
        s->menu.current = -1;
        menu_resume(s);
    }
}

void act_save_mapping(HostSession* s, GuiMenuItem*, int)
{
    MenuState& ms = s->menu;
    // A false result leaves the menu open. Saving and loading hand over the same mapping_dir and
    // mapping_name, so a choice made in one is there for the other.
    if (!file_requester(s, nullptr, &ms.mapping_dir, &ms.mapping_name, REQ_MAPPING_SAVE)) return;
    kma_save(mach(s), path_join(ms.mapping_dir, ms.mapping_name).c_str());
    menu_resume(s);
}

void act_load_mapping(HostSession* s, GuiMenuItem*, int)
{
    MenuState& ms = s->menu;
    if (!file_requester(s, nullptr, &ms.mapping_dir, &ms.mapping_name, REQ_MAPPING_LOAD)) return;
    kma_load(mach(s), path_join(ms.mapping_dir, ms.mapping_name).c_str());
    menu_resume(s);
}

void act_reset_mapping(HostSession* s, GuiMenuItem*, int)
{
    kbd_reset_mapping(mach(s));
    menu_resume(s);
}
