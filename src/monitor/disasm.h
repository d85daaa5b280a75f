#pragma once
// The monitor's view of 6502 code: a read that leaves the hardware alone, the disassembler's
// fixed-layout line, and the one-line assembler. Both work from the core's opcode table
// (cpu/opcodes.h), so a listing steps through memory as the processor does.
//
// Listing line (columns from 0): label padded to 11, marker at 12 (breakpoints: 8 for an
// execution breakpoint plus the memory breakpoint's r/w/c flags 1/2/4, shown as
// "rwacgm+XRWACGM*"[sum - 1]), ">" at 13 for the next instruction, the address at 14-17, the
// bytes from 20, the mnemonic from 30; padded to 47 characters. BRK shows its signature byte
// as an immediate operand.
//
// Assembler: one row per mnemonic of the opcode table, the lowest opcode for each mode (NOP's
// implied one is EA). A branch takes its target as an absolute operand; a value up to $FF
// picks the zero-page form when the mnemonic has one.
#include <cstdint>
#include <string>

#include "cpu/opcodes.h"

struct Machine;
struct MonitorState;

// The monitor's twelve operand modes.
enum MonMode : int {
    MM_IMP, MM_IMM, MM_ZP, MM_ZPX, MM_ZPY, MM_ABS, MM_ABSX, MM_ABSY, MM_IZX, MM_IZY, MM_REL, MM_IND,
    MM_COUNT,
};

constexpr int ASM_NONE = -1;
constexpr int DISASM_WIDTH = 47;

// A read without side effects on the hardware: the page table, the VIA's peek for the I/O
// page (mirrored every 16 bytes), the disk interface's registers as the monitor shows them.
uint8_t mon_read(Machine* m, uint16_t addr);

// The monitor's mode of an opcode (BRK: immediate) and the instruction's length.
constexpr MonMode mon_opcode_mode(uint8_t opcode)
{
    if (opcode == 0x00) return MM_IMM;   // BRK and its signature byte
    switch (OPCODES[opcode].mode) {
    case AM_IMP:
    case AM_ACC: return MM_IMP;
    case AM_IMM: return MM_IMM;
    case AM_ZP: return MM_ZP;
    case AM_ZPX: return MM_ZPX;
    case AM_ZPY: return MM_ZPY;
    case AM_ABS: return MM_ABS;
    case AM_ABSX: return MM_ABSX;
    case AM_ABSY: return MM_ABSY;
    case AM_IND: return MM_IND;
    case AM_IZX: return MM_IZX;
    case AM_IZY: return MM_IZY;
    case AM_REL: return MM_REL;
    }
    return MM_IMP;
}
int mon_mode_length(MonMode mode);
// The opcode the assembler emits for a mnemonic (three letters, any case) and mode, or
// ASM_NONE; -2 when the mnemonic is unknown.
int mon_asm_opcode(const char* mnemonic, MonMode mode);

// One listing line for the instruction at *addr; advances *addr past it. `wrapped` (may be
// null) is set to 1 when the listing ran past $FFFF. long_names 1: for files (full names; a
// name longer than 11 characters goes on a line of its own before the instruction).
std::string disassemble(const MonitorState* ms, Machine* m, uint16_t* addr, int* wrapped, int long_names);

// Reads an operand (the text after the mnemonic). Returns 1 with the mode and value.
int parse_operand(const MonitorState* ms, const Machine* m, const char* text, MonMode* mode, long* value);

// Assembles one line at mon_addr (an optional "label:" first). Returns 1 when the line is
// empty (the caller leaves assembler mode), 0 otherwise; errors go to the console and change
// nothing.
int assemble_line(MonitorState* ms, Machine* m, const char* line);
