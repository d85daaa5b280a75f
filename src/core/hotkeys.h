#pragma once
// Emulation hotkeys: what the function keys and Print Screen do while the machine runs, the
// light pen's registers, and the text conversions of the clipboard keys.
//
// Keys act on release (their press still goes to the Oric keyboard like any other key, and so
// does their release):
//   F1 menu, F2 monitor, F3 NMI, F4 reset (Shift held: Jasmin boot), F5 status-bar mode,
//   F6 warp, F7 save modified disks, F8 fullscreen, F9 tape output, F10 AVI capture,
//   F11 copy the text screen, F12 paste as typed keys, Print Screen screenshot.
// Only F1 and F2 ask for the window to be redrawn.
//
// A host key event crosses into the machine once, through `emu_key`: the key goes to the
// keyboard matrix, and a released hotkey whose action is the machine's own (monitor, NMI,
// reset, tape output) is carried out there; the others are the host's, which `emu_key` returns.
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

// What a key event asks of the host after the machine has taken it.
struct EmuKeyResult {
    HotkeyAction action;   // a released hotkey (the machine's own actions are already done)
    int redraw;            // the window must be redrawn
};
// A host key pressed (down = 1) or released while emulating. `shift_held`: a host Shift key is
// down (F4's Shift).
EmuKeyResult emu_key(Machine* m, SDL_Keycode key, int down, int shift_held);

// The light pen over a frame-buffer pixel: a pixel that is not black sets the light pen
// registers (column - 37, row + 54, kept to 8 bits); anything else leaves them as they are.
void lightpen_set(Machine* m, int column, int row);

// F11: the 28 text rows of 40 characters, each ended by a line feed, with bit 7 dropped and
// attribute bytes (below 32) and 127 as blanks, ended by a zero byte.
constexpr int CLIPBOARD_SCREEN_TEXT = 28 * 41 + 1;
// 0 (and nothing written) while the screen shows hires, or without memory.
int clipboard_screen_text(const Machine* m, char out[CLIPBOARD_SCREEN_TEXT]);
// F12: pasted text made typeable, in place: tab becomes a blank, line feed RETURN, and every
// other byte below 32 or of 128 and more (carriage return included) a blank.
void clipboard_convert_paste(char* text);
