#pragma once
// Text panels: rectangular grids of 8 x 12-pixel character cells drawn from the GUI font, with
// a frame and a title, for the monitor's panels and the open menu.
//
// A panel is one allocation: the record, then three planes of cols * rows bytes (glyph codes,
// foreground and background GUI colours), cell (col, row) at index row * cols + col, covering
// the pixels from (x + 8 * col, y + 12 * row). Row 0, row rows - 1, column 0 and column
// cols - 1 hold the frame; text starts at column 1 of row 1. Every change sets `dirty`; a
// renderer that keeps its own copy of a panel redraws it then and clears the flag.
//
// Twelve slots (`GuiState::panels`) each hold nothing or one panel; the renderer hears of a
// slot's panel through `panel_created` and `panel_freed`.
#include <cstdint>

struct Machine;
struct HostSession;

enum PanelSlot : int {
    PANEL_MONITOR = 0,
    PANEL_CONSOLE = 1,
    PANEL_MEMWATCH = 2,
    PANEL_CPU = 3,
    PANEL_VIA = 4,
    PANEL_VIA2 = 5,
    PANEL_AY = 6,
    PANEL_DISK = 7,
    PANEL_TWILIGHTE = 8,
    PANEL_MENU = 9,
    PANEL_SLOTS = 12,
};

constexpr int CELL_W = 8;
constexpr int CELL_H = 12;

struct TextPanel {
    int x, y;             // pixel position of the top-left corner
    int cols, rows;       // size in cells, frame included
    int cur_col, cur_row; // where panel_print writes next
    int cur_fg, cur_bg;   // GUI colours of the cells panel_print writes (low byte used)
    uint8_t* chars;
    uint8_t* fg_plane;
    uint8_t* bg_plane;
    int dirty;
};

// Four GUI colours: the frame (fg on bg) and the selected menu entry.
struct MenuScheme {
    uint8_t fg, bg, sel_fg, sel_bg;
};
// Schemes 0-4 follow the MachineType; scheme 5 is for "disable_menuscheme".
constexpr int MENU_SCHEME_COUNT = 6;
extern const MenuScheme MENU_SCHEMES[MENU_SCHEME_COUNT];

// Slot layout of the panels that gui_init creates (slots 0-8).
struct PanelLayout {
    const char* title;
    int x, y, cols, rows;
};
extern const PanelLayout PANEL_LAYOUTS[9];

// Creates the panel of a slot (freeing the slot's old panel first), framed in the current
// scheme with the title. 1 on success, 0 when memory runs out (the slot is then unchanged).
int panel_create(HostSession* s, int slot, int x, int y, int cols, int rows, const char* title);
// Tells the renderer, frees the slot's panel and empties the slot.
void panel_free(HostSession* s, int slot);
// The panel in a slot, or null.
TextPanel* panel_get(HostSession* s, int slot);

// Frames the whole panel in the colours of the scheme in use (`GuiState::menu_scheme`), with an
// optional title printed as "[ title ]" from column 3 of row 0.
void panel_frame(HostSession* s, TextPanel* p, const char* title);
void panel_box(TextPanel* p, int col, int row, int width, int height, int fg, int bg);
// Writes text at the cursor: "\n" goes to column 1 of the next row, "\r" is skipped, a write
// into the last column wraps to column 1 of the next row. Text past the last row is dropped.
void panel_print(TextPanel* p, const char* text);
// Formats (at most 1023 characters), moves the cursor to (col, row) and prints. 0, or -1 when
// formatting fails (nothing printed).
int panel_printf(TextPanel* p, int col, int row, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
