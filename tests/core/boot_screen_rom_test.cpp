// The Atmos boot screen in the frame buffer, pixel for pixel, against a picture this test
// builds itself from the text screen and the character set the ROM put in RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "support/machine_ptr.h"
#include "core/startup.h"
#include "support/run_program.h"

namespace {

MachinePtr boot(const std::string& rom_base, int frames)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", rom_base.c_str());
    StartupOptions o;
    startup_options_defaults(&o);
    if (!startup_machine(m.get(), &o)) return nullptr;
    run_frames(m.get(), frames);
    return m;
}

// Text mode with ink and paper attributes only, which is all a boot screen uses.
std::vector<uint8_t> reference_picture(const Machine* m)
{
    std::vector<uint8_t> pic(240 * 224);
    const uint8_t* screen = m->mem + 0xBB80;
    const uint8_t* charset = m->mem + 0xB400;
    for (int y = 0; y < 224; ++y) {
        int ink = 7, paper = 0;
        for (int col = 0; col < 40; ++col) {
            const uint8_t b = screen[(y / 8) * 40 + col];
            uint8_t pattern = 0;
            if ((b & 0x60) == 0) {
                if ((b & 0x18) == 0x00) ink = b & 7;
                else if ((b & 0x18) == 0x10) paper = b & 7;
                else ADD_FAILURE() << "unexpected attribute " << int(b) << " at row " << y / 8;
            } else {
                pattern = charset[(b & 0x7F) * 8 + (y & 7)] & 63;
            }
            const int fg = (b & 0x80) ? ink ^ 7 : ink;
            const int bg = (b & 0x80) ? paper ^ 7 : paper;
            for (int px = 0; px < 6; ++px)
                pic[y * 240 + col * 6 + px] = static_cast<uint8_t>((pattern & (0x20 >> px)) ? fg : bg);
        }
    }
    return pic;
}

TEST(BootScreen, AtmosFrameBufferMatchesTheTextScreen)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    MachinePtr m = boot(rom, 200);
    ASSERT_TRUE(m);
    // Blink and cursor state do not matter: compare the frame just decoded with its source.
    const std::vector<uint8_t> want = reference_picture(m.get());
    int diffs = 0;
    for (int i = 0; i < 240 * 224; ++i) {
        if (m->ula.frame_buffer[i] != want[i] && diffs++ < 5)
            ADD_FAILURE() << "pixel (" << i % 240 << ", " << i / 240 << "): " << int(m->ula.frame_buffer[i])
                          << " instead of " << int(want[i]);
    }
    EXPECT_EQ(diffs, 0);
    // The banner really is there, so the comparison is not between two empty pictures.
    int lit = 0;
    for (int i = 0; i < 240 * 224; ++i) lit += want[i] != 0;
    EXPECT_GT(lit, 500);
}

} // namespace

namespace {

// Our own boot ROM sounds a short tone on channel A for every key, typed ones included.
TEST(FreeBootRom, EachKeySoundsAShortTone)
{
    const std::string rom = std::string(VM_BINARY_DIR) + "/firmware/velmarune";
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    MachinePtr m = boot(rom, 50);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ay.regs[8] & 0x0F, 0) << "silent before a key";
    ASSERT_TRUE(key_queue_append(m.get(), "K"));
    int loud = 0, silent_after = 0;
    for (int frame = 0; frame < 50; ++frame) {
        run_frames(m.get(), 1);
        const bool tone_on = !(m->ay.regs[7] & 1) && (m->ay.regs[8] & 0x0F);
        if (tone_on) ++loud;
        else if (loud) ++silent_after;
    }
    EXPECT_GT(loud, 0) << "a tone after the key";
    EXPECT_GT(silent_after, 0) << "and it stops again";
}

} // namespace
