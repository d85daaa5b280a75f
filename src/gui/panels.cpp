/*
 * Creates, frees and draws into the text panels of the GUI, which are grids of character codes
 * with a foreground and a background colour for each cell. A new panel gets its frame in the
 * current menu scheme before it enters its slot, and the renderer is told of its creation and its
 * release. The low-level cell writers drop anything outside the grid and do not mark the panel
 * dirty; the box and print functions do that once they have finished.
 */
#include "gui/panels.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "host/host_session.h"

// Indexed by the GUI's `menu_scheme`. The last row also serves when that index is out of range.
const MenuScheme MENU_SCHEMES[MENU_SCHEME_COUNT] = {
    {0, 10, 1, 11},   // Oric-1
    {0, 10, 1, 11},   // Oric-1 16K
    {1, 0, 0, 12},    // Atmos
    {1, 0, 0, 13},    // Telestrat
    {0, 14, 0, 15},   // Pravetz 8D
    {2, 3, 1, 5},     // every machine with "disable_menuscheme"
};

// Indexed by panel slot. The plane is 640 wide for 80 columns, so a column takes 8: 50 columns
// from 240 and 30 columns from 400 both end at 640.
const PanelLayout PANEL_LAYOUTS[9] = {
    {"Monitor", 0, 228, 50, 21},
    {"Debug console", 0, 228, 50, 21},
    {"Memory watch", 0, 228, 50, 21},
    {"6502 Status", 240, 0, 50, 19},
    {"VIA Status", 400, 228, 30, 21},
    {"Telestrat VIA Status", 400, 228, 30, 21},
    {"AY Status", 400, 228, 30, 21},
    {"Disk Status", 400, 228, 30, 21},
    {"Twilighte Status", 400, 228, 30, 21},
};

namespace {

// Far more cells than the 80 x 60 of the whole plane; anything bigger is a caller's mistake.
constexpr long PANEL_MAX_CELLS = 80L * 60 * 4;

void set_cell(TextPanel* p, int col, int row, uint8_t code, int fg, int bg)
{
    if (col < 0 || col >= p->cols || row < 0 || row >= p->rows) return;
    const int i = row * p->cols + col;
    p->chars[i] = code;
    p->fg_plane[i] = static_cast<uint8_t>(fg);
    p->bg_plane[i] = static_cast<uint8_t>(bg);
}

void set_code(TextPanel* p, int col, int row, uint8_t code)
{
    if (col < 0 || col >= p->cols || row < 0 || row >= p->rows) return;
    p->chars[row * p->cols + col] = code;
}

// Frame pieces of the GUI font.
constexpr uint8_t GLYPH_SPACE = 32;
constexpr uint8_t GLYPH_TOP_LEFT = 1, GLYPH_HORIZONTAL = 2, GLYPH_TOP_RIGHT = 4, GLYPH_VERTICAL = 5;
constexpr uint8_t GLYPH_BOTTOM_LEFT = 9, GLYPH_BOTTOM_RIGHT = 11;

// The end pieces replace glyphs only, so the row keeps the colours that `panel_box` gave it.
void frame_row(TextPanel* p, int col, int row, int width, uint8_t first, uint8_t last)
{
    set_code(p, col, row, first);
    for (int c = col + 1; c < col + width - 1; ++c) set_code(p, c, row, GLYPH_HORIZONTAL);
    set_code(p, col + width - 1, row, last);
}

} // namespace

int panel_create(HostSession* s, int slot, int x, int y, int cols, int rows, const char* title)
{
    if (slot < 0 || slot >= PANEL_SLOTS || cols < 1 || rows < 1 || static_cast<long>(cols) * rows > PANEL_MAX_CELLS)
        return 0;
    const size_t cells = static_cast<size_t>(cols) * rows;
    // The panel and its three planes share one block, so a single `free` releases them all and the
    // plane pointers must not be freed separately.
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof(TextPanel) + 3 * cells));
    if (!block) return 0;
    auto* p = reinterpret_cast<TextPanel*>(block);
    std::memset(block, 0, sizeof(TextPanel) + 3 * cells);
    p->x = x;
    p->y = y;
    p->cols = cols;
    p->rows = rows;
    p->chars = block + sizeof(TextPanel);
    p->fg_plane = p->chars + cells;
    p->bg_plane = p->fg_plane + cells;
    // Runs before the cursor is set, since drawing the title borrows the cursor and then puts it
    // back.
    panel_frame(s, p, title);
    p->cur_col = 1;
    p->cur_row = 1;
    p->dirty = 1;
    // The old panel goes only once the new one is complete, so a failed creation leaves the slot
    // as it was.
    if (s->gui.panels[slot]) panel_free(s, slot);
    s->gui.panels[slot] = p;
    s->render.panel_created(s, slot);
    return 1;
}

void panel_free(HostSession* s, int slot)
{
    if (slot < 0 || slot >= PANEL_SLOTS || !s->gui.panels[slot]) return;
    // The renderer is told while the panel is still in its slot and its memory is still valid.
    s->render.panel_freed(s, slot);
    std::free(s->gui.panels[slot]);
    s->gui.panels[slot] = nullptr;
}

TextPanel* panel_get(HostSession* s, int slot)
{
    return (slot >= 0 && slot < PANEL_SLOTS) ? s->gui.panels[slot] : nullptr;
}

void panel_frame(HostSession* s, TextPanel* p, const char* title)
{
    int scheme = s->gui.menu_scheme;
    if (scheme < 0 || scheme >= MENU_SCHEME_COUNT) scheme = MENU_SCHEME_COUNT - 1;
    const MenuScheme& colours = MENU_SCHEMES[scheme];
    panel_box(p, 0, 0, p->cols, p->rows, colours.fg, colours.bg);
    if (!title) return;
    p->cur_fg = colours.fg;
    p->cur_bg = colours.bg;
    // The title is printed over the top edge from column 3 through the ordinary cursor, which is
    // therefore saved and restored. It has to fit in that row, because printing wraps.
    const int col = p->cur_col, row = p->cur_row;
    p->cur_col = 3;
    p->cur_row = 0;
    panel_print(p, "[ ");
    panel_print(p, title);
    panel_print(p, " ]");
    p->cur_col = col;
    p->cur_row = row;
}

void panel_box(TextPanel* p, int col, int row, int width, int height, int fg, int bg)
{
    if (width > 0 && height > 0) {
        for (int r = row; r < row + height; ++r) {
            for (int c = col; c < col + width; ++c) set_cell(p, c, r, GLYPH_SPACE, fg, bg);
            set_code(p, col, r, GLYPH_VERTICAL);
            set_code(p, col + width - 1, r, GLYPH_VERTICAL);
        }
        // The top and bottom rows come after the sides because their corner glyphs replace the
        // vertical pieces already set there.
        frame_row(p, col, row, width, GLYPH_TOP_LEFT, GLYPH_TOP_RIGHT);
        frame_row(p, col, row + height - 1, width, GLYPH_BOTTOM_LEFT, GLYPH_BOTTOM_RIGHT);
    }
    p->dirty = 1;
}

// Prints at the cursor in the panel's current colours and leaves the cursor after the text. A null
// text draws nothing.
void panel_print(TextPanel* p, const char* text)
{
    for (const char* t = text; t && *t; ++t) {
        if (*t == '\n') {
            ++p->cur_row;
            p->cur_col = 1;
            continue;
        }
        if (*t == '\r') continue;
        set_cell(p, p->cur_col, p->cur_row, static_cast<uint8_t>(*t), p->cur_fg & 0xFF, p->cur_bg & 0xFF);
        // The wrap comes after the last column has been written: in a 30-column panel a character
        // goes to column 29 and the next to column 1 of the row below. Rows past the bottom are
        // clipped, but the cursor still moves on.
        if (++p->cur_col >= p->cols) {
            p->cur_col = 1;
            ++p->cur_row;
        }
    }
    p->dirty = 1;
}

int panel_printf(TextPanel* p, int col, int row, const char* fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // A formatting error leaves the cursor and the cells untouched. Text longer than 1023
    // characters is cut and still counts as success.
    if (n < 0) return -1;
    p->cur_col = col;
    p->cur_row = row;
    panel_print(p, text);
    return 0;
}
