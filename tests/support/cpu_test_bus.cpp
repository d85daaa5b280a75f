/*
 * Runs a 6502 against flat RAM: cpu_bus_init wires the two handlers into the CPU record, load and
 * start place a program and point at it, and each step prepares and executes one instruction,
 * whose handler accesses are logged in order.
 */
#include "support/cpu_test_bus.h"

#include <cstring>

namespace {

CpuTestBus* bus_of(Cpu6502* cpu) { return reinterpret_cast<CpuTestBus*>(cpu); }

void note(CpuTestBus* bus, uint16_t addr, uint8_t value, char kind) {
    // The count below goes on past the log's end, so a test still learns the full number of
    // accesses.
    if (bus->n_log < CPU_BUS_LOG_SIZE)
        bus->log[bus->n_log] = CpuBusAccess{addr, value, kind};
    bus->n_log++;
}

uint8_t bus_read(Cpu6502* cpu, uint16_t addr) {
    CpuTestBus* bus = bus_of(cpu);
    uint8_t v = bus->ram[addr];
    note(bus, addr, v, 'r');
    return v;
}

void bus_write(Cpu6502* cpu, uint16_t addr, uint8_t value) {
    CpuTestBus* bus = bus_of(cpu);
    bus->ram[addr] = value;
    note(bus, addr, value, 'w');
}

}  // namespace

void cpu_bus_init(CpuTestBus* bus, int use_pages) {
    // This has to come first, as it would wipe the handlers and page pointers set below.
    std::memset(bus, 0, sizeof *bus);
    Cpu6502* cpu = &bus->cpu;
    cpu->read = bus_read;
    cpu->write = bus_write;
    cpu_clear_pages(cpu);
    cpu_clear_breakpoints(cpu);
    if (use_pages) {
        for (int page = 0; page < 256; page++) {
            cpu->read_page[page] = &bus->ram[page << 8];
            cpu->write_page[page] = &bus->ram[page << 8];
        }
    }
}

void cpu_bus_load(CpuTestBus* bus, uint16_t addr, const uint8_t* bytes, int n) {
    for (int i = 0; i < n; i++)
        bus->ram[static_cast<uint16_t>(addr + i)] = bytes[i];
}

void cpu_bus_start(CpuTestBus* bus, uint16_t addr) { bus->cpu.next_pc = addr; }

int cpu_bus_step(CpuTestBus* bus) {
    cpu_prestep(&bus->cpu, 0, nullptr);
    return cpu_exec(&bus->cpu);
}
