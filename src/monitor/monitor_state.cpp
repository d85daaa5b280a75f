/*
 * Creates and frees the monitor's state, appends to its console and tracks the host's copy of the
 * machine. mon_enter starts a stay with the copy flag cleared; commands that change the machine
 * then call mon_take_before_copy, which runs the host's hook once until the flag is cleared again
 * or force is given.
 */
#include "monitor/monitor_state.h"

#include <cstdarg>
#include <cstdio>

#include "core/machine.h"

void MonitorStateFree::operator()(MonitorState* ms) const
{
    if (!ms) return;
    mon_state_destroy(ms);
    delete ms;
}

MonitorState* machine_monitor(Machine* m)
{
    if (!m->monitor) m->monitor.reset(new MonitorState);
    return m->monitor.get();
}

void mon_printf(MonitorState* ms, const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line;
    if (n >= static_cast<int>(sizeof buf)) {
        // Long file names: format again into a buffer of the full size.
        line.resize(static_cast<size_t>(n) + 1);
        // The first vsnprintf used up the argument list, so it must be started again for the
        // second pass.
        va_start(ap, fmt);
        vsnprintf(line.data(), line.size(), fmt, ap);
        va_end(ap);
        line.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        line = buf;
    }
    std::vector<std::string>& lines = ms->console.lines;
    lines.push_back(std::move(line));
    ++ms->console.total;
    // Drops from the front, so the newest lines stay; total still counts the dropped ones.
    if (lines.size() > CONSOLE_KEEP) lines.erase(lines.begin(), lines.begin() + (lines.size() - CONSOLE_KEEP));
}

void mon_print_command_row(MonitorState* ms, const char* text) { ms->console.command_row = text; }

void mon_take_before_copy(MonitorState* ms, Machine* m, int force)
{
    if (ms->mon_state_saved && !force) return;
    if (ms->before_copy) ms->before_copy(ms, m);
    ms->mon_state_saved = 1;
}

void mon_enter(MonitorState* ms, Machine* m)
{
    ms->io_symbols = m->type == MACH_TELESTRAT ? sym_io_telestrat() : sym_io_common();
    if (m->break_message[0]) {
        mon_printf(ms, "%s", m->break_message);
        // Emptied so that the next entry does not print it again.
        m->break_message[0] = 0;
    }
    ms->mon_state_saved = 0;
    ms->leave_requested = 0;
    ++ms->entry_count;
}

void mon_machine_switched(MonitorState* ms)
{
    // The hook runs first, then the cleared flag lets the next change take a copy of the new
    // machine.
    if (ms->before_invalidate) ms->before_invalidate(ms);
    ms->mon_state_saved = 0;
}

void mon_state_destroy(MonitorState* ms)
{
    symbols_destroy(&ms->user_symbols);
    symbols_destroy(&ms->rom_symbols);
    for (SymbolTable& t : ms->bank_symbols) symbols_destroy(&t);
    for (SymbolTable& t : ms->disk_symbols) symbols_destroy(&t);
    ms->disk_rom_symbols = nullptr;
    ms->search_matches.clear();
}
