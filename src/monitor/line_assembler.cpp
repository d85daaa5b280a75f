// The one-line assembler: "[label:] MNE [operand]" at mon_addr.
#include <cstring>

#include "core/machine.h"
#include "cpu/opcodes.h"
#include "monitor/disasm.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "monitor/value_parse.h"

namespace {

// Has to match the number of different mnemonics in the opcode table. A row too many stops the
// constant evaluation in build_table, and the static_assert in find_row catches a count that is
// too low.
constexpr int MNEMONICS = 77;

struct AsmRow {
    char mnemonic[4];
    int16_t opcode[MM_COUNT];   // ASM_NONE where the mnemonic lacks the mode
};

struct AsmTable {
    AsmRow rows[MNEMONICS];
    int count;
};

// Looks at three letters and no terminator, so find_row can pass a key without one.
constexpr bool same_mnemonic(const char* a, const char* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// One row per mnemonic, in the order the opcode table first names them; for each mode the
// lowest opcode with that mnemonic and mode, except NOP, whose implied form is EA.
constexpr AsmTable build_table()
{
    AsmTable t{};
    for (int op = 0; op < 256; ++op) {
        const char* mn = OPCODES[op].mnemonic;
        int r = 0;
        while (r < t.count && !same_mnemonic(t.rows[r].mnemonic, mn)) ++r;
        if (r == t.count) {
            for (int i = 0; i < 3; ++i) t.rows[r].mnemonic[i] = mn[i];
            t.rows[r].mnemonic[3] = 0;
            // The zeroed table will not do here: 0 is BRK's opcode and would pass for a real entry
            // in each mode the mnemonic lacks.
            for (int16_t& o : t.rows[r].opcode) o = ASM_NONE;
            ++t.count;
        }
        const MonMode mode = mon_opcode_mode(static_cast<uint8_t>(op));
        // Opcodes are visited in rising order and a filled entry is kept, which is what makes the
        // lowest one win.
        if (t.rows[r].opcode[mode] == ASM_NONE) t.rows[r].opcode[mode] = static_cast<int16_t>(op);
    }
    for (int r = 0; r < t.count; ++r)
        if (same_mnemonic(t.rows[r].mnemonic, "NOP")) t.rows[r].opcode[MM_IMP] = 0xEA;
    return t;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
int ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
int ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// text begins with word (upper case), without case.
int starts_with(const char* text, const char* word)
{
    // A text that ends early fails here, because its 0 differs from the word's letter, so nothing
    // past its end is read.
    for (; *word; ++word, ++text)
        if (upper(*text) != *word) return 0;
    return 1;
}

const AsmRow* find_row(const char* mn)
{
    // Built at compile time and static, so the row pointers handed out stay valid.
    static constexpr AsmTable TABLE = build_table();
    static_assert(TABLE.count == MNEMONICS, "one assembler row per mnemonic");
    const char key[3] = {upper(mn[0]), upper(mn[1]), upper(mn[2])};
    for (int r = 0; r < TABLE.count; ++r)
        if (same_mnemonic(TABLE.rows[r].mnemonic, key)) return &TABLE.rows[r];
    return nullptr;
}

} // namespace

int mon_asm_opcode(const char* mnemonic, MonMode mode)
{
    // find_row reads three characters, so a shorter text has to be turned away first.
    if (strnlen(mnemonic, 3) < 3) return -2;
    const AsmRow* row = find_row(mnemonic);
    if (!row) return -2;
    return row->opcode[mode];
}

// The mode tells how the operand is written, not the final encoding: zero-page and branch modes
// are not returned. assemble_line picks those, since it knows the mnemonic and the size of the
// value.
int parse_operand(const MonitorState* ms, const Machine* m, const char* text, MonMode* mode, long* value)
{
    int p = 0;
    while (text[p] == ' ' || text[p] == '\t') ++p;
    // No operand counts as success with the implied mode; whether the mnemonic allows that is left
    // to the caller.
    if (!text[p]) {
        *mode = MM_IMP;
        *value = 0;
        return 1;
    }
    if (text[p] == '#') {
        ++p;
        if (!parse_value(ms, m, value, text, &p, 0, 0, 0, 1)) return 0;
        *mode = MM_IMM;
        return 1;
    }
    if (text[p] == '(') {
        ++p;
        if (!parse_value(ms, m, value, text, &p, 1, 1, 0, 1)) return 0;
        // "($40,X)" closes after the index and "($40),Y" before it. The Y form must be tried
        // before the plain ")", or it would be taken for an indirect operand.
        if (starts_with(text + p, ",X)")) {
            *mode = MM_IZX;
            *value &= 0xFF;
        } else if (starts_with(text + p, "),Y")) {
            *mode = MM_IZY;
            *value &= 0xFF;
        } else if (text[p] == ')') {
            *mode = MM_IND;
        } else {
            return 0;
        }
        return 1;
    }
    if (!parse_value(ms, m, value, text, &p, 1, 1, 0, 1)) return 0;
    if (starts_with(text + p, ",X")) *mode = MM_ABSX;
    else if (starts_with(text + p, ",Y")) *mode = MM_ABSY;
    else *mode = MM_ABS;
    return 1;
}

int assemble_line(MonitorState* ms, Machine* m, const char* line)
{
    // The command line holds at most ASM_INPUT_MAX characters; a longer text is cut there.
    char text[ASM_INPUT_MAX + 1];
    const size_t n = strnlen(line, ASM_INPUT_MAX);
    memcpy(text, line, n);
    text[n] = 0;

    int p = 0;
    while (text[p] == ' ' || text[p] == '\t') ++p;
    if (!text[p]) return 1;

    char label[SYM_NAME_MAX + 1] = "";
    // A word is a label when a colon follows it directly, as in "loop: LDX #5". Otherwise p stays
    // put and the same word is read as the mnemonic.
    if (ident_start(text[p])) {
        int e = p;
        while (ident_char(text[e])) ++e;
        if (text[e] == ':') {
            memcpy(label, text + p, static_cast<size_t>(e - p));
            label[e - p] = 0;
            p = e + 1;
            while (text[p] == ' ' || text[p] == '\t') ++p;
        }
    }
    const char* mn = text + p;
    const AsmRow* row = strnlen(mn, 3) == 3 ? find_row(mn) : nullptr;
    if (!row) {
        char c[3];
        for (int i = 0; i < 3; ++i) {
            // A text shorter than three characters is filled with blanks, and unprintable ones
            // show as "?", so the row keeps its layout.
            const char ch = i < static_cast<int>(strnlen(mn, 3)) ? mn[i] : ' ';
            c[i] = ch >= 32 && ch < 127 ? ch : '?';
        }
        char msg[64];
        snprintf(msg, sizeof msg, " %04X  %c%c%c  ???           ", ms->mon_addr, c[0], c[1], c[2]);
        mon_print_command_row(ms, msg);
        return 0;
    }
    MonMode mode = MM_IMP;
    long value = 0;
    if (!parse_operand(ms, m, mn + 3, &mode, &value)) {
        mon_printf(ms, "Illegal operand");
        return 0;
    }

    uint8_t bytes[3];
    int count = 0;
    // Fills all three bytes, but count decides how many are stored. A negative value gives its
    // two's complement, so a branch offset of -2 becomes $FE.
    const auto emit = [&](int opcode, int operand_len) {
        bytes[0] = static_cast<uint8_t>(opcode);
        bytes[1] = static_cast<uint8_t>(value & 0xFF);
        bytes[2] = static_cast<uint8_t>((value >> 8) & 0xFF);
        count = 1 + operand_len;
    };
    const auto fits_zp = [&] { return value >= 0 && value <= 0xFF; };
    switch (mode) {
    case MM_IMP:
        if (row->opcode[MM_IMP] == ASM_NONE) {
            mon_printf(ms, "Operand expected");
            return 0;
        }
        emit(row->opcode[MM_IMP], 0);
        break;
    case MM_IMM:
        if (row->opcode[MM_IMM] == ASM_NONE) {
            mon_printf(ms, "Illegal operand");
            return 0;
        }
        emit(row->opcode[MM_IMM], 1);
        break;
    case MM_ABS:
        // Branches are tested first because their target is typed like an absolute address. At
        // $1000 a branch to $1010 gets $1010 - $1002 = $0E; the reach is -128 to 127 from the
        // following instruction.
        if (row->opcode[MM_REL] != ASM_NONE) {
            const long offset = value - (static_cast<long>(ms->mon_addr) + 2);
            if (offset < -128 || offset > 127) {
                mon_printf(ms, "Branch out of range");
                return 0;
            }
            value = offset;
            emit(row->opcode[MM_REL], 1);
        } else if (row->opcode[MM_ZP] != ASM_NONE && fits_zp()) {
            // LDA $80 becomes A5 80, while JMP $80, with no zero-page form, goes on to the
            // absolute 4C 80 00.
            emit(row->opcode[MM_ZP], 1);
        } else if (row->opcode[MM_ABS] != ASM_NONE) {
            emit(row->opcode[MM_ABS], 2);
        } else {
            mon_printf(ms, "Illegal operand");
            return 0;
        }
        break;
    case MM_ABSX:
    case MM_ABSY: {
        const MonMode zp = mode == MM_ABSX ? MM_ZPX : MM_ZPY;
        // The short form depends on the mnemonic as well as the value: LDX $80,Y fits B6 80, but
        // LDA has no zero-page Y form and takes B9 80 00.
        if (row->opcode[zp] != ASM_NONE && fits_zp()) emit(row->opcode[zp], 1);
        else if (row->opcode[mode] != ASM_NONE) emit(row->opcode[mode], 2);
        else {
            mon_printf(ms, "Illegal operand");
            return 0;
        }
        break;
    }
    // The parenthesised modes arrive here. The length less the opcode gives two operand bytes for
    // indirect and one for the indexed forms.
    default:
        if (row->opcode[mode] == ASM_NONE) {
            mon_printf(ms, "Illegal operand");
            return 0;
        }
        emit(row->opcode[mode], mon_mode_length(mode) - 1);
        break;
    }

    // All checks have passed by now, so a rejected line changes neither memory nor symbols. The
    // copy has to come before the first write.
    mon_take_before_copy(ms, m, 0);
    for (int i = 0; i < count; ++i) cpu_write(&m->cpu, static_cast<uint16_t>(ms->mon_addr + i), bytes[i]);
    // The label must be set before the next call, which moves mon_addr past the instruction.
    if (label[0]) symbol_set(&ms->user_symbols, m, ms->symbols_case_sensitive, label, ms->mon_addr);
    // The row is decoded from memory as it reads back, and mon_addr advances by the length found
    // there.
    mon_print_command_row(ms, disassemble(ms, m, &ms->mon_addr, nullptr, 0).c_str());
    return 0;
}
