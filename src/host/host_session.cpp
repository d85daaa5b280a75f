/*
 * Routes the machine's host callbacks into the session: session_attach stores the session as the
 * hook table's context, and each callback gets it back through session_of, so attaching must come
 * before any of them fires.
 */
#include "host/host_session.h"

#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "monitor/monitor_state.h"

namespace {

void on_status(Machine* m, const char* text) { session_status(session_of(m), text); }
// A drive, the tape deck or the recorder changed: their icons are drawn again.
void on_status_changed(Machine* m)
{
    // The hook does not say which device changed, so all three icons are marked.
    GuiState& g = session_of(m)->gui;
    g.disk_icons_dirty = g.tape_icon_dirty = g.avi_icon_dirty = 1;
}
void on_console(Machine* m, const char* line) { session_console(session_of(m), line); }

int on_audio_playing(Machine* m)
{
    const HostSession* s = session_of(m);
    // Warp counts as not playing, even with the device open and sound enabled.
    return s->audio_ok && s->sound_enabled && !s->warp_mode;
}

} // namespace

HostSession* session_of(Machine* m) { return static_cast<HostSession*>(m->host.context); }

void session_init(HostSession* s, Machine* m)
{
    session_attach(s, m);
    gui_defaults(s);
    monitor_screen_init(s);
}

void session_attach(HostSession* s, Machine* m)
{
    s->machine = m;
    HostHooks& h = m->host;
    h.context = s;
    h.status = on_status;
    h.status_changed = on_status_changed;
    h.console = on_console;
    h.audio_playing = on_audio_playing;
}

void session_status(HostSession* s, const char* text)
{
    // Text too long for status_msg is cut, and the "%s" keeps percent signs in it literal.
    std::snprintf(s->status_msg, sizeof s->status_msg, "%s", text);
    s->status_msg_count = status_frames(s->status_msg);
    s->statusbar_dirty = 1;
}

void session_console(HostSession* s, const char* line) { mon_printf(machine_monitor(s->machine), "%s", line); }
