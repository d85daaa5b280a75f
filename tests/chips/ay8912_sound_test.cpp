// AY-3-8912 sound generator and the audio callback's sample loop.
#include <gtest/gtest.h>

#include <vector>

#include "support/ay8912_fixture.h"

namespace {

// Writes straight to the generator (sound output off), as the CPU would.
void set(AyFake& f, std::initializer_list<std::pair<int, uint8_t>> writes) {
    for (auto [reg, value] : writes) ay_write_reg(&f.ay, reg, value);
}

std::vector<int16_t> fill(AyFake& f, int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    int done = 0;
    while (done < frames) done += ay_render_samples(&f.ay, out.data() + 2 * done, frames - done);
    return out;
}

// The chip's counters compare after counting: a tone period of 0 gives the same tone as 1,
// a half period of 8 cycles, and so does an envelope period of 0 (16 cycles a step).
TEST(AyTone, PeriodZeroActsAsOne) {
    for (int zero : {1, 0}) {
        SCOPED_TRACE(zero);
        auto f = AyFake::make();
        set(*f, {{0, uint8_t(zero ? 0 : 1)}, {1, 0}, {11, uint8_t(zero ? 0 : 1)}, {12, 0}, {8, 0x10}, {13, 0x0C}});
        EXPECT_EQ(f->ay.tone_period[0], 8u);
        std::vector<uint32_t> bits;
        for (int i = 0; i < 32; ++i) {
            ay_generate(&f->ay, 1);
            bits.push_back(f->ay.tone_bit[0]);
        }
        for (int i = 0; i < 32; ++i) EXPECT_EQ(bits[size_t(i)], uint32_t((i + 1) / 8 % 2)) << i;
        EXPECT_EQ(f->ay.env_pos, 2u) << "an envelope step every 16 cycles";
    }
}

TEST(AyTone, HalfPeriodIsEightCyclesPerStep) {
    struct Case { uint8_t fine, coarse; uint32_t half; };
    const Case cases[] = {{1, 0, 8}, {100, 0, 800}, {0xFF, 0x0F, 4095 * 8}, {0x01, 0xF0, 8}};
    for (const Case& c : cases) {
        auto f = AyFake::make();
        set(*f, {{2, c.fine}, {3, c.coarse}});
        EXPECT_EQ(f->ay.tone_period[1], c.half);
        ay_generate(&f->ay, c.half - 1);
        EXPECT_EQ(f->ay.tone_bit[1], 0u);
        ay_generate(&f->ay, 1);
        EXPECT_EQ(f->ay.tone_bit[1], 1u);
        ay_generate(&f->ay, c.half);
        EXPECT_EQ(f->ay.tone_bit[1], 0u);
    }
}

TEST(AyNoise, ShiftRegisterStepsOncePerNoisePeriod) {
    struct Case { uint8_t r6; uint32_t cycles; };
    // 16 cycles per unit of R6, at half the tone counters' rate; 0 counts as 1.
    const Case cases[] = {{0, 16}, {1, 16}, {2, 32}, {31, 496}, {0xFF, 496}};
    for (const Case& c : cases) {
        auto f = AyFake::make();
        set(*f, {{6, c.r6}});
        uint32_t lfsr = f->ay.noise_lfsr;
        ay_generate(&f->ay, c.cycles - 1);
        EXPECT_EQ(f->ay.noise_lfsr, lfsr) << "R6 " << int(c.r6);
        ay_generate(&f->ay, 1);
        EXPECT_NE(f->ay.noise_lfsr, lfsr) << "R6 " << int(c.r6);
    }
}

TEST(AyNoise, NoiseOnlyChannelIsRoughlyHalfOn) {
    auto f = AyFake::make();
    set(*f, {{6, 1}, {7, 0xF7}, {8, 15}});   // channel A: noise on, tone off
    int on = 0;
    const int steps = 4000;
    for (int i = 0; i < steps; i++) {
        ay_generate(&f->ay, 8);
        EXPECT_LT(f->ay.noise_lfsr, 1u << 17);
        on += f->ay.chan_out[0] == AY_VOLUME_TABLE[15];
    }
    EXPECT_GT(on, steps * 4 / 10);
    EXPECT_LT(on, steps * 6 / 10);
}

// Expected envelope volumes, step by step, from the shape's first ramp and what follows it.
enum After { HOLD_0, HOLD_15, REPEAT, ALTERNATE };
std::vector<int> envelope_steps(bool up, After after, int count) {
    std::vector<int> v;
    bool dir = up;
    for (int i = 0; static_cast<int>(v.size()) < count; i++) {
        int k = i % 16;
        if (i >= 16 && (after == HOLD_0 || after == HOLD_15)) {
            v.push_back(after == HOLD_0 ? 0 : 15);
            continue;
        }
        if (i > 0 && k == 0 && after == ALTERNATE) dir = !dir;
        v.push_back(dir ? k : 15 - k);
    }
    return v;
}

TEST(AyEnvelope, EveryShape) {
    struct Case { uint8_t r13; bool up; After after; };
    const Case cases[] = {
        {0, false, HOLD_0},  {1, false, HOLD_0},  {2, false, HOLD_0},    {3, false, HOLD_0},
        {4, true, HOLD_0},   {5, true, HOLD_0},   {6, true, HOLD_0},     {7, true, HOLD_0},
        {8, false, REPEAT},  {9, false, HOLD_0},  {10, false, ALTERNATE}, {11, false, HOLD_15},
        {12, true, REPEAT},  {13, true, HOLD_15}, {14, true, ALTERNATE}, {15, true, HOLD_0},
    };
    const int count = 70;
    for (const Case& c : cases) {
        auto f = AyFake::make();
        set(*f, {{11, 2}, {12, 0}, {8, 0x10}, {13, c.r13}});  // 32 cycles per step
        std::vector<int> got;
        for (int i = 0; i < count; i++) {
            int idx = -1;
            for (int k = 0; k < 16; k++)
                if (AY_VOLUME_TABLE[k] == f->ay.amplitude[0]) idx = k;
            got.push_back(idx);
            ay_generate(&f->ay, 32);
        }
        EXPECT_EQ(got, envelope_steps(c.up, c.after, count)) << "R13 " << int(c.r13);
    }
}

// Every write to R13 restarts the envelope: the same shape again, and $FF (shape 15) too.
TEST(AyEnvelope, EveryR13WriteRestartsTheEnvelope) {
    struct Case { uint8_t again; uint8_t shape; };
    for (const Case& c : {Case{0x0C, 0x0C}, Case{0xFF, 0x0F}, Case{0x0E, 0x0E}}) {
        SCOPED_TRACE(int(c.again));
        auto f = AyFake::make();
        set(*f, {{11, 1}, {12, 0}, {8, 0x10}, {13, 0x0C}});
        ay_generate(&f->ay, 16 * 5);
        ASSERT_EQ(f->ay.env_pos, 5u);
        set(*f, {{13, c.again}});
        EXPECT_EQ(f->ay.env_pos, 0u);
        EXPECT_EQ(f->ay.env_shape, c.shape);
        EXPECT_EQ(f->ay.regs[13], c.shape);
        EXPECT_EQ(f->ay.amplitude[0], AY_VOLUME_TABLE[c.shape & 4 ? 0 : 15]) << "the shape's first step";
    }
}

TEST(AyMixer, ThreeChannelsAtFullVolumeClip) {
    auto f = AyFake::make();
    set(*f, {{7, 0x3F}, {8, 15}, {9, 15}, {10, 15}});
    ay_generate(&f->ay, 1);
    EXPECT_EQ(f->ay.out_sample, 32767);
    set(*f, {{10, 0}});
    ay_generate(&f->ay, 1);
    EXPECT_EQ(f->ay.out_sample, 2 * 16383);
}

TEST(AyMixer, ChannelLevelFollowsToneAndNoiseGates) {
    struct Case { uint8_t r7; int tone_bit, noise_bit; bool on; };
    const Case cases[] = {
        {0x09, 0, 0, true},   // tone and noise off: constant level
        {0x08, 0, 0, false},  // tone on, low
        {0x08, 1, 0, true},   // tone on, high
        {0x01, 1, 0, false},  // noise on, low
        {0x00, 1, 1, true},   // both on, both high
        {0x00, 0, 1, false},
    };
    for (const Case& c : cases) {
        auto f = AyFake::make();
        set(*f, {{7, c.r7}, {8, 12}});
        f->ay.tone_bit[0] = uint32_t(c.tone_bit);
        f->ay.tone_count[0] = 0;
        f->ay.tone_period[0] = 1000000;
        f->ay.noise_bit = uint32_t(c.noise_bit);
        f->ay.noise_period = 1000000;
        ay_generate(&f->ay, 1);
        EXPECT_EQ(f->ay.chan_out[0], c.on ? AY_VOLUME_TABLE[12] : 0) << "R7 " << int(c.r7);
    }
}

TEST(AyAudio, ConstantLevelComesOutAsZeroWithDcAdjust) {
    struct Case { int dcadjust; int16_t expect; };
    const Case cases[] = {{1, 0}, {0, 16383}};
    for (const Case& c : cases) {
        auto f = AyFake::make();
        f->ay.dcadjust = c.dcadjust;
        set(*f, {{7, 0x3F}, {8, 15}});
        fill(*f, 2048);
        std::vector<int16_t> out = fill(*f, 2048);
        for (int16_t s : out) ASSERT_EQ(s, c.expect);
    }
}

TEST(AyAudio, QueuedWriteSoundsAtItsCycle) {
    auto f = AyFake::make();
    ay_set_output(&f->ay, 1);
    set(*f, {{7, 0x3F}});
    ay_tick(&f->ay, 1000);
    set(*f, {{8, 15}});
    std::vector<int16_t> out = fill(*f, 100);
    const int first = int((1000 * 1024 + f->ay.audio_step - 1) / f->ay.audio_step);  // t >= 1000
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(out[2 * i], i < first ? 0 : 16383) << "frame " << i;
    for (int i = 0; i < 100; i++) EXPECT_EQ(out[2 * i], out[2 * i + 1]);
}

TEST(AyAudio, TapeNoiseAddsOnTopAndSaturates) {
    struct Case { int loop; int tape; uint8_t volume; int16_t expect; };
    const Case cases[] = {
        {1, 0, 0, 8192},
        {0, 1, 0, 8192},
        {0, 0, 0, 0},            // not heard: the level is dropped
        {1, 0, 15, 16383 + 8192},
        {1, 0, 0xFF, 32767},     // three channels at 15 plus tape: held at full scale
    };
    for (const Case& c : cases) {
        auto f = AyFake::make();
        f->ay.sound_loop = c.loop;
        f->ay.tape_noise_on = c.tape;
        set(*f, {{7, 0x3F}, {8, uint8_t(c.volume & 15)}});
        if (c.volume == 0xFF) set(*f, {{8, 15}, {9, 15}, {10, 15}});
        ay_set_output(&f->ay, 1);
        ay_queue_tape(&f->ay, 1);
        fill(*f, 10);
        std::vector<int16_t> out = fill(*f, 10);
        EXPECT_EQ(out[0], c.expect) << "loop " << c.loop << " tape " << c.tape << " vol " << int(c.volume);
    }
}

TEST(AyAudio, FramesBeyondOneBufferHoldTheLastSample) {
    auto f = AyFake::make();
    f->ay.audio_buffer_frames = 16;
    set(*f, {{7, 0x3F}, {8, 15}});
    std::vector<int16_t> out(64), mono(32, -1);
    EXPECT_EQ(ay_render_samples(&f->ay, out.data(), 32, mono.data()), 16);
    for (int i = 16; i < 32; i++) {
        EXPECT_EQ(out[2 * i], 16383);
        EXPECT_EQ(mono[i], 16383);
    }
}

TEST(AyAudio, Period100GivesA625HzSquareWave) {
    auto f = AyFake::make();
    set(*f, {{0, 100}, {1, 0}, {7, 0x3E}, {8, 15}});
    std::vector<int16_t> out = fill(*f, 44100);
    int rising = 0;
    for (size_t i = 1; i < 44100; i++)
        if (out[2 * i - 2] < 8192 && out[2 * i] >= 8192) rising++;
    EXPECT_NEAR(rising, 625, 625 * 0.02);
}

// A tune: tone, noise and envelope writes spread over 100 frames of emulated time, queued with
// the sound output on and played back one frame's buffer at a time. The hash is that of the
// samples the chip gave before the frame loop stopped ticking it per instruction; a change of
// how the writes are stamped that moves any of them by a cycle changes it. (Taken again when
// the noise generator came to the chip's rate and feedback: the tune writes R6 and R7; and
// when periods of 0 came to sound as 1: the tune's tone periods start at 0.)
TEST(AyAudio, TuneSoundsAsRecorded) {
    auto f = AyFake::make();
    f->ay.dcadjust = 0;
    ay_set_output(&f->ay, 1);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    uint64_t hash = 1469598103934665603ull;
    std::vector<int16_t> out(2 * 882);
    set(*f, {{7, 0x30}, {8, 15}, {9, 0x10}, {10, 12}, {11, 0x40}, {12, 0}, {13, 0x0E}});
    for (int frame = 0; frame < 100; frame++) {
        for (int w = 0; w < 8; w++) {
            const uint32_t r = next();
            ay_tick(&f->ay, 1 + r % 2400);
            const int reg = int(r >> 4) % 14;
            const uint8_t value = uint8_t(next());
            ay_write_reg(&f->ay, reg == 13 && (value & 1) ? 7 : reg, value);
        }
        ay_tick(&f->ay, 19968 - 8 * 1200);
        int done = 0;
        while (done < 882) done += ay_render_samples(&f->ay, out.data() + 2 * done, 882 - done);
        for (int16_t sample : out) hash = (hash ^ uint16_t(sample)) * 1099511628211ull;
    }
    EXPECT_EQ(hash, 11586223515144852297ull);
}

}  // namespace

namespace {

// A tune whose channel A is noise alone, B a tone and C a tone under the envelope, played
// through the audio callback one frame's buffer at a time. `noise_volume` 0 silences A.
uint64_t noisy_tune_hash(uint8_t noise_volume) {
    auto f = AyFake::make();
    f->ay.dcadjust = 0;
    ay_set_output(&f->ay, 1);
    uint64_t hash = 1469598103934665603ull;
    std::vector<int16_t> out(2 * 882);
    set(*f, {{7, 0x31}, {8, noise_volume}, {9, 13}, {10, 0x10}, {11, 0x00}, {12, 0x08}, {4, 0x40}, {5, 1}, {13, 0x0A}});
    const uint8_t tones[] = {0x77, 0xEF, 0x3B, 0x9F};
    for (int frame = 0; frame < 60; frame++) {
        ay_write_reg(&f->ay, 6, uint8_t(frame % 32));
        ay_write_reg(&f->ay, 2, tones[frame % 4]);
        ay_write_reg(&f->ay, 3, uint8_t(frame % 3));
        ay_tick(&f->ay, 7000);
        ay_write_reg(&f->ay, 4, uint8_t(0x40 + frame));
        ay_write_reg(&f->ay, 5, 1);
        ay_tick(&f->ay, 19968 - 7000);
        int done = 0;
        while (done < 882) done += ay_render_samples(&f->ay, out.data() + 2 * done, 882 - done);
        for (int16_t sample : out) hash = (hash ^ uint16_t(sample)) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

// The noise generator's change of rate and feedback is heard in the noise channel only: with
// it silenced the tune's samples are those the generator gave before the change, sample for
// sample; with it heard they differ. Both figures were taken from the generator before the change
// (the first again once channel C's period came before the first sample: a period of 0 now
// sounds as 1, and the tune no longer has one).
TEST(AyNoise, OnlyTheNoiseChannelChangedWithTheChipsNoise) {
    constexpr uint64_t BEFORE_TONE_AND_ENVELOPE = 12588790596982258675ull;
    constexpr uint64_t BEFORE_WITH_NOISE = 5549841194604926919ull;
    EXPECT_EQ(noisy_tune_hash(0), BEFORE_TONE_AND_ENVELOPE);
    EXPECT_NE(noisy_tune_hash(15), BEFORE_WITH_NOISE);
}
