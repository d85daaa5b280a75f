#pragma once
// The host session: everything the program keeps beside the emulated machine while it runs.
// The Machine is the emulated computer; this record is the window around it: the renderer
// table and its state, the display options, the GUI (status bar, panels, images), the status
// message, frame pacing and the speed statistics, the audio device's flags, the redraw flags,
// the monitor's screen, the emulation handler's state and the scripted run's limits.
//
// The session fills the machine's host interface (m->host) with its own functions at
// `session_attach`, its `context` pointing back here, so the hardware reaches the GUI only
// through that table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host_hooks.h"
#include "core/options.h"
#include "core/sample_ring.h"
#include "gui/gui.h"
#include "gui/menus.h"
#include "host/dap_session.h"
#include "host/emu_event.h"
#include "host/joystick_sdl.h"
#include "host/monitor_screen.h"
#include "video/render/render_ops.h"

struct Machine;
struct RenderState;
struct StartupOptions;

struct HostSession {
    Machine* machine = nullptr;

    // Status bar: the status message, shown while status_msg_count frames are left.
    char status_msg[STATUS_MSG_SIZE] = {};
    int status_msg_count = 0;
    int statusbar_dirty = 0;

    // Window and renderers: the operation table for the render mode, the host side's state,
    // the display options and the GUI's state.
    RenderOps render{};
    int render_mode = 0;
    RenderState* render_state = nullptr;
    HostSettings settings{};    // as the configuration file and the command line left them
    DisplayOptions disp{};
    GuiState gui{};
    MenuState menu{};           // the menus and the file requesters' remembered names

    // Sound and speed.
    int warp_mode = 0;
    int sound_enabled = 1;
    int audio_ok = 0;           // the audio device is open
    std::unique_ptr<SampleRing> audio_ring;   // the samples on their way to the device
    DapServerPtr dap;                         // the debugger for editors (--dap), when asked for
    int dap_warp_taken = 0;                   // its launch request's warp speed was turned on
    std::vector<int16_t> frame_samples;       // the last frame's samples, stereo (audio_frame)
    uint32_t frame_time_history[8] = {};   // microseconds
    uint32_t frame_time_avg = 0;
    uint64_t (*now_us)() = nullptr;   // the microsecond clock of the speed statistics
    uint64_t last_frame_us = 0;       // when the last frame ended on it; 0 before the first

    // The monitor's screen: command line, history, panel choice, before-change copy, script.
    MonitorScreen mon;

    // Host loop.
    uint64_t next_frame_us = 0;
    uint32_t next_frame_ms = 0, last_ticks = 0, prev_ticks = 0;
    int redraw_pending = 0;

    // The emulation handler's state and how the picture sits in the window.
    EmuHotkeys keys{};
    LightpenView view{};
    JoyHost joy{};              // the game controllers open for the joystick ports

    // Scripted runs.
    long frame_limit = -1;       // leave after this many frames (-1: run until quit)
    long frames_run = 0;
    const StartupOptions* options = nullptr;   // what to write when the run ends
    int sdl_ready = 0;           // SDL's video is initialised
    int gui_ready = 0;           // gui_init succeeded
    int have_clipboard_text = 0;
    std::string clipboard_text;  // the last pasted text, as read from the clipboard
};

// A new session for the machine: the GUI's start values (gui_defaults), then session_attach.
void session_init(HostSession* s, Machine* m);
// Ties the session to the machine: the session's status, console and audio functions go into
// the machine's host interface (the rest of the table is left as it is).
void session_attach(HostSession* s, Machine* m);
// The session a host-interface call belongs to.
HostSession* session_of(Machine* m);
// The status message, shown for 100 frames.
void session_status(HostSession* s, const char* text);
// A line for the monitor's console (machine_console).
void session_console(HostSession* s, const char* line);
