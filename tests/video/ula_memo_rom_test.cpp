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

TEST(UlaMemo, SameFramesAsDecodingEveryRow)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    // Printing and scrolling, a redefined character, colour attributes, then HIRES with a line
    // and back to TEXT.
    const char* program =
        "10 FOR I=1 TO 30:PRINT I;SIN(I):NEXT\r"
        "20 POKE 46080+65*8,255:PRINT \"AAAA\"\r"
        "30 PAPER 4:INK 3:PRINT \"COLOURS\"\r"
        "40 HIRES:CURSET 10,10,1:DRAW 100,100,1:FOR J=1 TO 200:NEXT\r"
        "50 TEXT:PRINT \"BACK\"\r"
        "RUN\r";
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

} // namespace
