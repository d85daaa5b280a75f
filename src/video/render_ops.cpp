/*
 * Provides a renderer that draws nothing, along with display rules that do not depend on the
 * renderer, all working on a Machine. render_ops_none fills the table with stubs, and
 * render_toggle_fullscreen falls back to it when the real renderer cannot start again. The
 * remaining functions turn settings and desktop depth into values a renderer can use.
 */
#include "video/render_ops.h"

#include "core/machine.h"

const uint32_t GUI_PALETTE[16] = {
    0x000000, 0xFFFFFF, 0xCCCCFF, 0x0000FF, 0x000040, 0x7070FF, 0x808080, 0xA0A000,
    0x800000, 0xFF0000, 0xCCCCCC, 0x336699, 0xFF6600, 0xFF3333, 0x999966, 0xCCCC99,
};

namespace {

void none_frame(Machine*) {}
void none_panel(Machine*, int) {}
void none_clear(Machine*, int, int, int, int) {}
void none_image(Machine*, int, int, int) {}
void none_image_part(Machine*, int, int, int, int, int, int, int) {}
void none_screen(Machine*, int) {}
// Reports success so that callers do not take the empty renderer for a failed one.
int none_success(Machine*) { return 1; }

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

int render_toggle_fullscreen(Machine* m)
{
    // Runs before the flag flips, so the old renderer closes under the setting it was opened with.
    m->render.render_shutdown(m);
    m->disp.fullscreen = !m->disp.fullscreen;
    // The new window starts empty: it needs the whole picture, changed or not.
    m->gui.force_present = 1;
    m->statusbar_dirty = 1;
    ula_mark_all_dirty(m);
    if (m->render.render_init(m)) return 1;
    // With the stubs in place, calls made before the quit takes effect draw nothing.
    render_ops_none(&m->render);
    m->render_mode = RENDER_NONE;
    m->run_state = RUN_QUIT;
    return 0;
}

int display_depth_choice(int bpp)
{
    if (bpp == 24 || bpp == 32) return 32;
    if (bpp == 8 || bpp == 16) return bpp;
    // For example, 15 or 0 gives 16.
    return 16;
}

int output_height(const Machine* m)
{
    return m->kbd.show_keyboard ? OUTPUT_HEIGHT_KEYBOARD : OUTPUT_HEIGHT;
}

void display_options_from_settings(Machine* m)
{
    DisplayOptions& d = m->disp;
    const Options& o = m->opt;
    d.fullscreen = o.fullscreen;
    d.hwsurface = o.hwsurface;
    d.scanlines = o.scanlines;
    d.aratio = o.aratio;
    d.hstretch = o.hstretch;
    d.palghosting = o.palghosting;
    // Another value leaves the depth already in `d` unchanged.
    if (o.sw_depth == 8 || o.sw_depth == 16 || o.sw_depth == 32) d.sw_depth = o.sw_depth;
}
