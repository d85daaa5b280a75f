#include "gui/gui.h"

#include <cstdio>
#include <cstring>

#include "core/frame_pacing.h"
#include "core/machine.h"
#include "gui/media_lights.h"
#include "video/ula.h"

namespace {

constexpr int BAR_Y = 464;
constexpr int BAR_H = 16;
constexpr int DRIVE_ICONS_X = 538;
constexpr int DRIVE_ICON_W = 18;
constexpr int AVI_ICON_X = 516;
constexpr int TAPE_ICON_X = 616;
constexpr int KEYBOARD_Y = 480;

// A machine whose renderer was never selected draws nothing rather than calling through nulls.
void ensure_ops(Machine* m)
{
    if (!m->render.begin_frame) render_ops_none(&m->render);
}

int keyboard_image(MachineType type)
{
    if (type == MACH_ORIC1 || type == MACH_ORIC1_16K) return IMG_ORIC1_KBD;
    if (type == MACH_PRAVETZ) return IMG_PRAVETZ_KBD;
    return IMG_ATMOS_KBD;
}

void draw_slot(Machine* m, int slot)
{
    if (panel_get(m, slot)) m->render.draw_panel(m, slot);
}

// A message changed by anyone since the last frame gets its area blanked first.
void note_status_change(Machine* m)
{
    GuiState& g = m->gui;
    if (std::strncmp(m->status_msg, g.status_shown, STATUS_SHOWN_SIZE) == 0) return;
    std::snprintf(g.status_shown, sizeof g.status_shown, "%s", m->status_msg);
    g.status_msg_clear = 1;
}

// While emulating, a frame in which nothing of the picture changed is not composed and
// presented again: the window still shows it. (Most frames of a program waiting for a key.)
bool picture_unchanged(const Machine* m)
{
    const GuiState& g = m->gui;
    if (g.force_present || g.last_drawn_state != RUN_EMULATING || m->statusbar_dirty || g.status_msg_clear ||
        g.fps_text_changed || g.disk_icons_dirty || g.tape_icon_dirty || g.avi_icon_dirty)
        return false;
    for (int row : m->ula.row_dirty)
        if (row) return false;
    return true;
}

void count_down_status(Machine* m)
{
    if (m->status_msg_count <= 0) return;
    if (--m->status_msg_count == 0) {
        m->status_msg[0] = 0;
        m->gui.status_shown[0] = 0;
        m->gui.status_msg_clear = 1;
    }
}

} // namespace

namespace {

void gui_status(Machine* m, const char* text)
{
    std::snprintf(m->status_msg, sizeof m->status_msg, "%s", text);
    m->status_msg_count = 100;
    m->statusbar_dirty = 1;
}

void gui_status_changed(Machine* m) { m->statusbar_dirty = 1; }

} // namespace

void gui_defaults(Machine* m)
{
    m->host.status = gui_status;
    m->host.status_changed = gui_status_changed;
    GuiState& g = m->gui;
    g.statusbar_mode = 2;
    g.menu_scheme = MENU_SCHEME_COUNT - 1;
    m->statusbar_dirty = 1;
    g.disk_icons_dirty = 1;
    g.avi_icon_dirty = 1;
    g.tape_icon_dirty = 1;
    gui_images_describe(g.gui_images);
    g.monitor_info_slot = PANEL_VIA;
    g.monitor_lower_slot = PANEL_MONITOR;
    m->disp.hwsurface = 1;
    m->disp.sw_depth = 16;
    render_ops_none(&m->render);
}

void gui_shutdown(Machine* m)
{
    ensure_ops(m);
    gui_images_free(m->gui.gui_images);
    m->render.render_shutdown(m);
    for (int slot = 0; slot < PANEL_SLOTS; ++slot) panel_free(m, slot);
}

void statusbar_draw(Machine* m)
{
    GuiState& g = m->gui;
    RenderOps& r = m->render;
    const int all = m->statusbar_dirty;
    const bool bar = g.statusbar_mode != 2;
    if (all) {
        if (bar) r.draw_image(m, IMG_STATUSBAR, 0, BAR_Y);
        else r.clear_rect(m, 0, BAR_Y, OUTPUT_WIDTH, BAR_H);
    }
    if ((g.disk_icons_dirty || all) && bar) {
        if (m->drive_type == DRV_NONE) {
            r.draw_image_part(m, IMG_STATUSBAR, DRIVE_ICONS_X, BAR_Y, DRIVE_ICONS_X, 0, 4 * DRIVE_ICON_W, BAR_H);
        } else {
            for (int i = 0; i < 4; ++i)
                r.draw_image(m, drive_icon_image(drive_light(m, i)), DRIVE_ICONS_X + DRIVE_ICON_W * i, BAR_Y);
        }
    }
    g.disk_icons_dirty = 0;
    if ((g.avi_icon_dirty || all) && bar) {
        if (avi_running(m)) r.draw_image(m, IMG_AVIREC, AVI_ICON_X, BAR_Y);
        else r.draw_image_part(m, IMG_STATUSBAR, AVI_ICON_X, BAR_Y, AVI_ICON_X, 0, 16, BAR_H);
    }
    g.avi_icon_dirty = 0;
    if ((g.tape_icon_dirty || all) && bar) r.draw_image(m, tape_icon_image(tape_light(m)), TAPE_ICON_X, BAR_Y);
    g.tape_icon_dirty = 0;
    if (all && m->kbd.show_keyboard) r.draw_image(m, keyboard_image(m->type), 0, KEYBOARD_Y);
    m->statusbar_dirty = 0;
}

void gui_speed_text(char out[FPS_TEXT_SIZE], uint32_t frame_time_avg, int freq_bit)
{
    const SpeedReadout r = speed_readout(frame_time_avg, freq_bit);
    std::snprintf(out, FPS_TEXT_SIZE, "%4d.%02d%% - %4dFPS", r.percent_whole, r.percent_hundredths, r.fps);
}

void draw_screen(Machine* m)
{
    ensure_ops(m);
    GuiState& g = m->gui;
    RenderOps& r = m->render;
    if (m->run_state == RUN_MONITOR && g.monitor_refresh) g.monitor_refresh(m);
    note_status_change(m);
    if (m->run_state == RUN_EMULATING && g.statusbar_mode == 0) {
        char text[FPS_TEXT_SIZE];
        gui_speed_text(text, m->frame_time_avg, m->ula.freq_bit);
        if (std::strcmp(text, g.fps_text) != 0) {
            std::memcpy(g.fps_text, text, sizeof text);
            g.fps_text_changed = 1;
        }
    }
    if (m->run_state == RUN_EMULATING && picture_unchanged(m)) {
        count_down_status(m);
        return;
    }
    g.force_present = 0;
    g.last_drawn_state = m->run_state;
    r.begin_frame(m);
    switch (m->run_state) {
    case RUN_EMULATING:
        r.render_screen(m, 1);
        statusbar_draw(m);
        count_down_status(m);
        break;
    case RUN_MONITOR:
        // Memory changed in the monitor shows on the emulated screen.
        if (m->mem && m->ula.frame_buffer) ula_render_all(m);
        r.render_screen(m, 0);
        draw_slot(m, g.monitor_info_slot);
        draw_slot(m, g.monitor_lower_slot);
        draw_slot(m, PANEL_CPU);
        break;
    case RUN_MENU:
        r.render_screen(m, 1);
        statusbar_draw(m);
        draw_slot(m, PANEL_MENU);
        break;
    default: break;
    }
    r.end_frame(m);
}
