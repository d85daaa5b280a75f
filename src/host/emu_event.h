#pragma once
// The emulation run state's event handler: host key events cross into the machine once
// (emu_key), the host's own hotkey actions (menu, status bar, warp, fullscreen, clipboard,
// screenshot) are carried out here, and the mouse drives the light pen through the picture's
// place in the window.
union SDL_Event;
struct Machine;
struct HostSession;

// State of the emulation event handler.
struct EmuHotkeys {
    int host_shift_held;       // a host Shift key is down (F4's Shift)
    int lightpen_pressed;      // the left mouse button is down: pointer moves track the pen
};

// Program start: nothing held.
void emu_hotkeys_init(EmuHotkeys* k);

// How the emulated picture sits in the 640 x 480 window plane: the settings picture_rect
// places it by (the session's view follows its render mode and display options).
struct LightpenView {
    int render_mode;   // 0 none, 1 software, 2 OpenGL
    int hstretch;      // OpenGL: the picture fills the window's width
    int aratio;        // OpenGL: 50 Hz pictures squashed to the 60 Hz proportions
};

// Window coordinates to the 640-wide plane of out_h lines (480, or 720 with the on-screen
// keyboard) through the picture's letterbox in a win_w x win_h window (letterbox_rect); 1 when
// the point lies on the picture, 0 on a black bar or in an empty window.
int pointer_to_plane(int x, int y, int win_w, int win_h, int out_h, int* px, int* py);
// The same for a pointer event in the window `window_id`, with the session's output height;
// an event of no window (made up, or its window gone) is taken as one in a window of the
// output's own size.
int event_to_plane(const HostSession* s, unsigned window_id, int x, int y, int* px, int* py);
// The frame-buffer pixel under a point of the plane, through the picture's place
// (picture_rect); 1 when it lies inside the 240 x 224 frame.
int lightpen_pixel(const LightpenView& view, int freq_bit, int x, int y, int* column, int* row);
// While the left button is down: the pixel under a point of the plane goes to the light pen.
void lightpen_track(Machine* m, const EmuHotkeys* k, const LightpenView& view, int x, int y);

// F5: the next status-bar mode (0 -> 1 -> 2 -> 0); the speed text is emptied and the bar redrawn.
void statusbar_mode_step(HostSession* s);
// F6: warp mode flips, or is forced off while a recording runs. With the audio device open and
// sound enabled, the queued AY writes are applied, the AY's output follows (off in warp) and the
// device is paused in warp and resumed out of it.
void warp_toggle(HostSession* s, int recording);
// Where a recording started now takes its sound from (AviSound, capture/avi_capture.h).
int avi_sound_source(const HostSession* s);

// A window event, in any run state: shown, uncovered or resized, the picture is presented
// again; losing the keyboard focus lets go of everything held from the host (every Oric key,
// waiting releases included, the host Shift, the light pen's button), since the releases of
// keys held while the focus goes never arrive.
void window_event(HostSession* s, const SDL_Event* ev);

// One event while emulating; 1 asks the program to end.
int emu_event(HostSession* s, const SDL_Event* ev);
