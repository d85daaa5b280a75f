#pragma once
// Breakpoints of the 6502 core, checked by cpu_prestep before the prepared instruction runs.
//
// Breakpoints (bp_addr/bp_flags, only while bp_enabled): a slot whose address equals pc prints
// "<addr>: <cycle_count>" with BP_PRINT, clears cycle_count with BP_RESET_CYCLES (after the
// print) and stops unless BP_NO_STOP is set.
//
// Memory breakpoints (membp, only while membp_enabled and no breakpoint stopped): a slot stops
// when the prepared instruction will write (MBP_WRITE) or read (MBP_READ) its address as data,
// or when the byte at its address differs from the one last seen (MBP_CHANGE); tested in that
// order, slot by slot. bp_check and cpu_clear_breakpoints are declared in cpu6502.h.
#include <cstdint>

#include "cpu/cpu6502.h"

// The data bytes an instruction reads and writes: at most three of each (RTI, BRK).
struct CpuAccesses {
    uint16_t reads[3];
    uint16_t writes[3];
    uint8_t n_reads;
    uint8_t n_writes;
};

// Works out the data accesses of the prepared instruction (pc, opcode and the registers as it
// will find them, an interrupt entry's three pushes included) from its operand bytes, which it
// reads through the CPU's accessor. Operand bytes, zero-page pointers and vectors are not data.
void bp_accesses(Cpu6502* cpu, CpuAccesses* out);
