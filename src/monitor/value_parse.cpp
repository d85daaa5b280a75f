/*
 * Reads one value from monitor text at a cursor and, for registers, fetches its present content
 * from the machine. parse_value tries a symbol, then a register, then a number, so a visible
 * symbol called "a" hides the register A. The steps work on local copies of the position, and the
 * caller's position and value are written only once one of them has succeeded. This lets a caller
 * try another reading at the same place after a failure.
 */
#include "monitor/value_parse.h"

#include <cstring>

#include "core/machine.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"

namespace {

// A digit too large for the base gives -1, just as a non-digit or the closing zero does, so one
// test ends the number: "12ab" in base 10 stops at "a" with 12 read.
int digit_value(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d >= 0 && d < base ? d : -1;
}

} // namespace

int parse_number(const char* text, int* pos, long* value)
{
    int p = *pos;
    while (text[p] == ' ' || text[p] == '\t') ++p;
    int base = 10;
    if (text[p] == '%') {
        base = 2;
        ++p;
    } else if (text[p] == '$' || text[p] == '#') {
        base = 16;
        ++p;
    }
    long v = 0;
    int digits = 0;
    // "$C000" goes 12, 192, 3072, 49152. Once the value reaches the limit, further digits are
    // still consumed, so the position ends after the whole run and not in its middle.
    for (int d; (d = digit_value(text[p], base)) >= 0; ++p, ++digits) {
        // Far beyond any address: keep the value from overflowing on absurd input.
        if (v < 0x10000000L) v = v * base + d;
    }
    // A lone "%", "$" or "#" has no digits and fails here, before the caller's position is
    // touched.
    if (!digits) return 0;
    *value = v;
    *pos = p;
    return 1;
}

namespace {

struct RegName {
    const char* name;
    int code;
};

// The names must be in small letters, because starts_with lowers only the text. No name is the
// beginning of another, so the search order does not matter; a new entry should keep to that.
constexpr RegName VIA_REGISTERS[] = {
    {"vpcr", REG_VPCR}, {"vacr", REG_VACR}, {"vsr", REG_VSR},     {"vifr", REG_VIFR},
    {"vier", REG_VIER}, {"vira", REG_VIRA}, {"vora", REG_VORA},   {"vddra", REG_VDDRA},
    {"virb", REG_VIRB}, {"vorb", REG_VORB}, {"vddrb", REG_VDDRB}, {"vt1l", REG_VT1L},
    {"vt1c", REG_VT1C}, {"vt2l", REG_VT2L}, {"vt2c", REG_VT2C},   {"vca1", REG_VCA1},
    {"vca2", REG_VCA2}, {"vcb1", REG_VCB1}, {"vcb2", REG_VCB2},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// text begins with word, without case.
int starts_with(const char* text, const char* word)
{
    // The end of the text needs no test of its own: its zero differs from the word's letter and
    // ends the loop.
    for (; *word; ++word, ++text)
        if (lower(*text) != *word) return 0;
    return 1;
}

int ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
int ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

} // namespace

// Matches by prefix and does not look at what follows the name: with A/X/Y allowed, "abc" yields
// REG_A with the position left at "bc". A caller that needs a whole word must check the next
// character itself.
int parse_register(const char* text, int* pos, int allow_pcsp, int allow_axy, int allow_via)
{
    int p = *pos;
    while (text[p] == ' ' || text[p] == '\t') ++p;
    const char* t = text + p;
    if (allow_via) {
        for (const RegName& r : VIA_REGISTERS) {
            if (starts_with(t, r.name)) {
                *pos = p + static_cast<int>(strlen(r.name));
                return r.code;
            }
        }
    }
    if (allow_pcsp) {
        if (starts_with(t, "pc")) { *pos = p + 2; return REG_PC; }
        if (starts_with(t, "sp")) { *pos = p + 2; return REG_SP; }
    }
    if (allow_axy) {
        const char c = lower(*t);
        const int code = c == 'a' ? REG_A : c == 'x' ? REG_X : c == 'y' ? REG_Y : -1;
        if (code >= 0) {
            *pos = p + 1;
            return code;
        }
    }
    return -1;
}

long mon_register_value(const Machine* m, int code)
{
    const Via6522& v = m->via;
    switch (code) {
    case REG_A: return m->cpu.a;
    case REG_X: return m->cpu.x;
    case REG_Y: return m->cpu.y;
    case REG_PC: return m->cpu.next_pc;
    // The 6502 stack lies in page 1, so a stack pointer of $FD is reported as $01FD.
    case REG_SP: return 0x0100 + m->cpu.sp;
    case REG_VPCR: return v.pcr;
    case REG_VACR: return v.acr;
    case REG_VSR: return v.sr;
    case REG_VIFR: return v.ifr;
    case REG_VIER: return v.ier;
    case REG_VIRA: return v.pa_pins;
    case REG_VORA: return v.ora;
    case REG_VDDRA: return v.ddra;
    case REG_VIRB: return v.pb_pins;
    case REG_VORB: return v.orb;
    case REG_VDDRB: return v.ddrb;
    // The latches are kept as two bytes, low first: $10 and $27 give $2710.
    case REG_VT1L: return v.t1l[0] | v.t1l[1] << 8;
    case REG_VT1C: return v.t1c;
    case REG_VT2L: return v.t2l[0] | v.t2l[1] << 8;
    case REG_VT2C: return v.t2c;
    case REG_VCA1: return v.ca1;
    case REG_VCA2: return v.ca2;
    case REG_VCB1: return v.cb1;
    case REG_VCB2: return v.cb2;
    default: return 0;
    }
}

int parse_value(const MonitorState* ms, const Machine* m, long* value, const char* text, int* pos,
                int allow_pcsp, int allow_axy, int allow_via, int allow_symbols)
{
    int p = *pos;
    while (text[p] == ' ' || text[p] == '\t') ++p;
    // Symbols must start with a letter or underscore, so prefixed and decimal numbers skip the
    // lookup.
    if (allow_symbols && ms && ident_start(text[p])) {
        int e = p;
        while (ident_char(text[e])) ++e;
        const char after = text[e];
        const int len = e - p;
        // The identifier must end at one of these delimiters, so "name+1" is not looked up. The
        // length test keeps the copy and its closing zero inside the buffer; a longer name is not
        // cut but falls through to the register and number attempts.
        if ((after == 0 || after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == ')' ||
             after == ',') && len <= SYM_NAME_MAX) {
            char name[SYM_NAME_MAX + 1];
            memcpy(name, text + p, len);
            name[len] = 0;
            if (const Symbol* s = symbol_for_name(ms, m, name)) {
                *value = s->addr;
                *pos = e;
                return 1;
            }
        }
    }
    int q = p;
    const int code = parse_register(text, &q, allow_pcsp, allow_axy, allow_via);
    if (code >= 0) {
        *value = mon_register_value(m, code);
        *pos = q;
        return 1;
    }
    q = p;
    if (parse_number(text, &q, value)) {
        *pos = q;
        return 1;
    }
    return 0;
}
