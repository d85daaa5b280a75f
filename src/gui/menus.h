#pragma once
// The on-screen menus: eight menus drawn in the menu panel (PANEL_MENU) over the frozen
// picture while the run state is RUN_MENU.
//
// A menu is a title, a list of entries and a cursor (the highlighted entry, kept between
// openings). An entry has its text (MENU_SEPARATOR makes it a dotted rule), an optional key
// legend shown right-aligned, the SDL key that runs it while its menu is shown, and an action
// run as action(session, entry, arg); an entry without an action is drawn but never selected.
// Toggles show their state in the first character of their text: a space when off, the tick
// glyph (code 14) when on; `menu_refresh` brings every such entry in line with the machine.
//
// Keys: Up and Down move on the key press (so they repeat), Enter, Escape and the entries'
// keys act on the release. The mouse highlights the entry under the pointer; the left or right
// button runs it.
//
// The menus live in the session (`MenuState`), built fresh by `menus_init`, so two sessions (or
// two tests) never share a changed entry.
#include <cstdint>
#include <string>
#include <vector>

union SDL_Event;
struct HostSession;
struct Machine;
struct GuiMenuItem;

using MenuAction = void (*)(HostSession*, GuiMenuItem*, int arg);

constexpr int ITEM_CENTRED = 1;   // text centred on its row
constexpr int ITEM_BRIGHT = 2;    // text in GUI colour 1 instead of the scheme's fg
constexpr char MENU_SEPARATOR[] = "\x0c\x0c";   // the dotted rule's own text
constexpr char TICK = 14;                       // the tick glyph of the GUI font
constexpr char BACK_ARROW[] = "\x17";           // the left-arrow glyph of the "Back" legends
constexpr int RECENT_MAX = 8;                   // media files listed at the end of the Main Menu
constexpr int RECENT_TEXT = 26;                 // longest recent-file text shown in the menu

struct GuiMenuItem {
    std::string text;
    std::string key_text;   // legend; empty for none
    int key = 0;            // SDL key code; 0 none
    MenuAction action = nullptr;
    int arg = 0;
    int flags = 0;
    std::string url;        // a link's address, when the text is a label; empty: the text is one
};

struct GuiMenu {
    std::string title;
    int cursor = 0;
    std::vector<GuiMenuItem>* items = nullptr;
};

enum MenuIndex : int {
    MENU_MAIN = 0,
    MENU_HARDWARE = 1,
    MENU_AUDIO = 2,
    MENU_DEBUG = 3,
    MENU_VIDEO = 4,
    MENU_ABOUT = 5,
    MENU_OVERCLOCK = 6,
    MENU_KEYBOARD = 7,
    MENU_COUNT = 8,
};

// A file chosen in a requester: the caller's remembered directory and name are updated.
using FileRequesterFn = int (*)(HostSession*, const char* title, std::string* dir, std::string* name, int kind);

struct MenuState {
    GuiMenu menus[MENU_COUNT];
    std::vector<GuiMenuItem> lists[MENU_COUNT];   // the Video menu's is video_list_soft
    std::vector<GuiMenuItem> video_list_gl;
    int current = -1;                             // the menu on screen, or -1

    // The remembered names of the file requesters (their directories are the options' paths,
    // except for snapshots and mapping files).
    std::string tape_name, disk_name, teledisk_name, pravdisk_name;
    std::string snapshot_dir = "snapshots", snapshot_name;
    std::string mapping_dir = "keymap", mapping_name;

    // The media files used last, newest first (full paths).
    std::vector<std::string> recent;
    std::string recent_file;      // where the list is kept; empty: not kept

    // The disk interface each machine type had when it was last left (-1: never run).
    int machine_drive[5] = {-1, -1, -1, -1, -1};

    int no_dialog_reported = 0;   // "no file dialog" was said once
    int exit_code = 0;            // a machine switch failed: the program ends with this code

    // Host services, replaceable by tests: the file requester, the web-link opener and the
    // drives' insert and eject.
    FileRequesterFn requester = nullptr;
    void (*open_url)(HostSession*, const char* url) = nullptr;
    int (*disk_insert)(Machine*, const char* path, int drive) = nullptr;
    int (*disk_eject)(Machine*, int drive) = nullptr;
    std::string ort_name;         // the remembered name of the tape-output file
};

// Builds the eight menus (cursors on their "Back" entries, the Video menu on its software
// list) and the host services' defaults; reads the recent-file list from `recent_file`.
void menus_init(HostSession* s);

// Makes menu `index` current and creates its panel; when the panel cannot be created there is
// no menu and the run state becomes RUN_EMULATING.
void menu_open(HostSession* s, int index);
// Draws the current menu into its panel.
void menu_draw(HostSession* s);
// The RUN_MENU handler; sets redraw_pending when something changed. Returns 0.
int menu_handle_event(HostSession* s, const SDL_Event* ev);
// A pointer at (px, py) of the 640-wide plane, with a button press (SDL button number) or 0.
void menu_pointer(HostSession* s, int px, int py, int button);
// A key press (down = 1) or release.
void menu_key(HostSession* s, int key, int down);
// Brings every state-dependent entry in line with the machine and sets the menu scheme.
void menu_refresh(HostSession* s);
// The render mode's entries ticked; the OpenGL list installed for mode 2.
void menu_select_render_mode(HostSession* s, int mode);

// The list of a menu, and an entry found by its action (and arg, unless arg is -1); null when
// there is none.
std::vector<GuiMenuItem>& menu_items(HostSession* s, int index);
GuiMenuItem* menu_find(HostSession* s, int index, MenuAction action, int arg = -1);
// The text with its first character replaced by the tick or a space.
void menu_tick(GuiMenuItem* item, int on);
inline bool menu_is_separator(const GuiMenuItem& e) { return e.text == MENU_SEPARATOR; }

// Recent files: a media file used (the newest first, at most RECENT_MAX, written back to
// `recent_file`), and the Main Menu's entries rebuilt from the list.
void recent_note(HostSession* s, const std::string& path);
void recent_rebuild(HostSession* s);
// Forgets one entry of the list (written back, the menu's entries rebuilt).
void recent_drop(HostSession* s, size_t index);
// $XDG_CONFIG_HOME/velmarune/recent, else $HOME/.config/velmarune/recent; "" without either.
std::string recent_default_file();
