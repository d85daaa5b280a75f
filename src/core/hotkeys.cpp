/*
 * Turns host key events into Oric key presses and emulator actions, and handles light pen
 * positions and clipboard text. Each event goes to the keyboard matrix first; on a release,
 * emu_key looks the key up in HOTKEY_TABLE and either acts on the machine itself or returns the
 * action to the caller.
 */
#include "core/hotkeys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "disk/disk_drive.h"
#include "replay/replay.h"
#include "tape/tape_output.h"
#include "video/screen_dump.h"

// The lookups scan these rows in order and take the first match, so a key or action listed twice
// would only use its first row.
const HotkeyEntry HOTKEY_TABLE[HOTKEY_COUNT] = {
    {SDLK_F1, HOTKEY_MENU, 1},
    {SDLK_F2, HOTKEY_MONITOR, 1},
    {SDLK_F3, HOTKEY_NMI, 0},
    {SDLK_F4, HOTKEY_RESET, 0},
    {SDLK_F5, HOTKEY_STATUSBAR, 0},
    {SDLK_F6, HOTKEY_WARP, 0},
    {SDLK_F7, HOTKEY_SAVE_DISKS, 0},
    {SDLK_F8, HOTKEY_FULLSCREEN, 0},
    {SDLK_F9, HOTKEY_TAPE_OUTPUT, 0},
    {SDLK_F10, HOTKEY_AVI, 0},
    {SDLK_F11, HOTKEY_COPY, 0},
    {SDLK_F12, HOTKEY_PASTE, 0},
    {SDLK_PRINTSCREEN, HOTKEY_SCREENSHOT, 0},
};

HotkeyAction hotkey_action(SDL_Keycode key)
{
    for (const HotkeyEntry& e : HOTKEY_TABLE)
        if (e.key == key) return e.action;
    return HOTKEY_NONE;
}

int hotkey_sets_redraw(HotkeyAction action)
{
    for (const HotkeyEntry& e : HOTKEY_TABLE)
        if (e.action == action) return e.sets_redraw;
    return 0;
}

EmuKeyResult emu_key(Machine* m, SDL_Keycode key, int down, int shift_held)
{
    // Every press and every release reaches the keyboard matrix: a hotkey that the user also
    // mapped to an Oric key must not stay down in the matrix after its release.
    kbd_host_key(m, key, down);
    if (down) return EmuKeyResult{HOTKEY_NONE, 0};
    const HotkeyAction action = hotkey_action(key);
    // Looked up before the switch because actions done here return HOTKEY_NONE, yet the host must
    // still learn of the redraw, as for the monitor key.
    const int redraw = hotkey_sets_redraw(action);
    switch (action) {
    case HOTKEY_MONITOR: enter_monitor(m); return EmuKeyResult{HOTKEY_NONE, redraw};
    case HOTKEY_NMI: nmi_button(m); return EmuKeyResult{HOTKEY_NONE, redraw};
    case HOTKEY_RESET: reset_key(m, shift_held); return EmuKeyResult{HOTKEY_NONE, redraw};
    case HOTKEY_TAPE_OUTPUT: tape_output_toggle(m); return EmuKeyResult{HOTKEY_NONE, redraw};
    case HOTKEY_SAVE_DISKS: disk_save_modified(m, shift_held); return EmuKeyResult{HOTKEY_NONE, redraw};
    default: return EmuKeyResult{action, redraw};
    }
}

void lightpen_set(Machine* m, int column, int row)
{
    // The range test must come before the pixel is indexed.
    if (!m->ula.frame_buffer || column < 0 || column >= ULA_WIDTH || row < 0 || row >= ULA_HEIGHT) return;
    if (m->ula.frame_buffer[row * ULA_WIDTH + column] == 0) return;
    if (replay_blocks_host(m)) return;
    // The cast wraps modulo 256: column 0 gives -37, stored as 219.
    m->lightpen_x = static_cast<uint8_t>(column - 37);
    m->lightpen_y = static_cast<uint8_t>(row + 54);
    // The replay gets the bytes as stored, after wrapping.
    const uint8_t at[2] = {m->lightpen_x, m->lightpen_y};
    replay_note(m, EV_LIGHTPEN, at, sizeof at);
}

int clipboard_screen_text(const Machine* m, char out[CLIPBOARD_SCREEN_TEXT])
{
    // Only a text screen has text to copy.
    if (m->ula.screen_addr != m->ula.text_screen_addr || !m->mem || m->mem_size <= 0) return 0;
    const std::string text = screen_text(m);
    // Cuts the text to the buffer, 28 * 41 + 1 = 1149 bytes, and always ends it with a zero.
    std::snprintf(out, CLIPBOARD_SCREEN_TEXT, "%s", text.c_str());
    return 1;
}

void clipboard_convert_paste(char* text)
{
    for (char* p = text; *p; ++p) {
        // Signed, so bytes from 128 up turn negative and fall under the test for less than 32:
        // 0xE9 is -23 and becomes a blank. A two-byte UTF-8 letter thus gives two blanks, and the
        // length never changes.
        const signed char c = static_cast<signed char>(*p);
        if (c == '\n') *p = '\r';
        else if (c < 32) *p = ' ';
    }
}
