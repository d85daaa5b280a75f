#pragma once
// The plain paths of cpu_prestep() and cpu_exec() as inline functions, for the frame loop.
//
// The frame loop runs one prestep and one exec per emulated instruction. Inlined there, the
// plain case (no interrupt, no breakpoint checks, opcode in a page of plain memory) keeps the
// prepared pc in a register for the loop's own per-instruction checks and saves two calls;
// everything else goes to the out-of-line code (cpu6502_tables.h), which cpu_prestep() and
// cpu_exec() run for every instruction, so the two entries behave identically. Other callers
// use cpu_prestep()/cpu_exec().
//
// cpu_exec_inline() returns the address of the next instruction (next_pc), or -1 after a
// halting opcode; the loop hands it to the next cpu_prestep_inline(), which then need not
// reload next_pc from the record. Whatever moves next_pc between the two calls must hand the
// prestep the new next_pc instead.
#include "cpu/cpu6502.h"
#include "cpu/cpu6502_tables.h"

[[gnu::always_inline]] // next_pc: the value of cpu->next_pc.
inline int cpu_prestep_inline(Cpu6502* cpu, uint16_t next_pc, int check_breakpoints, char* report)
{
    const uint16_t pc = next_pc;
    const uint8_t* page = cpu->read_page[pc >> 8];
    if ((cpu->nmi_hold | cpu->irq_lines | cpu->irq_poll_set | cpu->nmi_line | check_breakpoints) || !page)
        [[unlikely]] return cpu_prestep_full(cpu, check_breakpoints, report);
    cpu->pc = pc;
    cpu->pending_int = INT_NONE;
    const uint8_t op = page[pc & 0xFF];
    cpu->opcode = op;
    const CpuPrestepRow row = CPU_PRESTEP.row[op];
    if (row.kind == 0) {
        cpu->inst_cycles = row.cycles;
        return 0;
    }
    return cpu_prepare_operand(cpu, row.kind, op, pc, row.cycles);
}

[[gnu::always_inline]] inline int cpu_exec_inline(Cpu6502* c)
{
    c->cycle_count += static_cast<uint32_t>(c->inst_cycles);
    // Without an interrupt entry the prepared pc is next_pc. Taking it from next_pc, which the
    // previous instruction stored, rather than from pc, which the prestep has just stored,
    // shortens the chain of stores and loads from one instruction to the next.
    const uint16_t pc = c->next_pc;
    if (c->pending_int || pc != c->pc) [[unlikely]]
        return cpu_exec_general(c);
    c->last_pc = pc;
    return CPU_EXECUTE.fn[c->opcode](c, pc);
}
