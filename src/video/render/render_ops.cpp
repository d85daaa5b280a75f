#include "video/render/render_ops.h"

#include "core/machine.h"
#include "host/host_session.h"

const uint32_t GUI_PALETTE[16] = {
    0x000000, 0xFFFFFF, 0xCCCCFF, 0x0000FF, 0x000040, 0x7070FF, 0x808080, 0xA0A000,
    0x800000, 0xFF0000, 0xCCCCCC, 0x336699, 0xFF6600, 0xFF3333, 0x999966, 0xCCCC99,
};

namespace {

void none_frame(HostSession*) {}
void none_panel(HostSession*, int) {}
void none_clear(HostSession*, int, int, int, int) {}
void none_image(HostSession*, int, int, int) {}
void none_image_part(HostSession*, int, int, int, int, int, int, int) {}
void none_screen(HostSession*, int) {}
int none_success(HostSession*) { return 1; }

} // namespace

void render_ops_none(RenderOps* ops)
{
    ops->begin_frame = none_frame;
    ops->end_frame = none_frame;
    ops->panel_created = none_panel;
    ops->panel_freed = none_panel;
    ops->draw_panel = none_panel;
    ops->clear_rect = none_clear;
    ops->draw_image = none_image;
    ops->draw_image_part = none_image_part;
    ops->render_screen = none_screen;
    ops->toggle_fullscreen = none_success;
    ops->render_init = none_success;
    ops->render_shutdown = none_frame;
}

int render_toggle_fullscreen(HostSession* s)
{
    s->render.render_shutdown(s);
    s->disp.fullscreen = !s->disp.fullscreen;
    // The new window starts empty: it needs the whole picture, changed or not.
    s->gui.force_present = 1;
    s->statusbar_dirty = 1;
    ula_mark_all_dirty(s->machine);
    if (s->render.render_init(s)) return 1;
    render_ops_none(&s->render);
    s->render_mode = RENDER_NONE;
    s->machine->run_state = RUN_QUIT;
    return 0;
}

int display_depth_choice(int bpp)
{
    if (bpp == 24 || bpp == 32) return 32;
    if (bpp == 8 || bpp == 16) return bpp;
    return 16;
}

int output_height(const HostSession* s)
{
    return s->machine->kbd.show_keyboard ? OUTPUT_HEIGHT_KEYBOARD : OUTPUT_HEIGHT;
}

void display_options_from_settings(HostSession* s)
{
    DisplayOptions& d = s->disp;
    const HostSettings& o = s->settings;
    d.fullscreen = o.fullscreen;
    d.hwsurface = o.hwsurface;
    d.scanlines = o.scanlines;
    d.aratio = o.aratio;
    d.hstretch = o.hstretch;
    d.palghosting = o.palghosting;
    if (o.sw_depth == 8 || o.sw_depth == 16 || o.sw_depth == 32) d.sw_depth = o.sw_depth;
}

PictureRect picture_rect(int render_mode, int hstretch, int aratio, int freq_bit)
{
    PictureRect r{SCREEN_X, SCREEN_Y, SCREEN_X + 2 * 240, SCREEN_Y + 2 * 224};
    if (render_mode != RENDER_OPENGL) return r;
    if (hstretch) {
        r.x0 = 0;
        r.x1 = OUTPUT_WIDTH;
    } else if (aratio && freq_bit) {
        // The 50 Hz picture squashed to the proportions of the 60 Hz one.
        r.y0 = 48.90909f;
        r.y1 = 427.0909f;
    }
    return r;
}

WindowRect letterbox_rect(int win_w, int win_h, int out_w, int out_h)
{
    if (win_w <= 0 || win_h <= 0 || out_w <= 0 || out_h <= 0) return WindowRect{0, 0, 0, 0};
    const long long wide = static_cast<long long>(win_w) * out_h, tall = static_cast<long long>(win_h) * out_w;
    int w = win_w, h = win_h;
    // The picture fills the window's height when the window is wider than it, else its width.
    if (wide > tall) w = static_cast<int>(tall / out_h);
    else if (wide < tall) h = static_cast<int>(wide / out_w);
    // However small the window, the picture keeps one pixel.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    return WindowRect{(win_w - w) / 2, (win_h - h) / 2, w, h};
}

namespace {

// floor((2 * d + 1) * out / (2 * size)): the plane coordinate under the centre of the window
// pixel d pixels from the picture's edge (negative to the left or above it).
int centre_to_plane(int d, int size, int out)
{
    const long long num = (2LL * d + 1) * out, den = 2LL * size;
    const long long q = num / den;
    return static_cast<int>(num % den < 0 ? q - 1 : q);
}

} // namespace

int letterbox_to_plane(const WindowRect& r, int out_w, int out_h, int x, int y, int* px, int* py)
{
    if (r.w <= 0 || r.h <= 0) return 0;
    *px = centre_to_plane(x - r.x, r.w, out_w);
    *py = centre_to_plane(y - r.y, r.h, out_h);
    return *px >= 0 && *px < out_w && *py >= 0 && *py < out_h;
}
