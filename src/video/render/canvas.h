#pragma once
// A drawing canvas in memory: the pixel loops of both renderers, kept free of the platform.
//
// A canvas is a block of 16- or 32-bit pixels with a pitch. Pixel formats: 32 bits hold red in
// the lowest byte, then green, blue and alpha (255) in the highest, which in memory on this
// little-endian host reads R, G, B, A as OpenGL's RGBA wants it; 16 bits hold red in bits 0-4,
// green in 5-10, blue in 11-15. The palettes are mapped once at attach: the 16 GUI colours and
// the 8 Oric colours, normal and dark (each component shifted right by one); for 16 bits every
// Oric colour is also kept doubled in a 32-bit word, so that two equal pixels are one store.
//
// Every drawing operation clips to the canvas: no write ever leaves its pixels.
#include <cstdint>
#include <vector>

struct GuiImage;
struct TextPanel;
struct UlaState;

struct Canvas {
    uint8_t* pixels;
    int pitch;      // bytes per line
    int width, height;
    int bytes_pp;   // 2 or 4
    uint32_t gui[16];
    uint32_t oric[8];
    uint32_t dark[8];
    uint32_t oric_pair[8];   // 16 bits: colour * 65537
    uint32_t dark_pair[8];
};

// A GUI image converted to a canvas's pixel format.
struct CanvasImage {
    int width = 0, height = 0, bytes_pp = 0;
    std::vector<uint8_t> pixels;
};

// 0x00RRGGBB in the format of a canvas of bytes_pp bytes per pixel.
uint32_t canvas_map(int bytes_pp, uint32_t rgb);
// The colour of a pixel of that format as 0x00RRGGBB (16-bit components widened as SDL does).
uint32_t canvas_unmap(int bytes_pp, uint32_t pixel);

// Points the canvas at its pixels and maps the palettes. bytes_pp must be 2 or 4.
void canvas_attach(Canvas* c, uint8_t* pixels, int pitch, int width, int height, int bytes_pp);
uint32_t canvas_get(const Canvas* c, int x, int y);

void canvas_fill(Canvas* c, int x, int y, int w, int h, uint32_t pixel);
// One glyph of the GUI font: set bits in fg, clear bits in bg unless transparent.
// Codes 128-255 draw nothing.
void canvas_glyph(Canvas* c, int x, int y, uint8_t code, uint32_t fg, uint32_t bg, int transparent);
// Up to max characters of text in one line of 8-pixel cells.
void canvas_text(Canvas* c, int x, int y, const char* text, int max, uint32_t fg, uint32_t bg, int transparent);
// The panel's cells at (x, y), each in its own GUI colours.
void canvas_panel(Canvas* c, const TextPanel* p, int x, int y);

// Converts an image's R, G, B bytes; 0 when it has no pixels.
int canvas_convert(const Canvas* c, const GuiImage* image, CanvasImage* out);
// Copies the w x h rectangle of img at (sx, sy) to (dx, dy).
void canvas_blit(Canvas* c, const CanvasImage* img, int dx, int dy, int sx, int sy, int w, int h);

// The emulated screen at twice its size from (x0, y0): only rows whose flag is set, each on two
// output lines (the second in the dark colours with scanlines); clears the flags it drew.
void canvas_screen_2x(Canvas* c, UlaState* u, int x0, int y0, int scanlines);
// The monitor's view: 4 black lines of 240 pixels, then the 224 rows 1:1 from line 4.
void canvas_screen_1x(Canvas* c, const UlaState* u);

// The OpenGL screen texture: 256 x 256 pixels RGBA. Converts the flagged rows (clearing their
// flags), repeats column 239 in column 240 and copies row 223 into row 224.
void screen_texture_update(uint32_t* tex, UlaState* u);
constexpr int SCREEN_TEXTURE_SIZE = 256;
