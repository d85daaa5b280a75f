// libFuzzer target for the ROM patch file parser.
// Build: clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc \
//        fuzz/fuzz_rom_patches.cpp src/core/rom_patches.cpp -o fuzz_rom_patches
// The first two input bytes choose the image size (0 to 16384), the rest is the file's text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/rom_patches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t image = (static_cast<size_t>(data[0]) << 8 | data[1]) % 0x4001;
    // Exactly the image, so that the sanitizer sees any write past it.
    std::vector<uint8_t> rom(image, 0x55);
    RomPatches p{};
    rom_patches_reset(&p);
    int kbd = 1;
    rom_patches_apply_text(&p, &kbd, rom.empty() ? nullptr : rom.data(), image,
                           reinterpret_cast<const char*>(data + 2), size - 2);
    rom_patches_finish(&p);

    const int addresses[] = {
        p.fd_cload_getname_pc,  p.fd_csave_getname_pc,        p.fd_store_getname_pc,
        p.fd_recall_getname_pc, p.fd_getname_addr,            p.tt_getsync_pc,
        p.tt_getsync_end_pc,    p.tt_getsync_loop_pc,         p.tt_readbyte_pc,
        p.tt_readbyte_end_pc,   p.tt_readbyte_storebyte_addr, p.tt_readbyte_storezero_addr,
        p.tt_putbyte_pc,        p.tt_putbyte_end_pc,          p.tt_csave_end_pc,
        p.tt_store_end_pc,      p.tt_writeleader_pc,          p.tt_writeleader_end_pc,
    };
    for (int a : addresses)
        if (a < -1 || a > 0xFFFF) std::abort();
    for (int f : {p.tt_readbyte_setcarry, p.name_traps_valid, p.read_traps_valid,
                  p.write_traps_valid})
        if (f != 0 && f != 1) std::abort();
    if (kbd < 0 || kbd > 2) std::abort();
    return 0;
}
