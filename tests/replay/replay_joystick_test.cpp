// Joysticks recorded and replayed: a 6502 program on an ALTAI/PASE interface counts, instruction
// loop by loop, how long each of port A's lines is low, while the host moves the stick between
// frames at times of its own. Replayed in a machine whose stick nobody moves, the counts (the
// memory) come out the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/emulator.h"
#include "input/joystick.h"
#include "replay/replay.h"
#include "support/oric_program.h"

namespace {

// $10-$17: for each line of port A, how many loop passes found it low (16 bits each).
const char* PROGRAM = R"(
start:
  sei
  lda #$c0
  sta $0303      ; PA7 and PA6 outputs
  lda #$80
  sta $030f      ; port A's stick selected
loop:
  lda $030f
  ldx #0
bit_loop:
  lsr
  bcs high
  inc $10,x
  bne high
  inc $11,x
high:
  inx
  inx
  cpx #12
  bne bit_loop
  jmp loop
)";

TEST(ReplayJoystick, StickMovesReplayWithoutTheHost)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    TempDir dir;
    const std::string file = dir.path + "/stick.vmr";
    OricProgram rec;
    ASSERT_TRUE(rec.build(std::string(PROGRAM) + FINISH)) << rec.error;
    Machine* m = rec.m.get();
    m->opt.joyinterface = JOYIF_ALTAI_PASE;
    std::string error;
    ASSERT_TRUE(replay_record_begin(m, file.c_str(), nullptr, &error)) << error;
    constexpr int FRAMES = 200;
    for (int f = 0; f < FRAMES; ++f) {
        ASSERT_EQ(run_frames(m, 1), 1);
        // The host's moves: a pattern of its own, some frames apart.
        if (f % 7 == 0) m->joy.a.left ^= 1;
        if (f % 11 == 3) m->joy.a.fire1 ^= 1;
        if (f % 13 == 5) m->joy.a.up ^= 1;
        joy_update(m);
    }
    ASSERT_TRUE(replay_finish(m, &error)) << error;
    // Every line the stick moved was seen low some of the time.
    EXPECT_GT(rec.ram(0x10) | rec.ram(0x11), 0);   // left
    EXPECT_GT(rec.ram(0x18) | rec.ram(0x19), 0);   // up
    EXPECT_GT(rec.ram(0x1A) | rec.ram(0x1B), 0);   // fire1

    OricProgram play;
    ASSERT_TRUE(play.build(std::string(PROGRAM) + FINISH)) << play.error;
    play.m->opt.joyinterface = JOYIF_ALTAI_PASE;
    ASSERT_TRUE(replay_play_begin(play.m.get(), file.c_str(), nullptr, &error)) << error;
    ASSERT_EQ(run_frames(play.m.get(), FRAMES), FRAMES);
    EXPECT_TRUE(replay_finish(play.m.get(), &error)) << error;
    EXPECT_EQ(std::vector<uint8_t>(play.m->mem, play.m->mem + 0x10000), std::vector<uint8_t>(m->mem, m->mem + 0x10000));
}

} // namespace
