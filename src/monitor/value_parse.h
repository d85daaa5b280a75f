#pragma once
// Values as the monitor reads them. A value is exactly one of: a symbol name (looked up through
// every symbol source), a register name, or a number: "%" and binary digits, "$" or "#" and
// hexadecimal digits (either case), or decimal digits. There are no operators. Numbers are not
// range-checked (callers take the bits they need); absurdly long ones stop growing instead of
// overflowing.
//
// Register codes (parse_register): 0 a, 1 x, 2 y (A/X/Y allowance), 3 pc (the next
// instruction's address), 4 sp ($0100 + sp) (pc/sp allowance), and the main VIA's 5 vpcr,
// 6 vacr, 7 vsr, 8 vifr, 9 vier, 10 vira, 11 vora, 12 vddra, 13 virb, 14 vorb, 15 vddrb,
// 16 vt1l, 17 vt1c, 18 vt2l, 19 vt2c, 20 vca1, 21 vca2, 22 vcb1, 23 vcb2 (VIA allowance).
struct Machine;
struct MonitorState;

enum MonRegister : int {
    REG_A = 0, REG_X, REG_Y, REG_PC, REG_SP,
    REG_VPCR, REG_VACR, REG_VSR, REG_VIFR, REG_VIER, REG_VIRA, REG_VORA, REG_VDDRA,
    REG_VIRB, REG_VORB, REG_VDDRB, REG_VT1L, REG_VT1C, REG_VT2L, REG_VT2C,
    REG_VCA1, REG_VCA2, REG_VCB1, REG_VCB2,
};

// Reads one number at text[*pos] (blanks and tabs first are skipped); on success sets *value,
// moves *pos past it and returns 1. Otherwise returns 0 with *pos unchanged.
int parse_number(const char* text, int* pos, long* value);

// Reads a register name at text[*pos] (after blanks and tabs). Returns its code and moves *pos
// past the name, or returns -1 with *pos unchanged.
int parse_register(const char* text, int* pos, int allow_pcsp, int allow_axy, int allow_via);

// The register's present value.
long mon_register_value(const Machine* m, int code);

// Reads one value (symbol, register or number as allowed) at text[*pos]. Returns 1 with *value
// set and *pos moved past it, or 0 with *pos unchanged.
int parse_value(const MonitorState* ms, const Machine* m, long* value, const char* text, int* pos,
                int allow_pcsp, int allow_axy, int allow_via, int allow_symbols);
