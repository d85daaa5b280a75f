#pragma once
// What the frame loop's inline prestep and execution (cpu6502_inline.h) share with the core
// (cpu6502.cpp), which defines all of it: the per-opcode tables and the out-of-line paths.
#include <cstdint>
#include "cpu/cpu6502.h"

// What the prestep works out beyond the base cycle count, per opcode: kind 0 means nothing.
struct CpuPrestepRow {
    uint8_t cycles;
    uint8_t kind;
};

struct CpuPrestepTable {
    CpuPrestepRow row[256];
};

// An opcode's handler, given the opcode's pc: returns the new next_pc, or -1 for a halt.
using CpuExecuteFn = int (*)(Cpu6502*, uint16_t);

struct CpuExecuteTable {
    CpuExecuteFn fn[256];
};

extern const CpuPrestepTable CPU_PRESTEP;  // indexed by opcode
extern const CpuExecuteTable CPU_EXECUTE;  // the handler of each opcode, given the opcode's pc

// The preparation with interrupt selection, breakpoint checks or a handler-read opcode.
int cpu_prestep_full(Cpu6502* cpu, int check_breakpoints, char* report);

// The operand part of the preparation for an opcode whose kind is not 0 (branch, indexed read).
int cpu_prepare_operand(Cpu6502* cpu, uint8_t kind, uint8_t op, uint16_t pc, int cycles);

// Execution with an interrupt entry first (or after pc was moved away from next_pc); returns
// as cpu_exec_inline().
int cpu_exec_general(Cpu6502* cpu);
