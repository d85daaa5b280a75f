// libFuzzer target for the monitor's input lines: values with every allowance, operands, the
// line assembler and the console commands, on a small machine whose memory is plain RAM.
// Build from the repository root with the rest of the library (make test-fuzz), or:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVM_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_expr && build-fuzz/fuzz_expr -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "monitor/disasm.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"
#include "monitor/value_parse.h"

namespace {

uint8_t ram[65536];

uint8_t read_ram(Cpu6502*, uint16_t a) { return ram[a]; }
void write_ram(Cpu6502*, uint16_t a, uint8_t v) { ram[a] = v; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<Machine> m = std::make_unique<Machine>();
    *m = Machine{};
    m->type = MACH_ATMOS;
    m->cpu.machine = m.get();
    m->cpu.read = read_ram;
    m->cpu.write = write_ram;
    for (int i = 0; i < CPU_BREAKPOINTS; ++i) m->cpu.bp_addr[i] = -1;
    memset(ram, 0, sizeof ram);
    MonitorState ms;
    mon_enter(&ms, m.get());
    symbol_add(&ms.user_symbols, 0x1234, 0, "label", nullptr);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* line = text.c_str();
    for (int mask = 0; mask < 16; ++mask) {
        long v = 0;
        int pos = 0;
        parse_value(&ms, m.get(), &v, line, &pos, mask & 1, mask & 2, mask & 4, mask & 8);
        if (pos < 0 || static_cast<size_t>(pos) > text.size()) __builtin_trap();
    }
    MonMode mode;
    long value;
    parse_operand(&ms, m.get(), line, &mode, &value);
    assemble_line(&ms, m.get(), line);
    // Commands that touch files are left out: the fuzzer must not write into the tree.
    size_t first = 0;
    while (first < size && (data[first] == ' ' || data[first] == '\t')) ++first;
    const bool writes_files = first < size && (data[first] == 'f' || (data[first] == 's' && first + 1 < size && data[first + 1] == 'x'));
    if (!writes_files) {
        int redraw = 0;
        mon_command(&ms, m.get(), line, &redraw);
        mon_enter_line(&ms, m.get(), "", &redraw);
    }
    return 0;
}
