// Symbol commands ("s..."), file commands ("f...") and snapshot commands ("n...").
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host_files.h"
#include "core/machine.h"
#include "monitor/disasm.h"
#include "monitor/mon_cmd_families.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "monitor/value_parse.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot.h"

namespace {

// "fr" reads at most this much (the address space wraps long before).
constexpr size_t FR_FILE_LIMIT = 1u << 20;
// "fw" refuses a buffer larger than this ("Amnesia!").
constexpr long FW_MAX_LENGTH = 16L << 20;

int is_blank(char c) { return c == ' ' || c == '\t'; }
int is_line_end(char c) { return c == 0 || c == '\n' || c == '\r'; }
int ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
int ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// The identifier at pos (at most 127 characters kept); returns the position after the run.
int read_name(const char* text, int pos, std::string* name)
{
    int e = pos;
    while (ident_char(text[e])) ++e;
    // Just the kept name is cut; the returned position lies past the whole run, so the tail of an
    // overlong name is not taken for the next argument.
    name->assign(text + pos, static_cast<size_t>(e - pos > SYM_NAME_MAX ? SYM_NAME_MAX : e - pos));
    return e;
}

void symbol_add_cmd(MonitorState* ms, Machine* m, const char* cmd)
{
    int pos = mon_skip_blanks(cmd, 2);
    std::string name;
    const int e = ident_start(cmd[pos]) ? read_name(cmd, pos, &name) : pos;
    if (name.empty() || !is_blank(cmd[e])) {
        mon_printf(ms, "Expected symbol name and address");
        return;
    }
    pos = e;
    long a = 0;
    if (!parse_value(ms, m, &a, cmd, &pos, 1, 0, 0, 1)) {
        mon_printf(ms, "Address expected");
        return;
    }
    // The address is cut to 16 bits, so 12345 hex becomes 2345. A name the table already holds is
    // moved instead of being added twice; null comes back when no entry could be made.
    const Symbol* s = symbol_set(&ms->user_symbols, m, ms->symbols_case_sensitive, name.c_str(), static_cast<uint16_t>(a));
    if (!s) {
        mon_printf(ms, "Failed for some reason");
        return;
    }
    mon_printf(ms, "%s = %04X", s->name, s->addr);
}

void symbol_kill_cmd(MonitorState* ms, Machine* m, const char* cmd)
{
    int pos = mon_skip_blanks(cmd, 2);
    std::string name;
    if (!ident_start(cmd[pos])) {
        mon_printf(ms, "Symbol expected");
        return;
    }
    pos = mon_skip_blanks(cmd, read_name(cmd, pos, &name));
    if (!is_line_end(cmd[pos])) {
        mon_printf(ms, "Expected end of line at '%s'", cmd + pos);
        return;
    }
    int index = -1;
    // The lookup passes over symbols hidden by the current ROM or bank mapping, so such a symbol
    // is not found until its area is mapped in again.
    if (!symbol_find_by_name(&ms->user_symbols, m, name.c_str(), ms->symbols_case_sensitive, &index)) {
        mon_printf(ms, "Couldn't find '%s' in the user symbol table", name.c_str());
        return;
    }
    symbol_remove(&ms->user_symbols, static_cast<uint32_t>(index));
    // Printed from the local copy: the removal has shifted the entries, so a pointer to the found
    // one could now show its successor.
    mon_printf(ms, "Killed symbol '%s'", name.c_str());
}

// The rest of the line after exactly one blank.
std::string rest_after_one_blank(const char* cmd)
{
    // Callers have checked that cmd[2] is a blank, so cmd + 3 is at worst the terminating zero.
    // Further blanks stay part of the name.
    std::string name(cmd + 3);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

// Works by the start address of each instruction: one that begins at or before the end address is
// written in full. With an end below the start the loop does not run and an empty file is written.
// A successful write prints nothing.
void disassemble_to_file(MonitorState* ms, Machine* m, const char* cmd)
{
    int pos = 2;
    long start = 0, end = 0;
    if (!parse_value(ms, m, &start, cmd, &pos, 1, 0, 0, 1)) {
        mon_printf(ms, "Start address expected");
        return;
    }
    ms->mon_addr = static_cast<uint16_t>(start);
    if (!parse_value(ms, m, &end, cmd, &pos, 1, 0, 0, 1)) {
        mon_printf(ms, "End address expected");
        return;
    }
    const std::string file = mon_file_name(cmd, pos);
    if (file.empty()) {
        mon_printf(ms, "Filename expected");
        return;
    }
    std::string text;
    const long last = end & 0xFFFF;
    int wrapped = 0;
    // mon_addr has 16 bits and can never exceed an end of FFFF; the wrapped flag is what ends the
    // loop once the listing runs past the top of memory.
    while (!wrapped && ms->mon_addr <= last) {
        text += disassemble(ms, m, &ms->mon_addr, &wrapped, 1);
        text += '\n';
    }
    std::string error;
    if (!file_write(file.c_str(), text.data(), text.size(), &error)) mon_printf(ms, "Unable to open '%s'", file.c_str());
}

void read_file_cmd(MonitorState* ms, Machine* m, const char* cmd)
{
    int pos = 2;
    long a = 0;
    if (!parse_value(ms, m, &a, cmd, &pos, 1, 1, 1, 1)) {
        mon_printf(ms, "Address expected");
        return;
    }
    const std::string file = mon_file_name(cmd, pos);
    if (file.empty()) {
        mon_printf(ms, "Filename expected");
        return;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!file_read(file.c_str(), FR_FILE_LIMIT, &bytes, &error)) {
        mon_printf(ms, "Unable to open '%s'", file.c_str());
        return;
    }
    // Taken once the file has been read and before the first write, so a mistyped name does not
    // use up the one copy kept per stay.
    mon_take_before_copy(ms, m, 0);
    // Addresses wrap at 64 KB: four bytes read to FFFE land at FFFE, FFFF, 0000 and 0001. A file
    // longer than 64 KB therefore overwrites its own first bytes.
    for (size_t i = 0; i < bytes.size(); ++i) cpu_write(&m->cpu, static_cast<uint16_t>(a + static_cast<long>(i)), bytes[i]);
    mon_printf(ms, "%d bytes read from '%s'", static_cast<int>(bytes.size()), file.c_str());
}

void write_file_cmd(MonitorState* ms, Machine* m, const char* cmd)
{
    int pos = 2;
    long a = 0, len = 0;
    if (!parse_value(ms, m, &a, cmd, &pos, 1, 1, 1, 1)) {
        mon_printf(ms, "Address expected");
        return;
    }
    if (!parse_value(ms, m, &len, cmd, &pos, 1, 1, 1, 1)) {
        mon_printf(ms, "Size expected");
        return;
    }
    const std::string file = mon_file_name(cmd, pos);
    if (file.empty()) {
        mon_printf(ms, "Filename expected");
        return;
    }
    if (len > FW_MAX_LENGTH) {
        mon_printf(ms, "Amnesia!");
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    // The address wraps as in read_file_cmd, so a length above 64 KB repeats the memory contents.
    for (long i = 0; i < len; ++i) bytes[static_cast<size_t>(i)] = mon_read(m, static_cast<uint16_t>(a + i));
    std::string error;
    if (!file_write(file.c_str(), bytes.data(), bytes.size(), &error)) {
        mon_printf(ms, "Unable to open '%s'", file.c_str());
        return;
    }
    mon_printf(ms, "Written %d bytes to '%s'", static_cast<int>(len), file.c_str());
}

} // namespace

void mon_cmd_symbols(MonitorState* ms, Machine* m, const char* cmd)
{
    const char v = cmd[1];
    const bool blank_after = v && is_blank(cmd[2]);   // "s" alone ends at cmd[1]
    switch (v) {
    case 'a':
        if (!blank_after) break;
        symbol_add_cmd(ms, m, cmd);
        return;
    case 'k':
        if (!blank_after) break;
        symbol_kill_cmd(ms, m, cmd);
        return;
    case 'l':
        if (!blank_after) break;
        // SYM_AUTO has the loader work out each symbol's flags from its address and name. The file
        // replaces the user table, but one that cannot be read leaves the table as it was.
        symbols_load(&ms->user_symbols, ms, m, rest_after_one_blank(cmd).c_str(), SYM_AUTO, 0, 1);
        return;
    case 'x': {
        if (!blank_after) break;
        const std::string file = rest_after_one_blank(cmd);
        const std::string text = sym_export_text(&ms->user_symbols);
        std::string error;
        if (file_write(file.c_str(), text.data(), text.size(), &error)) mon_printf(ms, "User symbols exported to '%s'", file.c_str());
        else mon_printf(ms, "Unable to open '%s' for writing", file.c_str());
        return;
    }
    case 'c':
        ms->symbols_case_sensitive = 0;
        mon_printf(ms, "Symbols are not case-sensitive");
        return;
    case 'C':
        ms->symbols_case_sensitive = 1;
        mon_printf(ms, "Symbols are case-sensitive");
        return;
    case 'z':
        sym_clear(&ms->user_symbols);
        mon_printf(ms, "Symbols zapped!");
        return;
    default: break;
    }
    mon_printf(ms, "???");
}

void mon_cmd_files(MonitorState* ms, Machine* m, const char* cmd)
{
    switch (cmd[1]) {
    case 'd': disassemble_to_file(ms, m, cmd); break;
    case 'r': read_file_cmd(ms, m, cmd); break;
    case 'w': write_file_cmd(ms, m, cmd); break;
    default: mon_printf(ms, "???"); break;
    }
}

void mon_cmd_snapshots(MonitorState* ms, Machine* m, const char* cmd)
{
    if (cmd[1] != 'l' && cmd[1] != 's') {
        mon_printf(ms, "???");
        return;
    }
    // No blank is needed after the second letter: "nlgame" and "nl game" both give the name
    // "game".
    const std::string name = mon_file_name(cmd, 2);
    if (name.empty()) {
        mon_printf(ms, "Filename expected");
        return;
    }
    // The name is joined to the remembered directory unless it is a path from the root.
    const std::string& dir = ms->snapshot_dir;
    std::string path = name;
    // With the directory "snapshots", "game" becomes "snapshots/game", while "/tmp/game" is used
    // as typed. The remembered directory itself is not changed here.
    if (name[0] != '/' && !dir.empty()) path = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (cmd[1] == 's') {
        mon_printf(ms, "%s", snapshot_save(m, path.c_str()) ? "Snapshot saved" : "Snapshot save failed");
        return;
    }
    mon_printf(ms, "%s", snapshot_load(m, path.c_str()) ? "Snapshot loaded" : "Snapshot load failed");
}

void mon_cmd_rewind(MonitorState* ms, Machine* m, const char* cmd)
{
    int pos = mon_skip_blanks(cmd, 2);
    long seconds = 1;
    if (cmd[pos] && !is_line_end(cmd[pos])) {
        if (!parse_value(ms, m, &seconds, cmd, &pos, 0, 0, 0, 1) || seconds < 1 || seconds > REWIND_SECONDS) {
            mon_printf(ms, "Seconds expected (1-%d)", REWIND_SECONDS);
            return;
        }
    }
    std::string why;
    // The result, not the request, is what gets reported; 0 means nothing was rewound and why
    // holds the message.
    const int done = rewind_step(m, static_cast<int>(seconds), &why);
    if (done == 0) {
        mon_printf(ms, "%s", why.c_str());
        return;
    }
    // Needed once the machine has gone back: the before-change copy belongs to the state that was
    // left, and nothing may be compared with it until a new one is taken.
    mon_machine_switched(ms);
    mon_printf(ms, "Rewound %d second%s", done, done == 1 ? "" : "s");
}
