#include "core/startup.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "disk/disk_drive.h"
#include "monitor/value_parse.h"
#include "tape/tape_transport.h"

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

// A file named at start (on the command line or in the settings) that is not there, cannot be
// read or is no regular file is named with the system's reason. Returns 1 when it can be read.
int named_file_readable(Machine* m, const char* what, const std::string& path)
{
    if (path.empty()) return 1;
    std::vector<uint8_t> head;
    uint64_t size = 0;
    std::string error;
    if (file_read_head(path.c_str(), 1, &head, &size, &error)) return 1;
    show_error(m, "Cannot use the %s %s\n", what, error.c_str());
    return 0;
}

// Every file the start names, checked before any is used. All are reported, not just the first.
int named_files_readable(Machine* m, const StartupOptions* o)
{
    int ok = named_file_readable(m, "tape", o->tape_path);
    ok &= named_file_readable(m, "snapshot", o->snapshot_path);
    for (int i = 0; i < o->disk_count && i < MAX_START_DISKS; ++i) ok &= named_file_readable(m, "disk", o->disk_list[i]);
    if (o->disk_count == 0) ok &= named_file_readable(m, "disk", o->disk_path);
    ok &= named_file_readable(m, "symbols file", o->symbols_path);
    for (const std::string& s : o->symbol_files) ok &= named_file_readable(m, "symbols file", s);
    ok &= named_file_readable(m, "keyboard mapping", m->kbd.autoload_keyboard_mapping);
    return ok;
}

} // namespace

void startup_defaults(Machine* m)
{
    options_defaults(&m->opt);
    m->overclock_mult = 1;
    m->overclock_shift = 0;
    m->jasmin_boot_pending = 1;
    kbd_init(m);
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
    // A script must not go on as if a file it named were there; the windowed program shows the
    // message and starts without it.
    if (!named_files_readable(m, o) && o->headless) return 0;
    if (!machine_init(m, o->machine, 1)) return 0;
    if (disk_named) {
        // The command line's disks go in drives 0-3; the configuration's disk alone in drive 0.
        int inserted = 0;
        for (int d = 0; d < o->disk_count && d < MAX_START_DISKS; ++d) inserted += disk_insert(m, o->disk_list[d].c_str(), d);
        if (o->disk_count == 0) inserted += disk_insert(m, o->disk_path.c_str(), 0);
        if (m->drive_type == DRV_JASMIN) m->jasmin_boot_pending = 1;
        if (m->drive_type == DRV_PRAVETZ && inserted) key_queue_call800(m);
    }
    if (o->breakpoint_given && !set_startup_breakpoint(m, o->breakpoint_text.c_str())) return 0;
    // The tape's load first, then the user's text: the queue hands keys over only when the ROM
    // reads the keyboard, which it does again once the load is over (at its prompt, or in the
    // program loaded).
    if (!o->tape_path.empty() && tape_insert(m, o->tape_path.c_str())) key_queue_append(m, "CLOAD\"\"\r");
    if (!o->type_text.empty()) key_queue_append(m, o->type_text.c_str());
    if (m->kbd.autoload_keyboard_mapping[0] && file_is_regular(m->kbd.autoload_keyboard_mapping)) {
        kbd_autoload(m);
        m->kbd.autoload_keyboard_mapping[0] = 0;
    }
    return 1;
}

void shutdown_all(Machine* m)
{
    machine_shutdown(m);
    ula_free(m);
}
