/*
 * Draws filled rectangles, font glyphs, text panels, images and the emulated screen into a block
 * of 16- or 32-bit pixels, and fills the RGBA array of the OpenGL screen texture. canvas_attach
 * comes first: it sets the geometry and maps the palettes through canvas_map, and the screen and
 * panel drawing take their colours from those tables. Text goes from canvas_text or canvas_panel
 * through canvas_glyph to put_pixel. canvas_screen_2x and screen_texture_update both use up the
 * ULA's row_dirty flags, so a row drawn by one is skipped by the other until it is marked again.
 */
#include "video/render/canvas.h"

#include <bit>
#include <cstring>

#include "gui/font.h"
#include "gui/gui_images.h"
#include "gui/panels.h"
#include "video/render/render_ops.h"
#include "video/ula.h"

static_assert(std::endian::native == std::endian::little, "32-bit pixels are read as R, G, B, A bytes");

namespace {

// Has no bounds check: callers pass coordinates already clipped to the canvas. A 16-bit canvas
// stores the low 16 bits of pixel, and memcpy needs no alignment of p.
inline void put_pixel(Canvas* c, int x, int y, uint32_t pixel)
{
    uint8_t* p = c->pixels + static_cast<size_t>(y) * c->pitch + static_cast<size_t>(x) * c->bytes_pp;
    if (c->bytes_pp == 4) {
        std::memcpy(p, &pixel, 4);
    } else {
        const uint16_t v = static_cast<uint16_t>(pixel);
        std::memcpy(p, &v, 2);
    }
}

inline uint8_t* line(Canvas* c, int y) { return c->pixels + static_cast<size_t>(y) * c->pitch; }

// Clips the rectangle (x, y, w, h) to (0, 0, limit_w, limit_h), moving (sx, sy) along with it.
bool clip(int& x, int& y, int& w, int& h, int& sx, int& sy, int limit_w, int limit_h)
{
    // A cut at the left or top also moves the other rectangle's corner, so both still name the
    // same pixels: x = -3, w = 10, sx = 0 becomes x = 0, w = 7, sx = 3. The right and bottom cuts
    // follow because they use the moved x and y.
    if (x < 0) { w += x; sx -= x; x = 0; }
    if (y < 0) { h += y; sy -= y; y = 0; }
    if (x + w > limit_w) w = limit_w - x;
    if (y + h > limit_h) h = limit_h - y;
    return w > 0 && h > 0;
}

} // namespace

uint32_t canvas_map(int bytes_pp, uint32_t rgb)
{
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // 0xFF8040 gives 31, 32 and 8 for red, green and blue, packed as 0x441F; in 32 bits it is
    // 0xFF4080FF.
    if (bytes_pp == 2) return (r >> 3) | ((g >> 2) << 5) | ((b >> 3) << 11);
    return r | (g << 8) | (b << 16) | 0xFF000000u;
}

uint32_t canvas_unmap(int bytes_pp, uint32_t pixel)
{
    if (bytes_pp == 2) {
        const uint32_t r = pixel & 0x1F, g = (pixel >> 5) & 0x3F, b = (pixel >> 11) & 0x1F;
        // The top bits of a component are repeated in its low bits, so full intensity returns as
        // 255 and not 248. The low bits lost in canvas_map do not come back: 0x441F gives
        // 0xFF8242.
        return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    }
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}

void canvas_attach(Canvas* c, uint8_t* pixels, int pitch, int width, int height, int bytes_pp)
{
    c->pixels = pixels;
    c->pitch = pitch;
    c->width = width;
    c->height = height;
    c->bytes_pp = bytes_pp == 2 ? 2 : 4;
    for (int i = 0; i < 16; ++i) c->gui[i] = canvas_map(c->bytes_pp, GUI_PALETTE[i]);
    for (int i = 0; i < 8; ++i) {
        const uint32_t rgb = ORIC_PALETTE[i];
        // The mask drops the bit that each component shifts into the top of the one below:
        // 0xFF00FF becomes 0x7F807F, then 0x7F007F.
        const uint32_t dark = ((rgb >> 1) & 0x7F7F7F);
        c->oric[i] = canvas_map(c->bytes_pp, rgb);
        c->dark[i] = canvas_map(c->bytes_pp, dark);
        // 0x001F becomes 0x001F001F. With 32-bit pixels the product wraps, and canvas_screen_2x
        // does not read the pair tables then.
        c->oric_pair[i] = c->oric[i] * 65537u;
        c->dark_pair[i] = c->dark[i] * 65537u;
    }
}

uint32_t canvas_get(const Canvas* c, int x, int y)
{
    if (x < 0 || y < 0 || x >= c->width || y >= c->height) return 0;
    const uint8_t* p = c->pixels + static_cast<size_t>(y) * c->pitch + static_cast<size_t>(x) * c->bytes_pp;
    if (c->bytes_pp == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void canvas_fill(Canvas* c, int x, int y, int w, int h, uint32_t pixel)
{
    int sx = 0, sy = 0;
    if (!clip(x, y, w, h, sx, sy, c->width, c->height)) return;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) put_pixel(c, col, row, pixel);
}

void canvas_glyph(Canvas* c, int x, int y, uint8_t code, uint32_t fg, uint32_t bg, int transparent)
{
    if (code >= 128) return;
    for (int r = 0; r < CELL_H; ++r) {
        const int py = y + r;
        if (py < 0 || py >= c->height) continue;
        const uint8_t bits = GUI_FONT[code][r];
        for (int k = 0; k < CELL_W; ++k) {
            const int px = x + k;
            // Clipping is per pixel, so a glyph partly outside the canvas still shows its visible
            // part.
            if (px < 0 || px >= c->width) continue;
            if (bits & (0x80 >> k)) put_pixel(c, px, py, fg);
            else if (!transparent) put_pixel(c, px, py, bg);
        }
    }
}

void canvas_text(Canvas* c, int x, int y, const char* text, int max, uint32_t fg, uint32_t bg, int transparent)
{
    // max is tested before the character is read, so a text filling its whole buffer needs no
    // terminator. The cast turns negative chars into codes from 128 up, which leave their cell
    // untouched but still take its width.
    for (int i = 0; i < max && text[i]; ++i)
        canvas_glyph(c, x + CELL_W * i, y, static_cast<uint8_t>(text[i]), fg, bg, transparent);
}

void canvas_panel(Canvas* c, const TextPanel* p, int x, int y)
{
    for (int row = 0; row < p->rows; ++row)
        for (int col = 0; col < p->cols; ++col) {
            const int i = row * p->cols + col;
            canvas_glyph(c, x + CELL_W * col, y + CELL_H * row, p->chars[i], c->gui[p->fg_plane[i] & 15],
                         c->gui[p->bg_plane[i] & 15], 0);
        }
}

int canvas_convert(const Canvas* c, const GuiImage* image, CanvasImage* out)
{
    if (!image->pixels) return 0;
    out->width = image->width;
    out->height = image->height;
    out->bytes_pp = c->bytes_pp;
    const size_t n = static_cast<size_t>(image->width) * image->height;
    out->pixels.assign(n * c->bytes_pp, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* rs = image->pixels + 3 * i;
        const uint32_t v = canvas_map(c->bytes_pp, (static_cast<uint32_t>(rs[0]) << 16) | (rs[1] << 8) | rs[2]);
        // Copies the low bytes_pp bytes of v, which works for both formats because the host is
        // little-endian.
        std::memcpy(out->pixels.data() + i * c->bytes_pp, &v, c->bytes_pp);
    }
    return 1;
}

void canvas_blit(Canvas* c, const CanvasImage* img, int dx, int dy, int sx, int sy, int w, int h)
{
    if (img->bytes_pp != c->bytes_pp || img->pixels.empty()) return;
    // Keep the source rectangle inside the image, then the destination inside the canvas.
    if (!clip(sx, sy, w, h, dx, dy, img->width, img->height)) return;
    // The roles are swapped here: a cut of the destination moves the source corner. This keeps the
    // source inside the image, as the rectangle only shrinks.
    if (!clip(dx, dy, w, h, sx, sy, c->width, c->height)) return;
    const size_t bytes = static_cast<size_t>(w) * c->bytes_pp;
    for (int row = 0; row < h; ++row) {
        const uint8_t* src = img->pixels.data() + (static_cast<size_t>(sy + row) * img->width + sx) * c->bytes_pp;
        std::memcpy(line(c, dy + row) + static_cast<size_t>(dx) * c->bytes_pp, src, bytes);
    }
}

void canvas_screen_2x(Canvas* c, UlaState* u, int x0, int y0, int scanlines)
{
    if (!u->frame_buffer) return;
    // Whole rows only: a canvas too small for the picture draws nothing.
    if (x0 < 0 || y0 < 0 || x0 + 2 * ULA_WIDTH > c->width || y0 + 2 * ULA_HEIGHT > c->height) return;
    const uint32_t* second_pair = scanlines ? c->dark_pair : c->oric_pair;
    const uint32_t* second = scanlines ? c->dark : c->oric;
    for (int r = 0; r < ULA_HEIGHT; ++r) {
        // The early returns above leave the flags set, so rows not drawn for want of space stay
        // pending.
        if (!u->row_dirty[r]) continue;
        u->row_dirty[r] = 0;
        const uint8_t* src = u->frame_buffer + r * ULA_WIDTH;
        uint8_t* a = line(c, y0 + 2 * r) + static_cast<size_t>(x0) * c->bytes_pp;
        uint8_t* b = line(c, y0 + 2 * r + 1) + static_cast<size_t>(x0) * c->bytes_pp;
        if (c->bytes_pp == 2) {
            for (int x = 0; x < ULA_WIDTH; ++x) {
                const int i = src[x] & 7;
                std::memcpy(a + 4 * x, &c->oric_pair[i], 4);
                std::memcpy(b + 4 * x, &second_pair[i], 4);
            }
        } else {
            for (int x = 0; x < ULA_WIDTH; ++x) {
                const int i = src[x] & 7;
                const uint32_t pa[2] = {c->oric[i], c->oric[i]};
                const uint32_t pb[2] = {second[i], second[i]};
                std::memcpy(a + 8 * x, pa, 8);
                std::memcpy(b + 8 * x, pb, 8);
            }
        }
    }
}

void canvas_screen_1x(Canvas* c, const UlaState* u)
{
    if (!u->frame_buffer || c->width < ULA_WIDTH || c->height < 4 + ULA_HEIGHT) return;
    canvas_fill(c, 0, 0, ULA_WIDTH, 4, c->gui[0]);
    for (int r = 0; r < ULA_HEIGHT; ++r) {
        const uint8_t* src = u->frame_buffer + r * ULA_WIDTH;
        // Takes all rows whatever their flags and clears none, so this view does not take updates
        // from the other two.
        for (int x = 0; x < ULA_WIDTH; ++x) put_pixel(c, x, 4 + r, c->oric[src[x] & 7]);
    }
}

void screen_texture_update(uint32_t* tex, UlaState* u)
{
    if (!u->frame_buffer) return;
    for (int r = 0; r < ULA_HEIGHT; ++r) {
        if (!u->row_dirty[r]) continue;
        u->row_dirty[r] = 0;
        const uint8_t* src = u->frame_buffer + r * ULA_WIDTH;
        uint32_t* dst = tex + r * SCREEN_TEXTURE_SIZE;
        for (int x = 0; x < ULA_WIDTH; ++x) dst[x] = canvas_map(4, ORIC_PALETTE[src[x] & 7]);
        // A sample falling just beyond the right edge then finds the picture's colour.
        dst[ULA_WIDTH] = dst[ULA_WIDTH - 1];
    }
    // Runs after the row loop, so the copy includes any change to the last row and its repeated
    // column.
    std::memcpy(tex + ULA_HEIGHT * SCREEN_TEXTURE_SIZE, tex + (ULA_HEIGHT - 1) * SCREEN_TEXTURE_SIZE,
                SCREEN_TEXTURE_SIZE * sizeof(uint32_t));
}
