#pragma once
// The GUI plane around the emulated screen: the status bar along the bottom 16 lines
// (y 464-479) with its drive, recording and tape icons, the status message at the top right,
// the speed readout at the bottom left, the text panels, and `draw_screen`, which composes one
// displayed frame through the renderer table (`Machine::render`).
//
// Status bar modes (`statusbar_mode`): 0 bar with the speed readout, 1 bar without it, 2 no bar
// (the 16 lines stay black, no icon is drawn). The bar is redrawn piecewise: `statusbar_dirty`
// (a Machine member) redraws all of it, the icon flags below redraw one icon each; the
// drawing consumes every flag, in every mode.
//
// The status message is `Machine::status_msg`, shown while `status_msg_count` frames are left;
// the count runs down only while emulating. The display notices a changed message by itself
// (`status_shown`) and blanks the message area before the new text is drawn.
#include <cstdint>

#include "gui/gui_images.h"
#include "gui/panels.h"

struct Machine;
struct HostSession;

constexpr int FPS_TEXT_SIZE = 40;
// The status message: up to four lines of 40 cells at the top right, a long text wrapped at its
// blanks, shown long enough to be read (status_frames).
constexpr int STATUS_COLS = 40;
constexpr int STATUS_LINES = 4;
constexpr int STATUS_MSG_SIZE = STATUS_COLS * STATUS_LINES + 1;
constexpr int STATUS_SHOWN_SIZE = STATUS_MSG_SIZE;
constexpr char GLYPH_ELLIPSIS = 22;   // the GUI font's ellipsis
// Beside the tape icon, left of the recording icon, on the speed readout's line (466), while a
// tape loads at real speed.
constexpr char TAPE_NOTE[] = "real-speed loading";
constexpr int TAPE_NOTE_X = 368;

struct GuiState {
    int statusbar_mode;
    char fps_text[FPS_TEXT_SIZE];   // the speed readout, drawn at (0, 466)
    int fps_text_changed;           // also set when tape_note changes: both are one line's
    int tape_note;                  // TAPE_NOTE is shown (bar modes 0 and 1, while emulating)
    int status_msg_clear;           // the message area (320, 0)-(640, 12 per line) must be blanked
    int status_lines_shown;         // lines of the message area drawn since it was last blanked
    char status_shown[STATUS_SHOWN_SIZE];   // the message the renderer was last given
    int disk_icons_dirty;
    int avi_icon_dirty;
    int replay_mark_shown;   // the ReplayMode the status bar's mark shows
    int tape_icon_dirty;
    int tape_icon_shown;            // image of the tape icon last drawn; -1 none
    int drive_icons_shown[4];       // images of the drive icons last drawn; -1 none
    int menu_scheme;                // index into MENU_SCHEMES
    TextPanel* panels[PANEL_SLOTS];
    GuiImage gui_images[GUI_IMAGE_COUNT];
    int screenshot_count;           // number tried first by the next screenshot
    // The window must be presented even if nothing in it changed (uncovered, or read back).
    int force_present;
    int last_drawn_state;           // the run state of the last picture presented

    // Warp speed: frames are shown once per display refresh (refresh_us; 0 until known), the
    // next when warp_next_present_us has passed on the session's microsecond clock.
    uint32_t refresh_us;
    uint64_t warp_next_present_us;
    int warp_show_next;             // the next frame draws its pixels and is presented

    // The monitor's choice of panels (slots 4-8 for the information panel, 0-2 for the lower
    // left) and its hook that brings their contents up to date before a monitor frame.
    int monitor_info_slot;
    int monitor_lower_slot;
    void (*monitor_refresh)(HostSession*);
};

// The GUI's start values: bar mode 2, scheme 5, every dirty flag set, the image table named,
// the monitor's panels VIA and monitor. Also the display options' defaults (hardware surface
// on, depth 16 until the desktop's depth is known).
void gui_defaults(HostSession* s);
// Loads the fifteen images, selects the render mode, runs render_init and creates panels 0-8.
// When the OpenGL renderer cannot start, the software renderer is tried. Returns 1/0.
// (Host layer: gui_init_sdl.cpp.)
int gui_init(HostSession* s, int render_mode);
// Frees the images, shuts the renderer down, frees every panel.
void gui_shutdown(HostSession* s);

// A status message cut into the lines it is drawn in: at most STATUS_LINES of at most
// STATUS_COLS characters, broken at a blank where one is near, a word longer than a line cut
// in it; a text that does not fit ends in the ellipsis glyph. Returns the number of lines.
struct StatusLines {
    char text[STATUS_LINES][STATUS_COLS + 1];
};
int status_wrap(const char* message, StatusLines* out);
// The displayed frames a message stays: two seconds, and a fifth of a second per character
// beyond 10 (so that a long one can be read), at most twelve seconds.
int status_frames(const char* message);

// Draws what the dirty flags ask for and clears them.
void statusbar_draw(HostSession* s);
// "%4d.%02d%% - %4dFPS" for an average frame time in us (0 counts as 1 ms) at 50 Hz (freq_bit
// set) or 60 Hz.
void gui_speed_text(char out[FPS_TEXT_SIZE], uint32_t frame_time_avg, int freq_bit);
// One displayed frame for the current run state.
void draw_screen(HostSession* s);
