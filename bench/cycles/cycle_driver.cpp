// A run of fixed length for counting host instructions under callgrind: the 6502 functional
// test on flat memory, or 300 frames of the Atmos on a busy BASIC loop or at BASIC's prompt.
// Only the measured_* functions are counted (callgrind's --toggle-collect); the program prints
// the emulated cycles it ran.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "cpu/cpu6502.h"
#include "support/machine_ptr.h"

namespace {

struct FlatMachine {
    Cpu6502 cpu;
    uint8_t ram[65536];
};

uint8_t no_read(Cpu6502*, uint16_t) { return 0; }
void no_write(Cpu6502*, uint16_t, uint8_t) {}

// The run goes on from one line of 64 cycles to the next, as the frame run's runs do, and ends
// at the success loop (an instruction jumping to itself).
int next_line(Cpu6502* cpu) { return cpu->next_pc == cpu->last_pc ? -1 : 64; }

[[gnu::noinline]] void measured_functional(Cpu6502* cpu)
{
    for (;;) {
        const int how = cpu_run(cpu, 1 << 20, 64);
        if (how == CPU_RUN_HALTED || (how == CPU_RUN_PREPARED && cpu_exec(cpu)) || cpu->next_pc == cpu->last_pc)
            break;
    }
}

[[gnu::noinline]] void measured_frames(Machine* m, long frames) { run_frames(m, frames); }

int functional()
{
    const std::string path = std::string(VM_SHARED_DIR) + "/testdata/cpu/6502_functional_test.bin";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        return 1;
    }
    auto m = std::make_unique<FlatMachine>();
    std::memset(&m->cpu, 0, sizeof m->cpu);
    const size_t n = std::fread(m->ram, 1, sizeof m->ram, f);
    std::fclose(f);
    if (n != sizeof m->ram) return 1;
    Cpu6502* cpu = &m->cpu;
    cpu->read = no_read;
    cpu->write = no_write;
    cpu_clear_breakpoints(cpu);
    cpu->line_check = next_line;
    for (int page = 0; page < 256; page++) cpu->fetch_page[page] = cpu->read_page[page] = cpu->write_page[page] = &m->ram[page << 8];
    cpu->next_pc = 0x0400;
    measured_functional(cpu);
    if (cpu->last_pc != 0x3469) {
        std::fprintf(stderr, "the functional test failed at %04X\n", cpu->last_pc);
        return 1;
    }
    std::printf("cycles %u\n", cpu->cycle_count);
    return 0;
}

int atmos(const char* typed)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", VM_SHARED_DIR);
    StartupOptions o;
    startup_options_defaults(&o);
    if (typed) o.type_text = typed;
    if (!startup_machine(m.get(), &o)) {
        std::fprintf(stderr, "the Atmos ROM is missing from %s/roms\n", VM_SHARED_DIR);
        return 1;
    }
    run_frames(m.get(), 300);  // boot, and start the typed program
    m->ula.no_pixels = 1;      // as the headless run goes: no frame is looked at
    const uint32_t start = m->cpu.cycle_count;
    measured_frames(m.get(), 300);
    std::printf("cycles %u\n", m->cpu.cycle_count - start);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "functional") == 0) return functional();
    if (argc == 2 && std::strcmp(argv[1], "basic") == 0) return atmos("10 A=A+1:B=SIN(A)*2:PRINT A;B\r20 GOTO 10\rRUN\r");
    if (argc == 2 && std::strcmp(argv[1], "prompt") == 0) return atmos(nullptr);
    std::fprintf(stderr, "usage: %s functional|basic|prompt\n", argv[0]);
    return 1;
}
