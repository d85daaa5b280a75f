#include "host/headless.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/avi_capture.h"
#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/startup.h"
#include "host/monitor_script.h"
#include "monitor/monitor_state.h"
#include "video/screen_dump.h"
#include "video/ula.h"

namespace {

// What the headless run keeps beside the machine: how far the monitor's console was shown,
// the monitor script, the status line printed last, and whether the last frame run was drawn.
struct HeadlessSession {
    uint64_t shown = 0;   // MonitorConsole::total when the console was last printed
    MonitorScript script;
    std::string last_status;   // the status line printed last
    bool last_frame_drawn = false;
};

void on_console(Machine* m, const char* line) { mon_printf(machine_monitor(m), "%s", line); }

// With no status bar to show it, a status line (a save's outcome, a tape's name, turbo tape
// off for a ROM) goes to standard error: the font's icon characters dropped, a line repeated
// at once (the motor switching while a tape is in) printed only once.
void on_status(Machine* m, const char* text)
{
    HeadlessSession* s = static_cast<HeadlessSession*>(m->host.context);
    std::string line;
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20) line += *c;
    const size_t from = line.find_first_not_of(' ');
    const size_t to = line.find_last_not_of(' ');
    line = from == std::string::npos ? std::string() : line.substr(from, to - from + 1);
    if (line.empty() || line == s->last_status) return;
    s->last_status = line;
    std::fprintf(stderr, "velmarune: %s\n", line.c_str());
}

// Where the machine stands (the prepared instruction, or the next one when none is), and
// what the console said since it was last shown.
void print_console(Machine* m, HeadlessSession* s)
{
    const Cpu6502& c = m->cpu;
    const unsigned at = c.pending_int || c.pc == c.next_pc ? c.pc : c.next_pc;
    const MonitorConsole& con = machine_monitor(m)->console;
    const uint64_t fresh = con.total - s->shown;
    if (!fresh) std::fprintf(stderr, "Monitor entered at $%04X\n", at);
    const size_t from = fresh >= con.lines.size() ? 0 : con.lines.size() - static_cast<size_t>(fresh);
    for (size_t i = from; i < con.lines.size(); ++i) std::fprintf(stderr, "%s\n", console_plain_text(con.lines[i]).c_str());
    s->shown = con.total;
}

// Runs frames until the limit or a stop in the monitor the script does not leave. Returns 2
// for a stop in the monitor, 3 for "qe" (the caller ends with 0), else 0.
int run_with_script(Machine* m, HeadlessSession* s, long frames)
{
    long done = 0;
    for (;;) {
        if (m->run_state == RUN_EMULATING) {
            // Only the picture left at exit is ever looked at: the frames before the last run
            // without pixels.
            s->last_frame_drawn = false;
            if (frames - 1 - done > 0) {
                m->ula.no_pixels = 1;
                done += run_frames(m, frames - 1 - done);
                m->ula.no_pixels = 0;
            }
            if (done == frames - 1 && m->run_state == RUN_EMULATING && run_frames(m, 1) == 1) {
                ++done;
                s->last_frame_drawn = true;
            }
            if (done >= frames) return 0;
            if (m->run_state == RUN_EMULATING) return 0;
        }
        if (!s->script.loaded) return 2;
        const int r = monitor_script_run(&s->script, m, stdout);
        s->shown = machine_monitor(m)->console.total;
        if (r == SCRIPT_QUIT) return 3;
        if (r != SCRIPT_LEFT) return 2;
        monitor_leave_step(m);
        m->run_state = RUN_EMULATING;
    }
}

} // namespace

int write_screen_outputs(Machine* m, const StartupOptions* o)
{
    int rc = 0;
    if (!o->screen_text_path.empty()) {
        const std::string text = screen_text(m);
        if (o->screen_text_path == "-") {
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
        } else {
            std::string error;
            if (!file_write(o->screen_text_path.c_str(), text.data(), text.size(), &error)) {
                std::fprintf(stderr, "velmarune: cannot write %s\n", error.c_str());
                rc = 1;
            }
        }
    }
    if (!o->screen_png_path.empty()) {
        std::string error;
        if (!screen_png(m, o->screen_png_path.c_str(), &error)) {
            std::fprintf(stderr, "velmarune: cannot write %s\n", error.c_str());
            rc = 1;
        }
    }
    return rc;
}

int headless_run(Machine* m, const StartupOptions* o)
{
    HeadlessSession session;
    host_hooks_defaults(&m->host);
    m->host.context = &session;
    m->host.console = on_console;
    m->host.status = on_status;
    if (!startup_machine(m, o)) {
        shutdown_all(m);
        return 1;
    }
    if (!o->monitor_script_path.empty()) {
        std::string error;
        if (!monitor_script_load(&session.script, o->monitor_script_path.c_str(), &error)) {
            show_error(m, "Unable to read the monitor script %s", error.c_str());
            shutdown_all(m);
            return 1;
        }
    }
    // No device plays here: the recording makes the AY's samples itself.
    if (!o->avi_path.empty() && !avi_capture_start(m, o->avi_path.c_str(), AVI_SOUND_SELF)) {
        show_error(m, "Unable to create the AVI file '%s'", o->avi_path.c_str());
        shutdown_all(m);
        return 1;
    }
    if (o->debug_start) enter_monitor(m);
    const long forever = 0x7FFFFFFFFFFFFFFFL;
    const uint32_t start = m->cpu.cycle_count;
    int rc = run_with_script(m, &session, o->frames < 0 ? forever : o->frames);
    // A run that stopped in a frame without pixels has its picture drawn from the memory as it
    // stands.
    if (!session.last_frame_drawn && m->cpu.cycle_count != start && !o->screen_png_path.empty()) ula_render_all(m);
    if (rc == 2 && !session.script.loaded) print_console(m, &session);
    if (rc == 3) rc = 0;
    const int out = write_screen_outputs(m, o);
    shutdown_all(m);
    return rc ? rc : out;
}
