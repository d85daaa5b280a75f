#pragma once
// Placeholder: the 6502 core record and its operations are defined here.
#include <cstdint>
struct Machine;
struct Cpu6502 {
    int raster_cycles;
    int inst_cycles;
    uint32_t cycle_count;
    uint16_t next_pc, last_pc, pc, pending_int, ea;
    int nmi_line;
    void (*write)(Cpu6502*, uint16_t, uint8_t);
    uint8_t (*read)(Cpu6502*, uint16_t);
    Machine* machine;
    uint8_t a, x, y, sp;
    uint8_t flag_c, flag_z, flag_i, flag_d, flag_b, flag_v, flag_n;
    uint8_t irq_lines, nmi_hold, opcode;
};
