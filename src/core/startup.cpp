#include "core/startup.h"

#include <cstring>
#include <string>
#include <vector>

#include "capture/avi_capture.h"
#include "config/cmdline.h"
#include "core/clocked_devices.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "disk/disk_drive.h"
#include "monitor/mon_cmd_families.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "monitor/value_parse.h"
#include "replay/replay.h"
#include "snapshot/snapshot.h"
#include "tape/tape_transport.h"

namespace {

// Far beyond any real file of monitor commands.
constexpr size_t BREAKPOINT_FILE_LIMIT = size_t(16) << 20;

// ":file": each line of the file is run as a monitor command.
int run_breakpoint_file(Machine* m, const char* path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!file_read(path, BREAKPOINT_FILE_LIMIT, &bytes, &error)) {
        show_error(m, "Invalid breakpoint file");
        return 0;
    }
    MonitorState* ms = machine_monitor(m);
    std::string line;
    bytes.push_back('\n');
    for (uint8_t b : bytes) {
        if (b != '\n') {
            line.push_back(static_cast<char>(b));
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        mon_command(ms, m, line.c_str(), nullptr);
        line.clear();
    }
    // A leaving command in the file does not leave a monitor that was never entered.
    ms->leave_requested = 0;
    ms->asm_mode = 0;
    return 1;
}

// The breakpoint option: an address (a symbol or a number) sets breakpoint 0; ":" and a file
// name runs the file's lines as monitor commands.
int set_startup_breakpoint(Machine* m, const char* text)
{
    if (text[0] == ':') return run_breakpoint_file(m, text + 1);
    int pos = 0;
    long addr = 0;
    const MonitorState* ms = machine_monitor(m);
    if (!parse_value(ms, m, &addr, text, &pos, 0, 0, 0, 1) || text[mon_skip_blanks(text, pos)] != 0) {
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

// The settings' symbols file, then those of the command line, into the user's table; each
// reports in the monitor's console.
void load_user_symbols(Machine* m, const StartupOptions* o)
{
    MonitorState* ms = machine_monitor(m);
    std::vector<std::string> files;
    if (!o->symbols_path.empty()) files.push_back(o->symbols_path);
    files.insert(files.end(), o->symbol_files.begin(), o->symbol_files.end());
    // A file read empties the table it fills: each one is read on its own and added, so that
    // every file named counts.
    for (const std::string& f : files) {
        SymbolTable one;
        std::string why;
        const int loaded = symbols_load(&one, ms, m, f.c_str(), SYM_AUTO, 1, 1, &why);
        // Said outside the monitor's console too: a script or a user who never opens the
        // monitor learns of it.
        if (!why.empty()) show_notice(m, "Symbols: %s", why.c_str());
        if (!loaded) {
            machine_fault(m, HOST_FAULT_FILE_UNUSED);
            continue;
        }
        for (uint32_t i = 0; i < one.count; ++i) {
            const Symbol& e = one.entries[i];
            symbol_add(&ms->user_symbols, e.addr, e.flags, e.name, nullptr);
        }
    }
}

// A disk named at start; one that is refused (its message shown) is a fault a script hears of.
int insert_named_disk(Machine* m, const std::string& path, int drive)
{
    if (disk_insert(m, path.c_str(), drive)) return 1;
    machine_fault(m, HOST_FAULT_FILE_UNUSED);
    return 0;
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
    m->tape_deck.on_timing_change = device_touched<DEV_VIA>;
}

int startup_machine(Machine* m, const StartupOptions* o)
{
    // A disk named at start needs a disk interface: the Microdisc unless one was chosen.
    const int disk_named = o->disk_count > 0 || !o->disk_path.empty();
    m->drive_type = disk_named && o->drive == DRV_NONE ? DRV_MICRODISC : o->drive;
    // A snapshot named at start is of the machine to build: its ROMs are the ones needed.
    int type = o->machine, snap_drive = DRV_NONE;
    if (!o->snapshot_path.empty() && snapshot_peek_machine(o->snapshot_path.c_str(), &type, &snap_drive))
        m->drive_type = snap_drive;
    else
        type = o->machine;
    load_disk_roms(m, type == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type);
    if (!ula_init(m)) {
        show_error(m, "Out of memory\n");
        return 0;
    }
    // A script must not go on as if a file it named were there; the windowed program shows the
    // message and starts without it.
    if (!named_files_readable(m, o) && o->headless) return 0;
    if (!machine_init(m, type, 1)) return 0;
    if (disk_named) {
        // The command line's disks go in drives 0-3; the configuration's disk alone in drive 0.
        int inserted = 0;
        for (int d = 0; d < o->disk_count && d < MAX_START_DISKS; ++d) inserted += insert_named_disk(m, o->disk_list[d], d);
        if (o->disk_count == 0) inserted += insert_named_disk(m, o->disk_path, 0);
        if (m->drive_type == DRV_JASMIN) m->jasmin_boot_pending = 1;
        if (m->drive_type == DRV_PRAVETZ && inserted) key_queue_call800(m);
    }
    load_user_symbols(m, o);
    if (o->breakpoint_given && !set_startup_breakpoint(m, o->breakpoint_text.c_str())) return 0;
    // The tape's load first, then the user's text: the queue hands keys over only when the ROM
    // reads the keyboard, which it does again once the load is over (at its prompt, or in the
    // program loaded).
    // The Telestrat's ROMs have no cassette routines and Hyper-BASIC no CLOAD: the tape goes
    // in, but nothing is typed for it.
    if (!o->tape_path.empty()) {
        if (!tape_insert(m, o->tape_path.c_str())) {
            machine_fault(m, HOST_FAULT_FILE_UNUSED);
        } else if (m->type == MACH_TELESTRAT) {
            machine_status(m, "The Telestrat has no tape loading: CLOAD not typed");
        } else {
            key_queue_append(m, "CLOAD\"\"\r");
        }
    }
    // A snapshot named at start replaces the machine built so far; a script ends on a refused one.
    if (!o->snapshot_path.empty() && !snapshot_load(m, o->snapshot_path.c_str())) {
        machine_fault(m, HOST_FAULT_FILE_UNUSED);
        if (o->headless) return 0;
    }
    if (!o->type_text.empty()) key_queue_append(m, o->type_text.c_str());
    if (m->kbd.autoload_keyboard_mapping[0] && file_is_regular(m->kbd.autoload_keyboard_mapping)) {
        kbd_autoload(m);
        m->kbd.autoload_keyboard_mapping[0] = 0;
    }
    // The run's inputs are recorded or replayed from here, the machine and its media in place.
    if (!o->record_path.empty() || !o->replay_path.empty()) {
        std::string error;
        const int ok = o->record_path.empty()
                           ? replay_play_begin(m, o->replay_path.c_str(), o->snapshot_path.c_str(), &error)
                           : replay_record_begin(m, o->record_path.c_str(), o->snapshot_path.c_str(), &error);
        if (!ok) {
            show_error(m, "%s", error.c_str());
            return 0;
        }
    }
    return 1;
}

void shutdown_all(Machine* m)
{
    std::string error;
    if (!replay_finish(m, &error)) show_error(m, "%s", error.c_str());
    avi_capture_stop(m);
    machine_shutdown(m);
    ula_free(m);
    if (m->monitor) mon_state_destroy(m->monitor.get());
}
