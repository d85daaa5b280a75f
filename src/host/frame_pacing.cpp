/*
 * Holds the main loop to the emulated frame rate and measures the speed reached. pacing_start sets
 * the first due time, pacing_frame_advance moves it on by a frame, and pacing_frame_end turns it
 * into a wait. The statistics use their own time stamp and never alter the due time.
 */
#include "host/frame_pacing.h"

#include <cstdint>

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
    // The cast wraps just as the host's 32-bit tick count does.
    s->next_frame_ms = static_cast<uint32_t>(s->next_frame_us / 1000u);
}

void pacing_frame_time(HostSession* s, uint64_t now_us)
{
    // A zero stamp means nothing was measured yet; a clock that went back gives no sample.
    if (s->last_frame_us && now_us >= s->last_frame_us) {
        const uint64_t us = now_us - s->last_frame_us;
        s->frame_time_avg = frame_stats_push(s->frame_time_history, us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us));
    }
    s->last_frame_us = now_us;
}

uint32_t pacing_frame_end(HostSession* s, uint32_t now_ms)
{
    s->prev_ticks = s->last_ticks;
    s->last_ticks = now_ms;
    // The signed difference survives the wrap: due at 5 with now at 4294967290 gives 11 ms.
    const int32_t ahead = static_cast<int32_t>(s->next_frame_ms - now_ms);
    // A due time further away than two frames means the clock went back (its count starts
    // again with SDL): the frame is due now, as a late one is.
    const int32_t most = static_cast<int32_t>(2 * pacing_frame_us(s->machine->ula.freq_bit) / 1000u);
    if (s->warp_mode || ahead < 0 || ahead > most) {
        s->next_frame_ms = now_ms;
        s->next_frame_us = static_cast<uint64_t>(now_ms) * 1000u;
        return 0;
    }
    return static_cast<uint32_t>(ahead);
}

uint32_t frame_stats_push(uint32_t history[FRAME_HISTORY], uint32_t us)
{
    uint64_t sum = us;
    for (int i = 0; i < FRAME_HISTORY - 1; ++i) {
        history[i] = history[i + 1];
        sum += history[i];
    }
    history[FRAME_HISTORY - 1] = us;
    return static_cast<uint32_t>(sum / FRAME_HISTORY);
}

SpeedReadout speed_readout(uint32_t frame_time_avg, int freq_bit)
{
    const uint64_t t = frame_time_avg ? frame_time_avg : 1000u;
    // At 50 Hz a mean of 10000 us gives 20000, read as 200.00% and 100 FPS.
    const uint64_t d = (static_cast<uint64_t>(pacing_frame_us(freq_bit)) * 10000u) / t;
    return SpeedReadout{static_cast<int>(d / 100), static_cast<int>(d % 100), static_cast<int>(1000000u / t)};
}
