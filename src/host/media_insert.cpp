#include "host/media_insert.h"

#include <cstring>

#include "config/cmdline.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "disk/disk_drive.h"
#include "disk/media_detect.h"
#include "gui/menu_actions.h"
#include "gui/menus.h"
#include "host/dialogs.h"
#include "host/host_session.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot.h"

namespace {

// Names drive 0 outright, so it suits only the tape flow, whose disk insertions go to that drive.
// The disk flow takes the drive from its caller and does not use this text.
constexpr char DISK_HERE[] = "The file you selected appears to be a disk.\nWould you like to insert it in drive 0?";
constexpr char SNAPSHOT_QUESTION[] =
    "The file you selected appears to be a snapshot file.\nWould you like to load it? (All RAM and machine state will be lost)";

// Machines of this class keep their own type when a Microdisc or Jasmin is added. For those two
// kinds of disk, other machines are switched to MACH_ATMOS instead.
bool atmos_class(const Machine* m) { return m->type == MACH_ORIC1 || m->type == MACH_ATMOS || m->type == MACH_PRAVETZ; }

// The text goes through "%s", so a percent sign in a question is printed and not read as a format.
int ask(HostSession* s, const char* text) { return ask_yes_no(s->machine, "%s", text); }

// The machine switch of the detection flows: the drives of the interface left are ejected
// with their save questions first. A machine that cannot be built ends the program.
bool switch_to(HostSession* s, int type, int drive)
{
    Machine* m = s->machine;
    if (m->type < 5) s->menu.machine_drive[m->type] = m->drive_type;
    if (m->drive_type != DRV_NONE)
        for (int d = 0; d < 4; ++d) s->menu.disk_eject(m, d);
    if (!machine_switch(m, static_cast<uint32_t>(type) | (static_cast<uint32_t>(drive) << 16))) {
        s->menu.exit_code = 1;
        m->run_state = RUN_QUIT;
        return false;
    }
    menu_refresh(s);
    return true;
}

// "Autoload symbols file": media that go in bring the user symbols of the file "symbols" in
// the working directory, when there is one.
constexpr char AUTOLOAD_SYMBOLS[] = "symbols";

void autoload_symbols(HostSession* s)
{
    Machine* m = s->machine;
    MonitorState* ms = machine_monitor(m);
    // Either condition failing ends this quietly; a missing symbols file is a normal case and
    // gives no message.
    if (!ms->symbols_autoload || !file_is_regular(AUTOLOAD_SYMBOLS)) return;
    symbols_load(&ms->user_symbols, ms, m, AUTOLOAD_SYMBOLS, SYM_AUTO, 1, 1);
}

// The Microdisc's EPROM runs until a system disc has booted; while it waits for one ("insert
// system disc") it expects the user to put a disc in and press reset, and a disc that merely
// becomes ready under it sends it off into RAM that holds no system. A disc the user puts in
// drive 0 then is booted at once, as the reset key would.
bool waits_for_system_disc(const Machine* m)
{
    return m->drive_type == DRV_MICRODISC && m->type != MACH_TELESTRAT && m->disk.eprom && m->romdis &&
           m->cpu.pc >= 0xE000;
}

void insert(HostSession* s, const std::string& path, int drive)
{
    Machine* m = s->machine;
    const bool boot = drive == 0 && waits_for_system_disc(m);
    if (!s->menu.disk_insert(m, path.c_str(), drive)) return;
    recent_note(s, path);
    autoload_symbols(s);
    if (boot) reset_key(m, 0);
}

// Used only after a switch to the Pravetz disk configuration. A machine that already had it gets
// the disk without queued keys.
void autoboot_keys(HostSession* s) { key_queue_call800(s->machine); }

void insert_tape(HostSession* s, const std::string& path)
{
    if (!tape_insert(s->machine, path.c_str())) return;
    recent_note(s, path);
    autoload_symbols(s);
}

// A snapshot loaded from a menu flow: the menus' texts follow the machine it brought. A machine
// that could not be built again leaves nothing to run.
void load_snapshot(HostSession* s, const std::string& path)
{
    Machine* m = s->machine;
    snapshot_load(m, path.c_str());
    if (m->run_state == RUN_QUIT) {
        s->menu.exit_code = 1;
        return;
    }
    recent_note(s, path);
    menu_refresh(s);
}

// The remembered directory and name of the disks of the current configuration.
struct DiskPlace {
    char* dir;
    // Carried along because sizeof on the plain pointer would give the pointer's size, not that of
    // the option array.
    size_t dir_size;
    std::string* name;
};
// The machine type is tested before the interface, so a Telestrat uses its own place whatever its
// drive type is. The result points into the machine and the menu state and owns nothing, so it
// must not outlive them.
DiskPlace disk_place(HostSession* s)
{
    Machine* m = s->machine;
    MenuState& ms = s->menu;
    if (m->type == MACH_TELESTRAT) return {m->opt.telediskpath, sizeof m->opt.telediskpath, &ms.teledisk_name};
    if (m->drive_type == DRV_PRAVETZ) return {m->opt.pravdiskpath, sizeof m->opt.pravdiskpath, &ms.pravdisk_name};
    return {m->opt.diskpath, sizeof m->opt.diskpath, &ms.disk_name};
}

// A requester over a directory kept in a fixed-size option text.
bool choose(HostSession* s, char* dir_opt, size_t dir_size, std::string* name, int kind, std::string* path)
{
    // The requester works on a copy, so cancelling leaves the option text unchanged. The name is
    // passed directly and has no such copy.
    std::string dir = dir_opt;
    if (!file_requester(s, nullptr, &dir, name, kind)) return false;
    // The directory is remembered only when it fits with its terminator: with a dir_size of 8,
    // seven characters are stored and eight are not. The path below is built from the full
    // directory either way, so a long one still opens.
    if (dir.size() < dir_size) std::memcpy(dir_opt, dir.c_str(), dir.size() + 1);
    *path = path_join(dir, *name);
    return true;
}

// A chosen file must still be there when it is read.
bool still_there(HostSession* s, const std::string& path)
{
    if (file_is_regular(path.c_str())) return true;
    show_notice(s->machine, "'%s' is no longer there, or is not a regular file.", display_text(path).c_str());
    return false;
}

} // namespace

void insert_tape_chosen(HostSession* s, const std::string& path, int detected)
{
    Machine* m = s->machine;
    const int type = m->type, drive = m->drive_type;
    switch (detected) {
    case DETECT_MICRODISC:
        if (!atmos_class(m)) {
            if (ask(s, "The file you selected appears to be a disk for an Oric Atmos with Microdisc.\nWould you like to switch to that configuration and insert it as a disk?") &&
                switch_to(s, MACH_ATMOS, DRV_MICRODISC))
                insert(s, path, 0);
        } else if (drive == DRV_MICRODISC) {
            if (ask(s, DISK_HERE)) insert(s, path, 0);
        } else if (ask(s, "The file you selected appears to be a disk for a use with the Microdisc controller.\nWould you like to switch to that configuration and insert it as a disk?") &&
                   switch_to(s, type, DRV_MICRODISC)) {
            insert(s, path, 0);
        }
        break;
    case DETECT_JASMIN:
        if (!atmos_class(m)) {
            if (ask(s, "The file you selected appears to be a disk for an Oric Atmos with Jasmin.\nWould you like to switch to that configuration and insert it as a disk?") &&
                switch_to(s, MACH_ATMOS, DRV_JASMIN)) {
                insert(s, path, 0);
                m->jasmin_boot_pending = 1;
            }
        } else if (drive == DRV_JASMIN) {
            if (ask(s, DISK_HERE)) insert(s, path, 0);
        } else if (ask(s, "The file you selected appears to be a disk for a use with the Jasmin controller.\nWould you like to switch to that configuration and insert it as a disk?") &&
                   switch_to(s, type, DRV_JASMIN)) {
            insert(s, path, 0);
            m->jasmin_boot_pending = 1;
        }
        break;
    case DETECT_TELESTRAT:
        if (type == MACH_TELESTRAT) {
            if (ask(s, DISK_HERE)) insert(s, path, 0);
        } else if (ask(s, "The file you selected appears to be a disk for the Telestrat.\nWould you like to switch to that configuration and insert it as a disk?") &&
                   switch_to(s, MACH_TELESTRAT, DRV_NONE)) {
            insert(s, path, 0);
        }
        break;
    case DETECT_PRAVETZ: {
        const char* q = type == MACH_PRAVETZ && drive == DRV_PRAVETZ ? DISK_HERE
                        : type == MACH_PRAVETZ
                            ? "The file you selected appears to be a disk for the Pravetz disk controller.\nWould you like to switch to that configuration and insert it as a disk?"
                            : "The file you selected appears to be a disk for the Pravetz 8D disk controller.\nWould you like to switch to that configuration and insert it as a disk?";
        if (!ask(s, q)) break;
        if (type == MACH_PRAVETZ && drive == DRV_PRAVETZ) {
            insert(s, path, 0);
        } else if (switch_to(s, MACH_PRAVETZ, DRV_PRAVETZ)) {
            insert(s, path, 0);
            autoboot_keys(s);
        }
        break;
    }
    case DETECT_DISK:
        if (drive == DRV_JASMIN || drive == DRV_MICRODISC || drive == DRV_BD500) {
            if (ask(s, DISK_HERE)) insert(s, path, 0);
        } else if (ask(s, "The file you selected appears to be a disk for a Microdisc or Jasmin system.\nWould you like to switch to Microdisc and insert it as a disk?") &&
                   switch_to(s, type, DRV_MICRODISC)) {
            insert(s, path, 0);
        }
        break;
    case DETECT_SNAPSHOT:
        if (ask(s, SNAPSHOT_QUESTION)) load_snapshot(s, path);
        else insert_tape(s, path);
        break;
    default: insert_tape(s, path); break;
    }
}

void insert_disk_chosen(HostSession* s, const std::string& path, int drive, int detected)
{
    Machine* m = s->machine;
    const int type = m->type, dt = m->drive_type;
    switch (detected) {
    case DETECT_MICRODISC:
        if (!atmos_class(m)) {
            if (ask(s, "The file you selected appears to be for an Oric Atmos with Microdisc.\nWould you like to switch to that configuration?") &&
                !switch_to(s, MACH_ATMOS, DRV_MICRODISC))
                return;
        } else if (dt == DRV_JASMIN || dt == DRV_BD500 || dt == DRV_PRAVETZ) {
            if (ask(s, "The file you selected appears to be for a use with the Microdisc controller.\nWould you like to switch to that configuration?") &&
                !switch_to(s, type, DRV_MICRODISC))
                return;
        }
        break;
    case DETECT_JASMIN:
        if (!atmos_class(m)) {
            if (ask(s, "The file you selected appears to be for an Oric Atmos with Jasmin.\nWould you like to switch to that configuration?")) {
                if (!switch_to(s, MACH_ATMOS, DRV_JASMIN)) return;
                m->jasmin_boot_pending = 1;
            }
        } else if (dt == DRV_NONE) {
            if (!switch_to(s, type, DRV_JASMIN)) return;
            m->jasmin_boot_pending = 1;
        } else if (dt == DRV_MICRODISC || dt == DRV_BD500 || dt == DRV_PRAVETZ) {
            if (ask(s, "The file you selected appears to be for a use with the Jasmin controller.\nWould you like to switch to that configuration?")) {
                if (!switch_to(s, type, DRV_JASMIN)) return;
                m->jasmin_boot_pending = 1;
            }
        }
        break;
    case DETECT_TELESTRAT:
        if (type != MACH_TELESTRAT &&
            ask(s, "The file you selected appears to be for a Telestrat.\nWould you like to switch to that configuration?") &&
            !switch_to(s, MACH_TELESTRAT, DRV_NONE))
            return;
        break;
    case DETECT_PRAVETZ:
        if (type == MACH_PRAVETZ && dt == DRV_NONE) {
            if (!switch_to(s, MACH_PRAVETZ, DRV_PRAVETZ)) return;
            autoboot_keys(s);
        } else if (type == MACH_PRAVETZ && dt != DRV_PRAVETZ) {
            if (ask(s, "The file you selected appears to be for a use with the Pravetz disk controller.\nWould you like to switch to that configuration?")) {
                if (!switch_to(s, MACH_PRAVETZ, DRV_PRAVETZ)) return;
                autoboot_keys(s);
            }
        } else if (type != MACH_PRAVETZ &&
                   ask(s, "The file you selected appears to be for a Pravetz 8D disk controller.\nWould you like to switch to that configuration?")) {
            if (!switch_to(s, MACH_PRAVETZ, DRV_PRAVETZ)) return;
            autoboot_keys(s);
        }
        break;
    case DETECT_DISK:
        if (dt == DRV_PRAVETZ &&
            ask(s, "The file you selected appears to be for a Microdisc or Jasmin system.\nWould you like to switch to Microdisc?") &&
            !switch_to(s, type, DRV_MICRODISC))
            return;
        break;
    case DETECT_SNAPSHOT:
        if (ask(s, SNAPSHOT_QUESTION)) {
            load_snapshot(s, path);
            return;
        }
        break;
    case DETECT_TAPE:
        if (ask(s, "This appears to be a tape image...\nWould you like to insert it as a tape?")) insert_tape(s, path);
        return;
    default: break;
    }
    // Without a disk interface the machine gets the Microdisc first, then the disk: it comes up
    // with the disk in its drive and boots it, as a disk named at start does.
    if (m->drive_type == DRV_NONE && !switch_to(s, m->type, DRV_MICRODISC)) return;
    insert(s, path, drive);
}

int menu_insert_tape(HostSession* s)
{
    Machine* m = s->machine;
    std::string path;
    if (!choose(s, m->opt.tapepath, sizeof m->opt.tapepath, &s->menu.tape_name, REQ_TAPE_LOAD, &path)) return 0;
    if (still_there(s, path)) insert_tape_chosen(s, path, detect_image_type(m, path.c_str()));
    // The test keeps a RUN_QUIT set by a failed switch from being overwritten. The result is 1
    // even for a vanished file, as a choice was made.
    if (m->run_state == RUN_MENU) menu_resume(s);
    return 1;
}

int menu_insert_disk(HostSession* s, int drive)
{
    Machine* m = s->machine;
    // Taken before the requester and any switch, so the directory is remembered for the
    // configuration in which the file was chosen.
    const DiskPlace place = disk_place(s);
    std::string path;
    if (!choose(s, place.dir, place.dir_size, place.name, REQ_DISK_LOAD, &path)) return 0;
    if (still_there(s, path)) insert_disk_chosen(s, path, drive, detect_image_type(m, path.c_str()));
    if (m->run_state == RUN_MENU) menu_resume(s);
    return 1;
}

// "Save snapshot..." and "Load snapshot...": the requester over the remembered snapshot
// directory and name (the monitor's "ns" and "nl" share the directory).
namespace {
bool choose_snapshot(HostSession* s, int kind, std::string* path)
{
    std::string dir = s->menu.snapshot_dir;
    std::string name = s->menu.snapshot_name;
    if (!file_requester(s, nullptr, &dir, &name, kind) || name.empty()) return false;
    if (name.size() > 511) name.resize(511);
    s->menu.snapshot_dir = dir;
    s->menu.snapshot_name = name;
    machine_monitor(s->machine)->snapshot_dir = dir;
    *path = path_join(dir, name);
    return true;
}
} // namespace

int menu_save_snapshot(HostSession* s)
{
    std::string path;
    if (!choose_snapshot(s, REQ_SNAPSHOT_SAVE, &path)) return 0;
    snapshot_save(s->machine, path.c_str());
    return 1;
}

int menu_load_snapshot(HostSession* s)
{
    std::string path;
    if (!choose_snapshot(s, REQ_SNAPSHOT_LOAD, &path)) return 0;
    load_snapshot(s, path);
    return 1;
}

int host_rewind(HostSession* s)
{
    Machine* m = s->machine;
    std::string why;
    const int done = rewind_step(m, 1, &why);
    if (done) mon_machine_switched(machine_monitor(m));
    machine_status(m, done ? "Rewound 1 second" : why.c_str());
    s->redraw_pending = 1;
    return done;
}

int media_insert_path(HostSession* s, const std::string& path)
{
    if (!still_there(s, path)) return 0;
    const int detected = detect_image_type(s->machine, path.c_str());
    // Disks go to drive 0, there being no drive choice on this path. Resuming emulation is left to
    // the caller.
    if (detect_is_disk(detected)) insert_disk_chosen(s, path, 0, detected);
    else insert_tape_chosen(s, path, detected);
    return 1;
}

void media_drop(HostSession* s, const char* file)
{
    Machine* m = s->machine;
    // The null test must come first: the call below builds a std::string, which may not be made
    // from a null pointer. Drops are also ignored once the program is ending.
    if (!file || !file[0] || m->run_state == RUN_QUIT) return;
    media_insert_path(s, file);
    if (m->run_state == RUN_MENU) menu_resume(s);
    s->redraw_pending = 1;
}

namespace {

// A snapshot named at start is one that loads (start-up keeps no word of it).
bool snapshot_loads(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    return file_read(path.c_str(), SNAP_FILE_LIMIT, &bytes, &error) && snapshot_check_bytes(bytes.data(), bytes.size(), &error);
}

// A disk named at start is in the drive it was given to.
bool disk_went_in(const Machine* m, int drive, const std::string& path)
{
    const DiskImage* d = drive >= 0 && drive < FDC_DRIVES ? m->fdc.disks[drive].get() : nullptr;
    return d && path == d->path;
}

} // namespace

void recent_note_startup(HostSession* s, const StartupOptions* o)
{
    // Only the files that went in: a file that could not be read is not offered again.
    const Machine* m = s->machine;
    for (int i = o->disk_count - 1; i >= 0; --i)
        if (i < MAX_START_DISKS && !o->disk_list[i].empty() && disk_went_in(m, i, o->disk_list[i]))
            recent_note(s, o->disk_list[i]);
    if (o->disk_count == 0 && !o->disk_path.empty() && disk_went_in(m, 0, o->disk_path)) recent_note(s, o->disk_path);
    if (!o->snapshot_path.empty() && snapshot_loads(o->snapshot_path)) recent_note(s, o->snapshot_path);
    if (!o->tape_path.empty() && m->tape.tape_len > 0) recent_note(s, o->tape_path);
}
