#pragma once
// A 6502 on 64 KB of flat RAM for the processor tests, with an optional log of the accesses
// that go through the handlers.
#include <cstdint>

#include "cpu/cpu6502.h"

struct CpuBusAccess {
    uint16_t addr;
    uint8_t value;
    char kind;  // 'r' or 'w'
};

constexpr int CPU_BUS_LOG_SIZE = 32;

struct CpuTestBus {
    Cpu6502 cpu;  // first member: the handlers find the bus from the CPU record
    uint8_t ram[65536];
    int n_log;    // accesses seen by the handlers; only the first CPU_BUS_LOG_SIZE are kept
    CpuBusAccess log[CPU_BUS_LOG_SIZE];
};

// Clears RAM, registers and breakpoints and installs the handlers; with use_pages set, every
// page is also mapped through the CPU's page table, so the handlers see no access at all.
void cpu_bus_init(CpuTestBus* bus, int use_pages);

// Places bytes at addr (wrapping at $FFFF).
void cpu_bus_load(CpuTestBus* bus, uint16_t addr, const uint8_t* bytes, int n);

// Points next_pc at addr, as if the previous instruction had jumped there.
void cpu_bus_start(CpuTestBus* bus, uint16_t addr);

// Prepares and executes one instruction without breakpoint checks; returns cpu_exec's result.
int cpu_bus_step(CpuTestBus* bus);
