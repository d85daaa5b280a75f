#pragma once
// What the windowed program keeps beside the Machine while it runs: the emulation handler's
// state, how the picture sits in the window, the frame limit of --frames, and the text kept
// from the last clipboard paste.
#include <string>

#include "core/hotkeys.h"

struct StartupOptions;

struct HostSession {
    EmuHotkeys keys;
    LightpenView view;
    long frame_limit = -1;       // leave after this many frames (-1: run until quit)
    long frames_run = 0;
    const StartupOptions* options = nullptr;   // what to write when the run ends
    int sdl_ready = 0;           // SDL's video is initialised
    int gui_ready = 0;           // gui_init succeeded
    int have_clipboard_text = 0;
    std::string clipboard_text;  // the last pasted text, as read from the clipboard
};
