#pragma once
// A booted machine with the monitor's panels, driven by key and mouse events as the windowed
// front end delivers them, and read back from the panels' cells.
#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "gui/gui.h"
#include "gui/monitor_panels.h"
#include "host/emu_event.h"
#include "host/host_session.h"
#include "host/monitor_screen.h"
#include "support/machine_ptr.h"
#include "support/run_program.h"

struct MonitorRig {
    MachinePtr m{new Machine{}};
    HostSession session;
    HostSession* s = &session;

    // Boots the Atmos with the ROM `rom` (a path without ".rom") and runs `frames` frames.
    bool boot(const std::string& rom, int frames)
    {
        startup_defaults(m.get());
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", rom.c_str());
        StartupOptions o;
        startup_options_defaults(&o);
        session_init(s, m.get());
        for (int slot = 0; slot < 9; ++slot) {
            const PanelLayout& l = PANEL_LAYOUTS[slot];
            if (!panel_create(s, slot, l.x, l.y, l.cols, l.rows, l.title)) return false;
        }
        if (!startup_machine(m.get(), &o)) return false;
        run_frames(m.get(), frames);
        return true;
    }
    ~MonitorRig()
    {
        for (int slot = 0; slot < PANEL_SLOTS; ++slot) panel_free(s, slot);
    }

    int key(SDL_Keycode sym, bool down, bool shift = false)
    {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
        if (m->run_state == RUN_EMULATING) return emu_event(s, &ev);
        return monitor_event(s, &ev);
    }
    int press(SDL_Keycode sym, bool shift = false)
    {
        const int quit = key(sym, true, shift);
        key(sym, false, shift);
        return quit;
    }
    // Typed as a US keyboard types it.
    void type(const std::string& text)
    {
        const std::string shifted = "\"<_>?)!@#$%^&*(:+{|}~";
        const std::string plain = "',-./0123456789;=[\\]`";
        for (char c : text) {
            if (c >= 'A' && c <= 'Z') press(c - 'A' + 'a', true);
            else if (shifted.find(c) != std::string::npos) press(plain[shifted.find(c)], true);
            else press(static_cast<unsigned char>(c));
        }
    }
    // A button press on the 640 x 480 plane (the window is taken to be that size).
    int click(int x, int y)
    {
        SDL_Event ev{};
        ev.type = SDL_MOUSEBUTTONDOWN;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = x;
        ev.button.y = y;
        return monitor_event(s, &ev);
    }
    // A press on cell (col, row) of the 6502 panel.
    int click_cpu_cell(int col, int row) { return click(240 + 8 * col + 3, 12 * row + 5); }
    void draw() { draw_screen(s); }
    TextPanel* panel(int slot) { return panel_get(s, slot); }
};

inline std::string row_text(const TextPanel* p, int row, int col = 1, int n = -1)
{
    if (n < 0) n = p->cols - 1 - col;
    std::string t;
    for (int c = col; c < col + n; ++c) t += static_cast<char>(p->chars[row * p->cols + c]);
    return t;
}

inline bool highlighted(const TextPanel* p, int col, int row)
{
    const int i = row * p->cols + col;
    return p->fg_plane[i] == MON_BRIGHT && p->bg_plane[i] == MON_CHANGED_BG;
}

inline int highlighted_cells(const TextPanel* p)
{
    int n = 0;
    for (int row = 0; row < p->rows; ++row)
        for (int col = 0; col < p->cols; ++col) n += highlighted(p, col, row);
    return n;
}

// The console's output rows, blanks at the end dropped.
inline std::vector<std::string> console_rows(const TextPanel* p)
{
    std::vector<std::string> rows;
    for (int r = 1; r <= 18; ++r) {
        std::string t = row_text(p, r, 1, 48);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        rows.push_back(t);
    }
    return rows;
}

inline std::string hex4(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}
