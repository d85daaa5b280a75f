// Frame pacing and speed statistics, driven by a simulated host clock.
#include <gtest/gtest.h>

#include <memory>

#include "host/frame_pacing.h"
#include "core/machine.h"
#include "host/host_session.h"

namespace {

struct Pacer : testing::Test {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    HostSession session;
    HostSession* s = &session;
    uint32_t clock_ms = 1000;
    Pacer() { session_attach(s, m.get()); }

    // One frame whose work takes work_ms of host time, then its sleep; returns the sleep.
    uint32_t frame(uint32_t work_ms)
    {
        clock_ms += work_ms;
        pacing_frame_advance(s);
        const uint32_t wait = pacing_frame_end(s, clock_ms);
        clock_ms += wait;
        return wait;
    }
};

TEST_F(Pacer, AdvancesByTheFramePeriodOfTheGeometry)
{
    struct Case { int freq_bit; uint64_t step_us; };
    const Case cases[] = {{2, 20000}, {0, 16667}};
    for (const Case& c : cases) {
        pacing_start(s, 5);
        m->ula.freq_bit = c.freq_bit;
        pacing_frame_advance(s);
        EXPECT_EQ(s->next_frame_us, 5000 + c.step_us) << c.freq_bit;
        EXPECT_EQ(s->next_frame_ms, (5000 + c.step_us) / 1000) << c.freq_bit;
    }
}

TEST_F(Pacer, SleepsTheRestOfTheFrame)
{
    m->ula.freq_bit = 2;
    pacing_start(s, clock_ms);
    EXPECT_EQ(frame(7), 13u);
    EXPECT_EQ(frame(0), 20u);
    EXPECT_EQ(frame(20), 0u);   // exactly on time: no sleep, no resynchronisation
    EXPECT_EQ(s->next_frame_us, 1060000u);
}

// 600 frames of 16667 us are 10000.2 ms: whole-ms sleeps of 16 or 17 ms must add up to that.
TEST_F(Pacer, SixtyHertzFramesDoNotDrift)
{
    m->ula.freq_bit = 0;
    pacing_start(s, clock_ms);
    const uint32_t start = clock_ms;
    for (int i = 0; i < 600; ++i) frame(3);
    EXPECT_EQ(s->next_frame_us, uint64_t(start) * 1000 + 600u * 16667u);
    EXPECT_EQ(clock_ms - start, 10000u);
}

// A late frame moves the due time to the present; the following frames are not shortened.
TEST_F(Pacer, LateFramesAreNotCaughtUp)
{
    m->ula.freq_bit = 2;
    pacing_start(s, clock_ms);
    frame(5);
    EXPECT_EQ(frame(50), 0u);
    EXPECT_EQ(s->next_frame_ms, clock_ms);
    EXPECT_EQ(s->next_frame_us, uint64_t(clock_ms) * 1000);
    EXPECT_EQ(frame(5), 15u);
}

// SDL started again counts its ticks from 0: a due time a minute ahead is not slept for.
TEST_F(Pacer, AClockThatWentBackIsNotWaitedFor)
{
    m->ula.freq_bit = 2;
    clock_ms = 60000;
    pacing_start(s, clock_ms);
    frame(5);
    clock_ms = 3;
    EXPECT_EQ(frame(5), 0u);
    EXPECT_EQ(s->next_frame_ms, clock_ms);
    EXPECT_EQ(frame(5), 15u);
}

TEST_F(Pacer, WarpModeNeverSleeps)
{
    m->ula.freq_bit = 2;
    s->warp_mode = 1;
    pacing_start(s, clock_ms);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frame(1), 0u);
    EXPECT_EQ(s->next_frame_ms, clock_ms);
}

TEST_F(Pacer, TheHostClockMayWrapAround)
{
    m->ula.freq_bit = 2;
    clock_ms = 0xFFFFFFF0u;
    pacing_start(s, clock_ms);
    EXPECT_EQ(frame(10), 10u);
    EXPECT_EQ(clock_ms, 4u);
    EXPECT_EQ(frame(30), 0u);
}

TEST_F(Pacer, StatisticsKeepTheLastEightFramesInMicroseconds)
{
    uint64_t now = 5000000;
    pacing_frame_time(s, now);                 // the count starts
    EXPECT_EQ(s->frame_time_avg, 0u);
    pacing_frame_time(s, now += 20000);
    EXPECT_EQ(s->frame_time_history[7], 20000u);
    EXPECT_EQ(s->frame_time_avg, 2500u);       // 20000 / 8: the other seven are still 0
    for (int i = 0; i < 7; ++i) pacing_frame_time(s, now += 30000);
    EXPECT_EQ(s->frame_time_history[0], 20000u);
    EXPECT_EQ(s->frame_time_avg, (20000u + 7 * 30000u) / 8);
}

// Real speed on a host whose millisecond ticks make the frames 19 and 20 ms long in turn: the
// microsecond clock reads every frame as 20000 us, so the readout stays at 100%.
TEST_F(Pacer, RealSpeedReadsOneHundredPercent)
{
    m->ula.freq_bit = 2;
    uint64_t now = 1000000;
    for (int i = 0; i < 20; ++i) pacing_frame_time(s, now += 20000);
    const SpeedReadout r = speed_readout(s->frame_time_avg, 2);
    EXPECT_EQ(r.percent_whole, 100);
    EXPECT_EQ(r.percent_hundredths, 0);
    EXPECT_EQ(r.fps, 50);
    // Alternating 19990 and 20010 us: the mean is still the frame period.
    for (int i = 0; i < 20; ++i) pacing_frame_time(s, now += (i & 1) ? 20010 : 19990);
    EXPECT_EQ(speed_readout(s->frame_time_avg, 2).percent_whole, 100);
}

TEST(FrameStats, MeanIsTheIntegerAverage)
{
    uint32_t history[FRAME_HISTORY] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(frame_stats_push(history, 10), (2u + 3 + 4 + 5 + 6 + 7 + 8 + 10) / 8);
    EXPECT_EQ(history[0], 2u);
    EXPECT_EQ(history[7], 10u);
}

TEST(SpeedReadout, PercentAndFramesPerSecond)
{
    struct Case { uint32_t avg; int freq_bit; int whole, hundredths, fps; };
    const Case cases[] = {
        {20000, 2, 100, 0, 50},     // 50 Hz at full speed
        {16667, 0, 100, 0, 59},     // 60 Hz at full speed
        {17000, 0, 98, 4, 58},      // 166670000 / 17000 = 9804
        {16000, 0, 104, 16, 62},
        {40000, 2, 50, 0, 25},
        {0, 2, 2000, 0, 1000},      // no mean yet: counted as 1 ms, no division by zero
        {1000, 0, 1666, 70, 1000},
        {100, 2, 20000, 0, 10000},  // warp: no ceiling
        {1, 2, 2000000, 0, 1000000},
    };
    for (const Case& c : cases) {
        const SpeedReadout r = speed_readout(c.avg, c.freq_bit);
        EXPECT_EQ(r.percent_whole, c.whole) << c.avg;
        EXPECT_EQ(r.percent_hundredths, c.hundredths) << c.avg;
        EXPECT_EQ(r.fps, c.fps) << c.avg;
    }
}

} // namespace
