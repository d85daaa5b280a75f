#include "core/hotkeys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "video/screen_dump.h"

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

namespace {

// Video addresses wrap inside the main RAM: 16 KB on the Oric-1 16K, 64 KB otherwise, never
// beyond the memory allocated.
unsigned ram_limit(const Machine* m)
{
    if (!m->mem || m->mem_size <= 0) return 0;
    unsigned limit = m->type == MACH_ORIC1_16K ? 0x4000u : 0x10000u;
    while (limit > static_cast<unsigned>(m->mem_size)) limit >>= 1;
    return limit;
}

} // namespace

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

void emu_hotkeys_init(EmuHotkeys* k) { *k = EmuHotkeys{}; }

void statusbar_mode_step(Machine* m)
{
    GuiState& g = m->gui;
    g.statusbar_mode = (g.statusbar_mode + 1) % 3;
    g.fps_text[0] = 0;
    g.fps_text_changed = 1;
    m->statusbar_dirty = 1;
}

void warp_toggle(Machine* m, int recording)
{
    m->warp_mode = recording ? 0 : !m->warp_mode;
    if (!m->audio_ok || !m->sound_enabled) return;
    ay_flush_writes(&m->ay);
    ay_set_output(&m->ay, !m->warp_mode);
    if (m->host.audio_pause) m->host.audio_pause(m, m->warp_mode);
}

int pointer_to_plane(int x, int y, int win_w, int win_h, int* px, int* py)
{
    if (win_w <= 0 || win_h <= 0) return 0;
    *px = static_cast<int>(static_cast<long long>(x) * 640 / win_w);
    *py = static_cast<int>(static_cast<long long>(y) * 480 / win_h);
    return 1;
}

int lightpen_pixel(const LightpenView& view, int freq_bit, int x, int y, int* column, int* row)
{
    int c, r;
    if (view.render_mode != 1 && view.hstretch) {
        c = static_cast<int>(x / 2.6666667461395264);
        r = (y - 14) / 2;
    } else {
        c = (x - 80) / 2;
        r = (view.render_mode == 2 && view.aratio && freq_bit) ? (y - 48) / 2 : (y - 14) / 2;
    }
    *column = c;
    *row = r;
    return c >= 0 && c < ULA_WIDTH && r >= 0 && r < ULA_HEIGHT;
}

void lightpen_track(Machine* m, const EmuHotkeys* k, const LightpenView& view, int x, int y)
{
    if (!k->lightpen_pressed || !m->ula.frame_buffer) return;
    int column, row;
    if (!lightpen_pixel(view, m->ula.freq_bit, x, y, &column, &row)) return;
    if (m->ula.frame_buffer[row * ULA_WIDTH + column] == 0) return;
    m->lightpen_x = static_cast<uint8_t>(column - 37);
    m->lightpen_y = static_cast<uint8_t>(row + 54);
}

int clipboard_screen_text(const Machine* m, char out[CLIPBOARD_SCREEN_TEXT])
{
    // Only a text screen has text to copy.
    if (m->ula.screen_addr != m->ula.text_screen_addr || !ram_limit(m)) return 0;
    const std::string text = screen_text(m);
    std::snprintf(out, CLIPBOARD_SCREEN_TEXT, "%s", text.c_str());
    return 1;
}

void clipboard_convert_paste(char* text)
{
    for (char* p = text; *p; ++p) {
        const signed char c = static_cast<signed char>(*p);
        if (c == '\n') *p = '\r';
        else if (c < 32) *p = ' ';
    }
}
