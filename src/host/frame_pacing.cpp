#include "host/frame_pacing.h"

#include "core/machine.h"
#include "host/host_session.h"

void pacing_start(HostSession* s, uint32_t now_ms)
{
    s->next_frame_ms = now_ms;
    s->last_ticks = now_ms;
    s->next_frame_us = static_cast<uint64_t>(now_ms) * 1000u;
}

void pacing_frame_advance(HostSession* s)
{
    s->next_frame_us += pacing_frame_us(s->machine->ula.freq_bit);
    s->next_frame_ms = static_cast<uint32_t>(s->next_frame_us / 1000u);
}

uint32_t pacing_frame_end(HostSession* s, uint32_t now_ms)
{
    s->prev_ticks = s->last_ticks;
    s->frame_time_avg = frame_stats_push(s->frame_time_history, now_ms - s->prev_ticks);
    s->last_ticks = now_ms;
    const int32_t ahead = static_cast<int32_t>(s->next_frame_ms - now_ms);
    if (s->warp_mode || ahead < 0) {
        s->next_frame_ms = now_ms;
        s->next_frame_us = static_cast<uint64_t>(now_ms) * 1000u;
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
    const uint32_t d = (freq_bit ? 200000u : 166667u) / t;
    return SpeedReadout{static_cast<int>(d / 100), static_cast<int>(d % 100), static_cast<int>(100000u / t / 100u)};
}
