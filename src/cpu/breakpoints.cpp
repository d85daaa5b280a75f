// Breakpoints and memory breakpoints of the 6502 core.
#include "cpu/breakpoints.h"

#include <cstdio>

#include "core/host_hooks.h"
#include "cpu/opcodes.h"

namespace {

uint16_t stack_addr(uint8_t sp) { return static_cast<uint16_t>(0x100 | sp); }

// No bound is tested: each list has room for three, which the longest push or pull fills exactly.
void add(uint16_t* list, uint8_t* n, uint16_t addr) { list[(*n)++] = addr; }

// Address of the data byte of an instruction using memory, operands at pc + 1 and pc + 2.
uint16_t data_addr(Cpu6502* cpu, AddrMode mode) {
    const uint16_t pc = cpu->pc;
    const uint8_t op1 = cpu_read(cpu, static_cast<uint16_t>(pc + 1));
    auto abs = [&]() {
        uint8_t op2 = cpu_read(cpu, static_cast<uint16_t>(pc + 2));
        return static_cast<uint16_t>(op2 << 8 | op1);
    };
    // The pointer stays in page zero: one at $FF takes its high byte from $00.
    auto zp_pointer = [&](uint8_t p) {
        uint8_t lo = cpu_read(cpu, p);
        uint8_t hi = cpu_read(cpu, static_cast<uint8_t>(p + 1));
        return static_cast<uint16_t>(hi << 8 | lo);
    };
    switch (mode) {
    case AM_ZP:
        return op1;
    case AM_ZPX:
        // The cast drops the carry, so operand $F0 with x at $20 gives $10, not $110.
        return static_cast<uint8_t>(op1 + cpu->x);
    case AM_ZPY:
        return static_cast<uint8_t>(op1 + cpu->y);
    case AM_ABSX:
        return static_cast<uint16_t>(abs() + cpu->x);
    case AM_ABSY:
        return static_cast<uint16_t>(abs() + cpu->y);
    case AM_IZX:
        return zp_pointer(static_cast<uint8_t>(op1 + cpu->x));
    case AM_IZY:
        return static_cast<uint16_t>(zp_pointer(op1) + cpu->y);
    default:  // AM_ABS, AM_IND
        return abs();
    }
}

void report_text(char* report, const char* format, uint16_t addr) {
    if (report)
        std::snprintf(report, CPU_REPORT_SIZE, format, addr);
}

int in_list(const uint16_t* list, uint8_t n, uint16_t addr) {
    for (uint8_t i = 0; i < n; i++)
        if (list[i] == addr)
            return 1;
    return 0;
}

}  // namespace

// Needs pc, opcode and pending_int already set, as prestep_full leaves them. Access kinds not
// handled below leave both lists empty.
void bp_accesses(Cpu6502* cpu, CpuAccesses* out) {
    out->n_reads = out->n_writes = 0;
    const OpcodeInfo& info = OPCODES[cpu->opcode];
    // An interrupt entry pushes three bytes before the handler's first instruction runs.
    const uint8_t sp = static_cast<uint8_t>(cpu->pending_int ? cpu->sp - 3 : cpu->sp);
    switch (info.access) {
    case ACC_READ:
    case ACC_WRITE:
    case ACC_RMW: {
        uint16_t addr = data_addr(cpu, info.mode);
        if (info.access != ACC_WRITE)
            add(out->reads, &out->n_reads, addr);
        if (info.access != ACC_READ)
            add(out->writes, &out->n_writes, addr);
        // JMP ($12FF) lists $12FF and $1200, the two bytes jmp_indirect reads.
        if (info.mode == AM_IND)  // the high byte comes from the same page
            add(out->reads, &out->n_reads,
                static_cast<uint16_t>((addr & 0xFF00) | ((addr + 1) & 0x00FF)));
        break;
    }
    case ACC_PUSH1:
    case ACC_PUSH2:
    case ACC_PUSH3:
        // sp names the next free slot, so pushes start there and go down: ACC_PUSH2 with sp at $00
        // gives $0100, then $01FF.
        for (int i = 0; i <= info.access - ACC_PUSH1; i++)
            add(out->writes, &out->n_writes, stack_addr(static_cast<uint8_t>(sp - i)));
        break;
    case ACC_PULL1:
    case ACC_PULL2:
    case ACC_PULL3:
        // A pull raises sp first, so reading starts at sp + 1: ACC_PULL2 with sp at $FE gives
        // $01FF, then $0100.
        for (int i = 1; i <= info.access - ACC_PULL1 + 1; i++)
            add(out->reads, &out->n_reads, stack_addr(static_cast<uint8_t>(sp + i)));
        break;
    default:
        break;
    }
}

// Returns 1 to stop before the prepared instruction runs. A null report drops only the text, not
// the stop.
int bp_check(Cpu6502* cpu, char* report) {
    if (cpu->bp_enabled) {
        for (int i = 0; i < CPU_BREAKPOINTS; i++) {
            if (cpu->bp_addr[i] != cpu->pc)
                continue;
            const uint8_t flags = cpu->bp_flags[i];
            if (flags & BP_PRINT)
                host_print(cpu->machine, "%.4X: %u\n", cpu->pc, cpu->cycle_count);
            if (flags & BP_RESET_CYCLES)
                cpu->cycle_count = 0;
            // A slot that does not stop lets the search go on, so a later slot with the same
            // address also acts, and prints 0 if this one reset the count.
            if (!(flags & BP_NO_STOP))
                return 1;
        }
    }
    if (!cpu->membp_enabled)
        return 0;

    CpuAccesses acc{};
    bool have_accesses = false;
    for (int i = 0; i < CPU_BREAKPOINTS; i++) {
        MemBreakpoint& bp = cpu->membp[i];
        if (!bp.flags)
            continue;
        // Worked out once, at the first slot that needs it, then shared by the rest; slots that
        // only watch for a change never cause these operand reads.
        if ((bp.flags & (MBP_READ | MBP_WRITE)) && !have_accesses) {
            bp_accesses(cpu, &acc);
            have_accesses = true;
        }
        if ((bp.flags & MBP_WRITE) && in_list(acc.writes, acc.n_writes, bp.addr)) {
            report_text(report, "Break on WRITE to $%04X", bp.addr);
            return 1;
        }
        if ((bp.flags & MBP_READ) && in_list(acc.reads, acc.n_reads, bp.addr)) {
            report_text(report, "Break on READ from $%04X", bp.addr);
            return 1;
        }
        // The prepared instruction has not run yet, so the difference came from something earlier.
        // A slot set with a value other than the current byte stops at the first check that
        // reaches it.
        if ((bp.flags & MBP_CHANGE) && cpu_read(cpu, bp.addr) != bp.value) {
            // Keeping the new byte stops the same change from being reported again.
            bp.value = cpu_read(cpu, bp.addr);
            report_text(report, "Break after $%04X changed", bp.addr);
            return 1;
        }
    }
    return 0;
}

void cpu_clear_breakpoints(Cpu6502* cpu) {
    for (int i = 0; i < CPU_BREAKPOINTS; i++) {
        // -1 equals no 16-bit pc, so the slot cannot match; 0 would be the valid address $0000.
        cpu->bp_addr[i] = -1;
        cpu->bp_flags[i] = 0;
        cpu->membp[i] = MemBreakpoint{0, 0, 0};
    }
    cpu->bp_enabled = 0;
    cpu->membp_enabled = 0;
}
