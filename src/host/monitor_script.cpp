#include "host/monitor_script.h"

#include "core/emulator.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "monitor/disasm.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"

namespace {

// Far beyond any real script; a bigger file is refused rather than read whole.
constexpr size_t SCRIPT_FILE_LIMIT = size_t(16) << 20;

// The console lines printed since the last call (as many as the scroll-back still holds).
void print_new_lines(const MonitorState* ms, uint64_t* printed, FILE* out)
{
    const MonitorConsole& c = ms->console;
    const uint64_t fresh = c.total - *printed;
    const size_t from = fresh >= c.lines.size() ? 0 : c.lines.size() - static_cast<size_t>(fresh);
    for (size_t i = from; i < c.lines.size(); ++i) std::fprintf(out, "%s\n", console_plain_text(c.lines[i]).c_str());
    std::fflush(out);
    *printed = c.total;
}

} // namespace

int monitor_script_load(MonitorScript* sc, const char* path, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!file_read(path, SCRIPT_FILE_LIMIT, &bytes, error, nullptr)) return 0;
    sc->lines.clear();
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            sc->lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    if (!line.empty()) sc->lines.push_back(line);
    sc->next = 0;
    sc->loaded = 1;
    return 1;
}

std::string console_plain_text(const std::string& line)
{
    std::string text;
    for (char c : line) {
        if (c == SYM_ELLIPSIS) text += "...";
        else if (static_cast<unsigned char>(c) < 32 || c == 127) text += '.';
        else text += c;
    }
    return text;
}

void monitor_leave_step(Machine* m)
{
    MonitorState* ms = machine_monitor(m);
    if (m->mem) emu_step(m);
    mon_take_before_copy(ms, m, 1);
    ms->leave_requested = 0;
    ms->asm_mode = 0;
}

int monitor_script_run(MonitorScript* sc, Machine* m, FILE* out)
{
    MonitorState* ms = machine_monitor(m);
    if (!sc->loaded || m->run_state != RUN_MONITOR || sc->entries_seen == ms->entry_count) return SCRIPT_IDLE;
    sc->entries_seen = ms->entry_count;
    // What the entry printed (the break message) comes first, then where the processor stands,
    // as the 6502 panel shows it.
    print_new_lines(ms, &sc->printed, out);
    const Cpu6502& c = m->cpu;
    // An interrupt about to be taken goes first: the handler's address is where it stands.
    const unsigned at = c.irq_lines && !c.flag_i && m->mem ? mon_read(m, 0xFFFE) | mon_read(m, 0xFFFF) << 8 : c.next_pc;
    std::fprintf(out, "PC=%04X  SP=01%02X  A=%02X  X=%02X  Y=%02X  LPC=%04X\n", at, c.sp, c.a, c.x, c.y,
                 c.last_pc);
    std::fprintf(out, "NV-BDIZC=%d%d1%d%d%d%d%d  CY=%09u\n", c.flag_n, c.flag_v, c.flag_b, c.flag_d, c.flag_i,
                 c.flag_z, c.flag_c, static_cast<unsigned>(c.cycle_count));
    while (sc->next < sc->lines.size()) {
        const std::string& line = sc->lines[sc->next++];
        const bool assembling = ms->asm_mode;
        mon_printf(ms, "%s%s", assembling ? "" : "]", line.c_str());
        ms->console.command_row.clear();
        const int quit = mon_enter_line(ms, m, line.c_str(), nullptr);
        print_new_lines(ms, &sc->printed, out);
        // The line assembler answers on the command row (the line as assembled, or "???" for
        // a mnemonic it does not know): a script gets that too.
        if (assembling && !ms->console.command_row.empty()) {
            std::string row = console_plain_text(ms->console.command_row);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            std::fprintf(out, "%s\n", row.c_str());
            std::fflush(out);
            ms->console.command_row.clear();
        }
        if (quit) return SCRIPT_QUIT;
        if (ms->leave_requested) return SCRIPT_LEFT;
    }
    return SCRIPT_ENDED;
}
