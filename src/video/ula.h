#pragma once
// The ULA video generator.
//
// The ULA turns video RAM into the Oric's picture one raster line at a time. The frame run
// calls `ula_raster_line` after every `cycles_per_line` (64) CPU cycles; a line inside the
// display window decodes forty video bytes, with the serial attributes, into one 240-pixel
// row of the indexed frame buffer (`frame_buffer`, 240 x 224 colour indices 0-7 into
// `ORIC_PALETTE`). Each row has a change flag (`row_dirty`) that the ULA sets when the pixels
// it writes differ from what the row held; a renderer clears the flags of the rows it drew.
//
// Video bytes: bits 6-5 both 0 is a serial attribute (bit 7 = drawn inverse), acting on
// bits 4-3: 00 ink, 01 text attribute (bit 0 alternate set, bit 1 double height, bit 2 blink),
// 10 paper, 11 video mode (bit 1 = 50 Hz, bit 2 = hires). Any other byte is a character code
// (text) or a six-pixel pattern (hires); bit 7 draws it in the inverse colours. Rows 0-199
// follow the mode (hires: 40 bytes per row; text: 40 bytes per 8-row character line), rows
// 200-223 are always three text lines from `text_screen_addr` + 1000.
//
// Frame end: `frame_count` advances (bit 4 drives blinking), `vsync_count` restarts at 272, the
// 50/60 Hz bit of the last video-mode attribute chooses the next frame's geometry (312 lines,
// window 44-268; or 264 lines, window 20-244), and the `on_frame_end` hook (the AVI recorder)
// sees the finished frame.
//
// The ULA reads the machine's main RAM (`Machine::mem`) directly, never through the CPU's
// memory map; every address wraps inside the RAM (16 KB on the Oric-1 16K, 64 KB otherwise).
//
// Saved state: the raster, the geometry and the attribute state (up to inverse_block). The
// video addresses follow from the machine type, the row memos are a cache, the frame buffer is
// the picture made from the memory: ula_bind builds them again, and the next frame redraws.
#include <array>
#include <cstdint>

struct Machine;

constexpr int ULA_WIDTH = 240;                          // pixels per frame-buffer row
constexpr int ULA_HEIGHT = 224;                         // frame-buffer rows
constexpr int ULA_FRAME_BYTES = ULA_WIDTH * ULA_HEIGHT; // 53760
constexpr int ULA_CELLS = 40;                           // character cells per row, 6 pixels each
constexpr int ULA_PATTERN_BYTES = 8 * 8 * 64 * 8;       // colour pairs x patterns x padded cells

// Colour index 0-7 to 0x00RRGGBB: black, red, green, yellow, blue, magenta, cyan, white.
extern const uint32_t ORIC_PALETTE[8];

// Six colour indices per (foreground f, background b, 6-bit pattern p), padded to eight bytes,
// at offset ((f * 8 + b) * 64 + p) * 8; pixel k (0 = leftmost) is f when bit 5 - k of p is set.
extern const std::array<uint8_t, ULA_PATTERN_BYTES> pattern_table;

// The attribute state a row leaves behind: the members of UlaState from video_mode to
// inverse_block, in the same order and layout, so that it is taken and restored as one block.
struct UlaRowEnd {
    int video_mode;
    uint16_t screen_addr, charset_base, charset_ptr;
    int ink, paper, text_attr, blink_mask, char_row, normal_block, inverse_block;
};

// The mode state a row starts from, as one word: the first eight bytes of that block
// (video_mode, screen_addr, charset_base); start_row sets all the rest.
using UlaRowStart = uint64_t;

// What one row's decoding started from and left behind, so that a row whose inputs have not
// changed since is taken as it stands instead of being decoded again.
struct UlaRowMemo {
    uint32_t video_writes;     // the count of video memory writes when the row was last seen as it is
    uint32_t glyph_writes;     // and of those to the character sets
    UlaRowStart start;         // the mode state the row started from
    uint16_t src_addr;         // where the row's 40 bytes were read from
    uint8_t plain;             // every byte came from src_addr on (no change of layout in the row)
    uint8_t blink, valid;
    uint8_t src[40];           // those bytes
    UlaRowEnd end;
};

// The same for a row's attributes alone (a frame without pixels): they depend on neither the
// character sets nor the blink phase. A row read from one place in text layout leaves what the
// other rows of its character line leave, but for the pattern row: such a row's memo is kept
// in the slot of its line's first row and serves the whole line.
struct UlaRowAttrMemo {
    uint32_t video_writes;
    uint16_t src_addr;
    uint8_t plain, valid;
    UlaRowStart start;
    uint8_t src[40];
    UlaRowEnd end;
};

struct UlaState {
    // --- Saved: the raster, the frame's geometry and the attribute state -------------------
    // Raster and frame geometry.
    int raster_line;     // 0 <= raster_line < frame_lines
    int frame_lines;     // 312 (50 Hz) or 264 (60 Hz)
    int first_row_line;  // raster lines first_row_line <= line < end_row_line are rows 0-223
    int end_row_line;
    int cycles_per_line; // 64
    uint32_t frame_count; // frames completed, wraps; bit 4 shows blinking characters
    int freq_bit;        // 50 Hz bit (0 or 2) the current geometry was set from
    int vsync_count;     // cycles left of the vertical sync countdown

    // The attribute state, from here to inverse_block laid out as UlaRowEnd.
    int video_mode;      // bits 0-2 of the last video-mode attribute: bit 1 50 Hz, bit 2 hires

    // Addresses of the current mode.
    uint16_t screen_addr;  // video memory of rows 0-199
    uint16_t charset_base; // character set of the current mode
    uint16_t charset_ptr;  // charset_base, or charset_base + $400 with the alternate set

    // Attribute state of the line being decoded.
    int ink, paper;     // 0-7
    int text_attr;      // bit 0 alternate set, bit 1 double height, bit 2 blink
    int blink_mask;     // 63, or 0 while blink is selected
    int char_row;       // row 0-7 of the character pattern on this line
    int normal_block;   // pattern_table offset of the (ink, paper) block
    int inverse_block;  // pattern_table offset of the (ink ^ 7, paper ^ 7) block

    // --- Rebuilt, never saved: what follows from the machine type (ula_bind), the renderer's
    // flags, the owned frame buffer, the settings of the front ends and the row memos -------
    // Video addresses of the machine type.
    uint16_t hires_screen_addr;  // $A000
    uint16_t hires_charset_addr; // $9800
    uint16_t text_screen_addr;   // $BB80
    uint16_t text_charset_addr;  // $B400

    int row_dirty[ULA_HEIGHT]; // 1: the row changed since a renderer last drew it

    uint8_t* frame_buffer; // ULA_FRAME_BYTES colour indices, row-major; owned (ula_init/ula_free)

    // The RAM the picture is made from, as offsets into mem: [video_lo, video_hi). The memory
    // map marks its pages, and every CPU write into it counts in cpu.marked_writes; anything
    // else that writes there calls ula_memory_changed.
    unsigned video_lo, video_hi;
    // The two character-set areas inside it, [glyph_lo[i], glyph_lo[i] + 0x800): writes there
    // are counted again in cpu.marked_glyph_writes.
    unsigned glyph_lo[2];
    int memo_off;              // decode every row every time (for comparisons in tests)
    // While set, rows are decoded for their attributes only (the frame's geometry and the mode
    // state follow them) and no pixel is drawn: the front ends set it for frames nobody will
    // see. The row memo stays exact: the frame buffer keeps what each row memo describes, and
    // the next frame with pixels checks the memo against the memory as ever. The attributes
    // are remembered apart (attr_memo), so an unchanged row is not scanned again. Ignored
    // while on_frame_end is installed.
    int no_pixels;
    UlaRowMemo row_memo[ULA_HEIGHT];
    UlaRowAttrMemo attr_memo[ULA_HEIGHT];

    // Called at every frame end, before frame_count advances, with the finished frame in
    // frame_buffer. The AVI recorder installs it; null when nothing records. Binding keeps it.
    void (*on_frame_end)(Machine*);
};
// Where the saved section ends and the rebuilt tail begins.
inline constexpr auto ULA_UNSAVED_FROM = &UlaState::hires_screen_addr;

// Video memory was written other than through the CPU's memory map.
void ula_memory_changed(Machine* m);

// Allocates and zero-fills the frame buffer and sets every row flag. 0 when memory is short.
int ula_init(Machine* m);
// Frees the frame buffer (safe to call twice or without ula_init).
void ula_free(Machine* m);
// Binds the ULA to the machine without touching its saved section: the four video addresses
// for m->type (ANDed with $7FFF on the Oric-1 16K) and the picture's memory range, the row
// memos forgotten and every row flag set. The frame buffer and the front ends' settings stay.
void ula_bind(Machine* m);
// Machine set-up's video state for a new frame: ula_bind, then 64 cycles per line, 312 lines,
// window 65-289, raster line 0, video mode 2 and the text-mode screen and character-set
// addresses. freq_bit is left as it is.
void ula_new_frame_state(Machine* m);
// Recomputes screen_addr, charset_base and charset_ptr from video_mode and text_attr (as the
// snapshot loader needs after restoring video_mode).
void ula_update_addresses(Machine* m);
// Advances the raster one line, decoding it when it lies in the display window (attributes
// only while no_pixels is set). 1 when this call ended a frame.
int ula_raster_line(Machine* m);
// Re-decodes all 224 rows from the current video memory and mode; row flags are left alone.
void ula_render_all(Machine* m);
// Applies one serial attribute byte while decoding frame-buffer row `row` (0-223).
void ula_apply_attribute(Machine* m, uint8_t byte, int row);
// Sets every row flag, so the whole picture is redrawn.
void ula_mark_all_dirty(Machine* m);
// Writes the frame as ULA_FRAME_BYTES pixels 0x00RRGGBB to out. 0 without a frame buffer.
int ula_frame_to_rgb(const Machine* m, uint32_t* out);
