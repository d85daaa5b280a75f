#include "core/startup.h"

#include <cstdio>
#include <cstring>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "gui/gui.h"
#include "monitor/value_parse.h"
#include "tape/tape_transport.h"
#include "video/screen_dump.h"

namespace {

void headless_console(Machine* m, const char* line)
{
    if (m->monitor_log_count >= MONITOR_LOG_LINES) {
        std::memmove(m->monitor_log[0], m->monitor_log[1], sizeof m->monitor_log[0] * (MONITOR_LOG_LINES - 1));
        m->monitor_log_count = MONITOR_LOG_LINES - 1;
    }
    std::snprintf(m->monitor_log[m->monitor_log_count], sizeof m->monitor_log[0], "%s", line);
    ++m->monitor_log_count;
}

void print_monitor_log(Machine* m)
{
    // Where the machine stands: the prepared instruction, or the next one when none is.
    const Cpu6502& c = m->cpu;
    const unsigned at = c.pending_int || c.pc == c.next_pc ? c.pc : c.next_pc;
    if (!m->monitor_log_count) std::fprintf(stderr, "Monitor entered at $%04X\n", at);
    for (int i = 0; i < m->monitor_log_count; ++i) std::fprintf(stderr, "%s\n", m->monitor_log[i]);
    m->monitor_log_count = 0;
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
            FILE* f = std::fopen(o->screen_text_path.c_str(), "wb");
            if (!f || std::fputs(text.c_str(), f) < 0) {
                std::fprintf(stderr, "velmarune: cannot write '%s'\n", o->screen_text_path.c_str());
                rc = 1;
            }
            if (f) std::fclose(f);
        }
    }
    if (!o->screen_png_path.empty() && !screen_png(m, o->screen_png_path.c_str())) {
        std::fprintf(stderr, "velmarune: cannot write '%s'\n", o->screen_png_path.c_str());
        rc = 1;
    }
    return rc;
}

namespace {

// The breakpoint option: an address sets breakpoint 0. (A ":" and a file of monitor commands
// is run by the monitor's command interpreter.)
int set_startup_breakpoint(Machine* m, const char* text)
{
    if (text[0] == ':') return 1;
    int pos = 0;
    long addr = 0;
    if (!parse_number(text, &pos, &addr)) {
        show_error(m, "Invalid breakpoint");
        return 0;
    }
    m->cpu.bp_addr[0] = static_cast<int>(addr & 0xFFFF);
    m->cpu.bp_flags[0] = 0;
    m->cpu.bp_enabled = 1;
    return 1;
}

} // namespace

void startup_defaults(Machine* m)
{
    options_defaults(&m->opt);
    m->overclock_mult = 1;
    m->overclock_shift = 0;
    m->jasmin_boot_pending = 1;
    m->sound_enabled = 1;
    kbd_init(m);
    gui_defaults(m);
    tape_deck_defaults(m);
    // The tape's next edge may come sooner after a trap, a new tape or the motor: the VIA, which
    // carries the transport, is clocked again at the next instruction.
    m->tape_deck.on_timing_change = via_touched;
}

int startup_machine(Machine* m, const StartupOptions* o)
{
    // A disk named at start needs a disk interface: the Microdisc unless one was chosen.
    const int disk_named = o->disk_count > 0 || !o->disk_path.empty();
    m->drive_type = disk_named && o->drive == DRV_NONE ? DRV_MICRODISC : o->drive;
    load_disk_roms(m, o->machine == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type);
    if (!ula_init(m)) {
        show_error(m, "Out of memory\n");
        return 0;
    }
    if (!machine_init(m, o->machine, 1)) return 0;
    if (!o->type_text.empty()) key_queue_append(m, o->type_text.c_str());
    if (o->breakpoint_given && !set_startup_breakpoint(m, o->breakpoint_text.c_str())) return 0;
    if (!o->tape_path.empty() && tape_insert(m, o->tape_path.c_str())) key_queue_append(m, "CLOAD\"\"\r");
    return 1;
}

void shutdown_all(Machine* m)
{
    machine_shutdown(m);
    ula_free(m);
}

int headless_run(Machine* m, const StartupOptions* o)
{
    m->host.console = headless_console;
    m->warp_mode = 1;
    if (!startup_machine(m, o)) {
        shutdown_all(m);
        return 1;
    }
    int rc = 0;
    if (m->kbd.autoload_keyboard_mapping[0]) {
        kbd_autoload(m);
        m->kbd.autoload_keyboard_mapping[0] = 0;
    }
    if (o->debug_start) enter_monitor(m);
    const long forever = 0x7FFFFFFFFFFFFFFFL;
    run_frames(m, o->frames < 0 ? forever : o->frames);
    if (m->run_state != RUN_EMULATING) {
        print_monitor_log(m);
        rc = 2;
    }
    const int out = write_screen_outputs(m, o);
    shutdown_all(m);
    return rc ? rc : out;
}
