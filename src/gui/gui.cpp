/*
 * Composes each displayed frame through the renderer table in s->render. draw_screen first turns
 * changes in the machine, the message and the readout into dirty flags, then either skips the
 * frame or draws the screen with the status bar or the panels. statusbar_draw uses up the flags
 * and records in GuiState what it drew, and the next frame compares against that record.
 * gui_defaults sets the starting flags and names the images, so it has to run before the images
 * are loaded.
 */
#include "gui/gui.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>

#include "host/frame_pacing.h"
#include "core/machine.h"
#include "host/host_session.h"
#include "gui/media_lights.h"
#include "replay/replay.h"
#include "video/ula.h"

namespace {

constexpr int BAR_Y = 464;
constexpr int BAR_H = 16;
constexpr int DRIVE_ICONS_X = 538;
constexpr int DRIVE_ICON_W = 18;
constexpr int AVI_ICON_X = 516;
constexpr int REPLAY_MARK_X = 494;   // a recording's mark (the tape's record icon) or a replay's (play)
constexpr int TAPE_ICON_X = 616;
constexpr int KEYBOARD_Y = 480;

// A machine whose renderer was never selected draws nothing rather than calling through nulls.
void ensure_ops(HostSession* s)
{
    // One null entry stands for an empty table, so the table has to be filled as a whole, never
    // entry by entry.
    if (!s->render.begin_frame) render_ops_none(&s->render);
}

int keyboard_image(MachineType type)
{
    // A type not named here gets the Atmos picture.
    if (type == MACH_ORIC1 || type == MACH_ORIC1_16K) return IMG_ORIC1_KBD;
    if (type == MACH_PRAVETZ) return IMG_PRAVETZ_KBD;
    return IMG_ATMOS_KBD;
}

void draw_slot(HostSession* s, int slot)
{
    if (panel_get(s, slot)) s->render.draw_panel(s, slot);
}

// A message changed by anyone since the last frame gets its area blanked first.
void note_status_change(HostSession* s)
{
    GuiState& g = s->gui;
    // An equal message sets no flag, which leaves picture_unchanged free to skip the frame.
    if (std::strncmp(s->status_msg, g.status_shown, STATUS_SHOWN_SIZE) == 0) return;
    std::snprintf(g.status_shown, sizeof g.status_shown, "%s", s->status_msg);
    g.status_msg_clear = 1;
}

// While emulating, a frame in which nothing of the picture changed is not composed and
// presented again: the window still shows it. (Most frames of a program waiting for a key.)
bool picture_unchanged(const HostSession* s)
{
    const GuiState& g = s->gui;
    // A last state other than emulating means a menu or monitor picture is still in the window, so
    // it must be replaced even if no row changed. The replay mark has no flag of its own and is
    // compared directly.
    if (g.force_present || g.last_drawn_state != RUN_EMULATING || s->statusbar_dirty || g.status_msg_clear ||
        g.fps_text_changed || g.disk_icons_dirty || g.tape_icon_dirty || g.avi_icon_dirty ||
        g.replay_mark_shown != replay_mode(s->machine))
        return false;
    for (int row : s->machine->ula.row_dirty)
        if (row) return false;
    return true;
}

// The media icons follow the machine: an icon whose picture would differ from the one drawn is
// marked for drawing, however the change came about.
void note_media_change(HostSession* s)
{
    GuiState& g = s->gui;
    // The shown values start at -1, which differs from any image number, so the first comparison
    // marks the icon.
    if (tape_icon_image(tape_light(s->machine)) != g.tape_icon_shown) g.tape_icon_dirty = 1;
    if (s->machine->drive_type == DRV_NONE) return;
    // One changed drive is enough, since statusbar_draw redraws all four icons on this flag.
    for (int i = 0; i < 4; ++i)
        if (drive_icon_image(drive_light(s->machine, i)) != g.drive_icons_shown[i]) g.disk_icons_dirty = 1;
}

void count_down_status(HostSession* s)
{
    // A count of 0 or less leaves the message alone. With a count of 1 this call empties it.
    // Emptying status_shown too keeps note_status_change from seeing a second change, and the flag
    // set here stops the frame that has to blank the area from being skipped.
    if (s->status_msg_count <= 0) return;
    if (--s->status_msg_count == 0) {
        s->status_msg[0] = 0;
        s->gui.status_shown[0] = 0;
        s->gui.status_msg_clear = 1;
    }
}

} // namespace

// Each round skips blanks, takes up to 40 characters and shortens that piece at a line break or a
// blank. Empty lines in the text vanish with the skipped blanks. A null or empty message gives 0
// lines.
int status_wrap(const char* message, StatusLines* out)
{
    *out = StatusLines{};
    const std::string text = message ? message : "";
    size_t pos = 0;
    int lines = 0;
    while (pos < text.size() && lines < STATUS_LINES) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r')) ++pos;
        if (pos >= text.size()) break;
        size_t len = std::min(text.size() - pos, static_cast<size_t>(STATUS_COLS));
        // A line break in the text ends the line there.
        const size_t brk = text.find_first_of("\r\n", pos);
        // text[pos] is no line break here, so a break found lies beyond pos and len stays at least
        // 1; the loop therefore advances.
        if (brk != std::string::npos && brk < pos + len) {
            len = brk - pos;
        } else if (pos + len < text.size()) {
            // Broken at the last blank of the line, unless that would leave most of it empty.
            const size_t blank = text.rfind(' ', pos + len);
            // The search includes the character just past the line, so a word ending exactly at
            // column 40 stays whole. In a 50-character text whose last such blank is at 35, the
            // line gets 35 characters; with it at 15, not beyond 20, the word is cut at 40.
            if (blank != std::string::npos && blank > pos + STATUS_COLS / 2) len = blank - pos;
        }
        std::memcpy(out->text[lines], text.data() + pos, len);
        out->text[lines][len] = 0;
        pos += len;
        ++lines;
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r')) ++pos;
    // Blanks left over at the end do not count as text that failed to fit.
    if (pos < text.size() && lines == STATUS_LINES) {
        char* last = out->text[STATUS_LINES - 1];
        const size_t n = std::strlen(last);
        // A shorter line has room for the glyph, and the zeroed array still ends the string after
        // it. A full line gives up its last character.
        if (n < STATUS_COLS) last[n] = GLYPH_ELLIPSIS;
        else last[STATUS_COLS - 1] = GLYPH_ELLIPSIS;
    }
    return lines;
}

int status_frames(const char* message)
{
    const int n = message ? static_cast<int>(std::strlen(message)) : 0;
    // A message of 30 characters gets 100 + 20 * 10 = 300 frames; from 60 characters on the limit
    // of 600 holds. Null counts as empty and gets 100.
    return std::min(100 + std::max(0, n - 10) * 10, 600);
}

void gui_defaults(HostSession* s)
{
    GuiState& g = s->gui;
    g.statusbar_mode = 2;
    g.menu_scheme = MENU_SCHEME_COUNT - 1;
    s->statusbar_dirty = 1;
    g.disk_icons_dirty = 1;
    g.avi_icon_dirty = 1;
    g.tape_icon_dirty = 1;
    g.tape_icon_shown = -1;
    // No image has the number -1, so the first comparison finds each icon out of date.
    for (int& d : g.drive_icons_shown) d = -1;
    gui_images_describe(g.gui_images);
    g.monitor_info_slot = PANEL_VIA;
    g.monitor_lower_slot = PANEL_MONITOR;
    s->disp.hwsurface = 1;
    s->disp.sw_depth = 16;
    render_ops_none(&s->render);
}

void gui_shutdown(HostSession* s)
{
    // The table may still be empty if no renderer was ever selected, and render_shutdown is called
    // through it below.
    ensure_ops(s);
    gui_images_free(s->gui.gui_images);
    s->render.render_shutdown(s);
    for (int slot = 0; slot < PANEL_SLOTS; ++slot) panel_free(s, slot);
}

void statusbar_draw(HostSession* s)
{
    GuiState& g = s->gui;
    RenderOps& r = s->render;
    // A full redraw paints the background over the icons, so it has to come first and each icon
    // below is drawn again when this is set.
    const int all = s->statusbar_dirty;
    const bool bar = g.statusbar_mode != 2;
    if (all) {
        if (bar) r.draw_image(s, IMG_STATUSBAR, 0, BAR_Y);
        else r.clear_rect(s, 0, BAR_Y, OUTPUT_WIDTH, BAR_H);
    }
    if ((g.disk_icons_dirty || all) && bar) {
        if (s->machine->drive_type == DRV_NONE) {
            // Without a drive the background is put back over the 72 pixels of the four icons,
            // copied from the same x in the bar image.
            r.draw_image_part(s, IMG_STATUSBAR, DRIVE_ICONS_X, BAR_Y, DRIVE_ICONS_X, 0, 4 * DRIVE_ICON_W, BAR_H);
        } else {
            for (int i = 0; i < 4; ++i) {
                g.drive_icons_shown[i] = drive_icon_image(drive_light(s->machine, i));
                r.draw_image(s, g.drive_icons_shown[i], DRIVE_ICONS_X + DRIVE_ICON_W * i, BAR_Y);
            }
        }
    }
    // Cleared even when there is no bar: picture_unchanged tests the flags in each mode, and one
    // left set would keep frames from being skipped.
    g.disk_icons_dirty = 0;
    if ((g.avi_icon_dirty || all) && bar) {
        if (avi_running(s->machine)) r.draw_image(s, IMG_AVIREC, AVI_ICON_X, BAR_Y);
        else r.draw_image_part(s, IMG_STATUSBAR, AVI_ICON_X, BAR_Y, AVI_ICON_X, 0, 16, BAR_H);
    }
    g.avi_icon_dirty = 0;
    const int replay = replay_mode(s->machine);
    // No mark is the bar's own background: drawn again only where a mark was.
    if (bar && replay != REPLAY_OFF && (replay != g.replay_mark_shown || all))
        r.draw_image(s, replay == REPLAY_RECORDING ? IMG_TAPE_RECORD : IMG_TAPE_PLAY, REPLAY_MARK_X, BAR_Y);
    else if (bar && replay == REPLAY_OFF && replay != g.replay_mark_shown && !all)
        r.draw_image_part(s, IMG_STATUSBAR, REPLAY_MARK_X, BAR_Y, REPLAY_MARK_X, 0, 20, BAR_H);
    // Recorded without a bar too, or picture_unchanged would see a difference on each frame of a
    // replay.
    g.replay_mark_shown = replay;
    if ((g.tape_icon_dirty || all) && bar) {
        g.tape_icon_shown = tape_icon_image(tape_light(s->machine));
        r.draw_image(s, g.tape_icon_shown, TAPE_ICON_X, BAR_Y);
    }
    g.tape_icon_dirty = 0;
    // The keyboard is drawn only with a full redraw, in mode 2 as well, so showing it or changing
    // the machine type needs statusbar_dirty.
    if (all && s->machine->kbd.show_keyboard) r.draw_image(s, keyboard_image(s->machine->type), 0, KEYBOARD_Y);
    s->statusbar_dirty = 0;
}

void gui_speed_text(char out[FPS_TEXT_SIZE], uint32_t frame_time_avg, int freq_bit)
{
    const SpeedReadout r = speed_readout(frame_time_avg, freq_bit);
    std::snprintf(out, FPS_TEXT_SIZE, "%4d.%02d%% - %4dFPS", r.percent_whole, r.percent_hundredths, r.fps);
}

void draw_screen(HostSession* s)
{
    ensure_ops(s);
    GuiState& g = s->gui;
    RenderOps& r = s->render;
    // The panels are brought up to date before they are drawn below; the hook may be null.
    if (s->machine->run_state == RUN_MONITOR && g.monitor_refresh) g.monitor_refresh(s);
    note_status_change(s);
    // Without a bar the shown images are not recorded, so comparing them would mark the icons each
    // time and no frame could be skipped.
    if (g.statusbar_mode != 2) note_media_change(s);
    if (s->machine->run_state == RUN_EMULATING && g.statusbar_mode == 0) {
        char text[FPS_TEXT_SIZE];
        gui_speed_text(text, s->frame_time_avg, s->machine->ula.freq_bit);
        // The texts are compared, not the times, so a change too small to show causes no redraw.
        if (std::strcmp(text, g.fps_text) != 0) {
            std::memcpy(g.fps_text, text, sizeof text);
            g.fps_text_changed = 1;
        }
    }
    const int note = s->machine->run_state == RUN_EMULATING && g.statusbar_mode != 2 && tape_real_speed_load(s->machine);
    if (note != g.tape_note) {
        g.tape_note = note;
        g.fps_text_changed = 1;
    }
    // This test has to follow the checks above, which set the flags it reads. The message still
    // counts down on a skipped frame, or it would never leave a still picture.
    if (s->machine->run_state == RUN_EMULATING && picture_unchanged(s)) {
        count_down_status(s);
        return;
    }
    g.force_present = 0;
    g.last_drawn_state = s->machine->run_state;
    r.begin_frame(s);
    switch (s->machine->run_state) {
    case RUN_EMULATING:
        r.render_screen(s, 1);
        statusbar_draw(s);
        count_down_status(s);
        break;
    case RUN_MONITOR:
        // Memory changed in the monitor shows on the emulated screen.
        if (s->machine->mem && s->machine->ula.frame_buffer) ula_render_all(s->machine);
        r.render_screen(s, 0);
        draw_slot(s, g.monitor_info_slot);
        draw_slot(s, g.monitor_lower_slot);
        draw_slot(s, PANEL_CPU);
        break;
    case RUN_MENU:
        r.render_screen(s, 1);
        statusbar_draw(s);
        // Drawn last, so that the menu lies over the picture and the bar.
        draw_slot(s, PANEL_MENU);
        break;
    default: break;
    }
    r.end_frame(s);
}
