// The dispatcher, help, assembling and listing, the memory commands and leaving.
#include "monitor/mon_commands.h"

#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "monitor/disasm.h"
#include "monitor/mon_cmd_families.h"
#include "monitor/monitor_state.h"
#include "monitor/value_parse.h"

namespace {

constexpr const char* HELP_PAGE1[] = {
    "KEYS:",
    "  F2 : Quit Monitor     F3 : Toggle Console",
    "  F4 : Toggle info      F9 : Reset cycles",
    "  F10: Step into        F11: Step over",
    "  F12: Skip inst.",
    " ",
    "COMMANDS:",
    "  a <addr>              - Assemble",
    "  bc <bp id>            - Clear breakpoint",
    "  bcm <bp id>           - Clear mem breakpoint",
    "  bl                    - List breakpoints",
    "  blm                   - List mem breakpoints",
    "  bs <addr> [zct]       - Set breakpoint/cycles",
    "  bsm <addr> [rwc]      - Set mem breakpoint",
    "  bz                    - Zap breakpoints",
    "  bzm                   - Zap mem breakpoints",
    "  d <addr>              - Disassemble",
    "---- MORE",
};

constexpr const char* HELP_PAGE2[] = {
    "  m <addr>              - Dump memory",
    "  mm <addr> <value>     - Modify memory",
    "  mw <addr>             - Memory watch at addr",
    "  ms <addr> <value>     - Memory search",
    "  mr <addr>             - Memory search refine",
    "  mp                    - Memory print search",
    "  nl <filename>         - Load snapshot",
    "  ns <filename>         - Save snapshot",
    "  r <reg> <val>         - Set <reg> to <val>",
    "  q, x or qm            - Quit monitor",
    "  qe                    - Quit emulator",
    "  sa <name> <addr>      - Add or move user sym.",
    "  sk <name>             - Kill user symbol",
    "  sc                    - Symbols not case-sens.",
    "  sC                    - Symbols case-sensitive",
    "  sl <file>             - Load user symbols",
    "  sx <file>             - Export user symbols",
    "  sz                    - Zap user symbols",
    " ",
    "---- MORE",
};

constexpr const char* HELP_PAGE3[] = {
    "  fd <addr> <end> <file>- Disassemble to file",
    "  fw <addr> <len> <file>- Write mem to bin file",
    "  fr <addr> <file>      - Read bin file to mem",
    "  rw <seconds>          - Rewind",
};
// Blank rows that fill page 3 up to 18 lines, as many as page 1 has: 4 entries and 14 blanks. An
// entry added to that page takes one blank away.
constexpr int HELP_PAGE3_BLANKS = 14;
constexpr int LISTING_LINES = 16;

int is_end_or_blank(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Pages go round 0, 1, 2 while "?" is the command being repeated, and start again at 0 after
// another command. mon_command has already cleared repeat_cmd, so previous carries what it held.
// After the third page help_page is 0 again and repeat_cmd stays empty, so a further empty line
// prints nothing.
void help(MonitorState* ms, const std::string& previous)
{
    if (previous != "?") ms->help_page = 0;
    switch (ms->help_page) {
    case 0: for (const char* l : HELP_PAGE1) mon_printf(ms, "%s", l); break;
    case 1: for (const char* l : HELP_PAGE2) mon_printf(ms, "%s", l); break;
    default:
        for (const char* l : HELP_PAGE3) mon_printf(ms, "%s", l);
        for (int i = 0; i < HELP_PAGE3_BLANKS; ++i) mon_printf(ms, " ");
        break;
    }
    ms->help_page = (ms->help_page + 1) % 3;
    if (ms->help_page) ms->repeat_cmd = "?";
}

// An optional address (P, S) at pos: sets mon_addr when given.
void optional_address(MonitorState* ms, const Machine* m, const char* cmd, int pos)
{
    long v = 0;
    // On a failed parse mon_addr stays as it is and no message is added here, so a bare "d" or "m"
    // goes on where the last one stopped.
    if (parse_value(ms, m, &v, cmd, &pos, 1, 0, 0, 1)) ms->mon_addr = static_cast<uint16_t>(v);
}

void list(MonitorState* ms, Machine* m)
{
    for (int i = 0; i < LISTING_LINES; ++i) mon_printf(ms, "%s", disassemble(ms, m, &ms->mon_addr, nullptr, 0).c_str());
}

// Prints 16 rows of 8 bytes, 128 in all, and leaves mon_addr on the byte after them. Addresses
// wrap: a row at FFFC shows FFFC to FFFF and then 0000 to 0003.
void dump(MonitorState* ms, Machine* m)
{
    for (int i = 0; i < LISTING_LINES; ++i) {
        // A row takes 42 of the 64 characters: 6 for the address, 24 for the bytes, 2 up to the
        // opening quote, 8 for the text, the closing quote and the zero. Widening a row means
        // checking this sum.
        char line[64];
        int n = snprintf(line, sizeof line, "%04X  ", ms->mon_addr);
        uint8_t b[8];
        for (int k = 0; k < 8; ++k) {
            b[k] = mon_read(m, static_cast<uint16_t>(ms->mon_addr + k));
            n += snprintf(line + n, sizeof line - n, "%02X ", b[k]);
        }
        line[n++] = ' ';
        line[n++] = '\'';
        for (int k = 0; k < 8; ++k) line[n++] = b[k] < 32 || b[k] >= 128 ? '.' : static_cast<char>(b[k]);
        line[n++] = '\'';
        line[n] = 0;
        mon_printf(ms, "%s", line);
        ms->mon_addr = static_cast<uint16_t>(ms->mon_addr + 8);
    }
}

// Prints one page of at most 17 rows of 5, or 85 matches. With 100 matches the first "mp" stops at
// position 85 and sets itself up to be repeated; the next prints the other 15 and returns the
// position to 0. The bytes are read at printing time, so they may differ from the value searched
// for.
void match_listing(MonitorState* ms, Machine* m)
{
    const int total = static_cast<int>(ms->search_matches.size());
    int pos = ms->search_print_pos;
    if (pos > total) pos = 0;
    for (int line = 0; line < MP_LINES && pos < total; ++line) {
        std::string text;
        for (int k = 0; k < MP_PER_LINE && pos < total; ++k, ++pos) {
            char e[16];
            const uint16_t a = ms->search_matches[pos];
            snprintf(e, sizeof e, "[%04X]:[%02X] ", a, mon_read(m, a));
            text += e;
        }
        mon_printf(ms, "%s", text.c_str());
    }
    if (pos < total) {
        ms->search_print_pos = pos;
        ms->repeat_cmd = "mp";
    } else {
        ms->search_print_pos = 0;
    }
}

void memory_commands(MonitorState* ms, Machine* m, const char* cmd)
{
    const char v = cmd[1];
    long a = 0, value = 0;
    int pos = 2;
    if (is_end_or_blank(v)) {
        optional_address(ms, m, cmd, 1);
        dump(ms, m);
        ms->repeat_cmd = "m";
    } else if (v == 'm') {
        if (!parse_value(ms, m, &a, cmd, &pos, 1, 0, 0, 1)) {
            mon_printf(ms, "Bad address");
            return;
        }
        if (!parse_value(ms, m, &value, cmd, &pos, 1, 0, 0, 1)) {
            mon_printf(ms, "Value expected");
            return;
        }
        // Both arguments have been accepted by now, so the copy is taken just before memory
        // changes. Of the value the low byte is written: 1FF stores FF.
        mon_take_before_copy(ms, m, 0);
        cpu_write(&m->cpu, static_cast<uint16_t>(a), static_cast<uint8_t>(value));
    } else if (v == 's') {
        if (!parse_value(ms, m, &value, cmd, &pos, 1, 0, 0, 1)) {
            mon_printf(ms, "Value expected");
            return;
        }
        // A new search replaces the earlier matches. It covers 0500 to 97FF, both ends included,
        // and compares the low byte of the value.
        ms->search_matches.clear();
        for (uint32_t addr = SEARCH_START; addr <= SEARCH_END; ++addr)
            if (mon_read(m, static_cast<uint16_t>(addr)) == static_cast<uint8_t>(value))
                ms->search_matches.push_back(static_cast<uint16_t>(addr));
        ms->search_print_pos = 0;
        mon_printf(ms, "Found %i match(es)", static_cast<int>(ms->search_matches.size()));
    } else if (v == 'r') {
        if (!parse_value(ms, m, &value, cmd, &pos, 1, 0, 0, 1)) {
            mon_printf(ms, "Value expected");
            return;
        }
        // Reads memory again and keeps the addresses that hold the new value now. Searching for 3,
        // letting the program change it to 2 and refining with 2 narrows the list; the addresses
        // stay in ascending order.
        std::vector<uint16_t> kept;
        for (uint16_t addr : ms->search_matches)
            if (mon_read(m, addr) == static_cast<uint8_t>(value)) kept.push_back(addr);
        ms->search_matches.swap(kept);
        ms->search_print_pos = 0;
        mon_printf(ms, "Refined match(es) : %i", static_cast<int>(ms->search_matches.size()));
    } else if (v == 'p') {
        match_listing(ms, m);
    } else if (v == 'w') {
        if (!parse_value(ms, m, &a, cmd, &pos, 1, 0, 0, 1)) {
            mon_printf(ms, "Bad address");
            return;
        }
        // In split view the active half gets the address, and the mask keeps the index inside the
        // two-element array. Otherwise half 0 is used and made active.
        if (ms->memwatch_split) {
            ms->memwatch_addr[ms->memwatch_active & 1] = static_cast<uint16_t>(a);
        } else {
            ms->memwatch_addr[0] = static_cast<uint16_t>(a);
            ms->memwatch_active = 0;
        }
        ms->lower_panel = 2;
    } else {
        mon_printf(ms, "???");
    }
}

// The forced copy is taken even if there was one earlier in the stay, so it shows the machine as
// it is on leaving. Clearing asm_mode keeps the assembler from taking the next line entered; the
// host acts on leave_requested after the command.
void leave(MonitorState* ms, Machine* m)
{
    mon_take_before_copy(ms, m, 1);
    ms->asm_mode = 0;
    ms->leave_requested = 1;
}

} // namespace

int mon_skip_blanks(const char* text, int pos)
{
    while (text[pos] == ' ' || text[pos] == '\t') ++pos;
    return pos;
}

std::string mon_file_name(const char* text, int pos)
{
    pos = mon_skip_blanks(text, pos);
    std::string name(text + pos);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

int mon_command(MonitorState* ms, Machine* m, const char* line, int* redraw_pending)
{
    // Saved before the clearing because help needs to know what was repeated. A command that wants
    // an empty line to repeat it must set repeat_cmd again; the others leave nothing to repeat.
    const std::string previous = ms->repeat_cmd;
    ms->repeat_cmd.clear();
    const char* cmd = line + mon_skip_blanks(line, 0);
    switch (cmd[0]) {
    case 0:
    case '\n':
    case '\r': break;
    case '?': help(ms, previous); break;
    case 'a':
        optional_address(ms, m, cmd, 1);
        ms->asm_mode = 1;
        // Survives assembler mode, whose lines do not pass through here, so an empty line after
        // the one that ended the mode goes back to assembling.
        ms->repeat_cmd = "a";
        break;
    case 'd':
        optional_address(ms, m, cmd, 1);
        list(ms, m);
        ms->repeat_cmd = "d";
        break;
    case 'm': memory_commands(ms, m, cmd); break;
    case 'b': mon_cmd_breakpoints(ms, m, cmd); break;
    case 'r':
        if (cmd[1] == 'w' && is_end_or_blank(cmd[2])) mon_cmd_rewind(ms, m, cmd);
        else mon_cmd_register(ms, m, cmd, redraw_pending);
        break;
    case 's': mon_cmd_symbols(ms, m, cmd); break;
    case 'f': mon_cmd_files(ms, m, cmd); break;
    case 'n': mon_cmd_snapshots(ms, m, cmd); break;
    case 'x': leave(ms, m); break;
    case 'q':
        if (is_end_or_blank(cmd[1])) {
            leave(ms, m);
            ms->repeat_cmd = "q";
        } else if (cmd[1] == 'm') {
            leave(ms, m);
        } else if (cmd[1] == 'e') {
            return 1;
        } else {
            mon_printf(ms, "???");
        }
        break;
    default: mon_printf(ms, "???"); break;
    }
    return 0;
}

int mon_enter_line(MonitorState* ms, Machine* m, const char* line, int* redraw_pending)
{
    const int p = mon_skip_blanks(line, 0);
    const bool empty = line[p] == 0 || line[p] == '\n' || line[p] == '\r';
    // Tested before the empty line, which belongs to the assembler in this mode; the other way
    // round it would run repeat_cmd.
    if (ms->asm_mode) {
        if (assemble_line(ms, m, line)) ms->asm_mode = 0;
        return 0;
    }
    if (empty) {
        if (ms->repeat_cmd.empty()) return 0;
        // The copy is needed: mon_command clears repeat_cmd, which would empty the very text it is
        // reading as its line.
        const std::string again = ms->repeat_cmd;
        return mon_command(ms, m, again.c_str(), redraw_pending);
    }
    return mon_command(ms, m, line, redraw_pending);
}
