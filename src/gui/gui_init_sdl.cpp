// Start of the GUI: images, renderer, window and the monitor's panels.
#include <cstdio>

#include "core/machine.h"
#include "host/host_session.h"
#include "gui/gui.h"
#include "video/render/window.h"

int gui_init(HostSession* s, int render_mode)
{
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i)
        if (!bmp_load(s->machine, &s->gui.gui_images[i])) return 0;
    render_select(s, render_mode);
    if (!s->render.render_init(s)) {
        if (s->render_mode != RENDER_OPENGL) return 0;
        // Without OpenGL the picture can still be drawn in software.
        std::fputs("Velmarune: OpenGL rendering is not available; using software rendering\n", stderr);
        s->render.render_shutdown(s);
        render_select(s, RENDER_SOFT);
        if (!s->render.render_init(s)) return 0;
    }
    for (int slot = 0; slot < 9; ++slot) {
        const PanelLayout& l = PANEL_LAYOUTS[slot];
        if (!panel_create(s, slot, l.x, l.y, l.cols, l.rows, l.title)) return 0;
    }
    // A new window needs the whole picture, changed or not.
    s->gui.force_present = 1;
    s->statusbar_dirty = 1;
    menu_refresh(s);
    return 1;
}
