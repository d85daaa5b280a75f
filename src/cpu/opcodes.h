/*
 * Describes the whole 6502 instruction set as constant data, so that timing, disassembly and
 * breakpoint code can look an opcode up instead of decoding its bits. The opcode byte is the index
 * into OPCODES, and the row found there gives a name, an addressing mode, a base cycle count and
 * two small codes for the extra cycles and the memory access. The mode then goes through
 * addr_mode_length() to give the distance to the following instruction. Nothing here holds state
 * or runs an instruction: the registers and operand bytes needed to settle a penalty or an address
 * must come from the user of the table.
 */
#pragma once
// The 6502 opcode table: one row per opcode, in opcode order, as a data sheet lists them.
//
// Columns: mnemonic (the unofficial opcodes under their common names: JAM halts, DOP and TOP
// are the two- and three-byte NOPs), addressing mode, base cycles, page penalty and the memory
// access the instruction makes (used by the memory breakpoints and the disassembler).
//   PEN_PAGE   one more cycle when the indexed address lies in another page than the base
//   PEN_BRANCH one more cycle when the branch is taken, one more again when the target lies in
//              another page than the address after the branch
//   ACC_READ / ACC_WRITE / ACC_RMW  the data byte at the effective address (JMP (abs): the two
//              pointer bytes); ACC_PUSHn / ACC_PULLn  n bytes of the stack
#include <cstdint>

// The mode settles two things: how many operand bytes follow the opcode, and how an effective
// address is formed from them. It doesn't settle the access: LDA abs, STA abs and JMP abs share
// AM_ABS but read, write and access no data in turn.
enum AddrMode : uint8_t {
    // Covers the stack instructions and returns as well (BRK, PHA, PLA, RTS, RTI): they have no
    // operand, and their memory traffic shows only in the access column.
    AM_IMP,   // implied (also JAM, the one-byte NOPs)
    // Same length as AM_IMP, but needed as a value of its own: ASL, ROL, LSR and ROR also have
    // memory forms under the same mnemonic, and the mode is what tells 0A (ASL on the accumulator)
    // from 06 (ASL zp).
    AM_ACC,   // accumulator
    // The data is the operand byte itself, fetched as part of the instruction, so the rows with
    // this mode have ACC_NONE and a flat 2 cycles.
    AM_IMM,   // #nn
    // One operand byte addresses 0000-00FF. Reads and writes take 3 cycles, read-modify-write
    // takes 5.
    AM_ZP,    // zp
    // The sum is cut to 8 bits: zp = F0 with X = 20 gives 0010, not 0110. The address can't leave
    // page zero, so these rows carry no page penalty.
    AM_ZPX,   // zp,X  (wraps in page zero)
    // Used only by STX, SAX, LDX and LAX (96, 97, B6, B7), which have X as their data register and
    // so index with Y.
    AM_ZPY,   // zp,Y  (wraps in page zero)
    // The operand is stored low byte first: 4C 34 12 is JMP 1234. For JMP and JSR it is the jump
    // target and not a data address, which is why neither row has ACC_READ.
    AM_ABS,   // abs
    // The index is added to the full 16 bits, so it can carry into the next page: 12F0 with X = 20
    // gives 1310. LDA (BD) then takes 5 cycles instead of 4, while STA (9D) takes 5 either way.
    AM_ABSX,  // abs,X
    // Follows the same carry rule as AM_ABSX. The read-modify-write rows with this mode are all
    // unofficial opcodes (SLO, RLA, SRE, RRA, DCP, ISC).
    AM_ABSY,  // abs,Y
    // The operand points to the two bytes that hold the target. On the NMOS 6502 the high byte
    // comes from the same page as the low one: a pointer at 12FF takes it from 1200.
    AM_IND,   // (abs), JMP only
    // X is added before the pointer is read: zp = 40 with X = 05 takes the pointer from 0045 and
    // 0046. The address read from there is used unchanged, so no page penalty arises.
    AM_IZX,   // (zp,X)
    // Y is added after the pointer is read: if 0040 and 0041 hold F0 12 and Y = 20, the data is at
    // 1310. The base for the page test is the pointer's value (12F0), not the operand.
    AM_IZY,   // (zp),Y
    // The offset is signed and counts from the address after the two-byte branch: at 1000 an
    // offset of FE (-2) gives 1002 - 2 = 1000, a branch to itself.
    AM_REL,   // branch offset
};

// Names the rule for the cycles that depend on run-time values. The table can only name it, since
// the outcome needs the index register, a pointer or the flags.
enum PagePenalty : uint8_t {
    // The base count is final. This includes indexed stores and read-modify-write instructions,
    // whose base already holds the extra cycle: STA abs,X is 5 and ASL abs,X is 7, crossing or
    // not.
    PEN_NONE,
    // Appears only on ACC_READ rows in the modes AM_ABSX, AM_ABSY and AM_IZY, and adds at most one
    // cycle.
    PEN_PAGE,
    // A branch at 10F0 continues at 10F2. Not taken it costs 2 cycles; taken with offset 05 to
    // 10F7 it costs 3; taken with offset 20 to 1112 it costs 4, as page 11 differs from page 10.
    // The comparison uses 10F2, not the address of the branch itself.
    PEN_BRANCH,
};

// Lists data and stack accesses, not the fetches of opcode and operand, nor the zero-page pointer
// reads of AM_IZX and AM_IZY. The push codes are consecutive and so are the pull codes, so their
// order carries the byte count: n is the code minus ACC_PUSH1 or ACC_PULL1, plus 1.
enum MemAccess : uint8_t {
    // Not the same as having no address: the DOP rows in AM_ZP and AM_ZPX have one and are still
    // listed here, whereas the TOP rows count as reads.
    ACC_NONE,
    ACC_READ,
    ACC_WRITE,
    // One address, first read and then written, so it counts as both kinds of access. The
    // accumulator forms of the shifts touch no memory and have ACC_NONE.
    ACC_RMW,
    ACC_PUSH1,  // PHA, PHP
    // The return address, high byte first. The stack lies in page 01 and grows downward: with S =
    // FD the bytes go to 01FD and 01FC.
    ACC_PUSH2,  // JSR
    // The return address as for JSR, then the status byte, which ends up lowest.
    ACC_PUSH3,  // BRK
    ACC_PULL1,  // PLA, PLP
    // Pulling raises S before each read: with S = FB the bytes come from 01FC and 01FD, the
    // reverse of the JSR example.
    ACC_PULL2,  // RTS
    ACC_PULL3,  // RTI
};

// The rows of OPCODES fill this by position, so the member order must match the column order. The
// last three members are plain bytes, and swapping two of them would still compile.
struct OpcodeInfo {
    // Points to a string literal, so it stays valid for the whole run and must not be freed. Names
    // aren't unique (E9 and EB are both SBC, and JAM has twelve rows), so identify an instruction
    // by its opcode.
    const char* mnemonic;
    // Typed as the enum, so it passes straight to addr_mode_length(), and a plain number in this
    // column is a compile error.
    AddrMode mode;
    // The lowest possible cost, from 2 to 8 in this table. The penalty can raise it by 1 for
    // PEN_PAGE and by up to 2 for PEN_BRANCH.
    uint8_t cycles;
    uint8_t page_penalty;  // PagePenalty
    uint8_t access;        // MemAccess
};

// Instruction length in bytes for each addressing mode.
constexpr int addr_mode_length(AddrMode mode) {
    // The result includes the opcode byte, so pc plus the length is the next instruction in
    // memory: the fall-through address, not the target of a jump or branch.
    switch (mode) {
    // BRK falls here too and counts as one byte, although the 6502 pushes the opcode's address
    // plus 2. That return address can't be worked out from this length.
    case AM_IMP:
    case AM_ACC:
        return 1;
    // Modes with a 16-bit operand: the opcode plus a low and a high byte.
    case AM_ABS:
    case AM_ABSX:
    case AM_ABSY:
    case AM_IND:
        return 3;
    // Takes the immediate, zero-page, zero-page indirect and relative modes, each with one operand
    // byte. A newly added mode would also land here without a compile error, so one of another
    // length needs its own case.
    default:
        return 2;
    }
}

// The position is the opcode, and the trailing hex comments only help the reader: a dropped or
// doubled row would shift the ones after it. More than 256 rows fail to compile, but missing ones
// are zero-filled at the end, with a null mnemonic and 0 cycles. Being inline constexpr, it is one
// shared object across the including sources and can be used to build other tables at compile
// time. Example: BD gives LDA, AM_ABSX, 4, PEN_PAGE, ACC_READ, hence three bytes long, 4 or 5
// cycles, reading one byte.
inline constexpr OpcodeInfo OPCODES[256] = {
    {"BRK", AM_IMP,  7, PEN_NONE,   ACC_PUSH3},               // 00
    {"ORA", AM_IZX,  6, PEN_NONE,   ACC_READ},                // 01
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 02
    {"SLO", AM_IZX,  8, PEN_NONE,   ACC_RMW},                 // 03
    {"DOP", AM_ZP,   3, PEN_NONE,   ACC_NONE},                // 04
    {"ORA", AM_ZP,   3, PEN_NONE,   ACC_READ},                // 05
    {"ASL", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 06
    {"SLO", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 07
    {"PHP", AM_IMP,  3, PEN_NONE,   ACC_PUSH1},               // 08
    {"ORA", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 09
    {"ASL", AM_ACC,  2, PEN_NONE,   ACC_NONE},                // 0A
    {"ANC", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 0B
    {"TOP", AM_ABS,  4, PEN_NONE,   ACC_READ},                // 0C
    {"ORA", AM_ABS,  4, PEN_NONE,   ACC_READ},                // 0D
    {"ASL", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 0E
    {"SLO", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 0F

    {"BPL", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // 10
    {"ORA", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // 11
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 12
    {"SLO", AM_IZY,  8, PEN_NONE,   ACC_RMW},                 // 13
    {"DOP", AM_ZPX,  4, PEN_NONE,   ACC_NONE},                // 14
    {"ORA", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // 15
    {"ASL", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 16
    {"SLO", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 17
    {"CLC", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 18
    {"ORA", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // 19
    {"NOP", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 1A
    {"SLO", AM_ABSY, 7, PEN_NONE,   ACC_RMW},                 // 1B
    {"TOP", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 1C
    {"ORA", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 1D
    {"ASL", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 1E
    {"SLO", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 1F

    {"JSR", AM_ABS,  6, PEN_NONE,   ACC_PUSH2},               // 20
    {"AND", AM_IZX,  6, PEN_NONE,   ACC_READ},                // 21
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 22
    {"RLA", AM_IZX,  8, PEN_NONE,   ACC_RMW},                 // 23
    {"BIT", AM_ZP,   3, PEN_NONE,   ACC_READ},                // 24
    {"AND", AM_ZP,   3, PEN_NONE,   ACC_READ},                // 25
    {"ROL", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 26
    {"RLA", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 27
    {"PLP", AM_IMP,  4, PEN_NONE,   ACC_PULL1},               // 28
    {"AND", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 29
    {"ROL", AM_ACC,  2, PEN_NONE,   ACC_NONE},                // 2A
    {"ANC", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 2B
    {"BIT", AM_ABS,  4, PEN_NONE,   ACC_READ},                // 2C
    {"AND", AM_ABS,  4, PEN_NONE,   ACC_READ},                // 2D
    {"ROL", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 2E
    {"RLA", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 2F

    {"BMI", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // 30
    {"AND", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // 31
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 32
    {"RLA", AM_IZY,  8, PEN_NONE,   ACC_RMW},                 // 33
    {"DOP", AM_ZPX,  4, PEN_NONE,   ACC_NONE},                // 34
    {"AND", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // 35
    {"ROL", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 36
    {"RLA", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 37
    {"SEC", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 38
    {"AND", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // 39
    {"NOP", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 3A
    {"RLA", AM_ABSY, 7, PEN_NONE,   ACC_RMW},                 // 3B
    {"TOP", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 3C
    {"AND", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 3D
    {"ROL", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 3E
    {"RLA", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 3F

    {"RTI", AM_IMP,  6, PEN_NONE,   ACC_PULL3},               // 40
    {"EOR", AM_IZX,  6, PEN_NONE,   ACC_READ},                // 41
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 42
    {"SRE", AM_IZX,  8, PEN_NONE,   ACC_RMW},                 // 43
    {"DOP", AM_ZP,   3, PEN_NONE,   ACC_NONE},                // 44
    {"EOR", AM_ZP,   3, PEN_NONE,   ACC_READ},                // 45
    {"LSR", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 46
    {"SRE", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 47
    {"PHA", AM_IMP,  3, PEN_NONE,   ACC_PUSH1},               // 48
    {"EOR", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 49
    {"LSR", AM_ACC,  2, PEN_NONE,   ACC_NONE},                // 4A
    {"ALR", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 4B
    {"JMP", AM_ABS,  3, PEN_NONE,   ACC_NONE},                // 4C
    {"EOR", AM_ABS,  4, PEN_NONE,   ACC_READ},                // 4D
    {"LSR", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 4E
    {"SRE", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 4F

    {"BVC", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // 50
    {"EOR", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // 51
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 52
    {"SRE", AM_IZY,  8, PEN_NONE,   ACC_RMW},                 // 53
    {"DOP", AM_ZPX,  4, PEN_NONE,   ACC_NONE},                // 54
    {"EOR", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // 55
    {"LSR", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 56
    {"SRE", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 57
    {"CLI", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 58
    {"EOR", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // 59
    {"NOP", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 5A
    {"SRE", AM_ABSY, 7, PEN_NONE,   ACC_RMW},                 // 5B
    {"TOP", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 5C
    {"EOR", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 5D
    {"LSR", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 5E
    {"SRE", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 5F

    {"RTS", AM_IMP,  6, PEN_NONE,   ACC_PULL2},               // 60
    {"ADC", AM_IZX,  6, PEN_NONE,   ACC_READ},                // 61
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 62
    {"RRA", AM_IZX,  8, PEN_NONE,   ACC_RMW},                 // 63
    {"DOP", AM_ZP,   3, PEN_NONE,   ACC_NONE},                // 64
    {"ADC", AM_ZP,   3, PEN_NONE,   ACC_READ},                // 65
    {"ROR", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 66
    {"RRA", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // 67
    {"PLA", AM_IMP,  4, PEN_NONE,   ACC_PULL1},               // 68
    {"ADC", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 69
    {"ROR", AM_ACC,  2, PEN_NONE,   ACC_NONE},                // 6A
    {"ARR", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 6B
    {"JMP", AM_IND,  5, PEN_NONE,   ACC_READ},                // 6C
    {"ADC", AM_ABS,  4, PEN_NONE,   ACC_READ},                // 6D
    {"ROR", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 6E
    {"RRA", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // 6F

    {"BVS", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // 70
    {"ADC", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // 71
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 72
    {"RRA", AM_IZY,  8, PEN_NONE,   ACC_RMW},                 // 73
    {"DOP", AM_ZPX,  4, PEN_NONE,   ACC_NONE},                // 74
    {"ADC", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // 75
    {"ROR", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 76
    {"RRA", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // 77
    {"SEI", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 78
    {"ADC", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // 79
    {"NOP", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 7A
    {"RRA", AM_ABSY, 7, PEN_NONE,   ACC_RMW},                 // 7B
    {"TOP", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 7C
    {"ADC", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // 7D
    {"ROR", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 7E
    {"RRA", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // 7F

    {"DOP", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 80
    {"STA", AM_IZX,  6, PEN_NONE,   ACC_WRITE},               // 81
    {"DOP", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 82
    {"SAX", AM_IZX,  6, PEN_NONE,   ACC_WRITE},               // 83
    {"STY", AM_ZP,   3, PEN_NONE,   ACC_WRITE},               // 84
    {"STA", AM_ZP,   3, PEN_NONE,   ACC_WRITE},               // 85
    {"STX", AM_ZP,   3, PEN_NONE,   ACC_WRITE},               // 86
    {"SAX", AM_ZP,   3, PEN_NONE,   ACC_WRITE},               // 87
    {"DEY", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 88
    {"DOP", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 89
    {"TXA", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 8A
    {"XAA", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // 8B
    {"STY", AM_ABS,  4, PEN_NONE,   ACC_WRITE},               // 8C
    {"STA", AM_ABS,  4, PEN_NONE,   ACC_WRITE},               // 8D
    {"STX", AM_ABS,  4, PEN_NONE,   ACC_WRITE},               // 8E
    {"SAX", AM_ABS,  4, PEN_NONE,   ACC_WRITE},               // 8F

    {"BCC", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // 90
    {"STA", AM_IZY,  6, PEN_NONE,   ACC_WRITE},               // 91
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // 92
    {"AHX", AM_IZY,  6, PEN_NONE,   ACC_WRITE},               // 93
    {"STY", AM_ZPX,  4, PEN_NONE,   ACC_WRITE},               // 94
    {"STA", AM_ZPX,  4, PEN_NONE,   ACC_WRITE},               // 95
    {"STX", AM_ZPY,  4, PEN_NONE,   ACC_WRITE},               // 96
    {"SAX", AM_ZPY,  4, PEN_NONE,   ACC_WRITE},               // 97
    {"TYA", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 98
    {"STA", AM_ABSY, 5, PEN_NONE,   ACC_WRITE},               // 99
    {"TXS", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // 9A
    {"TAS", AM_ABSY, 5, PEN_NONE,   ACC_WRITE},               // 9B
    {"SHY", AM_ABSX, 5, PEN_NONE,   ACC_WRITE},               // 9C
    {"STA", AM_ABSX, 5, PEN_NONE,   ACC_WRITE},               // 9D
    {"SHX", AM_ABSY, 5, PEN_NONE,   ACC_WRITE},               // 9E
    {"AHX", AM_ABSY, 5, PEN_NONE,   ACC_WRITE},               // 9F

    {"LDY", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // A0
    {"LDA", AM_IZX,  6, PEN_NONE,   ACC_READ},                // A1
    {"LDX", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // A2
    {"LAX", AM_IZX,  6, PEN_NONE,   ACC_READ},                // A3
    {"LDY", AM_ZP,   3, PEN_NONE,   ACC_READ},                // A4
    {"LDA", AM_ZP,   3, PEN_NONE,   ACC_READ},                // A5
    {"LDX", AM_ZP,   3, PEN_NONE,   ACC_READ},                // A6
    {"LAX", AM_ZP,   3, PEN_NONE,   ACC_READ},                // A7
    {"TAY", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // A8
    {"LDA", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // A9
    {"TAX", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // AA
    {"LAX", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // AB
    {"LDY", AM_ABS,  4, PEN_NONE,   ACC_READ},                // AC
    {"LDA", AM_ABS,  4, PEN_NONE,   ACC_READ},                // AD
    {"LDX", AM_ABS,  4, PEN_NONE,   ACC_READ},                // AE
    {"LAX", AM_ABS,  4, PEN_NONE,   ACC_READ},                // AF

    {"BCS", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // B0
    {"LDA", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // B1
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // B2
    {"LAX", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // B3
    {"LDY", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // B4
    {"LDA", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // B5
    {"LDX", AM_ZPY,  4, PEN_NONE,   ACC_READ},                // B6
    {"LAX", AM_ZPY,  4, PEN_NONE,   ACC_READ},                // B7
    {"CLV", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // B8
    {"LDA", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // B9
    {"TSX", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // BA
    {"LAS", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // BB
    {"LDY", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // BC
    {"LDA", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // BD
    {"LDX", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // BE
    {"LAX", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // BF

    {"CPY", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // C0
    {"CMP", AM_IZX,  6, PEN_NONE,   ACC_READ},                // C1
    {"DOP", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // C2
    {"DCP", AM_IZX,  8, PEN_NONE,   ACC_RMW},                 // C3
    {"CPY", AM_ZP,   3, PEN_NONE,   ACC_READ},                // C4
    {"CMP", AM_ZP,   3, PEN_NONE,   ACC_READ},                // C5
    {"DEC", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // C6
    {"DCP", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // C7
    {"INY", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // C8
    {"CMP", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // C9
    {"DEX", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // CA
    {"AXS", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // CB
    {"CPY", AM_ABS,  4, PEN_NONE,   ACC_READ},                // CC
    {"CMP", AM_ABS,  4, PEN_NONE,   ACC_READ},                // CD
    {"DEC", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // CE
    {"DCP", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // CF

    {"BNE", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // D0
    {"CMP", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // D1
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // D2
    {"DCP", AM_IZY,  8, PEN_NONE,   ACC_RMW},                 // D3
    {"DOP", AM_ZPX,  4, PEN_NONE,   ACC_NONE},                // D4
    {"CMP", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // D5
    {"DEC", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // D6
    {"DCP", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // D7
    {"CLD", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // D8
    {"CMP", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // D9
    {"NOP", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // DA
    {"DCP", AM_ABSY, 7, PEN_NONE,   ACC_RMW},                 // DB
    {"TOP", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // DC
    {"CMP", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // DD
    {"DEC", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // DE
    {"DCP", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // DF

    {"CPX", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // E0
    {"SBC", AM_IZX,  6, PEN_NONE,   ACC_READ},                // E1
    {"DOP", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // E2
    {"ISC", AM_IZX,  8, PEN_NONE,   ACC_RMW},                 // E3
    {"CPX", AM_ZP,   3, PEN_NONE,   ACC_READ},                // E4
    {"SBC", AM_ZP,   3, PEN_NONE,   ACC_READ},                // E5
    {"INC", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // E6
    {"ISC", AM_ZP,   5, PEN_NONE,   ACC_RMW},                 // E7
    {"INX", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // E8
    {"SBC", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // E9
    {"NOP", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // EA
    {"SBC", AM_IMM,  2, PEN_NONE,   ACC_NONE},                // EB
    {"CPX", AM_ABS,  4, PEN_NONE,   ACC_READ},                // EC
    {"SBC", AM_ABS,  4, PEN_NONE,   ACC_READ},                // ED
    {"INC", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // EE
    {"ISC", AM_ABS,  6, PEN_NONE,   ACC_RMW},                 // EF

    {"BEQ", AM_REL,  2, PEN_BRANCH, ACC_NONE},                // F0
    {"SBC", AM_IZY,  5, PEN_PAGE,   ACC_READ},                // F1
    {"JAM", AM_IMP,  6, PEN_NONE,   ACC_NONE},                // F2
    {"ISC", AM_IZY,  8, PEN_NONE,   ACC_RMW},                 // F3
    {"DOP", AM_ZPX,  4, PEN_NONE,   ACC_NONE},                // F4
    {"SBC", AM_ZPX,  4, PEN_NONE,   ACC_READ},                // F5
    {"INC", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // F6
    {"ISC", AM_ZPX,  6, PEN_NONE,   ACC_RMW},                 // F7
    {"SED", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // F8
    {"SBC", AM_ABSY, 4, PEN_PAGE,   ACC_READ},                // F9
    {"NOP", AM_IMP,  2, PEN_NONE,   ACC_NONE},                // FA
    {"ISC", AM_ABSY, 7, PEN_NONE,   ACC_RMW},                 // FB
    {"TOP", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // FC
    {"SBC", AM_ABSX, 4, PEN_PAGE,   ACC_READ},                // FD
    {"INC", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // FE
    {"ISC", AM_ABSX, 7, PEN_NONE,   ACC_RMW},                 // FF
};
