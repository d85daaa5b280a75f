#pragma once
// Emulation hotkeys: what the function keys and Print Screen do while the machine runs, the
// light pen driven by the mouse, and the text conversions of the clipboard keys.
//
// Keys act on release (their press still goes to the Oric keyboard like any other key):
//   F1 menu, F2 monitor, F3 NMI, F4 reset (Shift held: Jasmin boot), F5 status-bar mode,
//   F6 warp, F7 save modified disks, F8 fullscreen, F9 tape output, F10 AVI capture,
//   F11 copy the text screen, F12 paste as typed keys, Print Screen screenshot.
// Only F1 and F2 ask for the window to be redrawn.
//
// The host layer turns its events into calls of these functions; everything here works on the
// Machine and the handler's own record, so a test can drive it without a window.
#include <SDL2/SDL_keycode.h>
#include <cstdint>

struct Machine;

enum HotkeyAction : int {
    HOTKEY_NONE = 0,
    HOTKEY_MENU,          // F1
    HOTKEY_MONITOR,       // F2
    HOTKEY_NMI,           // F3
    HOTKEY_RESET,         // F4
    HOTKEY_STATUSBAR,     // F5
    HOTKEY_WARP,          // F6
    HOTKEY_SAVE_DISKS,    // F7
    HOTKEY_FULLSCREEN,    // F8
    HOTKEY_TAPE_OUTPUT,   // F9
    HOTKEY_AVI,           // F10
    HOTKEY_COPY,          // F11
    HOTKEY_PASTE,         // F12
    HOTKEY_SCREENSHOT,    // Print Screen
};

struct HotkeyEntry {
    SDL_Keycode key;
    HotkeyAction action;
    int sets_redraw;
};
constexpr int HOTKEY_COUNT = 13;
extern const HotkeyEntry HOTKEY_TABLE[HOTKEY_COUNT];

// The action of a released key; HOTKEY_NONE for a key that goes to the Oric keyboard.
HotkeyAction hotkey_action(SDL_Keycode key);
// 1 when the action asks for the window to be redrawn.
int hotkey_sets_redraw(HotkeyAction action);

// State of the emulation event handler.
struct EmuHotkeys {
    int host_shift_held;       // a host Shift key is down (F4's Shift)
    int lightpen_pressed;      // the left mouse button is down: pointer moves track the pen
};

// Program start: nothing held.
void emu_hotkeys_init(EmuHotkeys* k);

// F5: the next status-bar mode (0 -> 1 -> 2 -> 0); the speed text is emptied and the bar redrawn.
void statusbar_mode_step(Machine* m);
// F6: warp mode flips, or is forced off while a recording runs. With the audio device open and
// sound enabled, the queued AY writes are applied, the AY's output follows (off in warp) and the
// device is paused in warp and resumed out of it.
void warp_toggle(Machine* m, int recording);

// How the emulated picture sits in the 640 x 480 window plane.
struct LightpenView {
    int render_mode;   // 0 none, 1 software, 2 OpenGL
    int hstretch;      // OpenGL: the picture fills the window's width
    int aratio;        // OpenGL: 50 Hz pictures keep their proportions (placed 34 lines lower)
};

// Window coordinates to the 640 x 480 plane (integer division); 0 for an empty window.
int pointer_to_plane(int x, int y, int win_w, int win_h, int* px, int* py);
// The frame-buffer pixel under a point of the plane; 1 when it lies inside the 240 x 224 frame.
int lightpen_pixel(const LightpenView& view, int freq_bit, int x, int y, int* column, int* row);
// While the left button is down: a point over a pixel that is not black sets the light pen
// registers (column - 37, row + 54, kept to 8 bits); anything else leaves them as they are.
void lightpen_track(Machine* m, const EmuHotkeys* k, const LightpenView& view, int x, int y);

// F11: the 28 text rows of 40 characters, each ended by a line feed, with bit 7 dropped and
// attribute bytes (below 32) and 127 as blanks, ended by a zero byte.
constexpr int CLIPBOARD_SCREEN_TEXT = 28 * 41 + 1;
// 0 (and nothing written) while the screen shows hires, or without memory.
int clipboard_screen_text(const Machine* m, char out[CLIPBOARD_SCREEN_TEXT]);
// F12: pasted text made typeable, in place: tab becomes a blank, line feed RETURN, and every
// other byte below 32 or of 128 and more (carriage return included) a blank.
void clipboard_convert_paste(char* text);
