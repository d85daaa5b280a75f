// The software renderer: the picture is composed in a 640-wide memory surface (16 or 32 bits)
// and presented through an SDL renderer and a streaming texture scaled to the window.
#include <SDL2/SDL.h>

#include <cstdio>

#include "core/machine.h"
#include "video/render_state.h"
#include "video/window.h"

namespace {

constexpr const char* SOFT_TITLE = "Halvardo Velmarune 1.2";
constexpr int STATUS_X = 320, STATUS_W = 320;
constexpr int FPS_Y = 466;

// The canvas of a machine whose surface exists, else null.
Canvas* canvas_of(Machine* m)
{
    RenderState* s = m->render_state;
    return (s && s->surface) ? &s->canvas : nullptr;
}

void soft_begin_frame(Machine* m)
{
    RenderState* s = m->render_state;
    if (!s || !s->surface) return;
    // SDL lets the pixels of a surface that needs locking be touched only between lock and unlock,
    // and their address may change with each lock. The canvas therefore takes the pointer anew
    // each frame, before anything is drawn.
    if (SDL_MUSTLOCK(s->surface)) SDL_LockSurface(s->surface);
    s->canvas.pixels = static_cast<uint8_t*>(s->surface->pixels);
    GuiState& g = m->gui;
    if (g.status_msg_clear) {
        canvas_fill(&s->canvas, STATUS_X, 0, STATUS_W, CELL_H, s->canvas.gui[0]);
        g.status_msg_clear = 0;
    }
    // The readout is drawn over the bar without a background: a new text needs the bar again.
    if (g.fps_text_changed) {
        g.fps_text_changed = 0;
        m->statusbar_dirty = 1;
    }
}

void soft_end_frame(Machine* m)
{
    RenderState* s = m->render_state;
    if (!s || !s->surface) return;
    Canvas* c = &s->canvas;
    if (m->run_state == RUN_EMULATING) {
        canvas_text(c, STATUS_X, 0, m->status_msg, STATUS_TEXT, c->gui[1], c->gui[0], 0);
        canvas_text(c, 0, FPS_Y, m->gui.fps_text, FPS_TEXT_SIZE, c->gui[1], 0, 1);
    }
    // Unlocked under the same test as in soft_begin_frame, after the last drawing and before SDL
    // reads the pixels.
    if (SDL_MUSTLOCK(s->surface)) SDL_UnlockSurface(s->surface);
    SDL_UpdateTexture(s->texture, nullptr, s->surface->pixels, s->surface->pitch);
    // After a present the back buffer's contents are undefined, so the output is cleared and
    // filled again in full, even when little has changed.
    SDL_RenderClear(s->renderer);
    SDL_RenderCopy(s->renderer, s->texture, nullptr, nullptr);
    SDL_RenderPresent(s->renderer);
}

// soft_draw_panel works from the TextPanel itself at each call, so nothing is built or released
// here when a panel comes or goes.
void soft_panel_noop(Machine*, int) {}

void soft_draw_panel(Machine* m, int slot)
{
    Canvas* c = canvas_of(m);
    const TextPanel* p = panel_get(m, slot);
    if (c && p) canvas_panel(c, p, p->x, p->y);
}

void soft_clear_rect(Machine* m, int x, int y, int w, int h)
{
    if (Canvas* c = canvas_of(m)) canvas_fill(c, x, y, w, h, 0);
}

void soft_draw_image_part(Machine* m, int image, int dx, int dy, int sx, int sy, int w, int h)
{
    Canvas* c = canvas_of(m);
    if (!c || image < 0 || image >= GUI_IMAGE_COUNT) return;
    canvas_blit(c, &m->render_state->images[image], dx, dy, sx, sy, w, h);
}

void soft_draw_image(Machine* m, int image, int x, int y)
{
    // The index is tested here too because the image's size is read from the array before
    // soft_draw_image_part can check it.
    if (image < 0 || image >= GUI_IMAGE_COUNT || !canvas_of(m)) return;
    const CanvasImage& img = m->render_state->images[image];
    soft_draw_image_part(m, image, x, y, 0, 0, img.width, img.height);
}

// With `full` zero the picture is drawn 1:1 and clear_pending is left set. The first full call
// after that wipes the surface once; later ones go straight to the doubled picture.
void soft_render_screen(Machine* m, int full)
{
    Canvas* c = canvas_of(m);
    if (!c) return;
    RenderState* s = m->render_state;
    if (!full) {
        canvas_screen_1x(c, &m->ula);
        s->clear_pending = 1;
        return;
    }
    if (s->clear_pending) {
        // The monitor's 1:1 view is wiped with everything else, so every row is drawn anew.
        canvas_fill(c, 0, 0, c->width, c->height, c->gui[0]);
        ula_mark_all_dirty(m);
        m->statusbar_dirty = 1;   // the bar, its icons and the texts over it were wiped too
        m->gui.disk_icons_dirty = m->gui.avi_icon_dirty = m->gui.tape_icon_dirty = 1;
        m->gui.fps_text_changed = 1;
        s->clear_pending = 0;
    }
    canvas_screen_2x(c, &m->ula, SCREEN_X, SCREEN_Y, m->disp.scanlines);
}

// Also called by soft_render_init after a failed conversion, when only some of the images are
// filled. It drops the converted images alone; the window and its surface stay.
void soft_render_shutdown(Machine* m)
{
    RenderState* s = m->render_state;
    if (!s) return;
    for (CanvasImage& img : s->images) img = CanvasImage{};
}

int soft_render_init(Machine* m)
{
    RenderState* s = render_state(m);
    if (!s) {
        std::fputs("SDL video failed\n", stderr);
        return 0;
    }
    int depth = m->disp.sw_depth;
    if (depth == 8) {
        std::fputs("Velmarune: 8-bit software rendering is not available; drawing in 32 bits\n", stderr);
        m->disp.sw_depth = depth = 32;
    }
    // Any other value, say 24, counts as 32 too, but only in the local variable: unlike the 8-bit
    // case, sw_depth keeps what it held.
    if (depth != 16) depth = 32;
    const int height = output_height(m);
    if (!create_window(m, height, depth, m->disp.fullscreen ? WIN_FULLSCREEN : 0)) {
        report_video_failure();
        return 0;
    }
    SDL_SetWindowTitle(s->window, SOFT_TITLE);
    // This needs the surface, so create_window comes first, and the image conversions below need
    // the attached canvas. A depth of 16 gives 2 bytes a pixel, 32 gives 4.
    canvas_attach(&s->canvas, static_cast<uint8_t*>(s->surface->pixels), s->surface->pitch, OUTPUT_WIDTH, height,
                  depth / 8);
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i) {
        if (!canvas_convert(&s->canvas, &m->gui.gui_images[i], &s->images[i])) {
            std::fprintf(stderr, "Velmarune: the image '%s' is not loaded\n", m->gui.gui_images[i].file);
            soft_render_shutdown(m);
            return 0;
        }
    }
    // Nothing has been drawn yet, so everything counts as changed: the first full
    // soft_render_screen wipes the surface and marks every row again.
    s->clear_pending = 1;
    m->gui.fps_text_changed = 1;
    m->statusbar_dirty = 1;
    ula_mark_all_dirty(m);
    return 1;
}

} // namespace

void render_soft_fill(RenderOps* ops)
{
    ops->begin_frame = soft_begin_frame;
    ops->end_frame = soft_end_frame;
    ops->panel_created = soft_panel_noop;
    ops->panel_freed = soft_panel_noop;
    ops->draw_panel = soft_draw_panel;
    ops->clear_rect = soft_clear_rect;
    ops->draw_image = soft_draw_image;
    ops->draw_image_part = soft_draw_image_part;
    ops->render_screen = soft_render_screen;
    ops->toggle_fullscreen = render_toggle_fullscreen;
    ops->render_init = soft_render_init;
    ops->render_shutdown = soft_render_shutdown;
}

// Returns 1, or 0 without a texture or when the read fails. The null rectangle below reads the
// whole output, so w and h must be its size and rgb must hold w * h values.
int soft_read_pixels(Machine* m, uint32_t* rgb, int w, int h)
{
    RenderState* s = m->render_state;
    if (!s || !s->renderer || !s->texture) return 0;
    // The texture holds the last presented picture; draw it again and read before presenting.
    SDL_RenderClear(s->renderer);
    SDL_RenderCopy(s->renderer, s->texture, nullptr, nullptr);
    if (SDL_RenderReadPixels(s->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb, w * 4) != 0) return 0;
    // ARGB8888 keeps alpha in the top byte; masking it leaves plain 0xRRGGBB, so 0xFF12AB34
    // becomes 0x12AB34.
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) rgb[i] &= 0xFFFFFF;
    return 1;
}
