#include "host/headless.h"
#include "replay/replay.h"

#include <csignal>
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
#include "host/serial_posix.h"
#include "monitor/monitor_state.h"
#include "snapshot/snapshot.h"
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
    int fault_code = 0;        // the exit code the faults met so far call for (0: none)
};

// Frames are run in batches of this many between looks at the signal flag, so that SIGTERM
// or SIGINT ends even an endless run within a moment.
constexpr long SIGNAL_CHECK_FRAMES = 25;

// The signal that asked the run to end (0: none). A second one ends the program at once.
volatile std::sig_atomic_t end_signal = 0;

void on_end_signal(int sig) { end_signal = sig; }

void catch_end_signals()
{
    end_signal = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void release_end_signals()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

// The exit code of each fault; a run that meets several ends with the highest.
int fault_exit_code(int kind)
{
    switch (kind) {
    case HOST_FAULT_FILE_UNUSED: return HEADLESS_EXIT_FILE_UNUSED;
    case HOST_FAULT_SAVE_FAILED: return HEADLESS_EXIT_SAVE_FAILED;
    case HOST_FAULT_CHANGES_LOST: return HEADLESS_EXIT_CHANGES_LOST;
    default: return 0;
    }
}

void on_fault(Machine* m, int kind)
{
    HeadlessSession* s = static_cast<HeadlessSession*>(m->host.context);
    const int code = fault_exit_code(kind);
    if (code > s->fault_code) s->fault_code = code;
}

void on_console(Machine* m, const char* line) { mon_printf(machine_monitor(m), "%s", line); }

// With no status bar to show it, a status line (a save's outcome, a tape's name, turbo tape
// off for a ROM) goes to standard error: the font's icon characters dropped, a line repeated
// at once (the motor switching while a tape is in) printed only once.
void on_status(Machine* m, const char* text)
{
    HeadlessSession* s = static_cast<HeadlessSession*>(m->host.context);
    if (!m->host.context) return;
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

// A media line in full ("Disk 0: PATH", "Tape: PATH"), printed once as the short one is.
void on_status_whole(Machine* m, const char* text) { on_status(m, text); }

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
            while (frames - 1 - done > 0 && m->run_state == RUN_EMULATING && !end_signal) {
                const long batch = frames - 1 - done < SIGNAL_CHECK_FRAMES ? frames - 1 - done : SIGNAL_CHECK_FRAMES;
                m->ula.no_pixels = 1;
                const long ran = run_frames(m, batch);
                m->ula.no_pixels = 0;
                done += ran;
                if (ran < batch) break;
            }
            if (end_signal) return 0;
            if (done == frames - 1 && m->run_state == RUN_EMULATING && run_frames(m, 1) == 1) {
                ++done;
                s->last_frame_drawn = true;
            }
            if (done >= frames) return 0;
            if (m->run_state == RUN_EMULATING) return 0;
        }
        if (end_signal) return 0;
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
            if (!file_write_output(o->screen_text_path.c_str(), text.data(), text.size(), &error)) {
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

int save_snapshot_at_end(Machine* m, const StartupOptions* o)
{
    if (!o || o->save_snapshot_path.empty() || !m->mem) return 0;
    return snapshot_save(m, o->save_snapshot_path.c_str()) ? 0 : 1;
}

int headless_run(Machine* m, const StartupOptions* o)
{
    HeadlessSession session;
    host_hooks_defaults(&m->host);
    m->host.serial = serial_posix_ops();
    m->host.context = &session;
    m->host.console = on_console;
    m->host.status = on_status;
    m->host.status_whole = on_status_whole;
    m->host.fault = on_fault;
    catch_end_signals();
    if (!startup_machine(m, o)) {
        shutdown_all(m);
        release_end_signals();
        return 1;
    }
    if (!o->monitor_script_path.empty()) {
        std::string error;
        if (!monitor_script_load(&session.script, o->monitor_script_path.c_str(), &error)) {
            show_error(m, "Unable to read the monitor script %s", error.c_str());
            shutdown_all(m);
            release_end_signals();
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
    // A replay runs for its recorded frames unless told otherwise.
    const long frames = o->frames < 0 && replay_mode(m) == REPLAY_PLAYING ? replay_recorded_frames(m) : o->frames;
    int rc = run_with_script(m, &session, frames < 0 ? forever : frames);
    std::string replay_error;
    if (!replay_finish(m, &replay_error)) {
        std::fprintf(stderr, "velmarune: %s\n", replay_error.c_str());
        if (!rc) rc = 1;
    }
    // A run that stopped in a frame without pixels has its picture drawn from the memory as it
    // stands.
    if (!session.last_frame_drawn && m->cpu.cycle_count != start && !o->screen_png_path.empty()) ula_render_all(m);
    if (rc == 2 && !session.script.loaded) print_console(m, &session);
    if (rc == 3) rc = 0;
    const int ended_by = end_signal;
    if (ended_by) std::fprintf(stderr, "velmarune: ended by signal %d (%s)\n", ended_by, ended_by == SIGINT ? "SIGINT" : "SIGTERM");
    if (write_screen_outputs(m, o)) on_fault(m, HOST_FAULT_SAVE_FAILED);
    if (save_snapshot_at_end(m, o)) on_fault(m, HOST_FAULT_SAVE_FAILED);
    // The disks go out as at any end: saved when the settings say so, else their changes named.
    shutdown_all(m);
    release_end_signals();
    m->host.context = nullptr;
    // A fault outweighs a stop in the monitor; a signal outweighs both.
    if (ended_by) return 128 + ended_by;
    return session.fault_code > rc ? session.fault_code : rc;
}
