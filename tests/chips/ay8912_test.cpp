// AY-3-8912 bus, register file, keyboard rescan and write queue.
#include <gtest/gtest.h>

#include <vector>

#include "support/ay8912_fixture.h"

namespace {

// Each register is written and read back over the bus. The control value has BC1 in bit 0 and BDIR
// in bit 1, so 3 latches a register number, 2 writes, 1 reads and 0 is idle. A read puts the value
// on port A through the drive hook, with mask 0xFF since all eight lines are driven. R1 and R13
// keep four bits and R6 and R8 five, so 0xFF in R6 reads back as 0x1F.
TEST(AyBus, EveryRegisterReadsBackThroughPortA) {
    struct Case { uint8_t reg, value, expect; };
    const Case cases[] = {
        // Bits a register does not hold read back as 0, as on the chip.
        {0, 0xA5, 0xA5}, {1, 0xFF, 0x0F}, {5, 0x3C, 0x0C}, {6, 0xFF, 0x1F}, {7, 0x7F, 0x7F},
        {8, 0xFF, 0x1F}, {11, 0x12, 0x12}, {12, 0x34, 0x34}, {13, 0xFE, 0x0E},
        {14, 0xFB, 0xFB},   // port A: the keyboard columns
        {15, 0x55, 0x00},   // R15 does not exist
        {0x20, 0x55, 0x00}, // a register number with high bits selects nothing
    };
    for (const Case& c : cases) {
        auto f = AyFake::make();
        f->write(c.reg, c.value);
        // The number is latched in full: 0x20 stays 0x20 and is not folded onto R0.
        EXPECT_EQ(f->ay.reg_sel, c.reg);
        f->bus(1);
        // Guards the index below, which takes the latest drive, the one made by the read.
        ASSERT_GE(f->drive_count, 1);
        const AyFake::Drive& d = f->drives[f->drive_count - 1];
        EXPECT_EQ(d.mask, 0xFF) << "reg " << int(c.reg);
        EXPECT_EQ(d.bits, c.expect) << "reg " << int(c.reg);
        EXPECT_EQ(f->ay.ay_port_a_value, c.expect);
        // Marks the value on the port as the chip's own, the state a later release looks at.
        EXPECT_EQ(f->ay.ay_port_a_driven, 1);
    }
}

TEST(AyBus, LeavingReadModeReleasesPortAOnce) {
    auto f = AyFake::make();
    f->bus(0);                       // first release after start-up (value 0x00 on the pins)
    EXPECT_EQ(f->ay.ay_port_a_value, 0xFF);
    ASSERT_EQ(f->drive_count, 1);
    EXPECT_EQ(f->drives[0].bits, 0xFF);

    f->write(8, 0x0C);
    EXPECT_EQ(f->drive_count, 1) << "latch and write do not drive the port";
    f->bus(1);
    EXPECT_EQ(f->drive_count, 2);
    // Going idle after a read drives the port to 0xFF; going idle again must add no further drive.
    f->bus(0);
    f->bus(0);
    ASSERT_EQ(f->drive_count, 3) << "released once, then left alone";
    EXPECT_EQ(f->drives[2].mask, 0xFF);
    EXPECT_EQ(f->drives[2].bits, 0xFF);
}

TEST(AyBus, ReleaseLeavesAJoystickValueOnThePins) {
    auto f = AyFake::make();
    f->bus(1);
    int before = f->drive_count;
    f->ay.ay_port_a_driven = 0;      // a joystick has put its value on port A
    // The chip's own copy returns to 0xFF, but the hook is not called, since that would overwrite
    // the joystick's value.
    f->bus(0);
    EXPECT_EQ(f->drive_count, before);
    EXPECT_EQ(f->ay.ay_port_a_value, 0xFF);
}

TEST(AyBus, InactiveBusChangesNothing) {
    auto f = AyFake::make();
    f->write(2, 0x44);
    f->port_output = 0x99;
    // With both lines low, the 0x99 waiting on the port is neither latched as a register number
    // nor stored in R2.
    f->ay.bus_ctrl = 0;
    ay_bus_update(&f->ay);
    EXPECT_EQ(f->ay.reg_sel, 2);
    EXPECT_EQ(f->ay.regs[2], 0x44);
}

TEST(AyBus, LineHelpersSetTheirBitOnly) {
    Ay8912 ay{};
    ay_set_bdir(&ay, 1);
    EXPECT_EQ(ay.bus_ctrl, 2);
    ay_set_bc1(&ay, 1);
    EXPECT_EQ(ay.bus_ctrl, 3);
    ay_set_bdir(&ay, 0);
    EXPECT_EQ(ay.bus_ctrl, 1);
}

// A write is kept twice: regs holds the masked value that the bus reads back, and snd_regs the
// byte as written, for the generator.
TEST(AyRegs, EnvelopeShapeFFIsStoredLikeAnyOther) {
    auto f = AyFake::make();
    f->write(13, 0x0A);
    f->write(13, 0xFF);
    EXPECT_EQ(f->ay.regs[13], 0x0F);
    EXPECT_EQ(f->ay.snd_regs[13], 0xFF);
}

TEST(AyRegs, PortANeverReachesTheGenerator) {
    auto f = AyFake::make();
    // With the output on, a write meant for the generator would show up in the queue, so an empty
    // queue proves that R14 was held back.
    ay_set_output(&f->ay, 1);
    f->write(14, 0x7F);
    EXPECT_EQ(f->ay.regs[14], 0x7F);
    EXPECT_EQ(f->ay.write_count, 0);
    EXPECT_EQ(f->ay.snd_regs[14], 0);
}

// A write to R14 asks for a rescan even if the value is unchanged. A write to R7 does so only when
// bit 6, the direction of port A, changes: 0x7F to 0x3F clears it, while 0x40 to 0x7F leaves it
// set.
TEST(AyKeyboard, RescanRunsThreeCyclesAfterTheWrite) {
    struct Case { const char* what; uint8_t r7_before; uint8_t reg, value; int rescan; };
    const Case cases[] = {
        {"R14 write", 0x40, 14, 0xFE, 1},
        {"R14 same value", 0x40, 14, 0x00, 1},
        {"R7 port A to output", 0x00, 7, 0x40, 1},
        {"R7 port A to input", 0x7F, 7, 0x3F, 1},
        {"R7 other bits only", 0x40, 7, 0x7F, 0},
        {"tone register", 0x40, 0, 0x12, 0},
    };
    for (const Case& c : cases) {
        auto f = AyFake::make();
        f->write(7, c.r7_before);
        // Setting R7 up may itself ask for a rescan. Ten cycles let it run out before the counter
        // is cleared.
        ay_tick(&f->ay, 10);
        f->rescans = 0;
        f->write(c.reg, c.value);
        ay_tick(&f->ay, 1);
        ay_tick(&f->ay, 1);
        EXPECT_EQ(f->rescans, 0) << c.what << ": not before 3 cycles";
        ay_tick(&f->ay, 1);
        EXPECT_EQ(f->rescans, c.rescan) << c.what;
        ay_tick(&f->ay, 4);
        EXPECT_EQ(f->rescans, c.rescan) << c.what << ": once";
    }
}

TEST(AyKeyboard, LongInstructionEndsTheDelay) {
    auto f = AyFake::make();
    f->write(14, 0xEF);
    ay_tick(&f->ay, 2);
    EXPECT_EQ(f->rescans, 0);
    // Steps from cycle 2 to 8, right over the third. The rescan must still run once and the delay
    // must stop at 0.
    ay_tick(&f->ay, 6);
    EXPECT_EQ(f->rescans, 1);
    EXPECT_EQ(f->ay.kbd_rescan_delay, 0);
}

TEST(AyQueue, SoundOffAppliesWritesAtOnce) {
    auto f = AyFake::make();
    f->write(0, 100);
    // The half period is 8 cycles for each unit of the register: 100 * 8 = 800.
    EXPECT_EQ(f->ay.tone_period[0], 800u);
    EXPECT_EQ(f->ay.write_count, 0);
}

// The bus write itself takes no emulated time, so the stamps are the sums of the ticks: 7, then 7
// + 30 = 37.
TEST(AyQueue, WritesAreStampedWithTheirCycle) {
    auto f = AyFake::make();
    ay_set_output(&f->ay, 1);
    ay_tick(&f->ay, 7);
    f->write(8, 15);
    ay_tick(&f->ay, 30);
    f->write(9, 12);
    ASSERT_EQ(f->ay.write_count, 2);
    EXPECT_EQ(f->ay.write_queue[0].time, 7u);
    EXPECT_EQ(f->ay.write_queue[0].reg, 8);
    EXPECT_EQ(f->ay.write_queue[0].value, 15);
    EXPECT_EQ(f->ay.write_queue[1].time, 37u);
    EXPECT_EQ(f->ay.amplitude[0], 0) << "the generator sees queued writes only as it renders";
}

// Rendering moves the time origin to the last sample made. With nothing ticked, emu_time is left
// at the whole cycles between sample 63 and sample 64, about 22 at 19968 / 882 cycles a sample.
TEST(AyQueue, StampsRestartAfterEachRender) {
    auto f = AyFake::make();
    ay_set_output(&f->ay, 1);
    int16_t buf[2 * 64];
    ay_render_samples(&f->ay, buf, 64);
    // The part of a cycle the last sample left over: 64 steps of audio_step / 1024 cycles.
    const uint32_t carry = uint32_t(64 * int64_t(f->ay.audio_step) / 1024 - 63 * int64_t(f->ay.audio_step) / 1024);
    EXPECT_EQ(f->ay.emu_time, carry);
    EXPECT_GT(carry, 0u);
    ay_tick(&f->ay, 5);
    EXPECT_EQ(f->ay.emu_time, carry + 5);
    ay_render_samples(&f->ay, buf, 64);
    f->write(8, 1);                  // an append right after a render starts from the carry
    EXPECT_EQ(f->ay.write_queue[0].time, f->ay.emu_time);
}

// The samples due are those whose time lies before the cycles ticked: a frame's worth at
// 44100 Hz, 882 or 883 for the 19968 cycles of a 50 Hz frame, and none once rendered; frame
// after frame they keep in step with the emulated time.
TEST(AyQueue, SamplesDueFollowTheCyclesTicked) {
    auto f = AyFake::make();
    ay_set_output(&f->ay, 1);
    EXPECT_EQ(ay_samples_due(&f->ay), 0);
    // Two values for each frame, left and right.
    std::vector<int16_t> buf(2 * AY_AUDIO_MAX_FRAMES);
    long total = 0;
    for (int frame = 0; frame < 50; ++frame) {
        ay_tick(&f->ay, 19968);
        const int due = ay_samples_due(&f->ay);
        EXPECT_GE(due, 882);
        EXPECT_LE(due, 883);
        EXPECT_EQ(ay_render_due(&f->ay, buf.data(), AY_AUDIO_MAX_FRAMES), due);
        EXPECT_EQ(ay_samples_due(&f->ay), 0);
        total += due;
    }
    // One second of frames gives one second of samples, to the sample.
    EXPECT_NEAR(total, 50L * 19968 * 1024 / f->ay.audio_step, 1);
    // About four samples fall within 100 cycles, so the limit of 2 is what decides.
    ay_tick(&f->ay, 100);
    EXPECT_EQ(ay_render_due(&f->ay, buf.data(), 2), 2) << "no more than asked";
    // Ten million cycles hold over 400000 samples. The count is capped, so a caller with a buffer
    // of the maximum size is never told to expect more.
    ay_tick(&f->ay, 10000000);
    EXPECT_EQ(ay_samples_due(&f->ay), AY_AUDIO_MAX_FRAMES);
}

TEST(AyQueue, FullWriteQueueIsAppliedBeforeTheNextAppend) {
    auto f = AyFake::make();
    ay_set_output(&f->ay, 1);
    // Filling the queue to the brim applies nothing yet; the generator's R0 is still 0. The next
    // write empties the queue in order and then takes the first slot, so no register write is
    // lost.
    for (int i = 0; i < AY_WRITE_QUEUE_SIZE; i++) ay_write_reg(&f->ay, 0, uint8_t(i));
    EXPECT_EQ(f->ay.write_count, AY_WRITE_QUEUE_SIZE);
    EXPECT_EQ(f->ay.snd_regs[0], 0);
    ay_write_reg(&f->ay, 1, 0x02);
    EXPECT_EQ(f->ay.write_count, 1);
    EXPECT_EQ(f->ay.snd_regs[0], uint8_t(AY_WRITE_QUEUE_SIZE - 1));
    EXPECT_EQ(f->ay.snd_regs[1], 0) << "the new write waits in the queue";
}

// Unlike register writes, tape levels beyond the bound are dropped and do not force the queue to
// be applied.
TEST(AyQueue, TapeQueueDropsEntriesBeyondItsBound) {
    auto f = AyFake::make();
    ay_set_output(&f->ay, 1);
    for (int i = 0; i < AY_TAPE_QUEUE_SIZE + 10; i++) ay_queue_tape(&f->ay, i & 1);
    EXPECT_EQ(f->ay.tape_count, AY_TAPE_QUEUE_SIZE);
    EXPECT_EQ(f->ay.tape_queue[AY_TAPE_QUEUE_SIZE - 1].level, 1);
}

// The queue holds the bare level of 0 or 1. Without it the level is turned into its amplitude,
// 8192, at once.
TEST(AyQueue, SoundOffSetsTheTapeLevelDirectly) {
    auto f = AyFake::make();
    ay_queue_tape(&f->ay, 1);
    EXPECT_EQ(f->ay.tape_count, 0);
    EXPECT_EQ(f->ay.tape_level, 8192);
}

// All writes are stamped 5000, while 100 samples reach only about cycle 2240, so none is due in
// this buffer. Up to AY_QUEUE_CATCHUP of them wait for the next one; one more and the whole
// backlog is applied at once.
TEST(AyQueue, LeftoverWritesCarryOverOrCatchUp) {
    struct Case { int writes; int left; };
    const Case cases[] = {{AY_QUEUE_CATCHUP, AY_QUEUE_CATCHUP}, {AY_QUEUE_CATCHUP + 1, 0}};
    for (const Case& c : cases) {
        auto f = AyFake::make();
        ay_set_output(&f->ay, 1);
        int16_t buf[2 * 100];
        ay_tick(&f->ay, 5000);       // later than a 100-frame buffer reaches
        // The values count up from 1, so once all are applied R2 holds the number of writes.
        for (int i = 0; i < c.writes; i++) ay_write_reg(&f->ay, 2, uint8_t(i + 1));
        ay_render_samples(&f->ay, buf, 100);
        ASSERT_EQ(f->ay.write_count, c.left) << c.writes << " writes";
        if (c.left) {
            EXPECT_EQ(f->ay.snd_regs[2], 0);
            // The time of sample 99, the last one made. The stamps move back by this much so that
            // the writes still sound at their own cycle.
            uint32_t reached = uint32_t(99 * int64_t(f->ay.audio_step) / 1024);
            EXPECT_EQ(f->ay.write_queue[0].time, 5000u - reached) << "rebased on the new buffer";
        } else {
            EXPECT_EQ(f->ay.snd_regs[2], uint8_t(c.writes));
        }
    }
}

// Once the output is off, writes go straight to the generator. Anything still queued has to be
// applied first, or a newer write would overtake it.
TEST(AyQueue, OutputOffAppliesTheQueue) {
    auto f = AyFake::make();
    ay_set_output(&f->ay, 1);
    ay_write_reg(&f->ay, 8, 9);
    ay_set_output(&f->ay, 0);
    EXPECT_EQ(f->ay.write_count, 0);
    EXPECT_EQ(f->ay.amplitude[0], AY_VOLUME_TABLE[9]);
}

TEST(AyQueue, NullHooksAreSkipped) {
    Ay8912* ay = new Ay8912{};
    ay_init(ay, nullptr);
    ay_set_output(ay, 1);
    ay->bus_ctrl = 3;
    ay_bus_update(ay);               // latches 0xFF from an unconnected bus: selects nothing
    ay->bus_ctrl = 1;
    ay_bus_update(ay);
    // The R14 write asks for a rescan and the three cycles make it due, so the tick reaches the
    // keyboard hook that is not there.
    ay_write_reg(ay, 14, 0);
    ay_tick(ay, 3);
    ay_queue_tape(ay, 1);
    // Reading with no valid register selected gives 0, hook or no hook.
    EXPECT_EQ(ay->ay_port_a_value, 0);
    EXPECT_EQ(ay->tape_count, 1);
    delete ay;
}

}  // namespace
