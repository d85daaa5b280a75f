/*
 * Builds a Machine by hand, without loading ROM files, and captures what monitor commands print.
 * One zeroed block holds RAM and ROM, and the ROM or bank pointers are set into it before the
 * chips and the memory map are installed. The run helpers then take the console's line count
 * before a command and return what was appended.
 */
#include "support/monitor_machine.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "chips/port_wiring.h"
#include "core/memory_map.h"
#include "monitor/mon_commands.h"

void MonitorMachineDeleter::operator()(Machine* m) const
{
    // The ROM and bank pointers lie inside this block, so it is freed once and they are not freed
    // themselves.
    free(m->mem);
    delete m;
}

MonitorMachinePtr make_monitor_machine(MachineType type, int drive)
{
    MonitorMachinePtr m(new Machine{});
    options_defaults(&m->opt);
    m->type = type;
    m->drive_type = drive;
    // RAM plus 16 KB of ROM (16 + 16 or 64 + 16 KB); for the Telestrat, 48 KB plus eight 16 KB
    // banks: 49152 + 131072 = 180224.
    const int size = type == MACH_ORIC1_16K ? 32768 : type == MACH_TELESTRAT ? 180224 : 81920;
    m->mem = static_cast<uint8_t*>(calloc(size, 1));
    m->mem_size = size;
    m->cpu.machine = m.get();
    // -1 matches no 16-bit address, whereas 0 would name $0000.
    for (int i = 0; i < CPU_BREAKPOINTS; ++i) m->cpu.bp_addr[i] = -1;
    if (type == MACH_TELESTRAT) {
        for (int n = 0; n < 8; ++n) {
            m->tele_banks[n].mem = m->mem + 0xC000 + n * 0x4000;
            m->tele_banks[n].kind = n >= 5 ? 1 : 0;
            memset(m->tele_banks[n].mem, 0xEA, 0x4000);
        }
        m->tele_bank = 7;
        mem_select_tele_bank(m.get());
    } else {
        m->rom = m->mem + (type == MACH_ORIC1_16K ? 16384 : 65536);
        memset(m->rom, 0xEA, 16384);
    }
    via_init_main(m.get());
    via_init_second(m.get());
    ay_init(&m->ay, m.get());
    ay_wiring_install(m.get());
    mem_map_install(m.get());
    return m;
}

std::vector<std::string> mon_run(MonitorState* ms, Machine* m, const std::string& line)
{
    // A count, not an iterator, because appending may reallocate the list.
    const size_t before = ms->console.lines.size();
    mon_command(ms, m, line.c_str(), nullptr);
    return {ms->console.lines.begin() + static_cast<long>(before), ms->console.lines.end()};
}

std::vector<std::string> mon_type(MonitorState* ms, Machine* m, const std::string& line)
{
    const size_t before = ms->console.lines.size();
    mon_enter_line(ms, m, line.c_str(), nullptr);
    return {ms->console.lines.begin() + static_cast<long>(before), ms->console.lines.end()};
}

std::string monitor_scratch_dir(const std::string& name)
{
    const std::string dir = std::string(VM_BINARY_DIR) + "/monitor_tests/" + name;
    std::error_code ec;
    // Asking again for the same name empties the directory handed out before.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir;
}
