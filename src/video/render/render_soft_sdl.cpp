// The software renderer: the picture is composed in a 640-wide memory surface (16 or 32 bits)
// and presented through an SDL renderer and a streaming texture scaled to the window.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#include "core/machine.h"
#include "host/host_session.h"
#include "video/render/render_state.h"
#include "video/render/window.h"

namespace {

constexpr const char* SOFT_TITLE = "Halvardo Velmarune 1.2";
// Together these cover the right half of the 640-pixel plane: 320 + 320 = 640.
constexpr int STATUS_X = 320, STATUS_W = 320;
// Four rows below the doubled emulated screen, which ends at 14 + 448 = 462.
constexpr int FPS_Y = 466;

// The canvas of a machine whose surface exists, else null.
Canvas* canvas_of(HostSession* s)
{
    // The state outlives its window, so testing `rs` alone is not enough: destroy_window nulls the
    // surface and resets the canvas while `rs` stays allocated.
    RenderState* rs = s->render_state;
    return (rs && rs->surface) ? &rs->canvas : nullptr;
}

// The texture into the picture's letterbox in the window, black around it.
void present_texture(HostSession* s)
{
    RenderState* rs = s->render_state;
    // SDL_RenderClear fills with the current draw colour, so black has to be set first. The clear
    // comes before the size test, which leaves a plain black target when there is no rect to draw
    // into.
    SDL_SetRenderDrawColor(rs->renderer, 0, 0, 0, 255);
    SDL_RenderClear(rs->renderer);
    WindowRect r{};
    if (!picture_window_rect(s, &r)) return;
    // A 1000 x 480 window with a 640 x 480 picture gives {180, 0, 640, 480}: 180 black columns on
    // each side.
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(rs->renderer, rs->texture, nullptr, &dst);
}

void soft_begin_frame(HostSession* s)
{
    RenderState* rs = s->render_state;
    if (!rs || !rs->surface) return;
    if (SDL_MUSTLOCK(rs->surface)) SDL_LockSurface(rs->surface);
    rs->canvas.pixels = static_cast<uint8_t*>(rs->surface->pixels);
    GuiState& g = s->gui;
    if (g.status_msg_clear) {
        const int lines = std::max(1, g.status_lines_shown);
        canvas_fill(&rs->canvas, STATUS_X, 0, STATUS_W, lines * CELL_H, rs->canvas.gui[0]);
        // Lines below the first lay over the emulated screen: its rows are drawn again.
        if (lines > 1) ula_mark_all_dirty(s->machine);
        g.status_lines_shown = 0;
        g.status_msg_clear = 0;
    }
    // The readout is drawn over the bar without a background: a new text needs the bar again.
    if (g.fps_text_changed) {
        g.fps_text_changed = 0;
        s->statusbar_dirty = 1;
    }
}

void soft_end_frame(HostSession* s)
{
    RenderState* rs = s->render_state;
    if (!rs || !rs->surface) return;
    Canvas* c = &rs->canvas;
    if (s->machine->run_state == RUN_EMULATING) {
        StatusLines lines;
        const int n = status_wrap(s->status_msg, &lines);
        // A box of whole lines, so that a short last line does not leave the screen beside it.
        if (n > 1) canvas_fill(c, STATUS_X, 0, STATUS_W, n * CELL_H, c->gui[0]);
        for (int i = 0; i < n; ++i) canvas_text(c, STATUS_X, i * CELL_H, lines.text[i], STATUS_COLS, c->gui[1], c->gui[0], 0);
        s->gui.status_lines_shown = std::max(s->gui.status_lines_shown, n);
        canvas_text(c, 0, FPS_Y, s->gui.fps_text, FPS_TEXT_SIZE, c->gui[1], 0, 1);
        if (s->gui.tape_note) canvas_text(c, TAPE_NOTE_X, FPS_Y, TAPE_NOTE, sizeof TAPE_NOTE, c->gui[1], 0, 1);
    }
    if (SDL_MUSTLOCK(rs->surface)) SDL_UnlockSurface(rs->surface);
    SDL_UpdateTexture(rs->texture, nullptr, rs->surface->pixels, rs->surface->pitch);
    present_texture(s);
    SDL_RenderPresent(rs->renderer);
}

// Panels need no renderer-side copy here: soft_draw_panel reads the TextPanel itself at each call,
// so creating or freeing one leaves nothing to update.
void soft_panel_noop(HostSession*, int) {}

void soft_draw_panel(HostSession* s, int slot)
{
    Canvas* c = canvas_of(s);
    const TextPanel* p = panel_get(s, slot);
    if (c && p) canvas_panel(c, p, p->x, p->y);
}

void soft_clear_rect(HostSession* s, int x, int y, int w, int h)
{
    // The fill value is a raw pixel, not a palette entry: 0 is black at both depths, and its zero
    // alpha has no effect because the texture is copied without blending.
    if (Canvas* c = canvas_of(s)) canvas_fill(c, x, y, w, h, 0);
}

void soft_draw_image_part(HostSession* s, int image, int dx, int dy, int sx, int sy, int w, int h)
{
    Canvas* c = canvas_of(s);
    if (!c || image < 0 || image >= GUI_IMAGE_COUNT) return;
    canvas_blit(c, &s->render_state->images[image], dx, dy, sx, sy, w, h);
}

void soft_draw_image(HostSession* s, int image, int x, int y)
{
    // The canvas test also proves that `render_state` is not null, which the next line relies on.
    if (image < 0 || image >= GUI_IMAGE_COUNT || !canvas_of(s)) return;
    const CanvasImage& img = s->render_state->images[image];
    soft_draw_image_part(s, image, x, y, 0, 0, img.width, img.height);
}

void soft_render_screen(HostSession* s, int full)
{
    Canvas* c = canvas_of(s);
    if (!c) return;
    RenderState* rs = s->render_state;
    // The 1:1 view leaves pixels that the 2x picture does not cover, so it requests a wipe for the
    // next full-size draw.
    if (!full) {
        canvas_screen_1x(c, &s->machine->ula);
        rs->clear_pending = 1;
        return;
    }
    if (rs->clear_pending) {
        // The monitor's 1:1 view is wiped with everything else, so every row is drawn anew.
        canvas_fill(c, 0, 0, c->width, c->height, c->gui[0]);
        ula_mark_all_dirty(s->machine);
        s->statusbar_dirty = 1;   // the bar, its icons and the texts over it were wiped too
        s->gui.disk_icons_dirty = s->gui.avi_icon_dirty = s->gui.tape_icon_dirty = 1;
        // Consumed by the next soft_begin_frame, which then marks the status bar dirty once more.
        s->gui.fps_text_changed = 1;
        rs->clear_pending = 0;
    }
    canvas_screen_2x(c, &s->machine->ula, SCREEN_X, SCREEN_Y, s->disp.scanlines);
}

// Drops only the converted images. The window, surface and texture stay open until create_window
// replaces them or render_teardown destroys them.
void soft_render_shutdown(HostSession* s)
{
    RenderState* rs = s->render_state;
    if (!rs) return;
    for (CanvasImage& img : rs->images) img = CanvasImage{};
}

int soft_render_init(HostSession* s)
{
    RenderState* rs = render_state(s);
    if (!rs) {
        std::fputs("SDL video failed\n", stderr);
        return 0;
    }
    int depth = s->disp.sw_depth;
    if (depth == 8) {
        std::fputs("Velmarune: 8-bit software rendering is not available; drawing in 32 bits\n", stderr);
        // Written back to the settings, so a later init, such as a fullscreen toggle, does not
        // print the notice again.
        s->disp.sw_depth = depth = 32;
    }
    if (depth != 16) depth = 32;
    const int height = output_height(s);
    if (!create_window(s, height, depth, s->disp.fullscreen ? WIN_FULLSCREEN : 0)) {
        report_video_failure();
        return 0;
    }
    SDL_SetWindowTitle(rs->window, SOFT_TITLE);
    // Must follow create_window, which resets the canvas, and precede the image conversion, which
    // takes the canvas as its target. The last argument is bytes per pixel: 16 / 8 = 2 or 32 / 8 =
    // 4.
    canvas_attach(&rs->canvas, static_cast<uint8_t*>(rs->surface->pixels), rs->surface->pitch, OUTPUT_WIDTH, height,
                  depth / 8);
    // One image that cannot be converted fails the whole init; those already converted are
    // released first.
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i) {
        if (!canvas_convert(&rs->canvas, &s->gui.gui_images[i], &rs->images[i])) {
            std::fprintf(stderr, "Velmarune: the image '%s' is not loaded\n", s->gui.gui_images[i].file);
            soft_render_shutdown(s);
            return 0;
        }
    }
    rs->clear_pending = 1;
    s->gui.fps_text_changed = 1;
    s->statusbar_dirty = 1;
    ula_mark_all_dirty(s->machine);
    return 1;
}

} // namespace

// Only sets the pointers; no window exists until `render_init` is called through the table.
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

int soft_read_pixels(HostSession* s, uint32_t* rgb, int w, int h)
{
    RenderState* rs = s->render_state;
    if (!rs || !rs->renderer || !rs->texture) return 0;
    // The texture holds the last presented picture; draw it again and read before presenting.
    present_texture(s);
    // A null rect reads the whole target, so w and h must be its exact size and `rgb` must hold w
    // * h values; render_read_pixels checks the size. The mask below then strips alpha: 0xFF336699
    // becomes 0x336699.
    if (SDL_RenderReadPixels(rs->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb, w * 4) != 0) return 0;
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) rgb[i] &= 0xFFFFFF;
    return 1;
}
