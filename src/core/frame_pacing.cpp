/*
 * Holds emulated frames to a deadline on a millisecond clock, kept in microseconds so that
 * fractions carry over from frame to frame, and turns averaged frame times into speed figures.
 */
#include "core/frame_pacing.h"

#include "core/machine.h"

void pacing_start(Machine* m, uint32_t now_ms)
{
    m->next_frame_ms = now_ms;
    m->last_ticks = now_ms;
    m->next_frame_us = static_cast<uint64_t>(now_ms) * 1000u;
}

void pacing_frame_advance(Machine* m)
{
    m->next_frame_us += pacing_frame_us(m->ula.freq_bit);
    m->next_frame_ms = static_cast<uint32_t>(m->next_frame_us / 1000u);
}

uint32_t pacing_frame_end(Machine* m, uint32_t now_ms)
{
    m->prev_ticks = m->last_ticks;
    m->frame_time_avg = frame_stats_push(m->frame_time_history, now_ms - m->prev_ticks);
    m->last_ticks = now_ms;
    // The signed difference survives a wrap of the 32-bit clock; a late frame restarts the
    // deadline at now, so lost time is not made up.
    const int32_t ahead = static_cast<int32_t>(m->next_frame_ms - now_ms);
    if (m->warp_mode || ahead < 0) {
        m->next_frame_ms = now_ms;
        m->next_frame_us = static_cast<uint64_t>(now_ms) * 1000u;
        return 0;
    }
    return static_cast<uint32_t>(ahead);
}

uint32_t frame_stats_push(uint32_t history[FRAME_HISTORY], uint32_t ms)
{
    uint64_t sum = ms;
    for (int i = 0; i < FRAME_HISTORY - 1; ++i) {
        history[i] = history[i + 1];
        sum += history[i];
    }
    history[FRAME_HISTORY - 1] = ms;
    return static_cast<uint32_t>(sum / FRAME_HISTORY);
}

SpeedReadout speed_readout(uint32_t frame_time_avg, int freq_bit)
{
    const uint32_t t = frame_time_avg ? frame_time_avg : 1;
    // At 20 ms with freq_bit set, 200000 / 20 = 10000 reads as 100.00, and the last figure is 50.
    const uint32_t d = (freq_bit ? 200000u : 166667u) / t;
    return SpeedReadout{static_cast<int>(d / 100), static_cast<int>(d % 100), static_cast<int>(100000u / t / 100u)};
}
