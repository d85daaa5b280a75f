/*
 * Declares the handlers that menu rows run, and the call that goes back to emulation. A row passes
 * itself and its fixed number, and the handler decides what that number means: a drive, a menu
 * index, a machine selector, a speed step or a display option. Toggles write their new state into
 * the row's first character, so they need the row; others ignore it and finish through
 * menu_resume.
 */
#pragma once
// What the menu entries do (menu_actions.cpp). Each is a MenuAction: (session, entry, arg).
// The tables of menus.cpp put them behind their entries and menu_refresh finds entries by them.
#include "gui/menus.h"

// Main Menu.
void act_insert_tape(HostSession* s, GuiMenuItem* e, int arg);
void act_tape_output(HostSession* s, GuiMenuItem* e, int arg);
void act_insert_disk(HostSession* s, GuiMenuItem* e, int drive);
void act_save_snapshot(HostSession* s, GuiMenuItem* e, int arg);
void act_load_snapshot(HostSession* s, GuiMenuItem* e, int arg);
void act_rewind(HostSession* s, GuiMenuItem* e, int arg);
void act_copy(HostSession* s, GuiMenuItem* e, int arg);
void act_paste(HostSession* s, GuiMenuItem* e, int arg);
void act_open_menu(HostSession* s, GuiMenuItem* e, int index);
void act_monitor(HostSession* s, GuiMenuItem* e, int arg);
void act_nmi(HostSession* s, GuiMenuItem* e, int arg);
void act_hard_reset(HostSession* s, GuiMenuItem* e, int arg);
void act_back_to_emulation(HostSession* s, GuiMenuItem* e, int arg);
void act_quit(HostSession* s, GuiMenuItem* e, int arg);
// index counts from 0 in the recent list, and a number outside it does nothing. A file that has
// gone is dropped from the list and the Main Menu opens again.
void act_recent(HostSession* s, GuiMenuItem* e, int index);

// Hardware options.
void act_machine(HostSession* s, GuiMenuItem* e, int selector);
void act_drive(HostSession* s, GuiMenuItem* e, int drive_type);
void act_turbo_tape(HostSession* s, GuiMenuItem* e, int arg);
void act_autoinsert(HostSession* s, GuiMenuItem* e, int arg);
void act_autorewind(HostSession* s, GuiMenuItem* e, int arg);
void act_vsync_hack(HostSession* s, GuiMenuItem* e, int arg);
void act_lightpen(HostSession* s, GuiMenuItem* e, int arg);
void act_serial(HostSession* s, GuiMenuItem* e, int arg);
void act_ch376(HostSession* s, GuiMenuItem* e, int arg);
void act_twilighte(HostSession* s, GuiMenuItem* e, int arg);

// Audio and Debug options.
void act_sound(HostSession* s, GuiMenuItem* e, int arg);
void act_tape_noise(HostSession* s, GuiMenuItem* e, int arg);
void act_symbols_autoload(HostSession* s, GuiMenuItem* e, int arg);
void act_symbols_case(HostSession* s, GuiMenuItem* e, int arg);

// Video options.
void act_render_mode(HostSession* s, GuiMenuItem* e, int mode);
void act_fullscreen(HostSession* s, GuiMenuItem* e, int arg);
void act_display_option(HostSession* s, GuiMenuItem* e, int which);

// About, Overclock, Keyboard options.
void act_web_link(HostSession* s, GuiMenuItem* e, int arg);
// speed is a shift from 0 to 6, so 4 gives a multiplier of 1 << 4 = 16; other values are ignored.
void act_overclock(HostSession* s, GuiMenuItem* e, int speed);
void act_show_keyboard(HostSession* s, GuiMenuItem* e, int arg);
void act_sticky_mods(HostSession* s, GuiMenuItem* e, int arg);
// Switching this on also shows the keyboard if it is hidden, which reopens the window, and then
// leaves the menu.
void act_define_mapping(HostSession* s, GuiMenuItem* e, int arg);
void act_save_mapping(HostSession* s, GuiMenuItem* e, int arg);
void act_load_mapping(HostSession* s, GuiMenuItem* e, int arg);
void act_reset_mapping(HostSession* s, GuiMenuItem* e, int arg);

// The display options behind act_display_option.
enum DisplayOptionId : int { DISP_SCANLINES = 0, DISP_ARATIO = 1, DISP_HSTRETCH = 2, DISP_PALGHOSTING = 3 };

// Resuming emulation after an action.
void menu_resume(HostSession* s);
