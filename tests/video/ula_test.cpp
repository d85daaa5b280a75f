// ULA video generator: attribute decoding, hires and text layouts, frame geometry, row flags.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/machine.h"
#include "video/ula.h"

namespace {

// A machine with nothing but RAM and the ULA, set up as machine set-up leaves it.
struct Rig {
    Machine m{};
    std::vector<uint8_t> ram;

    // Type and memory go in before the two ULA calls because the video addresses differ by
    // machine: text is at 0xBB80 on the Atmos and 0x3B80 on the 16K Oric-1. The zeroed RAM is not
    // a blank screen, as byte 0 is an ink attribute.
    explicit Rig(MachineType type = MACH_ATMOS, int mem_size = 65536) : ram(mem_size, 0)
    {
        m.type = type;
        m.mem = ram.data();
        m.mem_size = mem_size;
        EXPECT_EQ(ula_init(&m), 1);
        ula_new_frame_state(&m);
    }
    ~Rig() { ula_free(&m); }
    // A copy would keep m.mem pointing into the first Rig's vector, and both destructors would
    // free the same frame buffer.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    UlaState& u() { return m.ula; }
    uint8_t px(int row, int x) const { return m.ula.frame_buffer[row * ULA_WIDTH + x]; }

    // Calls ula_raster_line until it reports the frame end; returns the number of calls.
    int run_frame()
    {
        ula_memory_changed(&m);   // the tests write video memory directly, not through a CPU
        // The longest frame here is 312 lines, so 1000 calls without an end means the raster is
        // stuck; the bound turns a hang into a failure.
        for (int calls = 1; calls <= 1000; ++calls)
            if (ula_raster_line(&m)) return calls;
        ADD_FAILURE() << "no frame end within 1000 lines";
        return -1;
    }

    // There is no bounds check: addr plus the number of bytes must stay within ram.
    void put(unsigned addr, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) ram[addr + i] = bytes[i];
    }
    void clear_flags()
    {
        for (int& f : m.ula.row_dirty) f = 0;
    }
};

// Distinct glyphs for the standard, alternate and hires character sets, so that a cell tells
// which set and which glyph row it was drawn from.
uint8_t std_glyph(int code, int k) { return static_cast<uint8_t>((code * 11 + k * 3 + 1) & 63); }
// Bit 6 lies above the six pixel bits and must not reach the picture. For code 0x41 at glyph row 2
// the pixels are 59 here and 18 in std_glyph, so a cell drawn from the wrong set shows.
uint8_t alt_glyph(int code, int k) { return static_cast<uint8_t>(((code * 5 + k * 7 + 40) & 63) | 0x40); }
uint8_t hires_glyph(int code, int k) { return static_cast<uint8_t>(((code * 13 + k * 9 + 5) & 63) | 0x80); }

// A set is 128 codes of 8 bytes, 0x400 in all, so the alternate set at 0xB800 starts right where
// the standard one at 0xB400 ends.
void fill_charset(Rig& r, unsigned base, uint8_t (*glyph)(int, int))
{
    for (int code = 0; code < 128; ++code)
        for (int k = 0; k < 8; ++k) r.ram[base + code * 8 + k] = glyph(code, k);
}

// A text screen of spaces with the three character sets in place (48K addresses).
void text_screen(Rig& r)
{
    fill_charset(r, 0xB400, std_glyph);
    fill_charset(r, 0xB800, alt_glyph);
    fill_charset(r, 0x9800, hires_glyph);
    // The spaces have to come last. The alternate set runs to 0xBBFF, so its codes 112 to 127
    // share memory with the first 128 cells of the text screen and would overwrite them.
    for (int i = 0; i < 28 * 40; ++i) r.ram[0xBB80 + i] = 0x20;
}

// The six pixels of a cell: fg where the pattern bit is set, bg elsewhere (bit 5 leftmost).
void expect_cell(const Rig& r, int row, int col, int fg, int bg, int pattern, const std::string& what)
{
    for (int k = 0; k < 6; ++k) {
        // Pattern 0x12 is 010010, so with fg 7 on bg 0 the cell must read 0 7 0 0 7 0. Pattern 0
        // asks for a cell wholly in bg.
        const int want = (pattern >> (5 - k)) & 1 ? fg : bg;
        EXPECT_EQ(r.px(row, col * 6 + k), want) << what << ": row " << row << " col " << col << " pixel " << k;
    }
}

// BLANK expects pattern 0, as in an attribute's own cell or a character hidden by blinking; bg is
// still checked there, while fg has no effect.
enum Src { BLANK, LIT, STD, ALT };
struct Expect {
    int col, fg, bg;
    Src src;
    int value; // LIT: the pattern; STD/ALT: the character code
    // Normally this is fb_row & 7. With double height it is (fb_row >> 1) & 7, so row 21 takes
    // glyph row 2 and row 29 takes glyph row 6.
    int grow;  // STD/ALT: the glyph row
};

// The pattern is read from the Rig's own RAM at the 48K addresses, so it suits text_screen's
// layout but not the 16K one.
int pattern_of(const Rig& r, const Expect& e)
{
    switch (e.src) {
    case LIT: return e.value;
    case STD: return r.ram[0xB400 + e.value * 8 + e.grow] & 63;
    case ALT: return r.ram[0xB800 + e.value * 8 + e.grow] & 63;
    default: return 0;
    }
}

struct LineCase {
    const char* name;
    bool hires;
    // A pixel row of the picture. Text cases place their bytes in text row fb_row / 8, hires cases
    // in line fb_row itself.
    int fb_row;
    // Bit 4 decides blinking: counts 0 to 15 and 32 hide the character, 16 to 31 show it.
    uint32_t frame_count;
    std::vector<uint8_t> bytes; // from column 0 of the video memory of fb_row
    std::vector<Expect> cells;
};

// Bit 7 complements both colours instead of swapping them: with ink 7 and paper 1, byte 0x91 gives
// background 6, where a swap would give 7. An attribute already acts on its own cell, so 0x14
// shows paper 4 at once. Blinking clears the pattern before the colours are chosen, which leaves a
// hidden inverse cell in the inverse background.
const LineCase LINE_CASES[] = {
    {"plain character", false, 10, 0, {0x41}, {{0, 7, 0, STD, 0x41, 2}}},
    {"ink", false, 3, 0, {0x01, 0x41}, {{0, 1, 0, BLANK, 0, 0}, {1, 1, 0, STD, 0x41, 3}}},
    {"paper", false, 3, 0, {0x14, 0x41}, {{0, 7, 4, BLANK, 0, 0}, {1, 7, 4, STD, 0x41, 3}}},
    {"inverse character", false, 12, 0, {0xC1}, {{0, 0, 7, STD, 0x41, 4}}},
    {"inverse paper attribute", false, 5, 0, {0x91, 0x41}, {{0, 0, 6, BLANK, 0, 0}, {1, 7, 1, STD, 0x41, 5}}},
    {"inverse of ink and paper", false, 7, 0, {0x02, 0x15, 0xC1}, {{2, 5, 2, STD, 0x41, 7}}},
    {"alternate set", false, 9, 0, {0x09, 0x41}, {{0, 7, 0, BLANK, 0, 0}, {1, 7, 0, ALT, 0x41, 1}}},
    {"alternate set off again", false, 9, 0, {0x09, 0x08, 0x41}, {{2, 7, 0, STD, 0x41, 1}}},
    {"double height, top half", false, 21, 0, {0x0A, 0x41}, {{1, 7, 0, STD, 0x41, 2}}},
    {"double height, bottom half", false, 29, 0, {0x0A, 0x41}, {{1, 7, 0, STD, 0x41, 6}}},
    {"double height off again", false, 21, 0, {0x0A, 0x08, 0x41}, {{2, 7, 0, STD, 0x41, 5}}},
    {"blink hidden", false, 4, 0, {0x0C, 0x41}, {{1, 7, 0, BLANK, 0, 0}}},
    {"blink hidden at frame 15", false, 4, 15, {0x0C, 0x41}, {{1, 7, 0, BLANK, 0, 0}}},
    {"blink shown", false, 4, 16, {0x0C, 0x41}, {{1, 7, 0, STD, 0x41, 4}}},
    {"blink shown at frame 31", false, 4, 31, {0x0C, 0x41}, {{1, 7, 0, STD, 0x41, 4}}},
    {"blink hidden inverse", false, 4, 32, {0x0C, 0xC1}, {{1, 0, 7, BLANK, 0, 0}}},
    {"blink off again", false, 4, 0, {0x0C, 0x41, 0x08, 0x41}, {{1, 7, 0, BLANK, 0, 0}, {3, 7, 0, STD, 0x41, 4}}},
    {"all text attributes shown", false, 21, 16, {0x0F, 0x41}, {{1, 7, 0, ALT, 0x41, 2}}},
    {"all text attributes hidden", false, 21, 0, {0x0F, 0x41}, {{1, 7, 0, BLANK, 0, 0}}},
    {"hires pattern", true, 57, 0, {0x6D}, {{0, 7, 0, LIT, 0x2D, 0}}},
    {"hires inverse pattern", true, 57, 0, {0xD5}, {{0, 0, 7, LIT, 0x15, 0}}},
    {"hires ink", true, 199, 0, {0x03, 0x7F}, {{0, 3, 0, BLANK, 0, 0}, {1, 3, 0, LIT, 63, 0}}},
    {"hires inverse paper", true, 0, 0, {0x96, 0x7F}, {{0, 0, 1, BLANK, 0, 0}, {1, 7, 6, LIT, 63, 0}}},
    {"hires blink hidden", true, 100, 0, {0x0C, 0x7F}, {{1, 7, 0, BLANK, 0, 0}}},
    {"hires blink shown", true, 100, 16, {0x0C, 0x7F}, {{1, 7, 0, LIT, 63, 0}}},
};

TEST(UlaDecode, AttributeAndPatternCases)
{
    for (const LineCase& c : LINE_CASES) {
        SCOPED_TRACE(c.name);
        Rig r;
        unsigned addr;
        if (c.hires) {
            // 0x40 is a hires byte with no pixels lit. Left at zero, the bytes would be decoded as
            // ink attributes.
            for (int i = 0; i < 8000; ++i) r.ram[0xA000 + i] = 0x40;
            r.u().video_mode = 6;
            // The screen and character set addresses are derived from video_mode, so setting the
            // mode by hand needs this call before a line is decoded.
            ula_update_addresses(&r.m);
            addr = 0xA000 + c.fb_row * 40;
        } else {
            text_screen(r);
            addr = 0xBB80 + (c.fb_row / 8) * 40;
        }
        r.put(addr, c.bytes);
        // Set before the run because the count goes up at the frame end, after the rows have been
        // decoded with the old value.
        r.u().frame_count = c.frame_count;
        r.run_frame();
        for (const Expect& e : c.cells) expect_cell(r, c.fb_row, e.col, e.fg, e.bg, pattern_of(r, e), c.name);
    }
}

TEST(UlaDecode, FortyPaperAttributesGiveSuccessivePaperColours)
{
    Rig r;
    text_screen(r);
    // Text row 6 covers pixel rows 48 to 55. Each cell must show the paper it sets itself, not
    // that of the cell before.
    for (int col = 0; col < 40; ++col) r.ram[0xBB80 + 6 * 40 + col] = static_cast<uint8_t>(0x10 + (col & 7));
    r.run_frame();
    for (int row = 48; row < 56; ++row)
        for (int col = 0; col < 40; ++col) expect_cell(r, row, col, 7, col & 7, 0, "paper row");
}

TEST(UlaDecode, AttributesStartAfreshOnEveryLine)
{
    Rig r;
    text_screen(r);
    r.put(0xBB80 + 40, {0x01, 0x14, 0x0F}); // ink, paper, alternate + double height + blink
    r.ram[0xBB80 + 80] = 0x41;
    r.run_frame();
    // Anything carried over from text row 1 would show here: ink 1, paper 4, the other character
    // set, glyph row 1 in place of 3 through double height, or nothing at all through blinking.
    expect_cell(r, 16 + 3, 0, 7, 0, std_glyph(0x41, 3), "next text row");
}

TEST(UlaDecode, DoubleHeightPairShowsEachGlyphRowTwice)
{
    Rig r;
    text_screen(r);
    r.put(0xBB80 + 0, {0x0A, 0x41});
    r.put(0xBB80 + 40, {0x0A, 0x41});
    r.run_frame();
    // The half shown depends on the screen position, so both text rows need the attribute and the
    // same code: row 5 takes glyph row 2, row 13 takes glyph row 6.
    for (int row = 0; row < 16; ++row) expect_cell(r, row, 1, 7, 0, std_glyph(0x41, row / 2), "double height");
}

TEST(UlaDecode, ModeAttributeSwitchesToHiresMidLine)
{
    Rig r;
    text_screen(r);
    // Bit 6 keeps these bytes from being attributes, and i % 61 stays within the six pixel bits.
    // Since 61 is no multiple of 40, successive lines differ and a wrong line would show.
    for (int i = 40 * 40; i < 46 * 40; ++i) r.ram[0xA000 + i] = static_cast<uint8_t>(0x40 | (i % 61));
    r.put(0xBB80 + 5 * 40, {0x42});
    r.ram[0xBB80 + 5 * 40 + 10] = 0x1E; // hires, 50 Hz
    r.run_frame();
    expect_cell(r, 40, 0, 7, 0, std_glyph(0x42, 0), "text before the switch");
    expect_cell(r, 40, 10, 7, 0, 0, "the attribute cell");
    for (int col = 11; col < 40; ++col)
        expect_cell(r, 40, col, 7, 0, r.ram[0xA000 + 40 * 40 + col] & 63, "hires after the switch");
    // Unlike ink and paper, the mode outlasts its line: these rows are hires from column 0
    // although they hold no mode attribute.
    for (int row = 41; row < 46; ++row)
        for (int col = 0; col < 40; ++col)
            expect_cell(r, row, col, 7, 0, r.ram[0xA000 + row * 40 + col] & 63, "following hires lines");
}

TEST(UlaDecode, TextRowsBelowHiresUseTextScreenAndHiresCharset)
{
    Rig r;
    text_screen(r);
    // The fill ends at 0xBF3F and covers the standard and alternate sets too. Text rows 25 to 27
    // start at 0xBF68 and the hires set lies below 0xA000, so both survive.
    for (int i = 0; i < 8000; ++i) r.ram[0xA000 + i] = 0x7F;
    r.ram[0xBB80 + 1000 + 3] = 0x42;
    r.ram[0xBB80 + 1080 + 39] = 0x43;
    r.u().video_mode = 6;
    ula_update_addresses(&r.m);
    r.run_frame();
    expect_cell(r, 199, 3, 7, 0, 63, "last hires row");
    for (int k = 0; k < 8; ++k) expect_cell(r, 200 + k, 3, 7, 0, hires_glyph(0x42, k) & 63, "text row 25");
    expect_cell(r, 223, 39, 7, 0, hires_glyph(0x43, 7) & 63, "text row 27");
}

TEST(UlaDecode, ModeAttributeInBottomRowsKeepsTextAddressing)
{
    Rig r;
    text_screen(r);
    // Text row 25 starts at pixel row 200, below the hires area, so the mode attribute changes the
    // character set but not where the codes are read.
    r.put(0xBB80 + 1000, {0x1E, 0x42});
    r.run_frame();
    expect_cell(r, 202, 1, 7, 0, hires_glyph(0x42, 2) & 63, "text addressing, hires charset");
}

TEST(UlaDecode, SixteenKLayoutReadsMaskedAddresses)
{
    Rig r(MACH_ORIC1_16K, 32768);
    // These are the 48K addresses with the top two bits cleared: 0xBB80 & 0x3FFF is 0x3B80.
    EXPECT_EQ(r.u().text_screen_addr, 0x3B80);
    EXPECT_EQ(r.u().text_charset_addr, 0x3400);
    EXPECT_EQ(r.u().hires_screen_addr, 0x2000);
    EXPECT_EQ(r.u().hires_charset_addr, 0x1800);
    fill_charset(r, 0x3400, std_glyph);
    for (int i = 0; i < 28 * 40; ++i) r.ram[0x3B80 + i] = 0x20;
    r.put(0x3B80 + 40, {0x03, 0x41});
    r.run_frame();
    expect_cell(r, 13, 1, 3, 0, std_glyph(0x41, 5), "16K text");
}

TEST(UlaAttribute, DecoderSetsStateAndColourBlocks)
{
    Rig r;
    UlaState& u = r.u();
    ula_apply_attribute(&r.m, 0x05, 0); // ink 5
    ula_apply_attribute(&r.m, 0x12, 0); // paper 2
    EXPECT_EQ(u.ink, 5);
    EXPECT_EQ(u.paper, 2);
    // A block is indexed by pattern * 8 + pixel: pattern 63 gives the foreground throughout and
    // pattern 0 the background.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(pattern_table[u.normal_block + 63 * 8 + k], 5);
        EXPECT_EQ(pattern_table[u.normal_block + k], 2);
        EXPECT_EQ(pattern_table[u.inverse_block + 63 * 8 + k], 2);
        EXPECT_EQ(pattern_table[u.inverse_block + k], 5);
    }
    // The last argument is the picture row, needed for double height: 13 >> 1 is 6.
    ula_apply_attribute(&r.m, 0x0B, 13); // alternate + double height on row 13
    EXPECT_EQ(u.text_attr, 3);
    EXPECT_EQ(u.char_row, 6);
    EXPECT_EQ(u.charset_ptr, 0xB400 + 0x400);
    EXPECT_EQ(u.blink_mask, 63);
    // Of the low three bits, 4 selects hires and 2 selects 50 Hz, so 0x1C gives mode 4. text_attr
    // is still 3, which keeps the 0x400 offset on the new base.
    ula_apply_attribute(&r.m, 0x1C, 0); // hires, 60 Hz: the alternate set follows the mode
    EXPECT_EQ(u.video_mode, 4);
    EXPECT_EQ(u.screen_addr, 0xA000);
    EXPECT_EQ(u.charset_base, 0x9800);
    EXPECT_EQ(u.charset_ptr, 0x9800 + 0x400);
    // A text attribute replaces the previous ones rather than adding to them: alternate and double
    // height go off, and frame count 0 hides the blinking character.
    ula_apply_attribute(&r.m, 0x0C, 3); // blink only
    EXPECT_EQ(u.blink_mask, 0);
    EXPECT_EQ(u.charset_ptr, 0x9800);
    EXPECT_EQ(u.char_row, 3);
}

TEST(UlaTables, PaletteAndPatternTable)
{
    const uint32_t want[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ORIC_PALETTE[i], want[i]) << i;
    const uint8_t cell[6] = {3, 5, 5, 5, 5, 3}; // pattern 100001, fg 3 on bg 5
    // The index is colour pair, then pattern, then pixel, with 8 bytes per pattern of which six
    // are pixels: pair 3 * 8 + 5 = 29 and pattern 0x21 start at (29 * 64 + 33) * 8 = 15112.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(pattern_table[((3 * 8 + 5) * 64 + 0x21) * 8 + k], cell[k]);
}

TEST(UlaTables, FrameToRgbUsesPalette)
{
    Rig r;
    text_screen(r);
    r.put(0xBB80, {0x11, 0x06}); // paper red, ink cyan
    r.run_frame();
    std::vector<uint32_t> rgb(ULA_FRAME_BYTES);
    ASSERT_EQ(ula_frame_to_rgb(&r.m, rgb.data()), 1);
    EXPECT_EQ(rgb[0], 0xFF0000u);
    // Pixel 6 opens the cell of the ink attribute, which shows the paper and not the new ink.
    EXPECT_EQ(rgb[6], 0xFF0000u);
    for (int i = 0; i < ULA_FRAME_BYTES; ++i) ASSERT_EQ(rgb[i], ORIC_PALETTE[r.m.ula.frame_buffer[i]]) << i;
}

TEST(UlaFrame, InitClearsBufferAndFlagsEveryRow)
{
    Rig r;
    for (int i = 0; i < ULA_FRAME_BYTES; ++i) ASSERT_EQ(r.m.ula.frame_buffer[i], 0) << i;
    // With all rows flagged from the start, a renderer that draws flagged rows paints the whole
    // first picture.
    for (int row = 0; row < ULA_HEIGHT; ++row) EXPECT_EQ(r.u().row_dirty[row], 1) << row;
}

TEST(UlaFrame, NewFrameStateSetsTextModeAndKeepsFreqBit)
{
    Rig r;
    r.u().freq_bit = 2;
    r.u().text_attr = 1;
    r.u().raster_line = 100;
    ula_new_frame_state(&r.m);
    const UlaState& u = r.m.ula;
    EXPECT_EQ(u.cycles_per_line, 64);
    EXPECT_EQ(u.frame_lines, 312);
    EXPECT_EQ(u.first_row_line, 65);
    EXPECT_EQ(u.end_row_line, 289);
    EXPECT_EQ(u.raster_line, 0);
    EXPECT_EQ(u.video_mode, 2);
    EXPECT_EQ(u.freq_bit, 2);
    EXPECT_EQ(u.screen_addr, 0xBB80);
    EXPECT_EQ(u.charset_base, 0xB400);
    // text_attr is not reset, so its alternate bit still adds 0x400 to the base 0xB400.
    EXPECT_EQ(u.charset_ptr, 0xB800);
}

TEST(UlaFrame, GeometryFollowsModeBitAtFrameEnd)
{
    Rig r;
    text_screen(r);
    EXPECT_EQ(r.run_frame(), 312); // set-up geometry; the frame end switches to the 50 Hz window
    EXPECT_EQ(r.u().freq_bit, 2);
    EXPECT_EQ(r.u().first_row_line, 44);
    EXPECT_EQ(r.u().end_row_line, 268);

    r.ram[0xBB80] = 0x18; // 60 Hz text
    EXPECT_EQ(r.run_frame(), 312); // the frame in which it is decoded keeps its length
    EXPECT_EQ(r.u().freq_bit, 0);
    EXPECT_EQ(r.u().frame_lines, 264);
    EXPECT_EQ(r.u().first_row_line, 20);
    EXPECT_EQ(r.u().end_row_line, 244);
    EXPECT_EQ(r.run_frame(), 264);
    EXPECT_EQ(r.run_frame(), 264);

    r.ram[0xBB80] = 0x1A; // 50 Hz text
    EXPECT_EQ(r.run_frame(), 264);
    EXPECT_EQ(r.run_frame(), 312);
    EXPECT_EQ(r.u().first_row_line, 44);
    EXPECT_EQ(r.u().cycles_per_line, 64);
}

TEST(UlaFrame, FrameEndCountsFramesAndRestartsVsync)
{
    Rig r;
    r.u().vsync_count = 5;
    // Unsigned arithmetic wraps, so the count after the largest value is 0.
    r.u().frame_count = UINT32_MAX;
    r.run_frame();
    EXPECT_EQ(r.u().frame_count, 0u);
    EXPECT_EQ(r.u().vsync_count, 272);
    EXPECT_EQ(r.u().raster_line, 0);
    r.run_frame();
    EXPECT_EQ(r.u().frame_count, 1u);
}

struct HookLog {
    int calls = 0;
    uint32_t frame_count = 0;
    // 0xFF is no colour index, so a hook that did not run cannot pass for one that saw a pixel.
    uint8_t first_pixel = 0xFF;
};
// The hook receives nothing but the Machine, so its findings go into this global, which the test
// resets before use.
HookLog g_hook;

void record_frame(Machine* m)
{
    ++g_hook.calls;
    g_hook.frame_count = m->ula.frame_count;
    g_hook.first_pixel = m->ula.frame_buffer[0];
}

TEST(UlaFrame, FrameEndHookSeesTheFinishedFrame)
{
    Rig r;
    text_screen(r);
    r.ram[0xBB80] = 0x13; // paper yellow
    g_hook = HookLog{};
    r.run_frame(); // no hook installed
    r.u().on_frame_end = record_frame;
    r.run_frame();
    EXPECT_EQ(g_hook.calls, 1);
    // The first run took the count from 0 to 1. The hook still sees 1 in the second, so it is
    // called before the count goes up to 2.
    EXPECT_EQ(g_hook.frame_count, 1u);
    EXPECT_EQ(g_hook.first_pixel, 3);
}

TEST(UlaFlags, OnlyChangedRowsAreFlagged)
{
    Rig r;
    text_screen(r);
    r.run_frame();
    r.clear_flags();
    r.run_frame();
    for (int row = 0; row < ULA_HEIGHT; ++row) ASSERT_EQ(r.u().row_dirty[row], 0) << "unchanged row " << row;

    r.ram[0xBB80 + 3 * 40 + 39] = 0x21; // last cell of text row 3: every glyph row differs
    // The ULA sets flags and leaves clearing them to the renderer, so an unchanged row that is
    // already flagged must stay flagged.
    r.u().row_dirty[100] = 1;           // not yet drawn by the renderer
    r.run_frame();
    for (int row = 0; row < ULA_HEIGHT; ++row) {
        const int want = (row >= 24 && row < 32) || row == 100;
        EXPECT_EQ(r.u().row_dirty[row], want) << row;
    }
    expect_cell(r, 24, 39, 7, 0, std_glyph(0x21, 0), "changed cell");
}

TEST(UlaFlags, RenderAllRedrawsWithoutTouchingFlags)
{
    Rig r;
    text_screen(r);
    r.run_frame();
    r.clear_flags();
    r.u().row_dirty[7] = 1;
    r.ram[0xBB80 + 10 * 40 + 5] = 0x15; // paper magenta from column 5 of text row 10
    // The byte above was written without ula_memory_changed, so this call has to decode the rows
    // afresh. Rows 80 to 87 change without being flagged, and row 7 keeps its flag.
    ula_render_all(&r.m);
    for (int row = 0; row < ULA_HEIGHT; ++row) EXPECT_EQ(r.u().row_dirty[row], row == 7) << row;
    for (int row = 80; row < 88; ++row) expect_cell(r, row, 6, 7, 5, std_glyph(0x20, row & 7), "redrawn");
}

// Random memory and video addresses, random ULA mode bits between frames: every read stays in
// the buffer (checked by the sanitizer build) and every pixel is a colour index.
TEST(UlaHostile, RandomMemoryNeverReadsOutside)
{
    struct Layout {
        MachineType type;
        int mem_size;
    };
    // With 3000 bytes the Atmos video addresses all lie past the end of memory. The fixed seed
    // below makes a failure repeatable.
    const Layout layouts[] = {{MACH_ATMOS, 65536}, {MACH_ORIC1_16K, 32768}, {MACH_ATMOS, 3000}, {MACH_TELESTRAT, 65536}};
    std::mt19937 rng(12345);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.mem_size);
        Rig r(l.type, l.mem_size);
        for (uint8_t& b : r.ram) b = static_cast<uint8_t>(rng());
        for (int frame = 0; frame < 6; ++frame) {
            UlaState& u = r.u();
            // The first three frames use the machine's own addresses with random contents. The
            // rest use random ones, where a base such as 0xFFF0 runs past the end of a 64K memory
            // partway through the screen.
            if (frame >= 3) {
                u.hires_screen_addr = static_cast<uint16_t>(rng());
                u.hires_charset_addr = static_cast<uint16_t>(rng());
                u.text_screen_addr = static_cast<uint16_t>(rng());
                u.text_charset_addr = static_cast<uint16_t>(rng());
                u.video_mode = static_cast<int>(rng() & 7);
                u.text_attr = static_cast<int>(rng() & 7);
                ula_update_addresses(&r.m);
            }
            u.frame_count = rng();
            r.run_frame();
            ula_render_all(&r.m);
        }
        for (int i = 0; i < ULA_FRAME_BYTES; ++i) ASSERT_LT(r.m.ula.frame_buffer[i], 8) << i;
    }
}

TEST(UlaHostile, OutOfRangeStateEndsTheFrameSafely)
{
    Rig r;
    UlaState& u = r.u();
    u.raster_line = INT_MAX;
    EXPECT_EQ(ula_raster_line(&r.m), 1);
    EXPECT_EQ(u.raster_line, 0);

    u.raster_line = -7;
    EXPECT_EQ(ula_raster_line(&r.m), 1);
    EXPECT_EQ(u.raster_line, 0);

    u.frame_lines = INT_MIN;
    EXPECT_EQ(ula_raster_line(&r.m), 1);

    u.frame_lines = 312;
    u.first_row_line = INT_MIN;
    u.end_row_line = INT_MAX;
    u.raster_line = 5;
    EXPECT_EQ(ula_raster_line(&r.m), 0); // row far outside the buffer: nothing decoded

    // Freeing twice must do no harm, and ~Rig frees once more at the end of the test.
    ula_free(&r.m);
    ula_free(&r.m);
    u.first_row_line = 0;
    EXPECT_EQ(ula_raster_line(&r.m), 0); // no frame buffer: the raster still runs
    ula_render_all(&r.m);
    std::vector<uint32_t> rgb(ULA_FRAME_BYTES);
    EXPECT_EQ(ula_frame_to_rgb(&r.m, rgb.data()), 0);

    Machine bare{};
    ASSERT_EQ(ula_init(&bare), 1); // no RAM at all
    ula_new_frame_state(&bare);
    // 400 calls outlast a 312-line frame, so the picture rows and a frame end are both passed with
    // no memory to read.
    for (int i = 0; i < 400; ++i) ula_raster_line(&bare);
    ula_render_all(&bare);
    ula_free(&bare);
}

} // namespace
