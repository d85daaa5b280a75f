// Taking unchanged rows as they stand must give exactly the picture of decoding every row every
// frame: two Atmos machines run the same BASIC program, one of them decoding everything, and
// their frame buffers and row flags are compared after every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "support/machine_ptr.h"
#include "support/run_program.h"
#include "video/screen_dump.h"

namespace {

MachinePtr boot(const std::string& rom, const char* typed, int memo_off)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", rom.c_str());
    StartupOptions o;
    startup_options_defaults(&o);
    o.type_text = typed;
    if (!startup_machine(m.get(), &o)) return nullptr;
    m->ula.memo_off = memo_off;
    return m;
}

// Printing and scrolling, a redefined character, colour attributes, then HIRES with a line
// and back to TEXT.
constexpr const char* PROGRAM =
    "10 FOR I=1 TO 30:PRINT I;SIN(I):NEXT\r"
    "20 POKE 46080+65*8,255:PRINT \"AAAA\"\r"
    "30 PAPER 4:INK 3:PRINT \"COLOURS\"\r"
    "40 HIRES:CURSET 10,10,1:DRAW 100,100,1:FOR J=1 TO 200:NEXT\r"
    "50 TEXT:PRINT \"BACK\"\r"
    "RUN\r";

TEST(UlaMemo, SameFramesAsDecodingEveryRow)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    const char* program = PROGRAM;
    MachinePtr a = boot(rom, program, 0), b = boot(rom, program, 1);
    ASSERT_TRUE(a && b);
    for (int frame = 0; frame < 900; ++frame) {
        ASSERT_EQ(run_frames(a.get(), 1), 1);
        ASSERT_EQ(run_frames(b.get(), 1), 1);
        ASSERT_EQ(std::memcmp(a->ula.frame_buffer, b->ula.frame_buffer, 240 * 224), 0) << "frame " << frame;
        ASSERT_EQ(std::memcmp(a->ula.row_dirty, b->ula.row_dirty, sizeof a->ula.row_dirty), 0) << "frame " << frame;
        // As a renderer would: the flags are taken now and then.
        if (frame % 3 == 0)
            for (int r = 0; r < 224; ++r) a->ula.row_dirty[r] = b->ula.row_dirty[r] = 0;
    }
    EXPECT_NE(screen_text(a.get()).find("BACK"), std::string::npos) << screen_text(a.get());
}

// Frames run without pixels, as the front ends run those nobody sees, leave the machine where
// drawing them would (the frame geometry follows the attributes), and the next frame drawn is
// the frame of decoding everything.
TEST(UlaMemo, FramesWithoutPixelsThenOneDrawn)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    MachinePtr a = boot(rom, PROGRAM, 0), b = boot(rom, PROGRAM, 1);
    ASSERT_TRUE(a && b);
    for (int frame = 0; frame < 900; ++frame) {
        const bool drawn = frame % 4 == 3 || frame % 37 == 0;
        a->ula.no_pixels = drawn ? 0 : 1;
        ASSERT_EQ(run_frames(a.get(), 1), 1);
        ASSERT_EQ(run_frames(b.get(), 1), 1);
        ASSERT_EQ(a->cpu.cycle_count, b->cpu.cycle_count) << "frame " << frame;
        ASSERT_EQ(a->ula.frame_lines, b->ula.frame_lines) << "frame " << frame;
        ASSERT_EQ(a->ula.video_mode, b->ula.video_mode) << "frame " << frame;
        ASSERT_EQ(a->ula.screen_addr, b->ula.screen_addr) << "frame " << frame;
        ASSERT_EQ(a->ula.charset_ptr, b->ula.charset_ptr) << "frame " << frame;
        if (drawn) {
            ASSERT_EQ(std::memcmp(a->ula.frame_buffer, b->ula.frame_buffer, 240 * 224), 0) << "frame " << frame;
        }
    }
    EXPECT_NE(screen_text(a.get()).find("BACK"), std::string::npos) << screen_text(a.get());
}

} // namespace
