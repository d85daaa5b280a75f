#pragma once
// Frame pacing and speed statistics of the main loop.
//
// A 50 Hz frame (312 raster lines of 64 cycles) is due every 20000 us of host time, a 60 Hz
// frame (264 lines) every 16667 us. The due time is kept in microseconds (`next_frame_us`) and
// read in whole milliseconds (`next_frame_ms` = `next_frame_us` / 1000), so the loop sleeps in
// whole milliseconds while a run of 16667 us frames keeps its average exactly. A frame that ends
// after its due time, and every frame in warp mode, moves the due time to the present: late
// frames are not caught up later. A due time more than two frames ahead is a clock that went
// back (SDL's tick count starts again when SDL is started again, as a render-mode switch does):
// it is moved to the present too, so the loop never sleeps longer than two frames.
//
// Statistics: `frame_time_history` keeps the host durations (us) of the last 8 frames, newest
// last, and `frame_time_avg` their integer mean; the status bar's speed readout is made from it.
// They are measured on the session's microsecond clock (`HostSession::now_us`), so that a run
// at real speed reads 100% although the millisecond ticks of its frames alternate 19 and 20.
//
// The pacing's host times are the 32-bit millisecond tick count of the host, compared so that
// they survive its wrap-around.
#include <cstdint>

struct Machine;
struct HostSession;

constexpr uint32_t FRAME_US_50HZ = 20000;
constexpr uint32_t FRAME_US_60HZ = 16667;
constexpr int FRAME_HISTORY = 8;

// The host time one frame of the current geometry takes (`freq_bit` set: 50 Hz).
constexpr uint32_t pacing_frame_us(int freq_bit) { return freq_bit ? FRAME_US_50HZ : FRAME_US_60HZ; }

// The first frame is due now; the statistics' last frame ended now.
void pacing_start(HostSession* s, uint32_t now_ms);
// A frame has been completed: the next one is due one frame period after this one was.
void pacing_frame_advance(HostSession* s);
// The completed frame's work is done at host time now_ms: either the due time is moved to now
// (warp mode, or the frame is late) and 0 is returned, or the whole milliseconds left until the
// next frame is due are returned.
uint32_t pacing_frame_end(HostSession* s, uint32_t now_ms);
// A frame ended at now_us on the microsecond clock: the statistics take the time since the
// previous one (the first call only starts the count).
void pacing_frame_time(HostSession* s, uint64_t now_us);

// Drops the oldest duration, stores us as the newest and returns the integer mean of the 8.
uint32_t frame_stats_push(uint32_t history[FRAME_HISTORY], uint32_t us);

// The numbers of the status bar's speed readout "%4d.%02d%% - %4dFPS" for a mean frame time in
// microseconds: the speed in hundredths of a percent of real time, split in whole and
// hundredths, and the frames per second. A mean of 0 (no frame measured) counts as 1 ms.
// Nothing is capped: warp speed shows its true figure, however wide.
struct SpeedReadout {
    int percent_whole;
    int percent_hundredths;
    int fps;
};
SpeedReadout speed_readout(uint32_t frame_time_avg, int freq_bit);
