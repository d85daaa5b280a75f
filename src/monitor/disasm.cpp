/*
 * Turns the 6502 instruction at an address into one fixed-column line of text, and reads memory
 * for the monitor with peeks in place of register reads where it has them. The disassembler
 * fetches opcode and operand bytes through that read, takes the length from the operand mode, puts
 * in symbol names, then lays the markers over the padded line. It moves the caller's address on,
 * so repeated calls walk through a listing. It also rewrites the CPU's two breakpoint enable flags
 * from the slots.
 */
#include "monitor/disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "cpu/opcodes.h"
#include "disk/interfaces.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"

namespace {

constexpr char MARKERS[] = "rwacgm+XRWACGM*";

// The name an operand shows: short on the screen (tiny in the indirect zero-page modes), full
// in files.
const char* operand_name(const Symbol* s, MonMode mode, int long_names)
{
    if (long_names) return s->name;
    return mode == MM_IZX || mode == MM_IZY ? s->tiny_name : s->short_name;
}

void append(std::string* out, const char* fmt, ...) __attribute__((format(__printf__, 2, 3)));
void append(std::string* out, const char* fmt, ...)
{
    // Text beyond 319 characters in one call is cut off.
    char buf[320];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *out += buf;
}

} // namespace

uint8_t mon_read(Machine* m, uint16_t addr)
{
    if ((addr >> 8) != 0x03) return cpu_read(&m->cpu, addr);
    // A disk interface's registers answer as they stand: reading the WD1793's status or data
    // here must not clear INTRQ or DRQ under the program being debugged.
    uint8_t v = 0;
    if (disk_peek(m, addr, &v)) return v;
    // On this drive type the VIA answers at $0300-$030F alone, without the mirroring used below,
    // where $0314 reads register 4.
    if (m->drive_type == DRV_PRAVETZ) {
        if (addr < 0x0310) return via_peek(&m->via, addr & 15);
        return cpu_read(&m->cpu, addr);
    }
    if (m->opt.lightpen && (addr == 0x03E0 || addr == 0x03E1)) return m->cpu.read(&m->cpu, addr);
    return via_peek(&m->via, addr & 15);
}

int mon_mode_length(MonMode mode)
{
    switch (mode) {
    case MM_IMP: return 1;
    case MM_ABS:
    case MM_ABSX:
    case MM_ABSY:
    case MM_IND: return 3;
    // The rest have one operand byte, the branch offset and BRK's signature byte included.
    default: return 2;
    }
}

std::string disassemble(const MonitorState* ms, Machine* m, uint16_t* addr, int* wrapped, int long_names)
{
    const uint16_t a = *addr;
    std::string out;
    char label[SYM_NAME_MAX + 2] = "";
    if (const Symbol* s = symbol_for_addr(ms, m, a)) {
        if (!long_names) {
            snprintf(label, sizeof label, "%s", s->short_name);
        } else if (strlen(s->name) <= 11) {
            snprintf(label, sizeof label, "%s", s->name);
        } else {
            // The label column stays empty in this case, so the address and bytes keep their
            // columns.
            out.append(s->name, strnlen(s->name, 126));
            out += '\n';
        }
    }
    const uint8_t op = mon_read(m, a);
    const MonMode mode = mon_opcode_mode(op);
    const int len = mon_mode_length(mode);
    // Operand addresses wrap at 16 bits: an instruction at $FFFF takes its next byte from $0000.
    const uint8_t b1 = len > 1 ? mon_read(m, static_cast<uint16_t>(a + 1)) : 0;
    const uint8_t b2 = len > 2 ? mon_read(m, static_cast<uint16_t>(a + 2)) : 0;
    const char* mn = OPCODES[op].mnemonic;
    std::string line;
    append(&line, "%-11s   %04X  ", label, a);
    // Bytes and gap fill ten columns in all three forms, which keeps the mnemonic at column 30.
    if (len == 1) append(&line, "%02X        %s", op, mn);
    else if (len == 2) append(&line, "%02X %02X     %s ", op, b1, mn);
    else append(&line, "%02X %02X %02X  %s ", op, b1, b2, mn);

    // A branch counts from the instruction after it, with a signed offset: at $1000, the byte $FE
    // is -2 and gives $1000 again.
    uint16_t target = 0;
    if (mode == MM_ZP || mode == MM_ZPX || mode == MM_ZPY || mode == MM_IZX || mode == MM_IZY) target = b1;
    else if (mode == MM_ABS || mode == MM_ABSX || mode == MM_ABSY || mode == MM_IND) target = static_cast<uint16_t>(b2 << 8 | b1);
    else if (mode == MM_REL) target = static_cast<uint16_t>(a + 2 + static_cast<int8_t>(b1));
    // An immediate operand is a number, not an address, so it gets no symbol.
    const Symbol* sym = mode == MM_IMP || mode == MM_IMM ? nullptr : symbol_for_addr(ms, m, target);
    const char* sn = sym ? operand_name(sym, mode, long_names) : nullptr;

    switch (mode) {
    case MM_IMP: break;
    case MM_IMM: append(&line, "#$%02X", b1); break;
    case MM_ZP:
    case MM_ZPX:
    case MM_ZPY:
        if (sn) line += sn;
        else append(&line, "$%02X", b1);
        if (mode == MM_ZPX) line += ",X";
        if (mode == MM_ZPY) line += ",Y";
        break;
    case MM_ABS:
    case MM_ABSX:
    case MM_ABSY:
        if (sn) line += sn;
        else append(&line, "$%02X%02X", b2, b1);
        if (mode == MM_ABSX) line += ",X";
        if (mode == MM_ABSY) line += ",Y";
        break;
    case MM_IZX:
        if (sn) append(&line, "(%s,X)", sn);
        else append(&line, "($%02X,X)", b1);
        break;
    case MM_IZY:
        if (sn) append(&line, "(%s),Y", sn);
        else append(&line, "($%02X),Y", b1);
        break;
    case MM_REL:
        if (sn) line += sn;
        else append(&line, "$%04X", target);
        break;
    case MM_IND:
        if (sn) append(&line, "(%s)", sn);
        else append(&line, "($%02X%02X)", b2, b1);
        break;
    case MM_COUNT: break;
    }
    // The padding comes before the markers, which write to columns 12 and 13. A longer line is not
    // cut.
    if (line.size() < static_cast<size_t>(DISASM_WIDTH)) line.resize(DISASM_WIDTH, ' ');

    // Markers, and the enable flags recomputed on the way.
    Cpu6502& cpu = m->cpu;
    int sum = 0, any_bp = 0, any_membp = 0, membp_flags = 0;
    for (int i = 0; i < CPU_BREAKPOINTS; ++i) {
        if (cpu.bp_addr[i] >= 0) {
            any_bp = 1;
            // Set rather than added, so two breakpoints on one address still give 8. Memory flags
            // are ORed for the same reason, which keeps the sum within the 15 markers.
            if (cpu.bp_addr[i] == a) sum = 8;
        }
        if (cpu.membp[i].flags) {
            any_membp = 1;
            if (cpu.membp[i].addr == a) membp_flags |= cpu.membp[i].flags & 7;
        }
    }
    cpu.bp_enabled = any_bp;
    cpu.membp_enabled = any_membp;
    sum += membp_flags;
    // An execution breakpoint with a write breakpoint gives 8 + 2 = 10, and index 9 is "W".
    if (sum) line[12] = MARKERS[sum - 1];
    if (a == cpu.next_pc) line[13] = '>';

    *addr = static_cast<uint16_t>(a + len);
    // A three-byte instruction at $FFFF ends at $0002, which is below its start and so counts as
    // wrapped.
    if (wrapped) *wrapped = *addr < a;
    out += line;
    return out;
}
