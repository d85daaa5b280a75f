// Start of the GUI: images, renderer, window and the monitor's panels.
#include <cstdio>

#include "core/machine.h"
#include "gui/gui.h"
#include "video/window.h"

int gui_init(Machine* m, int render_mode)
{
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i)
        if (!bmp_load(m, &m->gui.gui_images[i])) return 0;
    render_select(m, render_mode);
    if (!m->render.render_init(m)) {
        if (m->render_mode != RENDER_OPENGL) return 0;
        // Without OpenGL the picture can still be drawn in software.
        std::fputs("Velmarune: OpenGL rendering is not available; using software rendering\n", stderr);
        m->render.render_shutdown(m);
        render_select(m, RENDER_SOFT);
        if (!m->render.render_init(m)) return 0;
    }
    for (int slot = 0; slot < 9; ++slot) {
        const PanelLayout& l = PANEL_LAYOUTS[slot];
        if (!panel_create(m, slot, l.x, l.y, l.cols, l.rows, l.title)) return 0;
    }
    // A new window needs the whole picture, changed or not.
    m->gui.force_present = 1;
    m->statusbar_dirty = 1;
    return 1;
}
