// libFuzzer target for the two readers that take a user's files at start-up: the
// configuration file and media detection.
// Build from the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -I/usr/include/SDL2 \
//       -DVM_VERSION='"fuzz"' fuzz/fuzz_config.cpp src/config/*.cpp src/disk/media_detect.cpp \
//       src/core/options.cpp src/core/host_hooks.cpp src/input/keyboard.cpp \
//       src/input/keyboard_layouts.cpp -o fuzz_config
//   ./fuzz_config -max_len=8000
#include <cstddef>
#include <cstdint>
#include <memory>

#include "config/cmdline.h"
#include "config/config_file.h"
#include "core/machine.h"
#include "disk/media_detect.h"

namespace {

// The settings' messages about wrong lines go nowhere.
void quiet_message(Machine*, const char*, const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<Machine> m = std::make_unique<Machine>();
    *m = Machine{};
    m->host.message = quiet_message;
    options_defaults(&m->opt);
    kbd_init(m.get());
    StartupOptions o;
    startup_options_defaults(&o);
    config_parse_text(&o, m.get(), reinterpret_cast<const char*>(data), size);

    // The first byte chooses the size the file claims, so that short reads of long files and
    // Pravetz-sized files are reached too.
    uint64_t file_size = size;
    if (size && (data[0] & 3) == 1) file_size = PRAVETZ_IMAGE_SIZE;
    if (size && (data[0] & 3) == 2) file_size = size + 100000;
    // The machine's host has no print hook: detection's console lines go nowhere.
    detect_image_data(m.get(), data, size, file_size, "fuzz");
    return 0;
}
