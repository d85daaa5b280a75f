// libFuzzer target for keyboard mapping files: arbitrary bytes go to the .kma parser of a
// machine whose keyboard is set up as at start.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/machine.h"
#include "input/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto m = std::make_unique<Machine>();
    static bool ready = false;
    if (!ready) {
        kbd_init(m.get());
        ready = true;
    }
    kbd_reset_mapping(m.get());
    kma_parse(m.get(), data, size);
    return 0;
}
