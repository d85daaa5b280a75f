/*
 * Builds the menus as lists of rows, shows one at a time in a text panel, and turns key and mouse
 * events into calls of a row's action. menus_init must run first: it fills the lists, points the
 * menus at them and loads the recent files. menu_open then sizes and draws the panel, and
 * menu_handle_event passes input to menu_key or menu_pointer, which move the cursor or run a row
 * and redraw. The session's MenuState holds the lists and the open menu, and menu_refresh copies
 * the machine's state back into ticks, labels and disabled rows.
 */
#include "gui/menus.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "core/host_files.h"
#include "core/machine.h"
#include "gui/menu_actions.h"
#include "disk/disk_drive.h"
#include "host/dialogs.h"
#include "host/emu_event.h"
#include "host/host_session.h"
#include "host/run_states.h"
#include "monitor/monitor_state.h"

namespace {

// Upper half of a machine selector that names no disk interface. act_machine then looks up the one
// the chosen machine last had; type 2, for instance, is passed as 0xFFFF0002.
constexpr uint32_t KEEP_DRIVE = 0xFFFFu << 16;
constexpr int BRIGHT_COLOUR = 1;
constexpr size_t RECENT_FILE_LIMIT = 64 * 1024;

// A null legend becomes an empty string, since a std::string cannot be made from a null pointer. A
// row without an action is a plain label that the cursor skips.
GuiMenuItem entry(const char* text, const char* legend, int key, MenuAction action, int arg = 0, int flags = 0)
{
    GuiMenuItem e;
    e.text = text;
    e.key_text = legend ? legend : "";
    e.key = key;
    e.action = action;
    e.arg = arg;
    e.flags = flags;
    return e;
}

GuiMenuItem separator() { return entry(MENU_SEPARATOR, nullptr, 0, nullptr); }
// back_index finds this row by its exact text, so the word "Back" must stay the same in both
// places.
GuiMenuItem back(int target) { return entry("Back", BACK_ARROW, SDLK_BACKSPACE, act_open_menu, target); }

// drive must already sit in the upper 16 bits. With KEEP_DRIVE the result does not fit a positive
// int, so the tables cast it and act_machine's side casts it back to unsigned before reading the
// upper half.
uint32_t machine_arg(int type, uint32_t drive) { return static_cast<uint32_t>(type) | drive; }

// The list must hold exactly MAIN_FIXED_ENTRIES rows, separators included, because recent_rebuild
// cuts it to that length before adding the recent files: a row added here without raising the
// constant would cost the list its last row. menu_refresh knows the disk rows by their digit keys
// and the words "Insert disk".
std::vector<GuiMenuItem> main_list()
{
    std::vector<GuiMenuItem> l = {
        entry("Insert tape...", "T", SDLK_t, act_insert_tape),
        entry("Save tape output...", "[F9]", SDLK_F9, act_tape_output),
        entry("Insert disk 0...", "0", SDLK_0, act_insert_disk, 0),
        entry("Insert disk 1...", "1", SDLK_1, act_insert_disk, 1),
        entry("Insert disk 2...", "2", SDLK_2, act_insert_disk, 2),
        entry("Insert disk 3...", "3", SDLK_3, act_insert_disk, 3),
        separator(),
        entry("Save snapshot...", nullptr, 0, act_save_snapshot),
        entry("Load snapshot...", nullptr, 0, act_load_snapshot),
        entry("Rewind 1 second", nullptr, 0, act_rewind),
        separator(),
        entry("Copy to clipboard", "[F11]", SDLK_F11, act_copy),
        entry("Paste from clipboard", "[F12]", SDLK_F12, act_paste),
        separator(),
        entry("Hardware options...", "H", SDLK_h, act_open_menu, MENU_HARDWARE),
        entry("Audio options...", "A", SDLK_a, act_open_menu, MENU_AUDIO),
        entry("Video options...", "V", SDLK_v, act_open_menu, MENU_VIDEO),
        entry("Keyboard options...", "K", SDLK_k, act_open_menu, MENU_KEYBOARD),
        entry("Debug options...", "D", SDLK_d, act_open_menu, MENU_DEBUG),
        entry("Overclock options...", "C", SDLK_c, act_open_menu, MENU_OVERCLOCK),
        separator(),
        entry("Monitor", "[F2]", SDLK_F2, act_monitor),
        entry("Reset Button NMI", "[F3]", SDLK_F3, act_nmi),
        entry("Hard Reset", "[F4]", SDLK_F4, act_hard_reset),
        entry("Back", BACK_ARROW, SDLK_BACKSPACE, act_back_to_emulation),
        separator(),
        entry("About", nullptr, 0, act_open_menu, MENU_ABOUT),
        separator(),
        entry("Quit", nullptr, 0, act_quit),
    };
    return l;
}

// The leading space of a label is the cell that menu_tick overwrites, so a label without it would
// lose its first letter. menu_refresh picks out the disk interface rows by their keys X, M, J, B
// and P, so no other row of this menu may use those letters.
std::vector<GuiMenuItem> hardware_list()
{
    return {
        entry(" Oric-1", "1", SDLK_1, act_machine, static_cast<int>(machine_arg(MACH_ORIC1, KEEP_DRIVE))),
        entry(" Oric-1 16K", "2", SDLK_2, act_machine, static_cast<int>(machine_arg(MACH_ORIC1_16K, KEEP_DRIVE))),
        entry(" Atmos", "3", SDLK_3, act_machine, static_cast<int>(machine_arg(MACH_ATMOS, KEEP_DRIVE))),
        entry(" Telestrat", "4", SDLK_4, act_machine, static_cast<int>(machine_arg(MACH_TELESTRAT, 0))),
        entry(" Pravetz 8D", "5", SDLK_5, act_machine, static_cast<int>(machine_arg(MACH_PRAVETZ, KEEP_DRIVE))),
        separator(),
        entry(" No disk", "X", SDLK_x, act_drive, DRV_NONE),
        entry(" Microdisc", "M", SDLK_m, act_drive, DRV_MICRODISC),
        entry(" Jasmin", "J", SDLK_j, act_drive, DRV_JASMIN),
        entry(" BD500", "B", SDLK_b, act_drive, DRV_BD500),
        entry(" Pravetz 8D disk", "P", SDLK_p, act_drive, DRV_PRAVETZ),
        separator(),
        entry(" Turbo tape", nullptr, 0, act_turbo_tape),
        entry(" Autoinsert tape", nullptr, 0, act_autoinsert),
        entry(" Autorewind tape", nullptr, 0, act_autorewind),
        separator(),
        entry(" VSync hack", nullptr, 0, act_vsync_hack),
        entry(" Lightpen", nullptr, 0, act_lightpen),
        entry(" Serial none          ", nullptr, 0, act_serial),
        entry(" CH376 (Telestrat)    ", nullptr, 0, act_ch376),
        entry(" Twilighte board    ", nullptr, 0, act_twilighte),
        separator(),
        back(MENU_MAIN),
    };
}

// The Video menu has two lists. This one leaves out aspect ratio, stretch and PAL ghosting, which
// video_gl_list offers, and its fullscreen key is F8 rather than F.
std::vector<GuiMenuItem> video_soft_list()
{
    return {
        entry(" OpenGL rendering", "O", SDLK_o, act_render_mode, 2),
        entry(" Software rendering", "S", SDLK_s, act_render_mode, 1),
        separator(),
        entry(" Fullscreen", "[F8]", SDLK_F8, act_fullscreen),
        entry(" Scanlines", "C", SDLK_c, act_display_option, DISP_SCANLINES),
        separator(),
        back(MENU_MAIN),
    };
}

std::vector<GuiMenuItem> video_gl_list()
{
    return {
        entry(" OpenGL rendering", "O", SDLK_o, act_render_mode, 2),
        entry(" Software rendering", "S", SDLK_s, act_render_mode, 1),
        separator(),
        entry(" Fullscreen", "F", SDLK_f, act_fullscreen),
        entry(" 50Hz/60Hz aspect ratio", "R", SDLK_r, act_display_option, DISP_ARATIO),
        entry(" Horizontal stretch", "H", SDLK_h, act_display_option, DISP_HSTRETCH),
        entry(" Scanlines", "C", SDLK_c, act_display_option, DISP_SCANLINES),
        entry(" PAL ghosting", "P", SDLK_p, act_display_option, DISP_PALGHOSTING),
        separator(),
        back(MENU_MAIN),
    };
}

// A link of the About menu: a label that says what it leads to, and the address it opens.
GuiMenuItem link(const char* label, const std::string& url)
{
    GuiMenuItem e = entry(label, nullptr, 0, act_web_link, 0, ITEM_CENTRED);
    e.url = url;
    return e;
}

// file:// and the path, every byte but the unreserved ones and '/' percent-encoded.
std::string file_url(const std::string& path)
{
    std::string url = "file://";
    for (const unsigned char ch : path) {
        if (std::isalnum(ch) || std::strchr("/-._~", ch)) {
            url += static_cast<char>(ch);
        } else {
            // Room for '%', two digits and the terminator. A space becomes %20, and a two-byte
            // UTF-8 letter becomes two groups, such as %C3%A9; ch is unsigned so that bytes above
            // 127 still print as two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", ch);
            url += hex;
        }
    }
    return url;
}

// The project's own page is its README, opened from the disk: the one installed beside the
// program, else the one of the source tree the program was built from.
std::string project_page_url()
{
    // The order of the candidates is the order of preference. An empty program directory skips the
    // three relative to it, which would otherwise turn into paths from the root.
    const std::string exe = program_dir();
    std::vector<std::string> candidates;
    if (!exe.empty()) {
        candidates.push_back(exe + "/../share/doc/velmarune/README.md");
        candidates.push_back(exe + "/README.md");
        candidates.push_back(exe + "/../README.md");
    }
    candidates.push_back(VM_SOURCE_README);
    for (const std::string& c : candidates) {
        if (!file_is_regular(c.c_str())) continue;
        std::error_code ec;
        // This folds the ".." away, so that a program in /usr/bin gives a path under /usr/share.
        // If it fails, the candidate is used as it was written.
        const std::string full = std::filesystem::weakly_canonical(c, ec).string();
        return file_url(ec || full.empty() ? c : full);
    }
    // With no readme found the link still gets an address, so the About row is built in the same
    // way.
    return file_url(VM_SOURCE_README);
}

// Only the two links and Back have actions, so the cursor moves between those three and passes the
// names and blank rows. The readme is looked for once, when the list is built.
std::vector<GuiMenuItem> about_list()
{
    const int c = ITEM_CENTRED;
    const int cb = ITEM_CENTRED | ITEM_BRIGHT;
    return {
        entry("", nullptr, 0, nullptr),
        entry("Velmarune " VM_VERSION, nullptr, 0, nullptr, 0, cb),
        link("Velmarune's page (its README)", project_page_url()),
        entry("", nullptr, 0, nullptr),
        entry("(c) The Velmarune developers", nullptr, 0, nullptr, 0, cb),
        link("Oric users' forum (Defence Force)", "https://forum.defence-force.org"),
        entry("", nullptr, 0, nullptr),
        entry("With thanks to", nullptr, 0, nullptr, 0, cb),
        entry("Tangerine Computer Systems", nullptr, 0, nullptr, 0, c),
        entry("Oric International", nullptr, 0, nullptr, 0, c),
        entry("The Defence Force forum", nullptr, 0, nullptr, 0, c),
        entry("The cc65 developers", nullptr, 0, nullptr, 0, c),
        entry("The xa65 developers", nullptr, 0, nullptr, 0, c),
        entry("The SDL developers", nullptr, 0, nullptr, 0, c),
        entry("The Debian developers", nullptr, 0, nullptr, 0, c),
        entry("Everyone who keeps Orics", nullptr, 0, nullptr, 0, c),
        entry("", nullptr, 0, nullptr),
        separator(),
        back(MENU_MAIN),
    };
}

// Row i carries i as its argument, which act_overclock uses as a shift: row 4 reads 16MHz and
// gives 1 << 4 = 16. The keys rely on SDL's digit codes being consecutive.
std::vector<GuiMenuItem> overclock_list()
{
    static const char* const texts[7] = {"  1MHz (None)", "  2MHz", "  4MHz", "  8MHz", " 16MHz", " 32MHz", " 64MHz"};
    static const char* const legends[7] = {"1", "2", "3", "4", "5", "6", "7"};
    std::vector<GuiMenuItem> l;
    for (int i = 0; i < 7; ++i) l.push_back(entry(texts[i], legends[i], SDLK_1 + i, act_overclock, i));
    // The first row starts ticked; act_overclock moves the tick when a speed is chosen.
    menu_tick(&l[0], 1);
    l.push_back(separator());
    l.push_back(back(MENU_MAIN));
    return l;
}

std::vector<GuiMenuItem> keyboard_list()
{
    return {
        entry(" Show keyboard", nullptr, 0, act_show_keyboard),
        entry(" Sticky mod keys", nullptr, 0, act_sticky_mods),
        entry(" Define mapping", nullptr, 0, act_define_mapping),
        entry("Save mapping...", nullptr, 0, act_save_mapping),
        entry("Load mapping...", nullptr, 0, act_load_mapping),
        entry("Reset mapping", nullptr, 0, act_reset_mapping),
        separator(),
        back(MENU_MAIN),
    };
}

// This gives a menu its starting cursor, and a valid one when the old cursor lies past the end.
// Without a "Back" row the answer is 0.
int back_index(const std::vector<GuiMenuItem>& l)
{
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].text == "Back") return static_cast<int>(i);
    return 0;
}

// The one test for the cursor, Enter and the mouse. Clearing a row's action is therefore enough to
// disable it, which is how menu_refresh switches off disk drives 2 and 3.
bool selectable(const std::vector<GuiMenuItem>& l, int i)
{
    return i >= 0 && i < static_cast<int>(l.size()) && !menu_is_separator(l[i]) && l[i].action;
}

// Null when no menu is open (current is -1) or menus_init has not run; callers test for it before
// they draw or take input.
GuiMenu* current(HostSession* s)
{
    MenuState& ms = s->menu;
    if (ms.current < 0 || ms.current >= MENU_COUNT) return nullptr;
    GuiMenu* g = &ms.menus[ms.current];
    return g->items ? g : nullptr;
}

// Ends the event's handling: the whole picture is drawn again under the menu.
void changed(HostSession* s)
{
    menu_draw(s);
    s->redraw_pending = 1;
    ula_mark_all_dirty(s->machine);
}

void run_entry(HostSession* s, GuiMenu* g, int index)
{
    GuiMenuItem& e = (*g->items)[static_cast<size_t>(index)];
    // The action may change the very list that e lives in: act_recent can drop a file, which
    // rebuilds the Main Menu. Nothing may use e or g's rows after this call.
    if (e.action) e.action(s, &e, e.arg);
    changed(s);
}

// Moves to the next selectable row in the direction of step (1 or -1) and wraps once at either
// end. In the Main Menu, down from row 5 meets the separator at 6 and stops at 7.
void move_cursor(HostSession* s, GuiMenu* g, int step)
{
    const std::vector<GuiMenuItem>& l = *g->items;
    const int n = static_cast<int>(l.size());
    int i = g->cursor + step;
    while (i >= 0 && i < n && !selectable(l, i)) i += step;
    if (i < 0 || i >= n) {
        // Past an end, the search starts again from the opposite one. If no row is selectable, i
        // runs out of range again and the cursor stays where it was.
        i = step > 0 ? 0 : n - 1;
        while (i >= 0 && i < n && !selectable(l, i)) i += step;
    }
    if (!selectable(l, i)) return;
    g->cursor = i;
    changed(s);
}

// An arg of -1 takes the first row with this action whatever its argument. A row that is not found
// is left alone.
void set_tick_by(HostSession* s, int menu, MenuAction action, int on, int arg = -1)
{
    if (GuiMenuItem* e = menu_find(s, menu, action, arg)) menu_tick(e, on);
}

// The monitor's commands change the symbol options too ("sc", "sC"): the Debug menu reads them
// again whenever it is shown.
void debug_ticks(HostSession* s)
{
    const MonitorState* mon = machine_monitor(s->machine);
    set_tick_by(s, MENU_DEBUG, act_symbols_autoload, mon->symbols_autoload);
    set_tick_by(s, MENU_DEBUG, act_symbols_case, mon->symbols_case_sensitive);
}

// The Main Menu's recent-file entries follow "Quit" after a rule of their own.
constexpr size_t MAIN_FIXED_ENTRIES = 29;

std::string shown_name(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    // The cut comes after the replacement above, which would otherwise turn the end mark into '?'.
    // A long name ends up exactly RECENT_TEXT bytes long, mark included.
    if (name.size() > RECENT_TEXT) name = name.substr(0, RECENT_TEXT - 1) + '\x16';
    return name;
}

// Writes one path per line, newest first, as recent_load reads them. Without a file name the list
// lives only in memory, and a failed write costs a status message, not the list.
void recent_save(HostSession* s)
{
    MenuState& ms = s->menu;
    if (ms.recent_file.empty()) return;
    std::string text;
    for (const std::string& p : ms.recent) text += p + '\n';
    const size_t slash = ms.recent_file.find_last_of('/');
    if (slash != std::string::npos) {
        // The configuration directory may not exist yet on a new account.
        const std::string dir = ms.recent_file.substr(0, slash);
        if (!dir.empty() && !file_exists(dir.c_str())) dialogs_make_dirs(dir);
    }
    std::string error;
    if (!file_write(ms.recent_file.c_str(), text.data(), text.size(), &error))
        machine_status(s->machine, "Recent files not saved");
}

// A missing or unreadable file leaves the list empty without a message. Only lines ended by a
// newline count; empty lines, lines of 4096 bytes or more and those beyond RECENT_MAX are passed
// over, and zero bytes are dropped.
void recent_load(HostSession* s)
{
    MenuState& ms = s->menu;
    ms.recent.clear();
    if (ms.recent_file.empty()) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!file_read(ms.recent_file.c_str(), RECENT_FILE_LIMIT, &bytes, &error)) return;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            if (!line.empty() && line.size() < 4096 && ms.recent.size() < RECENT_MAX) ms.recent.push_back(line);
            line.clear();
        } else if (b != 0) {
            line += static_cast<char>(b);
        }
    }
}

} // namespace

// A relative XDG_CONFIG_HOME is ignored in favour of HOME. With neither usable the result is
// empty, which recent_load and recent_save take to mean that no file is kept.
std::string recent_default_file()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/velmarune/recent";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.config/velmarune/recent";
    return std::string();
}

// Replaces the first character instead of inserting one, so the label keeps its length and the
// panel its width. A null item is accepted, so the result of menu_find can be passed straight in.
void menu_tick(GuiMenuItem* item, int on)
{
    if (!item || item->text.empty()) return;
    item->text[0] = on ? TICK : ' ';
}

// Needs a valid index and a menu that menus_init has set up, since the list pointer is not tested
// here.
std::vector<GuiMenuItem>& menu_items(HostSession* s, int index) { return *s->menu.menus[index].items; }

// An arg of -1 matches any argument. The pointer returned stays good only until the list is
// rebuilt, so look the row up again instead of keeping it.
GuiMenuItem* menu_find(HostSession* s, int index, MenuAction action, int arg)
{
    if (!s->menu.menus[index].items) return nullptr;
    for (GuiMenuItem& e : menu_items(s, index))
        if (e.action == action && (arg == -1 || e.arg == arg)) return &e;
    return nullptr;
}

void menus_init(HostSession* s)
{
    MenuState& ms = s->menu;
    // The titles are matched to the menus by position and must follow the order of the MENU_
    // numbers.
    static const char* const titles[MENU_COUNT] = {"Main Menu",       "Hardware options", "Audio options",
                                                   "Debug options",   "Video options",    "About Velmarune",
                                                   "Overclock",       "Keyboard options"};
    ms.lists[MENU_MAIN] = main_list();
    ms.lists[MENU_HARDWARE] = hardware_list();
    ms.lists[MENU_AUDIO] = {entry(" Sound enabled", nullptr, 0, act_sound), entry(" Tape noise", nullptr, 0, act_tape_noise),
                            separator(), back(MENU_MAIN)};
    ms.lists[MENU_DEBUG] = {entry(" Autoload symbols file", nullptr, 0, act_symbols_autoload),
                            entry(" Case-sensitive symbols", nullptr, 0, act_symbols_case), separator(), back(MENU_MAIN)};
    ms.lists[MENU_VIDEO] = video_soft_list();
    ms.video_list_gl = video_gl_list();
    ms.lists[MENU_ABOUT] = about_list();
    ms.lists[MENU_OVERCLOCK] = overclock_list();
    ms.lists[MENU_KEYBOARD] = keyboard_list();
    for (int i = 0; i < MENU_COUNT; ++i) {
        ms.menus[i].title = titles[i];
        // The menus point into the session's own lists, so changes made in place, such as added
        // recent files, show at once. It also means that the MenuState must not be moved or copied
        // after this.
        ms.menus[i].items = &ms.lists[i];
        ms.menus[i].cursor = back_index(ms.lists[i]);
    }
    ms.current = -1;
    // Hooks that are already set are kept, so a caller can put in its own before menus_init; only
    // empty ones get the standard functions.
    if (!ms.requester) ms.requester = file_requester_dialog;
    if (!ms.open_url) ms.open_url = shell_open_url;
    if (!ms.disk_insert) ms.disk_insert = disk_insert;
    if (!ms.disk_eject) ms.disk_eject = disk_eject;
    s->machine->host.request_file = session_request_file;
    // This comes after the lists are built, because recent_rebuild adds its rows to the end of the
    // Main Menu.
    recent_load(s);
    recent_rebuild(s);
}

void menu_open(HostSession* s, int index)
{
    MenuState& ms = s->menu;
    if (index < 0 || index >= MENU_COUNT || !ms.menus[index].items) return;
    // The panel is made anew because its size depends on the menu's rows.
    panel_free(s, PANEL_MENU);
    ms.current = index;
    GuiMenu& g = ms.menus[index];
    const std::vector<GuiMenuItem>& l = *g.items;
    // The title's length plus 8 is the least text width; a longer row widens it. The key column
    // takes the longest legend and one blank cell, or nothing when no row has a legend.
    int t = static_cast<int>(g.title.size()) + 8;
    int k = 0;
    for (const GuiMenuItem& e : l) {
        if (!menu_is_separator(e)) t = std::max(t, static_cast<int>(e.text.size()));
        if (!e.key_text.empty()) k = std::max(k, static_cast<int>(e.key_text.size()) + 1);
    }
    // The 2 is the border on both sides. The Debug menu's 4 rows make 6 panel rows, hence y = (40
    // - 6) * 6 = 204; a width of 28 gives x = (80 - 28) * 4 = 208.
    const int cols = t + k + 2;
    const int rows = static_cast<int>(l.size()) + 2;
    // The Main Menu may have lost recent files since its cursor was set.
    if (g.cursor >= static_cast<int>(l.size())) g.cursor = back_index(l);
    if (index == MENU_DEBUG && s->machine) debug_ticks(s);
    if (!panel_create(s, PANEL_MENU, (80 - cols) * 4, (40 - rows) * 6, cols, rows, g.title.c_str())) {
        // Without a panel there is nothing to choose from, so the menu closes and emulation goes
        // on.
        ms.current = -1;
        s->machine->run_state = RUN_EMULATING;
        return;
    }
    menu_draw(s);
}

void menu_draw(HostSession* s)
{
    GuiMenu* g = current(s);
    TextPanel* p = panel_get(s, PANEL_MENU);
    if (!g || !p || g->items->empty()) return;
    const MenuScheme& sc = MENU_SCHEMES[s->gui.menu_scheme];
    const std::vector<GuiMenuItem>& l = *g->items;
    for (size_t i = 0; i < l.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        // The list can grow while its panel keeps the old height, as when a recent file is added.
        // Stopping here keeps the rows off the bottom border and inside the planes.
        if (row >= p->rows - 1) break;
        const GuiMenuItem& e = l[i];
        uint8_t* chars = p->chars + row * p->cols;
        uint8_t* fg = p->fg_plane + row * p->cols;
        uint8_t* bg = p->bg_plane + row * p->cols;
        if (menu_is_separator(e)) {
            for (int c = 1; c < p->cols - 1; ++c) {
                chars[c] = 12;
                fg[c] = sc.fg;
                bg[c] = sc.bg;
            }
            continue;
        }
        const bool sel = static_cast<int>(i) == g->cursor;
        // The selection colours win over a bright row's own colour.
        const int f = sel ? sc.sel_fg : ((e.flags & ITEM_BRIGHT) ? BRIGHT_COLOUR : sc.fg);
        const int b = sel ? sc.sel_bg : sc.bg;
        // The whole inner row is coloured first, so the selection bar spans the panel and not just
        // the text.
        for (int c = 1; c < p->cols - 1; ++c) bg[c] = static_cast<uint8_t>(b);
        p->cur_fg = f;
        p->cur_bg = b;
        p->cur_row = row;
        const int len = static_cast<int>(e.text.size());
        // A centred text of 16 characters in 40 columns starts at column 12; one too wide for the
        // panel starts at 1, just inside the border.
        p->cur_col = (e.flags & ITEM_CENTRED) ? std::max(1, (p->cols - len) / 2) : 1;
        panel_print(p, e.text.c_str());
        if (!e.key_text.empty()) {
            p->cur_row = row;
            p->cur_col = p->cols - static_cast<int>(e.key_text.size()) - 1;
            panel_print(p, e.key_text.c_str());
        }
    }
    p->dirty = 1;
}

// The arrows act on key down, so holding one repeats, while Enter, Escape and the letter keys act
// on release. The key is thus already up when an action hands the keyboard back to the machine.
void menu_key(HostSession* s, int key, int down)
{
    GuiMenu* g = current(s);
    if (!g || !panel_get(s, PANEL_MENU)) return;
    if (down) {
        if (key == SDLK_DOWN) move_cursor(s, g, 1);
        else if (key == SDLK_UP) move_cursor(s, g, -1);
        return;
    }
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        if (selectable(*g->items, g->cursor)) run_entry(s, g, g->cursor);
        else changed(s);
        return;
    }
    if (key == SDLK_ESCAPE) {
        set_run_state(s, RUN_EMULATING);
        s->redraw_pending = 1;
        return;
    }
    const std::vector<GuiMenuItem>& l = *g->items;
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].key == key && l[i].action) {
            run_entry(s, g, static_cast<int>(i));
            return;
        }
}

void menu_pointer(HostSession* s, int px, int py, int button)
{
    GuiMenu* g = current(s);
    TextPanel* p = panel_get(s, PANEL_MENU);
    if (!g || !p) return;
    const int col = (px - p->x) / CELL_W;
    const int row = (py - p->y) / CELL_H;
    // Positions left of or above the panel are tested in pixels, because integer division rounds a
    // small negative distance to 0 and would make it look like the first cell. Row 0 is the title
    // line.
    if (px < p->x || py < p->y || col >= p->cols || row < 1) return;
    const int i = row - 1;
    if (!selectable(*g->items, i)) return;
    g->cursor = i;
    // Button 0 stands for plain movement, which only takes the cursor along.
    if (button == SDL_BUTTON_LEFT || button == SDL_BUTTON_RIGHT) run_entry(s, g, i);
    else changed(s);
}

int menu_handle_event(HostSession* s, const SDL_Event* ev)
{
    int px = 0, py = 0;
    // True only when the window position falls on the picture; px and py then hold it in the
    // panel's coordinates.
    auto plane = [&](Uint32 id, int x, int y) { return event_to_plane(s, id, x, y, &px, &py) == 1; };
    switch (ev->type) {
    case SDL_KEYDOWN: menu_key(s, ev->key.keysym.sym, 1); break;
    case SDL_KEYUP: menu_key(s, ev->key.keysym.sym, 0); break;
    case SDL_MOUSEMOTION:
        if (plane(ev->motion.windowID, ev->motion.x, ev->motion.y)) menu_pointer(s, px, py, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (plane(ev->button.windowID, ev->button.x, ev->button.y)) menu_pointer(s, px, py, ev->button.button);
        break;
    default: break;
    }
    return 0;
}

void menu_select_render_mode(HostSession* s, int mode)
{
    MenuState& ms = s->menu;
    // Both Video lists are ticked, though the menu points at only one of them.
    for (std::vector<GuiMenuItem>* l : {&ms.lists[MENU_VIDEO], &ms.video_list_gl})
        for (GuiMenuItem& e : *l)
            if (e.action == act_render_mode) menu_tick(&e, e.arg == mode);
    if (mode == RENDER_OPENGL) ms.menus[MENU_VIDEO].items = &ms.video_list_gl;
}

void menu_refresh(HostSession* s)
{
    Machine* m = s->machine;
    MenuState& ms = s->menu;
    // Before menus_init there are no lists to update.
    if (!ms.menus[MENU_MAIN].items) return;
    // These three interfaces offer drives 0 to 3; with any other setting, such as the Pravetz
    // disk, rows 2 and 3 lose their action and cannot be chosen.
    const int wd = m->drive_type == DRV_JASMIN || m->drive_type == DRV_MICRODISC || m->drive_type == DRV_BD500;
    for (GuiMenuItem& e : menu_items(s, MENU_MAIN))
        if (e.key >= SDLK_0 && e.key <= SDLK_3 && e.text.rfind("Insert disk", 0) == 0)
            e.action = (wd || e.key <= SDLK_1) ? act_insert_disk : nullptr;
    set_tick_by(s, MENU_AUDIO, act_sound, s->audio_ok && s->sound_enabled);
    set_tick_by(s, MENU_AUDIO, act_tape_noise, m->opt.tapenoise);
    set_tick_by(s, MENU_HARDWARE, act_turbo_tape, m->opt.turbotape);
    set_tick_by(s, MENU_HARDWARE, act_autoinsert, m->opt.autoinsert);
    set_tick_by(s, MENU_HARDWARE, act_autorewind, m->opt.autorewind);
    set_tick_by(s, MENU_HARDWARE, act_vsync_hack, m->opt.vsynchack);
    set_tick_by(s, MENU_HARDWARE, act_lightpen, m->opt.lightpen);
    set_tick_by(s, MENU_HARDWARE, act_ch376, m->ch376_enabled);
    set_tick_by(s, MENU_HARDWARE, act_twilighte, m->twilighte_enabled);
    if (GuiMenuItem* serial = menu_find(s, MENU_HARDWARE, act_serial)) {
        char text[64];
        serial_card_menu_text(m, text, sizeof text);
        serial->text = text;
    }
    debug_ticks(s);
    for (std::vector<GuiMenuItem>* l : {&ms.lists[MENU_VIDEO], &ms.video_list_gl})
        for (GuiMenuItem& e : *l) {
            if (e.action == act_fullscreen) menu_tick(&e, s->disp.fullscreen);
            if (e.action != act_display_option) continue;
            // The order must match DisplayOptionId and the table in act_display_option, since the
            // row's argument indexes all of them.
            const int on[4] = {s->disp.scanlines, s->disp.aratio, s->disp.hstretch, s->disp.palghosting};
            menu_tick(&e, on[e.arg & 3]);
        }
    for (GuiMenuItem& e : menu_items(s, MENU_HARDWARE)) {
        // The mask removes the interface half, so 0xFFFF0002 is compared as type 2.
        if (e.action == act_machine) menu_tick(&e, static_cast<int>(e.arg & 0xFFFF) == m->type);
        if (e.key == SDLK_x || e.key == SDLK_m || e.key == SDLK_b || e.key == SDLK_j || e.key == SDLK_p) {
            menu_tick(&e, e.arg == m->drive_type);
            if (e.key == SDLK_m) e.action = m->disk.mdisc_rom_loaded ? act_drive : nullptr;
            if (e.key == SDLK_j) e.action = m->disk.jasmin_rom_loaded ? act_drive : nullptr;
            if (e.key == SDLK_p) e.action = m->disk.pravetz_rom_loaded ? act_drive : nullptr;
        }
    }
    set_tick_by(s, MENU_KEYBOARD, act_show_keyboard, m->kbd.show_keyboard);
    set_tick_by(s, MENU_KEYBOARD, act_sticky_mods, m->kbd.sticky_mod_keys);
    s->gui.menu_scheme = s->settings.disable_menuscheme ? MENU_SCHEME_COUNT - 1 : static_cast<int>(m->type);
    // menu_draw indexes the scheme table with this number unchecked, so a machine type without a
    // scheme gets the last one.
    if (s->gui.menu_scheme < 0 || s->gui.menu_scheme >= MENU_SCHEME_COUNT) s->gui.menu_scheme = MENU_SCHEME_COUNT - 1;
    menu_select_render_mode(s, s->render_mode);
}

void recent_note(HostSession* s, const std::string& path)
{
    if (path.empty()) return;
    std::string full = path;
    // A relative path is made absolute, so that it still leads to the file when the program is
    // next started elsewhere. If the current directory cannot be read, it is kept as given.
    if (full[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) full = std::string(cwd) + "/" + path;
    }
    std::vector<std::string>& r = s->menu.recent;
    // Removing the path before putting it in front moves a known file up instead of listing it
    // twice: noting C in A, B, C gives C, A, B. The comparison is by text, so two spellings of one
    // file count as two.
    r.erase(std::remove(r.begin(), r.end(), full), r.end());
    r.insert(r.begin(), full);
    if (r.size() > RECENT_MAX) r.resize(RECENT_MAX);
    recent_save(s);
    recent_rebuild(s);
}

void recent_drop(HostSession* s, size_t index)
{
    std::vector<std::string>& r = s->menu.recent;
    if (index >= r.size()) return;
    r.erase(r.begin() + static_cast<long>(index));
    recent_save(s);
    // The rows carry list positions as arguments, so they must be numbered again after a removal.
    recent_rebuild(s);
}

void recent_rebuild(HostSession* s)
{
    MenuState& ms = s->menu;
    std::vector<GuiMenuItem>& l = ms.lists[MENU_MAIN];
    // Going back to the fixed rows first makes repeated calls harmless. Three files then give 29 +
    // 1 + 3 = 33 rows, with the files at 30 to 32 and arguments 0 to 2.
    if (l.size() > MAIN_FIXED_ENTRIES) l.resize(MAIN_FIXED_ENTRIES);
    if (ms.recent.empty()) return;
    l.push_back(separator());
    for (size_t i = 0; i < ms.recent.size(); ++i)
        l.push_back(entry(shown_name(ms.recent[i]).c_str(), nullptr, 0, act_recent, static_cast<int>(i)));
    GuiMenu& g = ms.menus[MENU_MAIN];
    if (g.cursor >= static_cast<int>(l.size())) g.cursor = back_index(l);
}
