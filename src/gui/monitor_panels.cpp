/*
 * Draws the monitor's text panels from the live machine: the 6502 state, one information panel and
 * one lower panel (console or memory watch). The entry point is monitor_panels_refresh, which
 * picks the panels, records the chosen slots in the session's GUI state and hands each panel to
 * its painter. A painter blanks the inside of the frame, writes the current values in normal
 * colours and, for the CPU, VIA, AY and memory views, then repaints the values that differ from
 * the copy in s->mon.before. That order matters, because highlighting only recolours cells already
 * written. The copy is read here but never updated, and its valid flags decide whether a
 * comparison is made.
 */
#include "gui/monitor_panels.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/machine.h"
#include "expansions/twilighte.h"
#include "gui/panels.h"
#include "host/host_session.h"
#include "host/monitor_screen.h"
#include "monitor/disasm.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"

namespace {

constexpr uint8_t GLYPH_SPACE = 32, GLYPH_RULE = 2, GLYPH_VERTICAL = 5, GLYPH_TICK = 14, GLYPH_ELLIPSIS = 22;
constexpr int CMD_ROW = 19;

// --- Cells ----------------------------------------------------------------------------------

void cell(TextPanel* p, int col, int row, uint8_t code, int fg, int bg)
{
    // Positions outside the grid are dropped silently, so callers may compute columns without
    // checking them first. The planes are flat arrays indexed row by row.
    if (col < 0 || col >= p->cols || row < 0 || row >= p->rows) return;
    const int i = row * p->cols + col;
    p->chars[i] = code;
    p->fg_plane[i] = static_cast<uint8_t>(fg);
    p->bg_plane[i] = static_cast<uint8_t>(bg);
    p->dirty = 1;
}

// Changes the glyph and keeps the cell's colours. It can reach the frame, which put cannot, so the
// memory watch uses it for its marks in column 0.
void code_only(TextPanel* p, int col, int row, uint8_t code)
{
    if (col < 0 || col >= p->cols || row < 0 || row >= p->rows) return;
    p->chars[row * p->cols + col] = code;
    p->dirty = 1;
}

// Text inside the frame only.
void put(TextPanel* p, int col, int row, const std::string& text, int fg = MON_FG, int bg = MON_BG)
{
    if (row < 1 || row > p->rows - 2) return;
    for (size_t i = 0; i < text.size(); ++i) {
        // Clipping is done per character, so text that starts left of the frame or runs past its
        // right side loses only the part outside.
        const int c = col + static_cast<int>(i);
        if (c >= 1 && c <= p->cols - 2) cell(p, c, row, static_cast<uint8_t>(text[i]), fg, bg);
    }
}

// The format attribute lets the compiler check the arguments against fmt. Text beyond 255
// characters is cut by vsnprintf, and the result is drawn in the default colours.
__attribute__((format(printf, 4, 5))) void putf(TextPanel* p, int col, int row, const char* fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    put(p, col, row, text);
}

// Recolours n cells and leaves their characters alone, so it must come after the text: cell would
// set the colours again. Cells on the frame are skipped.
void paint(TextPanel* p, int col, int row, int n, int fg, int bg)
{
    for (int c = col; c < col + n; ++c) {
        if (c < 1 || c > p->cols - 2 || row < 1 || row > p->rows - 2) continue;
        const int i = row * p->cols + c;
        p->fg_plane[i] = static_cast<uint8_t>(fg);
        p->bg_plane[i] = static_cast<uint8_t>(bg);
    }
    p->dirty = 1;
}

// Only ever adds the highlight. Nothing here takes it away, so a value that has stopped changing
// looks normal again only because its painter rewrites the cell on the next refresh.
void changed(TextPanel* p, int col, int row, int n, bool differs)
{
    if (differs) paint(p, col, row, n, MON_BRIGHT, MON_CHANGED_BG);
}

// Leaves the frame untouched, so marks drawn on the frame itself have to be reset separately, as
// memwatch_panel does.
void clear_inner(TextPanel* p)
{
    for (int r = 1; r < p->rows - 1; ++r)
        for (int c = 1; c < p->cols - 1; ++c) cell(p, c, r, GLYPH_SPACE, MON_FG, MON_BG);
}

// Goes through cell, which clips to the grid and not to the frame, so first and last (both
// included) must already lie inside the frame.
void rule(TextPanel* p, int row, int first, int last)
{
    for (int c = first; c <= last; ++c) cell(p, c, row, GLYPH_RULE, MON_FG, MON_BG);
}

// Eight bits from column `col`, the most significant first; `width` significant ones (the
// others blank); bits that differ from `old` highlighted when `compare`.
void bits(TextPanel* p, int col, int row, uint8_t value, uint8_t old, bool compare, int width = 8)
{
    for (int b = 7; b >= 0; --b) {
        const int c = col + 7 - b;
        // Skipped bits are neither written nor compared; they look blank because the panel was
        // cleared before. With width 4 and value 0x0A, columns col to col + 3 stay empty and
        // "1010" starts at col + 4.
        if (b >= width) continue;
        put(p, c, row, (value >> b) & 1 ? "1" : "0");
        changed(p, c, row, 1, compare && ((value ^ old) >> b & 1));
    }
}

// Reads a 16-bit address, low byte first, through the CPU's own read callback. That callback must
// be set, which monitor_panels_refresh checks before any painter runs.
uint16_t vector_at(Machine* m, uint16_t addr)
{
    return static_cast<uint16_t>(m->cpu.read(&m->cpu, addr) | m->cpu.read(&m->cpu, static_cast<uint16_t>(addr + 1)) << 8);
}

// --- 6502 panel -----------------------------------------------------------------------------

void cpu_panel(HostSession* s, TextPanel* p)
{
    Machine* m = s->machine;
    const Cpu6502& c = m->cpu;
    const MonitorCopy& b = s->mon.before;
    MonitorState* ms = machine_monitor(m);
    clear_inner(p);
    // A pending interrupt is taken before the instruction at next_pc.
    const uint16_t at = c.irq_lines && !c.flag_i ? vector_at(m, 0xFFFE) : c.next_pc;
    // The highlight columns further down are counted from these formats. "PC=" starts at column 2,
    // so its digits are at 5 to 8; changing a format means changing the matching calls to changed.
    putf(p, 2, 2, "PC=%04X  SP=01%02X  A=%02X  X=%02X  Y=%02X  LPC=%04X", at, c.sp, c.a, c.x, c.y, c.last_pc);
    if (const Symbol* sym = symbol_for_addr(ms, m, at)) putf(p, 2, 3, "%.46s", sym->name);
    putf(p, 2, 4, "CY=%09d", static_cast<int>(c.cycle_count));
    putf(p, 2, 5, "FM=%06d RS=%03d", static_cast<int>(m->ula.frame_count), m->ula.raster_line);
    put(p, 20, 4, "NV-BDIZC");
    // The literal 1 is the unused bit of the status register, under the "-" of the heading at
    // column 22.
    putf(p, 20, 5, "%01X%01X1%01X%01X%01X%01X%01X", c.flag_n, c.flag_v, c.flag_b, c.flag_d, c.flag_i, c.flag_z, c.flag_c);
    putf(p, 30, 4, "NMI=%04X RST=%04X", vector_at(m, 0xFFFA), vector_at(m, 0xFFFC));
    putf(p, 30, 5, "IRQ=%04X", vector_at(m, 0xFFFE));
    // The interrupt sources, on a row of their own so that the vectors leave them readable.
    put(p, 2, 17, c.irq_lines & IRQ_VIA ? "VIA" : "   ");
    put(p, 6, 17, c.irq_lines & IRQ_DISK ? "DISK" : "    ");
    // The listing starts at the address shown as PC, so with an unmasked interrupt pending it
    // shows the handler and not next_pc.
    uint16_t addr = at;
    for (int i = 0; i < CPU_PANEL_LINES; ++i) {
        // Stored before disassemble moves addr on to the next instruction, so entry i is the
        // address of the instruction on row 7 + i.
        s->mon.cpu_panel_addrs[i] = addr;
        const bool here = addr == at;
        const std::string line = disassemble(ms, m, &addr, nullptr, 0);
        put(p, 1, 7 + i, line, here ? MON_BRIGHT : MON_FG, MON_BG);
    }
    // Without an earlier copy of the CPU there is nothing to compare, and the panel stays in
    // normal colours.
    if (!b.cpu_valid) return;
    const Cpu6502& o = b.cpu;
    // Compares the address displayed, so an interrupt that becomes pending lights the PC even when
    // next_pc itself has not moved.
    changed(p, 5, 2, 4, at != o.next_pc);
    changed(p, 14, 2, 4, c.sp != o.sp);
    changed(p, 22, 2, 2, c.a != o.a);
    changed(p, 28, 2, 2, c.x != o.x);
    changed(p, 34, 2, 2, c.y != o.y);
    changed(p, 5, 4, 9, c.cycle_count != o.cycle_count);
    changed(p, 5, 5, 6, m->ula.frame_count != b.frame_count);
    changed(p, 15, 5, 3, m->ula.raster_line != b.raster_line);
    const uint8_t now[] = {c.flag_n, c.flag_v, c.flag_b, c.flag_d, c.flag_i, c.flag_z, c.flag_c};
    const uint8_t old[] = {o.flag_n, o.flag_v, o.flag_b, o.flag_d, o.flag_i, o.flag_z, o.flag_c};
    // Column 22 is missing because the bit shown there is constant. The order must match the two
    // flag arrays above.
    const int cols[] = {20, 21, 23, 24, 25, 26, 27};
    for (int i = 0; i < 7; ++i) changed(p, cols[i], 5, 1, now[i] != old[i]);
    // The exclusive or finds a source that was raised or dropped. A dropped one shows as
    // highlighted blanks, since its name has just been overwritten with spaces.
    changed(p, 2, 17, 3, ((c.irq_lines ^ o.irq_lines) & IRQ_VIA) != 0);
    changed(p, 6, 17, 4, ((c.irq_lines ^ o.irq_lines) & IRQ_DISK) != 0);
}

// --- Console and command line ---------------------------------------------------------------

// The last rows the console's lines fill, each line cut into pieces of CONSOLE_PIECE (blanks
// at its end do not count).
std::vector<std::string> console_rows(const MonitorConsole& c)
{
    std::vector<std::string> rows;
    // Works backwards from the newest line and stops when the rows are full, so a long line at the
    // top may keep only its last pieces.
    for (size_t i = c.lines.size(); i-- > 0 && rows.size() < CONSOLE_ROWS;) {
        std::string line = c.lines[i];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::vector<std::string> pieces;
        for (size_t at = 0; at < line.size(); at += CONSOLE_PIECE) pieces.push_back(line.substr(at, CONSOLE_PIECE));
        // An empty or all-blank line has no pieces but must still take up one row.
        if (pieces.empty()) pieces.emplace_back();
        for (size_t k = pieces.size(); k-- > 0 && rows.size() < CONSOLE_ROWS;) rows.insert(rows.begin(), pieces[k]);
    }
    return rows;
}

// Draws the input row in one of two forms: an address prompt while assembling, or a scrolled
// window on the command. The cursor is the cell under it with its colours swapped.
void command_line(HostSession* s, TextPanel* p)
{
    const MonitorScreen& sc = s->mon;
    const MonitorState* ms = machine_monitor(s->machine);
    if (ms->asm_mode) {
        char prompt[16];
        std::snprintf(prompt, sizeof prompt, " %04X:", ms->mon_addr);
        put(p, 1, CMD_ROW, prompt, MON_BRIGHT, MON_BG);
        // The prompt, such as " 0400:", fills columns 1 to 6, so the input starts at column 8
        // after one blank. This form does not scroll; put cuts what passes the frame.
        put(p, 8, CMD_ROW, sc.cmd_line, MON_BRIGHT, MON_BG);
        paint(p, 8 + sc.cmd_cursor, CMD_ROW, 1, MON_BG, MON_FG);
        return;
    }
    const int len = static_cast<int>(sc.cmd_line.size());
    // Kept within 0 and the length, because substr throws when its start lies beyond the end of
    // the string.
    const int from = sc.cmd_scroll < 0 ? 0 : sc.cmd_scroll > len ? len : sc.cmd_scroll;
    // An ellipsis replaces the "]" when text is hidden on the left; the one at column 48 does the
    // same for the right.
    cell(p, 1, CMD_ROW, from > 0 ? GLYPH_ELLIPSIS : ']', MON_BRIGHT, MON_BG);
    put(p, 2, CMD_ROW, sc.cmd_line.substr(static_cast<size_t>(from), CMD_VISIBLE), MON_BRIGHT, MON_BG);
    cell(p, 48, CMD_ROW, from + CMD_VISIBLE < len ? GLYPH_ELLIPSIS : GLYPH_SPACE, MON_BRIGHT, MON_BG);
    // The cursor counts from the start of the whole command, so the scroll is taken off: cursor 7
    // with scroll 5 is drawn at column 4.
    paint(p, 2 + sc.cmd_cursor - from, CMD_ROW, 1, MON_BG, MON_FG);
}

void console_panel(HostSession* s, TextPanel* p)
{
    clear_inner(p);
    const std::vector<std::string> rows = console_rows(machine_monitor(s->machine)->console);
    // Aligns the output to the bottom: three rows land on CONSOLE_ROWS - 2 to CONSOLE_ROWS, with
    // the newest last.
    const int first = CONSOLE_ROWS - static_cast<int>(rows.size()) + 1;
    for (size_t i = 0; i < rows.size(); ++i) put(p, 1, first + static_cast<int>(i), rows[i]);
    command_line(s, p);
}

// --- Memory watch ---------------------------------------------------------------------------

void watch_rows(HostSession* s, TextPanel* p, uint16_t addr, int first_row, int count)
{
    Machine* m = s->machine;
    const MonitorCopy& b = s->mon.before;
    for (int r = 0; r < count; ++r) {
        uint8_t v[8];
        std::string text;
        char part[8];
        std::snprintf(part, sizeof part, "%04X  ", addr);
        text = part;
        for (int j = 0; j < 8; ++j) {
            v[j] = mon_read(m, static_cast<uint16_t>(addr + j));
            std::snprintf(part, sizeof part, "%02X ", v[j]);
            text += part;
        }
        text += " '";
        // Codes below 32 include the GUI font's drawing glyphs, such as the rule and the tick, so
        // they are shown as dots along with those from 128 up.
        for (uint8_t c : v) text += c < 32 || c >= 128 ? '.' : static_cast<char>(c);
        text += "'";
        const int row = first_row + r;
        put(p, 1, row, text);
        // The size test makes any 16-bit address a valid index into the copy.
        for (int j = 0; j < 8 && b.mem_valid && b.mem.size() == 0x10000; ++j) {
            const uint16_t a = static_cast<uint16_t>(addr + j);
            // Where ROM is visible the byte on show is not compared with the copy, so switching
            // ROM in or out does not light up those addresses.
            if (mon_shows_rom(m, a) || b.mem[a] == v[j]) continue;
            // Each byte is lit twice: its hex digits start at 7 + 3 * j and its character is at 33
            // + j. Byte 2 is at columns 13 and 35.
            changed(p, 7 + 3 * j, row, 2, true);
            changed(p, 33 + j, row, 1, true);
        }
        // Wraps at the top of memory: the row after FFF8 is 0000.
        addr = static_cast<uint16_t>(addr + 8);
    }
}

void memwatch_panel(HostSession* s, TextPanel* p)
{
    const MonitorState* ms = machine_monitor(s->machine);
    const MonitorScreen& sc = s->mon;
    clear_inner(p);
    // Both mark positions go back to the plain frame first, since clear_inner does not reach
    // column 0 and an old tick would remain.
    code_only(p, 0, 1, GLYPH_VERTICAL);
    code_only(p, 0, 11, GLYPH_VERTICAL);
    if (!ms->memwatch_split) {
        watch_rows(s, p, ms->memwatch_addr[0], 1, 19);
    } else {
        watch_rows(s, p, ms->memwatch_addr[0], 1, 9);
        rule(p, 10, 1, p->cols - 2);
        watch_rows(s, p, ms->memwatch_addr[1], 11, 9);
        // The tick marks the active half: row 1 for the upper one, row 11 for the lower.
        code_only(p, 0, ms->memwatch_active & 1 ? 11 : 1, GLYPH_TICK);
    }
    // Drawn last so that the address being typed lies on top of the dump.
    if (sc.watch_entry_on) {
        panel_box(p, 17, 8, 7, 3, MON_FG, MON_BG);
        put(p, 18, 9, sc.watch_entry);
    }
}

// --- Information panels ---------------------------------------------------------------------

constexpr const char* VIA_NAMES[16] = {"IORB ", "IORAh", "DDRB ", "DDRA ", "T1CL ", "T1CH ", "T1LL ", "T1LH ",
                                       "T2CL ", "T2CH ", "SR   ", "ACR  ", "PCR  ", "IFR  ", "IER  ", "IORA "};

// Serves both VIAs, with base giving the addresses shown: base 0x0320 and register 15 give 032F.
// Registers are read with via_peek, and old is used only when valid is set.
void via_panel(HostSession* s, TextPanel* p, const Via6522* via, const Via6522* old, bool valid, int base)
{
    Machine* m = s->machine;
    clear_inner(p);
    for (int r = 0; r < 16; ++r) {
        const uint8_t v = via_peek(via, r);
        const uint8_t o = valid ? via_peek(old, r) : v;
        putf(p, 2, r + 1, "%04X:  %s $%02X %%", base + r, VIA_NAMES[r], v);
        changed(p, 16, r + 1, 2, v != o);
        bits(p, 20, r + 1, v, o, valid);
    }
    put(p, 2, 18, "---------- TAPE ----------");
    putf(p, 2, 19, "OFS %08u  LEN %08u", static_cast<unsigned>(m->tape_stream.tape_pos),
         static_cast<unsigned>(m->tape.tape_len));
}

// One register's line: the panel row, the label and how many low bits are shown. Labels are all 12
// characters long so that the values line up at column 16.
struct AyRow { int row; const char* text; int width; };
// Indexed by register number, so the order must not change. The skipped rows separate the groups.
constexpr AyRow AY_ROWS[15] = {
    {2, "R0 Pitch A L", 8}, {3, "R1 Pitch A H", 4}, {4, "R2 Pitch B L", 8}, {5, "R3 Pitch B H", 4},
    {6, "R4 Pitch C L", 8}, {7, "R5 Pitch C H", 4}, {9, "R6 Noise    ", 5}, {10, "R7 Status   ", 7},
    {12, "R8 Volume A ", 5}, {13, "R9 Volume B ", 5}, {14, "RA Volume C ", 5}, {16, "RB Env Per L", 8},
    {17, "RC Env Per H", 8}, {18, "RD Env Cycle", 4}, {19, "RE Key Col  ", 8},
};

void ay_panel(HostSession* s, TextPanel* p)
{
    const Ay8912& ay = s->machine->ay;
    const MonitorCopy& b = s->mon.before;
    const bool valid = b.ay_valid != 0;
    constexpr const char* STATES[4] = {"INACTIVE", "READ    ", "WRITE   ", "LATCH   "};
    clear_inner(p);
    // The mask keeps the index within the four names, which are padded to equal length so that REG
    // stays in place.
    putf(p, 2, 1, "CTRL=%s  REG=%02X", STATES[ay.bus_ctrl & 3], ay.reg_sel);
    changed(p, 7, 1, 8, valid && (ay.bus_ctrl & 3) != (b.ay.bus_ctrl & 3));
    changed(p, 21, 1, 2, valid && ay.reg_sel != b.ay.reg_sel);
    for (int r = 0; r < 15; ++r) {
        const AyRow& row = AY_ROWS[r];
        const uint8_t v = ay.regs[r], o = valid ? b.ay.regs[r] : v;
        putf(p, 2, row.row, "%s $%02X %%", row.text, v);
        // The hex value compares the whole byte, the bits only those within the width. If R1 went
        // from 0A to 1A, the hex digits would light up but none of its four bits.
        changed(p, 16, row.row, 2, v != o);
        bits(p, 20, row.row, v, o, valid, row.width);
    }
}

// The WD1793's operations as the panel names them, in FdcOp order; a read waiting for a disk
// shows as the read it is.
constexpr const char* FDC_OP_TEXT[] = {"Idle         ", "Read track   ", "Read sector  ", "Read sectors ",
                                       "Write track  ", "Write sector ", "Write sectors", "Read address ",
                                       "Read sector  ", "Read sectors "};

// Any operation outside the table, negative ones included, gets a text of the same length instead
// of a read past the array.
const char* fdc_op_text(int32_t op)
{
    constexpr int32_t count = sizeof FDC_OP_TEXT / sizeof FDC_OP_TEXT[0];
    return op >= 0 && op < count ? FDC_OP_TEXT[op] : "Unknown      ";
}

// The interface's signals, the WD1793's registers and countdowns, or the selected Pravetz
// drive, all read as they stand (fdc_peek: INTRQ and DRQ are left alone).
void disk_panel(HostSession* s, TextPanel* p)
{
    const Machine* m = s->machine;
    const Fdc1793& f = m->fdc;
    // A Telestrat is shown as a Microdisc whatever its drive_type says.
    const int drive = m->type == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type;
    clear_inner(p);
    switch (drive) {
    case DRV_JASMIN:
    case DRV_MICRODISC:
    case DRV_BD500:
        putf(p, 2, 2, "STATUS=%02X        ROMDIS=%1X", fdc_peek(&f, 0), m->romdis & 1);
        putf(p, 2, 3, "DRIVE=%02X SIDE=%02X TRACK=%02X", f.cur_drive, f.side, f.head_track);
        putf(p, 2, 4, "SECTR=%02X DATA=%02X", fdc_peek(&f, 2), fdc_peek(&f, 3));
        putf(p, 2, 5, "OP=%s", fdc_op_text(f.op));
        putf(p, 2, 6, "IRQC=%03d DRQC=%03d", f.intrq_countdown, f.drq_countdown);
        if (drive == DRV_JASMIN) putf(p, 2, 8, "OVRAM=%s", m->disk.overlay ? "ON " : "OFF");
        if (drive == DRV_MICRODISC) {
            // A line is active while its status byte is 0: the panel shows 1 then.
            putf(p, 2, 8, "MDSTAT=%02X INTRQ=%1X DRQ=%1X", m->disk.mdisc_ctrl, m->disk.mdisc.intrq_line == 0 ? 1 : 0,
                 m->disk.mdisc.drq_line == 0 ? 1 : 0);
            putf(p, 2, 9, "EPROM=%1X", m->disk.eprom & 1);
        }
        break;
    case DRV_PRAVETZ: {
        // The mask keeps the drive number within 0 to 3 for the lookup, while the DRIVE field
        // shows it unmasked.
        const PravetzDrive& d = m->disk.pravetz[f.cur_drive & 3];
        putf(p, 2, 2, "DRIVE=%02X  EXT=%04X", f.cur_drive, m->disk.pravetz_ext & 0xFFFF);
        // With no disk image in the drive there is no volume to read, so the default one is shown.
        putf(p, 2, 3, "VOL=%02X  SEL=%02X", d.nib ? d.nib->volume : PRAVETZ_VOLUME, d.q67);
        putf(p, 2, 4, "MOTOR=%01X WRRDY=%01X", d.motor, d.write_ready);
        putf(p, 2, 5, "OVRAM=%s", m->disk.pravetz_ovram ? "ON " : "OFF");
        break;
    }
    default: break;
    }
}

// The board's registers and its port chip; with the CH376 alone, only the rule.
void twilighte_panel(HostSession* s, TextPanel* p)
{
    clear_inner(p);
    const Machine* m = s->machine;
    const TwilighteBoard* b = m->twilighte.get();
    // The enabled flag alone is not enough, as the board pointer may be null.
    if (m->twilighte_enabled && b) {
        // One register supplies two fields: 23 in hex gives version 3 from its low three bits and
        // SRAM from bit 5.
        putf(p, 2, 2, "Board version = %02X", b->twil_reg & 7);
        putf(p, 2, 4, "Bank set      = %02X", b->bank_reg);
        putf(p, 2, 5, "Bank number   = %02X", b->ora & 7);
        putf(p, 2, 6, "Bank type     = %s", (b->twil_reg & 0x20) ? "SRAM  " : "EEPROM");
        putf(p, 2, 9, "Twil register = %02X", b->twil_reg);
        putf(p, 2, 10, "Bank register = %02X", b->bank_reg);
        putf(p, 2, 12, "IORB          = %02X", b->orb);
        putf(p, 2, 13, "IORAh         = %02X", b->ora);
        putf(p, 2, 14, "DDRB          = %02X", b->ddrb);
        putf(p, 2, 15, "DDRA          = %02X", b->ddra);
    }
    if (m->twilighte_enabled || m->ch376_enabled) rule(p, 8, 1, 28);
}

// Turns the selected information view into a panel slot and paints it. Unknown selections fall
// back to the first VIA, and the slot is recorded even when panel_get returns no panel.
void info_panel(HostSession* s)
{
    Machine* m = s->machine;
    const MonitorCopy& b = s->mon.before;
    int slot = PANEL_VIA;
    switch (s->mon.info_panel) {
    case INFO_VIA2: slot = PANEL_VIA2; break;
    case INFO_AY: slot = PANEL_AY; break;
    case INFO_DISK: slot = PANEL_DISK; break;
    case INFO_TWILIGHTE: slot = PANEL_TWILIGHTE; break;
    default: break;
    }
    s->gui.monitor_info_slot = slot;
    TextPanel* p = panel_get(s, slot);
    if (!p) return;
    switch (slot) {
    case PANEL_VIA: via_panel(s, p, &m->via, &b.via, b.via_valid != 0, 0x0300); break;
    case PANEL_VIA2: via_panel(s, p, &m->via2, &b.via2, b.via2_valid != 0, 0x0320); break;
    case PANEL_AY: ay_panel(s, p); break;
    case PANEL_DISK: disk_panel(s, p); break;
    default: twilighte_panel(s, p); break;
    }
}

} // namespace

// Returns non-zero when a read at addr would show ROM. With romdis clear, everything from C000 up
// is ROM; with it set, only the disk interface's own ROM counts. For a Microdisc with romdis and
// eprom set, E000 gives 1 and DFFF gives 0.
int mon_shows_rom(const Machine* m, uint16_t addr)
{
    if (addr < 0xC000) return 0;
    if (m->type == MACH_TELESTRAT) return m->tele_bank_kind == 1;
    if (!m->romdis) return 1;
    switch (m->drive_type) {
    case DRV_JASMIN: return addr >= 0xF800 && !m->disk.overlay;
    case DRV_MICRODISC: return addr >= 0xE000 && m->disk.eprom;
    case DRV_BD500: return addr >= 0xE000 && m->disk.rom_enable;
    default: return 0;
    }
}

// Redraws the CPU panel, the chosen information panel and the lower panel. It does nothing until
// the machine has memory and a CPU read callback, because the painters use both without checking.
void monitor_panels_refresh(HostSession* s)
{
    Machine* m = s->machine;
    // A machine not built yet (or torn down) has nothing to show.
    if (!m || !m->mem || !m->cpu.read) return;
    MonitorState* ms = machine_monitor(m);
    if (TextPanel* p = panel_get(s, PANEL_CPU)) cpu_panel(s, p);
    info_panel(s);
    // Values other than 1 and 2 select the monitor console. For PANEL_CONSOLE only the slot is
    // recorded; no painter here writes to that panel.
    const int lower = ms->lower_panel == 1 ? PANEL_CONSOLE : ms->lower_panel == 2 ? PANEL_MEMWATCH : PANEL_MONITOR;
    s->gui.monitor_lower_slot = lower;
    if (TextPanel* p = panel_get(s, lower)) {
        if (lower == PANEL_MONITOR) console_panel(s, p);
        else if (lower == PANEL_MEMWATCH) memwatch_panel(s, p);
    }
}
