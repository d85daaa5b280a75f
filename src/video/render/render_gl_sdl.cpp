// The OpenGL renderer: everything is a textured quad in an orthographic view 640 wide, with
// fixed-function OpenGL 1.x. The emulated screen is a 256 x 256 texture updated row by row from
// the frame buffer; the overlay texts, the panels and the GUI images have textures of their own.
// Options of this renderer: horizontal stretch, the 50 Hz picture squashed to 60 Hz
// proportions, PAL ghosting, and scanlines drawn as a translucent mask.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <vector>

#include "core/machine.h"
#include "host/host_session.h"
#include "video/render/render_state.h"
#include "video/render/window.h"

namespace {

// Keeps a CPU copy of the pixels for each texture and turns them into textured quads once per
// frame. gl_render_init makes the window, the projection and the textures, and only then do the
// drawing operations take effect. Within a frame, gl_begin_frame redraws and uploads what its
// flags mark as changed and clears the window, the draw operations add quads in back-to-front
// order, and gl_end_frame puts the overlay texts on top and swaps. The buffers and the texture
// names in RenderState are parallel arrays indexed by the same GLT_ number.
constexpr int TEXT_TEX_W = 512, TEXT_TEX_H = 32;
constexpr int TEXT_USED_W = 320;
constexpr int STATUS_TEX_H = 64;   // the message's four lines of 12
constexpr int SCANLINE_TEX = 32;
constexpr int STATUS_X = 320;
constexpr int FPS_Y = 466;
constexpr uint32_t SCANLINE_ALPHA = 48;
constexpr float GHOST_ALPHA = 64.0f / 255.0f;

// Gives the smallest power of two not below v: 320 gives 512, 256 stays 256, and zero or less
// gives 1.
int next_pow2(int v)
{
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Null until create_textures has its texture names and again after gl_render_shutdown, so
// operations that go through here quietly do nothing in between.
RenderState* ready_state(HostSession* s)
{
    RenderState* rs = s->render_state;
    return (rs && rs->gl_ready) ? rs : nullptr;
}

// The minifying filter has to be set: GL's default expects mipmaps, and upload supplies level 0
// only, which would leave the texture incomplete. The texture stays bound on return.
void set_params(GLuint name, bool linear_repeat)
{
    glBindTexture(GL_TEXTURE_2D, name);
    const GLint filter = linear_repeat ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = linear_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Zeroed pixels are transparent, so whatever is not drawn later stays invisible under blending.
// The used size is the part worth drawing; the texture size is also the row stride of the pixels.
void buffer_alloc(GlTextureBuffer& b, int used_w, int used_h, int tex_w, int tex_h)
{
    b.used_w = used_w;
    b.used_h = used_h;
    b.tex_w = tex_w;
    b.tex_h = tex_h;
    b.pixels.assign(static_cast<size_t>(tex_w) * tex_h, 0);
}

void upload(RenderState* rs, int t)
{
    GlTextureBuffer& b = rs->gl_buffers[t];
    // An empty buffer marks a slot without content, such as a freed panel.
    if (b.pixels.empty()) return;
    glBindTexture(GL_TEXTURE_2D, rs->gl_names[t]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, b.tex_w, b.tex_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, b.pixels.data());
}

// The canvas writes straight into the buffer's pixels, so it must not outlive a buffer_alloc on
// that buffer. Nothing drawn through it is visible until upload is called.
Canvas canvas_over(GlTextureBuffer& b)
{
    Canvas c{};
    canvas_attach(&c, reinterpret_cast<uint8_t*>(b.pixels.data()), b.tex_w * 4, b.tex_w, b.tex_h, 4);
    return c;
}

// The projection has y growing downwards, so (x0, y0) with (u0, v0) is the top left corner and
// texture row 0 appears at the top.
void quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0); glVertex2f(x0, y0);
    glTexCoord2f(u1, v0); glVertex2f(x1, y0);
    glTexCoord2f(u1, v1); glVertex2f(x1, y1);
    glTexCoord2f(u0, v1); glVertex2f(x0, y1);
    glEnd();
}

// Draws the used part of a texture, or the part (sx, sy, w, h) of it, at (x, y).
void draw_texture(RenderState* rs, int t, float x, float y, int sx, int sy, int w, int h)
{
    const GlTextureBuffer& b = rs->gl_buffers[t];
    if (b.pixels.empty()) return;
    glBindTexture(GL_TEXTURE_2D, rs->gl_names[t]);
    // Texture coordinates are fractions of the full texture, not of its used part: 320 used texels
    // of 512 end at u = 0.625.
    const float tw = static_cast<float>(b.tex_w), th = static_cast<float>(b.tex_h);
    quad(x, y, x + w, y + h, sx / tw, sy / th, (sx + w) / tw, (sy + h) / th);
}

void redraw_text(RenderState* rs, int t, const char* text, int max, bool opaque)
{
    GlTextureBuffer& b = rs->gl_buffers[t];
    Canvas c = canvas_over(b);
    // Zero leaves the background transparent, so the status bar shows through around the letters.
    for (uint32_t& p : b.pixels) p = opaque ? c.gui[0] : 0;
    canvas_text(&c, 0, 0, text, max, c.gui[1], c.gui[0], opaque ? 0 : 1);
    upload(rs, t);
}

// The window is cleared black and the 640-wide plane mapped onto the picture's letterbox.
void set_letterbox_viewport(HostSession* s)
{
    RenderState* rs = s->render_state;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(rs->window, &dw, &dh);
    if (dw != rs->gl_drawn_w || dh != rs->gl_drawn_h) {
        // The driver takes a resized window's new buffers only at a swap: without this one the
        // first frame at the new size would be drawn into the old buffers and lost.
        if (rs->gl_drawn_w) SDL_GL_SwapWindow(rs->window);
        rs->gl_drawn_w = dw;
        rs->gl_drawn_h = dh;
    }
    glViewport(0, 0, dw, dh);
    // glClear ignores the viewport, so the bars outside the picture are blackened as well.
    glClear(GL_COLOR_BUFFER_BIT);
    // For a 1920 x 1080 window and a 640 x 480 picture this gives a 1440 x 1080 rectangle at x =
    // 240.
    const WindowRect r = letterbox_rect(dw, dh, OUTPUT_WIDTH, s->render_state->height);
    // GL counts rows from the bottom.
    glViewport(r.x, dh - r.y - r.h, r.w, r.h);
}

void gl_begin_frame(HostSession* s)
{
    RenderState* rs = ready_state(s);
    if (!rs) return;
    GuiState& g = s->gui;
    screen_texture_update(rs->gl_buffers[GLT_SCREEN].pixels.data(), &s->machine->ula);
    upload(rs, GLT_SCREEN);
    for (int& row : s->machine->ula.row_dirty) row = 0;   // every row is in the texture now
    for (int slot = 0; slot < PANEL_SLOTS; ++slot) {
        TextPanel* p = panel_get(s, slot);
        GlTextureBuffer& b = rs->gl_buffers[GLT_PANELS + slot];
        // Only changed panels are drawn again. A panel that merely moves needs no new texture,
        // because gl_draw_panel reads its position at draw time.
        if (!p || !p->dirty || b.pixels.empty()) continue;
        Canvas c = canvas_over(b);
        canvas_panel(&c, p, 0, 0);
        upload(rs, GLT_PANELS + slot);
        p->dirty = 0;
    }
    // Despite its name the flag asks for the message texture to be rebuilt. The line count stored
    // here decides how much of the texture gl_end_frame shows.
    if (g.status_msg_clear) {
        // The message's lines, one under the other, on the message's black.
        GlTextureBuffer& b = rs->gl_buffers[GLT_STATUS];
        Canvas c = canvas_over(b);
        for (uint32_t& p : b.pixels) p = c.gui[0];
        StatusLines lines;
        g.status_lines_shown = status_wrap(s->status_msg, &lines);
        for (int i = 0; i < g.status_lines_shown; ++i)
            canvas_text(&c, 0, i * CELL_H, lines.text[i], STATUS_COLS, c.gui[1], c.gui[0], 0);
        upload(rs, GLT_STATUS);
        g.status_msg_clear = 0;
    }
    if (g.fps_text_changed) {
        // The readout and the tape note share the line's texture, the note from its column.
        redraw_text(rs, GLT_FPS, g.fps_text, FPS_TEXT_SIZE, false);
        // redraw_text has just wiped the whole texture, so the note must be added after it and
        // uploaded again. A change of tape_note reaches the texture only when fps_text_changed is
        // set too.
        if (g.tape_note) {
            Canvas c = canvas_over(rs->gl_buffers[GLT_FPS]);
            canvas_text(&c, TAPE_NOTE_X, 0, TAPE_NOTE, sizeof TAPE_NOTE, c.gui[1], 0, 1);
            upload(rs, GLT_FPS);
        }
        g.fps_text_changed = 0;
    }
    // The whole picture is drawn anew every frame, the status bar with it.
    s->statusbar_dirty = 1;
    set_letterbox_viewport(s);
}

void gl_end_frame(HostSession* s)
{
    RenderState* rs = ready_state(s);
    if (!rs) return;
    // In other run states the overlay texts are left out, but the frame is still presented.
    if (s->machine->run_state == RUN_EMULATING) {
        // Testing the message itself hides an emptied one at once, even while its texture still
        // holds the old lines.
        if (s->status_msg[0] && s->gui.status_lines_shown > 0)
            draw_texture(rs, GLT_STATUS, STATUS_X, 0, 0, 0, TEXT_USED_W, CELL_H * s->gui.status_lines_shown);
        // The full texture width is drawn, not just TEXT_USED_W; its transparent texels change
        // nothing.
        if (s->gui.fps_text[0] || s->gui.tape_note) draw_texture(rs, GLT_FPS, 0, FPS_Y, 0, 0, TEXT_TEX_W, CELL_H);
    }
    SDL_GL_SwapWindow(rs->window);
}

// Also called by gl_render_init for every slot, which gives panels created before the renderer was
// ready, or kept across a fullscreen toggle, their textures.
void gl_panel_created(HostSession* s, int slot)
{
    RenderState* rs = ready_state(s);
    const TextPanel* p = panel_get(s, slot);
    if (!rs || !p) return;
    const int w = p->cols * CELL_W, h = p->rows * CELL_H;
    GlTextureBuffer& b = rs->gl_buffers[GLT_PANELS + slot];
    buffer_alloc(b, w, h, next_pow2(w), next_pow2(h));
    set_params(rs->gl_names[GLT_PANELS + slot], true);
    upload(rs, GLT_PANELS + slot);
    // The texture is still blank; the flag makes the next gl_begin_frame draw the panel's contents
    // into it.
    panel_get(s, slot)->dirty = 1;
}

// Only the pixels are dropped, which is enough for draw_texture and upload to skip the slot. The
// texture name stays for the next panel there.
void gl_panel_freed(HostSession* s, int slot)
{
    RenderState* rs = s->render_state;
    if (!rs || slot < 0 || slot >= PANEL_SLOTS) return;
    rs->gl_buffers[GLT_PANELS + slot] = GlTextureBuffer{};
}

void gl_draw_panel(HostSession* s, int slot)
{
    RenderState* rs = ready_state(s);
    const TextPanel* p = panel_get(s, slot);
    if (!rs || !p) return;
    const GlTextureBuffer& b = rs->gl_buffers[GLT_PANELS + slot];
    draw_texture(rs, GLT_PANELS + slot, p->x, p->y, 0, 0, b.used_w, b.used_h);
}

// Nothing to erase: set_letterbox_viewport clears the whole window at the start of each frame.
void gl_clear_rect(HostSession*, int, int, int, int) {}

void gl_draw_image_part(HostSession* s, int image, int dx, int dy, int sx, int sy, int w, int h)
{
    RenderState* rs = ready_state(s);
    // The index is added to GLT_IMAGES, so one out of range would reach past the image textures.
    if (!rs || image < 0 || image >= GUI_IMAGE_COUNT) return;
    draw_texture(rs, GLT_IMAGES + image, dx, dy, sx, sy, w, h);
}

void gl_draw_image(HostSession* s, int image, int x, int y)
{
    RenderState* rs = ready_state(s);
    if (!rs || image < 0 || image >= GUI_IMAGE_COUNT) return;
    const GlTextureBuffer& b = rs->gl_buffers[GLT_IMAGES + image];
    draw_texture(rs, GLT_IMAGES + image, x, y, 0, 0, b.used_w, b.used_h);
}

void gl_render_screen(HostSession* s, int full)
{
    RenderState* rs = ready_state(s);
    if (!rs) return;
    glBindTexture(GL_TEXTURE_2D, rs->gl_names[GLT_SCREEN]);
    glColor4f(1, 1, 1, 1);
    // The picture fills only part of the square texture: 240 of 256 texels across, so u1 = 0.9375,
    // and 224 of 256 down, so v1 = 0.875.
    const float u1 = static_cast<float>(ULA_WIDTH) / SCREEN_TEXTURE_SIZE;
    const float v1 = static_cast<float>(ULA_HEIGHT) / SCREEN_TEXTURE_SIZE;
    if (!full) {
        quad(0, 4, ULA_WIDTH, 4 + ULA_HEIGHT, 0, 0, u1, v1);
        return;
    }
    const DisplayOptions& d = s->disp;
    const PictureRect p = picture_rect(RENDER_OPENGL, d.hstretch, d.aratio, s->machine->ula.freq_bit);
    const float x0 = p.x0, x1 = p.x1, y0 = p.y0, y1 = p.y1;
    quad(x0, y0, x1, y1, 0, 0, u1, v1);
    if (d.palghosting) {
        const float shift = d.hstretch ? 3.2f : 2.2f;
        // The colour multiplies the texture, so the shifted copy is blended at about a quarter
        // strength. It must go back to opaque white afterwards, or every later quad would be faint
        // too.
        glColor4f(1, 1, 1, GHOST_ALPHA);
        quad(x0 + shift, y0, x1 + shift, y1, 0, 0, u1, v1);
        glColor4f(1, 1, 1, 1);
    }
    if (d.scanlines) {
        glBindTexture(GL_TEXTURE_2D, rs->gl_names[GLT_SCANLINES]);
        // Fourteen tiles of 32 lines cover the 448 lines of the doubled picture, from y = 14 to
        // 462. Each mask row is uniform, so one tile can be stretched across any width. Where a
        // squashed picture leaves black, the mask has no visible effect.
        for (int i = 0; i < 14; ++i) {
            const float y = static_cast<float>(SCREEN_Y + SCANLINE_TEX * i);
            quad(x0, y, x1, y + SCANLINE_TEX, 0, 0, 1, 1);
        }
    }
}

// Deletes the textures while the context still exists, then clears gl_ready and frees the pixels.
// The window and the context are not destroyed here, and a second call finds nothing left to
// delete.
void gl_render_shutdown(HostSession* s)
{
    RenderState* rs = s->render_state;
    if (!rs) return;
    if (rs->gl_ready && rs->gl_context) glDeleteTextures(GLT_COUNT, rs->gl_names);
    rs->gl_ready = 0;
    for (GlTextureBuffer& b : rs->gl_buffers) b = GlTextureBuffer{};
}

int create_textures(HostSession* s, RenderState* rs)
{
    // The count bounds the loop, since glGetError may go on reporting an error when no context is
    // current.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}   // errors of earlier calls
    glGenTextures(GLT_COUNT, rs->gl_names);
    if (glGetError() != GL_NO_ERROR) return 0;
    // Set before the rest is built, so that gl_render_shutdown deletes the names if a later step
    // fails.
    rs->gl_ready = 1;
    buffer_alloc(rs->gl_buffers[GLT_SCREEN], ULA_WIDTH, ULA_HEIGHT, SCREEN_TEXTURE_SIZE, SCREEN_TEXTURE_SIZE);
    buffer_alloc(rs->gl_buffers[GLT_SCANLINES], SCANLINE_TEX, SCANLINE_TEX, SCANLINE_TEX, SCANLINE_TEX);
    buffer_alloc(rs->gl_buffers[GLT_FPS], TEXT_USED_W, CELL_H, TEXT_TEX_W, TEXT_TEX_H);
    buffer_alloc(rs->gl_buffers[GLT_STATUS], TEXT_USED_W, CELL_H * STATUS_LINES, TEXT_TEX_W, STATUS_TEX_H);
    GlTextureBuffer& mask = rs->gl_buffers[GLT_SCANLINES];
    // Odd rows become black with alpha 48, darkening what lies beneath by about 19 percent; even
    // rows stay transparent.
    for (int y = 1; y < SCANLINE_TEX; y += 2)
        for (int x = 0; x < SCANLINE_TEX; ++x) mask.pixels[y * SCANLINE_TEX + x] = SCANLINE_ALPHA << 24;
    // Relies on the GLT_ numbers of the four buffers above being consecutive.
    for (int t = GLT_SCREEN; t <= GLT_STATUS; ++t) {
        set_params(rs->gl_names[t], false);
        upload(rs, t);
    }
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i) {
        const GuiImage& img = s->gui.gui_images[i];
        if (!img.pixels) {
            std::fprintf(stderr, "Velmarune: the image '%s' is not loaded\n", img.file);
            return 0;
        }
        GlTextureBuffer& b = rs->gl_buffers[GLT_IMAGES + i];
        buffer_alloc(b, img.width, img.height, next_pow2(img.width), next_pow2(img.height));
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // The source is tightly packed, 3 bytes per pixel, while the destination rows are
                // tex_w long. In an image 100 wide, pixel (2, 1) is read at byte 306 and written
                // at index 130 of a 128-wide texture.
                const uint8_t* p = img.pixels + (static_cast<size_t>(y) * img.width + x) * 3;
                b.pixels[static_cast<size_t>(y) * b.tex_w + x] =
                    canvas_map(4, (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]);
            }
        set_params(rs->gl_names[GLT_IMAGES + i], false);
        upload(rs, GLT_IMAGES + i);
    }
    // GL keeps an error until it is read, so this one check covers all the calls since
    // glGenTextures.
    return glGetError() == GL_NO_ERROR;
}

int gl_render_init(HostSession* s)
{
    RenderState* rs = render_state(s);
    if (!rs) {
        std::fputs("SDL video failed\n", stderr);
        return 0;
    }
    SDL_DisplayMode mode;
    int depth = SDL_GetDesktopDisplayMode(0, &mode) == 0 ? static_cast<int>(SDL_BITSPERPIXEL(mode.format)) : 0;
    // SDL reports 24 for common 32-bit desktop formats without alpha; an unknown depth is treated
    // as 32 as well.
    if (depth == 0 || depth == 24) depth = 32;
    const int height = output_height(s);
    // Has to come before any GL call, which needs a current context.
    if (!create_window(s, height, depth, WIN_OPENGL | (s->disp.fullscreen ? WIN_FULLSCREEN : 0))) {
        report_video_failure();
        return 0;
    }
    set_letterbox_viewport(s);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is height and top is 0, so y runs downwards in output pixels.
    glOrtho(0, OUTPUT_WIDTH, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    // The transparent text background, the ghost copy and the scanline mask all depend on this
    // blending.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!create_textures(s, rs)) {
        gl_render_shutdown(s);
        std::fputs("Velmarune: the OpenGL textures could not be made\n", stderr);
        return 0;
    }
    // Must follow create_textures, because gl_panel_created does nothing until gl_ready is set.
    for (int slot = 0; slot < PANEL_SLOTS; ++slot) gl_panel_created(s, slot);
    // Black: the bars around the letterboxed picture, and its own background.
    glClearColor(0, 0, 0, 1);
    // The new textures hold no contents yet, so everything is marked changed for the first
    // gl_begin_frame to fill in.
    ula_mark_all_dirty(s->machine);
    s->statusbar_dirty = 1;
    s->gui.fps_text_changed = 1;
    s->gui.status_msg_clear = 1;
    return 1;
}

} // namespace

// Only installs the functions; no window or GL state is touched until render_init is called
// through the table.
void render_gl_fill(RenderOps* ops)
{
    ops->begin_frame = gl_begin_frame;
    ops->end_frame = gl_end_frame;
    ops->panel_created = gl_panel_created;
    ops->panel_freed = gl_panel_freed;
    ops->draw_panel = gl_draw_panel;
    ops->clear_rect = gl_clear_rect;
    ops->draw_image = gl_draw_image;
    ops->draw_image_part = gl_draw_image_part;
    ops->render_screen = gl_render_screen;
    ops->toggle_fullscreen = render_toggle_fullscreen;
    ops->render_init = gl_render_init;
    ops->render_shutdown = gl_render_shutdown;
}

// Fills rgb, which must have room for w * h values, with 0x00RRGGBB pixels, top row first. Returns
// 0 without a context or on a GL error.
int gl_read_pixels(HostSession* s, uint32_t* rgb, int w, int h)
{
    RenderState* rs = s->render_state;
    if (!rs || !rs->gl_context) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
    // The back buffer still holds the picture just presented where the swap copies it (the X11
    // drivers do; reading the front buffer there gives nothing). Rows arrive bottom row first.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    if (glGetError() != GL_NO_ERROR) return 0;
    for (int y = 0; y < h; ++y) {
        // Flips the rows: with h = 480, output row 0 comes from row 479 of the data read.
        const uint8_t* src = bytes.data() + static_cast<size_t>(h - 1 - y) * w * 4;
        uint32_t* dst = rgb + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, src += 4) dst[x] = (src[0] << 16) | (src[1] << 8) | src[2];
    }
    return 1;
}
