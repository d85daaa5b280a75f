// Drawing canvas of the renderers: the 2x screen with scanlines in 16 and 32 bits, the monitor
// view, the OpenGL screen texture, clipping, images and glyphs; the shared fullscreen toggle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/machine.h"
#include "host/host_session.h"
#include "gui/gui_images.h"
#include "gui/panels.h"
#include "video/render/canvas.h"
#include "video/render/render_ops.h"
#include "video/ula.h"

namespace {

// A 640 x 480 canvas over a vector of exactly its size, so that any stray write is caught by
// the sanitizer build, and a frame buffer showing all eight colours.
struct CanvasRig {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    std::vector<uint8_t> px;
    Canvas c{};
    // Each byte starts as 0xAB, so a pixel nothing has drawn reads back as 0xABABABAB with 4 bytes
    // per pixel. The pitch is exactly the width times the pixel size, with no padding to hide a
    // write past the end of a row.
    explicit CanvasRig(int bytes_pp, int w = OUTPUT_WIDTH, int h = OUTPUT_HEIGHT) : px(static_cast<size_t>(w) * h * bytes_pp, 0xAB)
    {
        canvas_attach(&c, px.data(), w * bytes_pp, w, h, bytes_pp);
        EXPECT_EQ(ula_init(m.get()), 1);
        // Stripes three pixels wide that move on by one colour per row: row 0 starts 0, 0, 0, 1
        // and row 1 starts 1, 1, 1, 2. A column or row drawn from the wrong place therefore tends
        // to show as a wrong colour.
        for (int r = 0; r < ULA_HEIGHT; ++r)
            for (int x = 0; x < ULA_WIDTH; ++x) m->ula.frame_buffer[r * ULA_WIDTH + x] = static_cast<uint8_t>((x / 3 + r) & 7);
    }
    ~CanvasRig() { ula_free(m.get()); }
    uint8_t fb(int r, int x) const { return m->ula.frame_buffer[r * ULA_WIDTH + x]; }
};

// The mask drops the bit that the shift moves from one channel into the next: 0xFF0000 becomes
// 0x7F8000, then 0x7F0000.
uint32_t dark_rgb(uint32_t rgb) { return (rgb >> 1) & 0x7F7F7F; }

TEST(Canvas, ScreenTwiceItsSizeAtTheOriginWithAndWithoutScanlines)
{
    for (int bpp : {2, 4})
        for (int scan : {0, 1}) {
            CanvasRig r(bpp);
            // Sampled before drawing, inside the row that will stay clean, so the value suits
            // either pixel size.
            const uint32_t untouched = canvas_get(&r.c, SCREEN_X, SCREEN_Y + 2 * 7);
            for (int& f : r.m->ula.row_dirty) f = 1;
            r.m->ula.row_dirty[7] = 0;
            canvas_screen_2x(&r.c, &r.m->ula, SCREEN_X, SCREEN_Y, scan);
            for (int row = 0; row < ULA_HEIGHT; ++row) {
                // Drawing a row clears its flag, so a second call would skip it until something
                // marks it again.
                EXPECT_EQ(r.m->ula.row_dirty[row], 0);
                if (row == 7) {
                    EXPECT_EQ(canvas_get(&r.c, SCREEN_X + 5, SCREEN_Y + 14), untouched) << "a clean row is not drawn";
                    continue;
                }
                for (int x = 0; x < ULA_WIDTH; ++x) {
                    const uint32_t rgb = ORIC_PALETTE[r.fb(row, x)];
                    const uint32_t top = canvas_map(bpp, rgb);
                    // The colour is halved as RGB and only then mapped to the canvas format;
                    // halving a packed 16-bit value would mix its channels.
                    const uint32_t bottom = canvas_map(bpp, scan ? dark_rgb(rgb) : rgb);
                    for (int dx = 0; dx < 2; ++dx) {
                        ASSERT_EQ(canvas_get(&r.c, SCREEN_X + 2 * x + dx, SCREEN_Y + 2 * row), top)
                            << "bpp " << bpp << " row " << row << " x " << x;
                        ASSERT_EQ(canvas_get(&r.c, SCREEN_X + 2 * x + dx, SCREEN_Y + 2 * row + 1), bottom)
                            << "bpp " << bpp << " scanlines " << scan << " row " << row << " x " << x;
                    }
                }
            }
            EXPECT_EQ(canvas_get(&r.c, SCREEN_X - 1, SCREEN_Y), untouched) << "left of the picture";
            EXPECT_EQ(canvas_get(&r.c, SCREEN_X + 480, SCREEN_Y), untouched) << "right of the picture";
        }
}

TEST(Canvas, TooSmallForThePictureDrawsNothing)
{
    // The picture at (80, 14) is 480 x 448 and needs a canvas of at least 560 x 462, so this one
    // is short both ways.
    CanvasRig r(4, 500, 400);
    for (int& f : r.m->ula.row_dirty) f = 1;
    canvas_screen_2x(&r.c, &r.m->ula, SCREEN_X, SCREEN_Y, 0);
    // The flag stays set when nothing is drawn, so the row still counts as pending.
    EXPECT_EQ(r.m->ula.row_dirty[0], 1);
}

TEST(Canvas, MonitorViewIsOneToOneBelowFourBlankLines)
{
    CanvasRig r(4);
    canvas_screen_1x(&r.c, &r.m->ula);
    for (int x = 0; x < ULA_WIDTH; x += 7) {
        EXPECT_EQ(canvas_get(&r.c, x, 3), r.c.gui[0]);
        for (int row = 0; row < ULA_HEIGHT; row += 5) ASSERT_EQ(canvas_get(&r.c, x, 4 + row), r.c.oric[r.fb(row, x)]);
    }
}

TEST(Canvas, PaletteMappingOf16And32Bits)
{
    EXPECT_EQ(canvas_map(4, 0x123456), 0xFF563412u) << "red in the lowest byte, alpha 255 in the highest";
    EXPECT_EQ(canvas_map(2, 0xFFFFFF), 0xFFFFu);
    EXPECT_EQ(canvas_map(2, 0xFF0000), 0x001Fu) << "red in the low bits";
    // With red in the low five bits and blue in the top five, green is left with the six between
    // them.
    EXPECT_EQ(canvas_map(2, 0x0000FF), 0xF800u);
    for (uint32_t rgb : ORIC_PALETTE) {
        EXPECT_EQ(canvas_unmap(4, canvas_map(4, rgb)), rgb);
        // Sixteen bits keep five or six bits of a channel, so an arbitrary colour need not come
        // back exact; the palette's must.
        EXPECT_EQ(canvas_unmap(2, canvas_map(2, rgb)), rgb) << "the Oric colours survive 16 bits";
    }
    CanvasRig r(2);
    EXPECT_EQ(r.c.oric_pair[7], 0xFFFFFFFFu);
    // Multiplying by 65537 copies a 16-bit pixel into both halves of a word, as 0x1234 gives
    // 0x12341234, so one 32-bit store can write a doubled pixel.
    EXPECT_EQ(r.c.dark_pair[1], r.c.dark[1] * 65537u);
}

TEST(Canvas, OpenGlScreenTextureRepeatsTheLastColumnAndRow)
{
    CanvasRig r(4);
    std::vector<uint32_t> tex(SCREEN_TEXTURE_SIZE * SCREEN_TEXTURE_SIZE, 0);
    for (int& f : r.m->ula.row_dirty) f = 1;
    screen_texture_update(tex.data(), &r.m->ula);
    for (int row : {0, 100, 223}) {
        EXPECT_EQ(tex[row * 256 + 10], canvas_map(4, ORIC_PALETTE[r.fb(row, 10)]));
        // The picture fills columns 0 to 239 and rows 0 to 223 of the texture; the next column and
        // row must hold its edge colours, not the zeros the vector started with.
        EXPECT_EQ(tex[row * 256 + 240], tex[row * 256 + 239]);
        EXPECT_EQ(r.m->ula.row_dirty[row], 0);
    }
    for (int x = 0; x < 256; ++x) ASSERT_EQ(tex[224 * 256 + x], tex[223 * 256 + x]);
}

TEST(Canvas, DrawingClipsAtEveryEdge)
{
    CanvasRig r(4, 64, 32);
    // Covers x -10 to 9 and y -10 to 4, so after clipping (9, 4) is the last pixel filled and (10,
    // 4) lies just outside.
    canvas_fill(&r.c, -10, -10, 20, 15, 0x11);
    EXPECT_EQ(canvas_get(&r.c, 9, 4), 0x11u);
    EXPECT_EQ(canvas_get(&r.c, 10, 4), 0xABABABABu);
    canvas_fill(&r.c, 60, 30, 100, 100, 0x22);
    EXPECT_EQ(canvas_get(&r.c, 63, 31), 0x22u);

    GuiImage img{"t", 20, 16, nullptr};
    std::vector<uint8_t> rgb(20 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
    img.pixels = rgb.data();
    CanvasImage conv;
    ASSERT_EQ(canvas_convert(&r.c, &img, &conv), 1);
    canvas_blit(&r.c, &conv, 50, 20, 0, 0, 20, 16);      // runs off the right and bottom
    canvas_blit(&r.c, &conv, -5, -3, 0, 0, 20, 16);      // runs off the left and top
    // Only 5 x 6 source pixels exist from (15, 10) on. This blit must follow the previous one,
    // which also draws at (1, 0), where the result is checked below.
    canvas_blit(&r.c, &conv, 0, 0, 15, 10, 40, 40);      // source rectangle past the image
    canvas_blit(&r.c, &conv, 30, 0, -4, -4, 8, 8);       // source rectangle before the image
    EXPECT_EQ(canvas_get(&r.c, 50, 20), canvas_map(4, 0x000102));
    EXPECT_EQ(canvas_get(&r.c, 34, 4), canvas_map(4, 0x000102)) << "source (0, 0) lands 4 pixels in";
    // The byte offset is 648, which wraps to 0x88 in the pattern, so the expected colour is
    // 0x88898A.
    const uint8_t* p = &rgb[(10 * 20 + 16) * 3];   // the third blit puts source (16, 10) at (1, 0)
    EXPECT_EQ(canvas_get(&r.c, 1, 0), canvas_map(4, (p[0] << 16) | (p[1] << 8) | p[2]));

    GuiImage empty{"e", 4, 4, nullptr};
    // An image without pixels is refused with 0 instead of being read.
    EXPECT_EQ(canvas_convert(&r.c, &empty, &conv), 0);
    // An 8 x 12 cell at (60, 28) has only its first 4 x 4 pixels on the canvas. Nothing is
    // compared here; the exact-size buffer lets the sanitizer catch a stray write.
    for (int code : {0, 65, 127, 200}) canvas_glyph(&r.c, 60, 28, static_cast<uint8_t>(code), 1, 2, 0);
}

TEST(Canvas, GlyphCellsAndPanels)
{
    CanvasRig r(4, 64, 32);
    // The font's blank cells: the background is drawn unless transparent; codes 128-255 are skipped.
    canvas_glyph(&r.c, 0, 0, 0, 0x55, 0x66, 0);
    EXPECT_EQ(canvas_get(&r.c, 7, 11), 0x66u);
    EXPECT_EQ(canvas_get(&r.c, 8, 11), 0xABABABABu);
    canvas_glyph(&r.c, 8, 0, 0, 0x55, 0x66, 1);
    EXPECT_EQ(canvas_get(&r.c, 8, 0), 0xABABABABu);
    canvas_glyph(&r.c, 16, 0, 0x80, 0x55, 0x66, 0);
    EXPECT_EQ(canvas_get(&r.c, 16, 0), 0xABABABABu);

    auto m = std::make_unique<Machine>();
    HostSession s;
    session_init(&s, m.get());
    ASSERT_EQ(panel_create(&s, PANEL_DISK, 8, 12, 3, 2, nullptr), 1);
    TextPanel* p = panel_get(&s, PANEL_DISK);
    // Cell 4 of a panel three cells wide is column 1 of row 1, which lands 8 pixels right of and
    // 12 below the panel's corner.
    p->bg_plane[4] = 12;
    canvas_panel(&r.c, p, p->x, p->y);
    EXPECT_EQ(canvas_get(&r.c, 8, 12), r.c.gui[3]) << "the frame's background, scheme 5";
    EXPECT_EQ(canvas_get(&r.c, 8 + 8, 12 + 12), r.c.gui[12]);
    EXPECT_EQ(canvas_get(&r.c, 8 + 24, 12), 0xABABABABu);
    gui_shutdown(&s);
}

// --- The toggle both renderers share -------------------------------------------------------
int g_init_result;
int g_inits, g_shutdowns;
// Returns the result the test has set, so a failed restart can be played through without opening a
// window.
int fake_init(HostSession*) { ++g_inits; return g_init_result; }
void fake_shutdown(HostSession*) { ++g_shutdowns; }

TEST(RenderOps, ToggleFullscreenReinitsOrQuits)
{
    for (int result : {1, 0}) {
        auto m = std::make_unique<Machine>();
        HostSession session;
        HostSession* s = &session;
        session_init(s, m.get());
        m->run_state = RUN_EMULATING;
        s->render_mode = RENDER_SOFT;
        s->render.render_init = fake_init;
        s->render.render_shutdown = fake_shutdown;
        s->render.toggle_fullscreen = render_toggle_fullscreen;
        g_init_result = result;
        // The counters are globals and would otherwise carry over from the previous pass.
        g_inits = g_shutdowns = 0;
        EXPECT_EQ(s->render.toggle_fullscreen(s), result);
        EXPECT_EQ(g_shutdowns, 1);
        EXPECT_EQ(g_inits, 1);
        // The flag is flipped even when the restart fails.
        EXPECT_EQ(s->disp.fullscreen, 1);
        EXPECT_EQ(m->run_state, result ? RUN_EMULATING : RUN_QUIT);
        EXPECT_EQ(s->render_mode, result ? RENDER_SOFT : RENDER_NONE);
        if (!result) {
            // The call goes through the session's table again. The fake start would still return
            // 0, so a 1 shows that the failure replaced the table's entries.
            EXPECT_EQ(s->render.toggle_fullscreen(s), 1) << "the empty renderer reports success";
        }
    }
}

TEST(RenderOps, DepthFromTheDesktop)
{
    // Pairs of desktop depth and chosen depth: 15 goes up to 16 and 24 up to 32, while the
    // unlisted depths 0 and 30 fall back to 16.
    const int cases[][2] = {{8, 8}, {15, 16}, {16, 16}, {24, 32}, {32, 32}, {0, 16}, {30, 16}};
    for (const auto& c : cases) EXPECT_EQ(display_depth_choice(c[0]), c[1]) << c[0];
}

} // namespace
