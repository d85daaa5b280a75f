// libFuzzer target for symbol files (every accepted line form and anything else) and the
// snapshot's symbol block, loaded into a monitor's user table on each machine type.
// Build from the repository root with the rest of the library (make test-fuzz), or:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVM_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_symbols && build-fuzz/fuzz_symbols -max_len=65536
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/machine.h"
#include "monitor/disasm.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<Machine> m = std::make_unique<Machine>();
    *m = Machine{};
    // The first byte picks the machine, the disk interface and the memory signals.
    const uint8_t sel = size ? data[0] : 0;
    m->type = static_cast<MachineType>(sel % 5);
    m->drive_type = (sel >> 3) % 5;
    m->romdis = (sel >> 6) & 1;
    m->tele_bank = sel & 7;
    MonitorState ms;
    mon_enter(&ms, m.get());
    sym_load_text(&ms.user_symbols, m.get(), reinterpret_cast<const char*>(data), size, SYM_AUTO);
    for (uint32_t i = 0; i < ms.user_symbols.count; ++i) {
        const Symbol& s = ms.user_symbols.entries[i];
        if (strnlen(s.name, sizeof s.name) >= sizeof s.name) __builtin_trap();
        if (strnlen(s.short_name, sizeof s.short_name) >= sizeof s.short_name) __builtin_trap();
        if (strnlen(s.tiny_name, sizeof s.tiny_name) >= sizeof s.tiny_name) __builtin_trap();
        symbol_for_name(&ms, m.get(), s.name);
    }
    symbols_from_block(&ms.rom_symbols, data, size);
    symbol_for_addr(&ms, m.get(), 0xC000);
    return 0;
}
