#include "host/headless.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/startup.h"
#include "video/ula.h"
#include "video/screen_dump.h"

namespace {

// What the headless run keeps beside the machine: the monitor console's lines.
struct HeadlessSession {
    std::vector<std::string> console;
    std::string last_status;   // the status line printed last
};

void on_console(Machine* m, const char* line)
{
    static_cast<HeadlessSession*>(m->host.context)->console.push_back(line);
}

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

// Where the machine stands: the prepared instruction, or the next one when none is.
void print_console(Machine* m, HeadlessSession* s)
{
    const Cpu6502& c = m->cpu;
    const unsigned at = c.pending_int || c.pc == c.next_pc ? c.pc : c.next_pc;
    if (s->console.empty()) std::fprintf(stderr, "Monitor entered at $%04X\n", at);
    for (const std::string& line : s->console) std::fprintf(stderr, "%s\n", line.c_str());
    s->console.clear();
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
    int rc = 0;
    if (o->debug_start) enter_monitor(m);
    const long forever = 0x7FFFFFFFFFFFFFFFL;
    // Only the picture left at exit is ever looked at: the frames before the last are run
    // without pixels. A run that stops in one of them has its picture drawn from the memory
    // as it stands.
    const uint32_t start = m->cpu.cycle_count;
    bool drawn = true;
    if (o->frames > 0) {
        m->ula.no_pixels = 1;
        const long done = run_frames(m, o->frames - 1);
        m->ula.no_pixels = 0;
        drawn = done == o->frames - 1 && m->run_state == RUN_EMULATING && run_frames(m, 1) == 1;
    } else if (o->frames < 0) {
        m->ula.no_pixels = 1;
        run_frames(m, forever);
        m->ula.no_pixels = 0;
        drawn = false;
    }
    if (!drawn && m->cpu.cycle_count != start && !o->screen_png_path.empty()) ula_render_all(m);
    if (m->run_state != RUN_EMULATING) {
        print_console(m, &session);
        rc = 2;
    }
    const int out = write_screen_outputs(m, o);
    shutdown_all(m);
    return rc ? rc : out;
}
