#include "core/machine_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chips/port_wiring.h"
#include "core/clocked_devices.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/memory_map.h"
#include "core/rom_patches.h"
#include "disk/disk_drive.h"
#include "expansions/expansions.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "replay/replay.h"
#include "tape/tape_transport.h"

namespace {

uint8_t stub_read(Cpu6502*, uint16_t) { return 0; }
void quiet_message(Machine*, const char*, const char*) {}
void stub_write(Cpu6502*, uint16_t, uint8_t) {}

// ROM base names may come from settings written for another host: a backslash separates
// directories there.
std::string rom_path(const char* name, const char* ext)
{
    std::string p = name;
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    return p + ext;
}

// For a system ROM image looked for in the working directory and not found: where the user puts
// ROM images, which list names them, and how to start our own free boot ROM instead.
std::string rom_hint(const std::string& path)
{
    if (path.empty() || path[0] == '/') return "";
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    std::string hint = "Put the machines' ROM images into " + (ec ? std::string("roms") : here + "/roms") +
                       ",\nthe folder Velmarune is started from; " + data_file("roms/README.md") + " lists them.";
    std::string free_rom = data_file("roms/velmarune.rom");
    if (!file_is_regular(free_rom.c_str())) free_rom = program_dir() + "/firmware/velmarune.rom";
    if (file_is_regular(free_rom.c_str()))
        hint += "\nVelmarune's own free boot ROM starts with --atmosrom " + free_rom.substr(0, free_rom.size() - 4) + ".";
    return hint + "\n";
}

void fill_ram_pattern(Machine* m)
{
    for (int i = 0; i < m->mem_size; ++i) {
        if (m->opt.rampattern == 0) m->mem[i] = (i & 0x80) ? 0xFF : 0x00;
        else m->mem[i] = (i & 1) ? 0x00 : 0xFF;
    }
}

int alloc_mem(Machine* m, int size)
{
    std::free(m->mem);
    m->mem = static_cast<uint8_t*>(std::malloc(size));
    if (!m->mem) {
        m->mem_size = 0;
        m->rom = nullptr;
        show_error(m, "Out of memory\n");
        return 0;
    }
    m->mem_size = size;
    fill_ram_pattern(m);
    return 1;
}

void mark_all_rows(Machine* m)
{
    ula_mark_all_dirty(m);
}

// The interface registers after power-on, and what the system ROM sees of it.
void setup_disk_interface(Machine* m)
{
    // The WD1793 powers on with the head on track 0 of drive 0; the drive slots are the
    // teardown's business.
    Fdc1793& f = m->fdc;
    f.cur_drive = f.side = f.head_track = f.step_in_last = 0;
    m->fdc_fitted = disk_has_fdc(m);
    m->fdc_pending = 0;
    disk_interface_install(m);
    // The monitor names the addresses of the fitted interface's ROM.
    MonitorState* ms = machine_monitor(m);
    const int syms = m->drive_type == DRV_MICRODISC ? DISK_SYMS_MICRODISC
                   : m->drive_type == DRV_BD500     ? DISK_SYMS_BD500
                   : m->drive_type == DRV_JASMIN    ? DISK_SYMS_JASMIN
                   : m->drive_type == DRV_PRAVETZ   ? DISK_SYMS_PRAVETZ : -1;
    ms->disk_rom_symbols = syms < 0 ? nullptr : &ms->disk_symbols[syms];
    disk_interface_reset(m, DISK_POWER_ON);
    machine_status_changed(m);
}

int accepts_drive(int type, int drive)
{
    if (drive < DRV_NONE || drive > DRV_PRAVETZ) return 0;
    if (drive == DRV_PRAVETZ) return type == MACH_PRAVETZ;
    return 1;
}

// Where the patch files we ship may be, for a ROM with none beside it: the roms/ folder of
// each place our data may lie (beside the program, installed, the source tree it was built
// from, the working directory).
std::vector<std::string> shipped_patch_dirs()
{
    std::vector<std::string> dirs;
    for (const std::string& d : data_dirs()) dirs.push_back(d.empty() ? "roms" : d + "/roms");
    return dirs;
}

// The patch file of one system ROM image just loaded into `m->rom`, read into `p`: the one
// beside it, else one of ours made for an image of the same content. Returns 1 when one was read.
int load_patches(Machine* m, RomPatches* p, const char* rom_name, const uint8_t* image)
{
    std::string error;
    if (rom_patches_load_file(p, &m->kbd.kbd_layout, m->rom, 16384, rom_name, &error)) return 1;
    if (!error.empty()) {
        show_notice(m, "Patch file not read: %s", error.c_str());
        return 0;
    }
    const std::string found = rom_patches_find_by_crc(rom_crc32(image, 16384), shipped_patch_dirs());
    return !found.empty() && rom_patches_load_file(p, &m->kbd.kbd_layout, m->rom, 16384, found.c_str());
}

// Turbo tape asked for, and the ROM's loader cannot be trapped: said once in a run.
void report_turbo_unavailable(Machine* m, const char* rom_name)
{
    if (!m->opt.turbotape || m->patches.read_traps_valid || m->tape_deck.turbo_off_reported) return;
    m->tape_deck.turbo_off_reported = 1;
    const std::string text = std::string("Turbo tape off: no patch file for ") + rom_name + ".rom";
    machine_status(m, text.c_str());
}
// The symbol file beside a ROM image (name + ".sym"), when there is one; nothing is reported.
void load_rom_symbols(Machine* m, const char* name, SymbolTable* table, uint16_t flags)
{
    MonitorState* ms = machine_monitor(m);
    symbols_load(table, ms, m, rom_path(name, ".sym").c_str(), flags, 1, 0);
}

// The ROMs' symbol tables of the machine being built: emptied before its ROMs are loaded.
void clear_rom_symbols(Machine* m)
{
    MonitorState* ms = machine_monitor(m);
    sym_clear(&ms->rom_symbols);
    for (SymbolTable& t : ms->bank_symbols) sym_clear(&t);
}

// Flags of the disk interface ROMs' symbols.
constexpr uint16_t MDISC_SYM_FLAGS = 6, BD500_SYM_FLAGS = 0x2002, JASMIN_SYM_FLAGS = 10, PRAVETZ_SYM_FLAGS = 0x1000;

} // namespace

int load_rom(Machine* m, const char* name, int size, uint8_t* dest, size_t* file_size)
{
    const std::string path = rom_path(name, ".rom");
    // size = -n: the file may be shorter, never longer; size > 0: at least that many bytes.
    const size_t limit = size < 0 ? static_cast<size_t>(-static_cast<long>(size)) : ROM_FILE_MAX;
    std::vector<uint8_t> bytes;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path.c_str(), limit, &bytes, &error, &fault)) {
        // The system's reason follows the file's name.
        const std::string why = error.substr(error.find("': ") == std::string::npos ? error.size() : error.find("': ") + 1);
        if (fault == FILE_FAULT_OPEN) show_error(m, "Unable to open '%s'%s\n%s", path.c_str(), why.c_str(), dest == m->rom ? rom_hint(path).c_str() : "");
        else if (fault == FILE_FAULT_READ) show_error(m, "Unable to read '%s'%s\n", path.c_str(), why.c_str());
        else if (fault == FILE_FAULT_SIZE && size < 0) show_error(m, "ROM '%s' exceeds %d bytes.\n", name, static_cast<int>(limit));
        else show_error(m, "%s\n", error.c_str());
        return 0;
    }
    if (file_size) *file_size = bytes.size();
    if (bytes.empty()) {
        // An empty file is no ROM: a machine started on it would run whatever the memory holds.
        show_error(m, "ROM '%s' is empty\n", path.c_str());
        return 0;
    }
    if (size < 0) {
        std::memcpy(dest + (limit - bytes.size()), bytes.data(), bytes.size());
    } else {
        if (bytes.size() < static_cast<size_t>(size)) {
            show_error(m, "Unable to read '%s'\n", path.c_str());
            return 0;
        }
        std::memcpy(dest, bytes.data(), static_cast<size_t>(size));
    }
    return 1;
}

void load_disk_roms(Machine* m, int drive_in_use)
{
    // Every image is loaded so that a later drive switch finds it, but only a failure of the
    // interface the machine starts with is worth a message: most users have no BD500 ROM.
    DiskInterfaces& d = m->disk;
    // `image` is the size of the chip's usual image file: a larger file is named (its start is
    // used, as the interface sees it), so that a wrong file is not taken for the right one
    // without a word. The Pravetz controller's 2 KB image holds its 512 bytes at its start.
    struct DiskRom { const char* name; int size; uint8_t* dest; int drive; int* loaded; int syms; uint16_t flags; size_t image; };
    const DiskRom roms[] = {
        {m->opt.mdiscrom, static_cast<int>(sizeof d.mdisc_rom), d.mdisc_rom, DRV_MICRODISC, &d.mdisc_rom_loaded,
         DISK_SYMS_MICRODISC, MDISC_SYM_FLAGS, sizeof d.mdisc_rom},
        {m->opt.bd500rom, static_cast<int>(sizeof d.bd500_rom), d.bd500_rom, DRV_BD500, &d.bd500_rom_loaded,
         DISK_SYMS_BD500, BD500_SYM_FLAGS, sizeof d.bd500_rom},
        {m->opt.jasminrom, static_cast<int>(sizeof d.jasmin_rom), d.jasmin_rom, DRV_JASMIN, &d.jasmin_rom_loaded,
         DISK_SYMS_JASMIN, JASMIN_SYM_FLAGS, sizeof d.jasmin_rom},
        {m->opt.pravetz8drom, static_cast<int>(sizeof d.pravetz_rom), d.pravetz_rom, DRV_PRAVETZ,
         &d.pravetz_rom_loaded, DISK_SYMS_PRAVETZ, PRAVETZ_SYM_FLAGS, 2048},
    };
    const HostHooks saved = m->host;
    MonitorState* ms = machine_monitor(m);
    for (const DiskRom& r : roms) {
        if (r.drive != drive_in_use) m->host.message = quiet_message;
        size_t file_size = 0;
        *r.loaded = load_rom(m, r.name, r.size, r.dest, &file_size);
        if (*r.loaded && file_size > r.image)
            show_notice(m, "ROM '%s' has %zu bytes, more than the %zu of its image: only its first %d are used\n",
                        rom_path(r.name, ".rom").c_str(), file_size, r.image, r.size);
        m->host = saved;
        if (*r.loaded) load_rom_symbols(m, r.name, &ms->disk_symbols[r.syms], r.flags);
    }
}

void machine_sound_resume(Machine* m)
{
    // The host says whether it plays the sound now (a device, sound on, not warp speed).
    const int playing = m->host.audio_playing && m->host.audio_playing(m);
    const int on = playing && m->run_state == RUN_EMULATING;
    ay_set_output(&m->ay, on);
    if (m->host.audio_pause) m->host.audio_pause(m, !on);   // a host without a device ignores it
}

int machine_saved_sections(Machine* m, SavedSection* out, int max)
{
    SavedSection all[MACHINE_SAVED_SECTIONS];
    int n = 0;
    all[n++] = saved_head(m, MACHINE_UNSAVED_FROM);
    all[n++] = saved_head(&m->cpu, CPU_UNSAVED_FROM);
    all[n++] = saved_head(&m->via, VIA_UNSAVED_FROM);
    all[n++] = saved_head(&m->via2, VIA_UNSAVED_FROM);
    all[n++] = saved_head(&m->ay, AY_UNSAVED_FROM);
    all[n++] = saved_head(&m->ula, ULA_UNSAVED_FROM);
    all[n++] = saved_head(&m->disk, DISK_UNSAVED_FROM);
    for (PravetzDrive& d : m->disk.pravetz) all[n++] = saved_head(&d, PRAVETZ_DRIVE_UNSAVED_FROM);
    all[n++] = saved_head(&m->fdc, FDC_UNSAVED_FROM);
    for (TeleBank& b : m->tele_banks) all[n++] = saved_head(&b, TELE_BANK_UNSAVED_FROM);
    all[n++] = saved_whole(&m->tape_stream);
    all[n++] = saved_head(&m->tape_deck, TAPE_DECK_UNSAVED_FROM);
    all[n++] = saved_whole(&m->patches);
    // The keyboard's layout and matrix, up to the user's mappings.
    all[n++] = saved_head(&m->kbd, &Keyboard::user_map_host);
    all[n++] = saved_head(&m->acia, ACIA_UNSAVED_FROM);
    const int count = n < max ? n : max;
    for (int i = 0; i < count; ++i) out[i] = all[i];
    return n;
}

void machine_bind(Machine* m)
{
    cpu_bind(&m->cpu, m);
    // The parts of the memory buffer.
    if (m->mem) {
        if (m->type == MACH_TELESTRAT) {
            for (int n = 0; n < 8; ++n) m->tele_banks[n].mem = m->mem + 0xC000 + n * 0x4000;
        } else {
            m->rom = m->mem + (m->type == MACH_ORIC1_16K ? 16384 : 65536);
        }
    }
    // The picture's memory first: the memory map marks its pages.
    ula_bind(m);
    m->fdc_fitted = disk_has_fdc(m);
    disk_interface_install(m);
    if (m->type == MACH_TELESTRAT && m->mem) mem_select_tele_bank(m);
    mem_map_install(m);
    via_bind_main(m);
    via_bind_second(m);
    device_touched<DEV_VIA>(m);
    device_touched<DEV_VIA2>(m);
    ay_bind(&m->ay, m);
    ay_wiring_install(m);
    serial_card_bind(m);
    // The tape's next edge may come sooner after a trap, a new tape or the motor: the VIA, which
    // carries the transport, is clocked again at the next instruction.
    m->tape_deck.on_timing_change = device_touched<DEV_VIA>;
}

int machine_init(Machine* m, int type, int clear_breakpoints)
{
    Cpu6502* cpu = &m->cpu;
    m->type = static_cast<MachineType>(type);
    cpu_bind(cpu, m);
    cpu->read = stub_read;
    cpu->write = stub_write;
    cpu->raster_cycles = 0;
    cpu->inst_cycles = 0;
    cpu->cycle_count = 0;
    tape_turbo_reset(m);
    if (clear_breakpoints) cpu_clear_breakpoints(cpu);

    m->kbd.kbd_layout = 0;
    rom_patches_reset(&m->patches);
    clear_rom_symbols(m);

    switch (type) {
    case MACH_ORIC1:
    case MACH_ATMOS:
    case MACH_PRAVETZ: {
        if (!alloc_mem(m, 81920)) return 0;
        m->rom = m->mem + 65536;
        if (!accepts_drive(type, m->drive_type)) m->drive_type = DRV_NONE;
        mem_map_install(m);
        setup_disk_interface(m);
        const char* name = type == MACH_ORIC1 ? m->opt.oric1rom
                         : type == MACH_ATMOS ? m->opt.atmosrom : m->opt.pravetzrom;
        if (!load_rom(m, name, -16384, m->rom)) return 0;
        load_rom_symbols(m, name, &machine_monitor(m)->rom_symbols, SYM_ROM);
        load_patches(m, &m->patches, name, m->rom);
        report_turbo_unavailable(m, name);
        break;
    }
    case MACH_ORIC1_16K:
        // The video addresses move with the RAM: the ULA's frame state takes them from the type.
        if (!alloc_mem(m, 32768)) return 0;
        m->rom = m->mem + 16384;
        if (!accepts_drive(type, m->drive_type)) m->drive_type = DRV_NONE;
        mem_map_install(m);
        setup_disk_interface(m);
        if (!load_rom(m, m->opt.oric1rom, -16384, m->rom)) return 0;
        load_rom_symbols(m, m->opt.oric1rom, &machine_monitor(m)->rom_symbols, SYM_ROM);
        load_patches(m, &m->patches, m->opt.oric1rom, m->rom);
        report_turbo_unavailable(m, m->opt.oric1rom);
        break;
    case MACH_TELESTRAT:
        m->drive_type = DRV_MICRODISC;
        if (!alloc_mem(m, 180224)) return 0;
        for (int n = 0; n < 8; ++n) {
            TeleBank& b = m->tele_banks[n];
            b.mem = m->mem + 0xC000 + n * 0x4000;
            b.kind = m->opt.telebank[n][0] ? 1 : 0;
            rom_patches_reset(&b.patches);
        }
        m->tele_bank = 7;
        mem_select_tele_bank(m);
        mem_map_install(m);
        setup_disk_interface(m);
        for (int n = 0; n < 8; ++n) {
            if (!m->tele_banks[n].kind) continue;
            m->rom = m->tele_banks[n].mem;
            if (!load_rom(m, m->opt.telebank[n], -16384, m->tele_banks[n].mem)) return 0;
            load_rom_symbols(m, m->opt.telebank[n], &machine_monitor(m)->bank_symbols[n],
                             static_cast<uint16_t>(SYM_BANK0 << n));
            load_patches(m, &m->tele_banks[n].patches, m->opt.telebank[n], m->rom);
        }
        m->tele_bank = 7;
        mem_select_tele_bank(m);
        // The system bank is the one that would hold cassette routines.
        report_turbo_unavailable(m, m->opt.telebank[7]);
        break;
    default:
        return 0;
    }

    expansions_setup(m);
    ula_new_frame_state(m);
    mem_map_refresh(m);
    tape_rewind(m);

    cpu_reset(cpu);
    via_init_main(m);
    via_init_second(m);
    serial_card_init(m);
    joy_clear(m);
    ay_init(&m->ay, m);
    ay_wiring_install(m);
    ay_reset(&m->ay);
    kbd_matrix_clear(m->kbd);

    cpu->raster_cycles = m->ula.cycles_per_line;
    m->ula.frame_count = 0;
    m->run_state = RUN_EMULATING;
    machine_sound_resume(m);
    mark_all_rows(m);
    if (m->opt.autorewind) tape_rewind(m);
    machine_bind(m);
    machine_status_changed(m);
    return 1;
}

void machine_shutdown(Machine* m)
{
    // Every drive is ejected with the save question for a modified disk.
    disk_eject_all(m);
    m->drive_type = DRV_NONE;
    m->fdc_fitted = 0;
    std::free(m->mem);
    m->mem = nullptr;
    m->rom = nullptr;
    m->mem_size = 0;
    for (TeleBank& b : m->tele_banks) b.mem = nullptr;
    m->cpu.read = stub_read;
    m->cpu.write = stub_write;
    cpu_clear_pages(&m->cpu);
    printer_end_job(m);
    serial_card_shutdown(m);
    tape_shutdown(m);
    expansions_free(m);
    if (m->monitor) clear_rom_symbols(m);
}

int machine_switch(Machine* m, uint32_t selector)
{
    const int old_drive = m->drive_type;
    const int old_type = m->type;
    machine_shutdown(m);
    const uint32_t drive = selector >> 16;
    m->drive_type = drive == 0xFFFF ? old_drive : static_cast<int>(drive);
    const int type = static_cast<int>(selector & 0xFFFF);
    mon_machine_switched(machine_monitor(m));
    return machine_init(m, type, type != old_type);
}

int drive_switch(Machine* m, int drive_type)
{
    if (drive_type == m->drive_type) return 1;
    if (drive_type == DRV_PRAVETZ && m->type != MACH_PRAVETZ)
        return machine_switch(m, MACH_PRAVETZ | (static_cast<uint32_t>(DRV_PRAVETZ) << 16));
    const int type = m->type;
    machine_shutdown(m);
    m->drive_type = (drive_type >= DRV_JASMIN && drive_type <= DRV_PRAVETZ) ? drive_type : DRV_NONE;
    mon_machine_switched(machine_monitor(m));
    return machine_init(m, type, 0);
}

void nmi_button(Machine* m)
{
    if (replay_blocks_host(m)) return;
    replay_note(m, EV_NMI);
    m->cpu.nmi_line = 1;
    m->cpu.nmi_hold = 2;
    m->run_state = RUN_EMULATING;
    machine_sound_resume(m);
    mark_all_rows(m);
}

void hard_reset(Machine* m)
{
    if (replay_blocks_host(m)) return;
    const uint8_t kind = 2;
    replay_note(m, EV_RESET, &kind, 1);
    disk_interface_reset(m, DISK_HARD_RESET);
    mem_map_refresh(m);
    cpu_reset(&m->cpu);
    via_init_main(m);
    via_init_second(m);
    serial_card_reset(m);
    ay_reset(&m->ay);
    kbd_matrix_clear(m->kbd);
    m->cpu.raster_cycles = m->ula.cycles_per_line;
    m->ula.frame_count = 0;
    if (m->opt.autorewind) tape_rewind(m);
    tape_turbo_reset(m);
    machine_bind(m);
    m->run_state = RUN_EMULATING;
    machine_sound_resume(m);
    mark_all_rows(m);
}

void reset_key(Machine* m, int shift)
{
    if (replay_blocks_host(m)) return;
    const uint8_t kind = shift ? 1 : 0;
    replay_note(m, EV_RESET, &kind, 1);
    if (shift && m->drive_type == DRV_JASMIN) m->cpu.write(&m->cpu, 0x03FB, 1);
    disk_interface_reset(m, DISK_RESET_KEY);
    mem_map_refresh(m);
    cpu_reset(&m->cpu);
    via_init_main(m);
    via_init_second(m);
    tape_turbo_reset(m);
    machine_bind(m);
}

void jasmin_boot_trap(Machine* m)
{
    if (m->drive_type != DRV_JASMIN) {
        m->jasmin_boot_pending = 0;
        return;
    }
    if (!m->rom_active) return;
    uint16_t entry;
    switch (m->type) {
    case MACH_ORIC1:
    case MACH_ORIC1_16K: entry = 0xE905; break;
    case MACH_ATMOS:
    case MACH_PRAVETZ: entry = 0xEB78; break;
    default: return;
    }
    if (m->cpu.next_pc != entry) return;
    m->cpu.write(&m->cpu, 0x03FB, 1);
    mem_map_refresh(m);
    cpu_reset(&m->cpu);
    cpu_prestep(&m->cpu, 0, nullptr);
    via_init_main(m);
    m->jasmin_boot_pending = 0;
    machine_bind(m);
}
