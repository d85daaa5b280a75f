#pragma once
// A ring of stereo frames of signed 16-bit samples between one producer and one consumer on
// two threads: the emulation thread writes the AY's samples after each frame, the host's audio
// device callback reads them. Each side moves only its own counter, so neither waits for the
// other: a full ring drops what does not fit, and an empty one holds the last frame read. The
// consumer starts (and starts again after running dry) only once `prime` frames wait, so that
// a producer that delivers in bursts (a frame's samples at a time) keeps ahead of it.
#include <atomic>
#include <cstdint>

constexpr uint32_t SAMPLE_RING_FRAMES = 8192;   // a power of two: 186 ms at 44100 Hz

struct SampleRing {
    std::atomic<uint32_t> written{0};   // frames written so far (the producer's counter)
    std::atomic<uint32_t> read{0};      // frames read so far (the consumer's counter)
    uint32_t prime = 0;                 // frames that must wait before the consumer starts
    int primed = 0;                     // the consumer has started (its own)
    int16_t last[2] = {0, 0};           // the consumer's last frame
    int16_t frames[SAMPLE_RING_FRAMES * 2] = {};
};

// Frames waiting to be read.
inline uint32_t sample_ring_count(const SampleRing* r)
{
    return r->written.load(std::memory_order_acquire) - r->read.load(std::memory_order_acquire);
}

// The producer: appends up to `n` frames; returns how many fitted.
inline int sample_ring_write(SampleRing* r, const int16_t* stereo, int n)
{
    if (n <= 0) return 0;
    const uint32_t w = r->written.load(std::memory_order_relaxed);
    const uint32_t room = SAMPLE_RING_FRAMES - (w - r->read.load(std::memory_order_acquire));
    const uint32_t take = static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room;
    for (uint32_t i = 0; i < take; ++i) {
        const uint32_t at = (w + i) & (SAMPLE_RING_FRAMES - 1);
        r->frames[2 * at] = stereo[2 * i];
        r->frames[2 * at + 1] = stereo[2 * i + 1];
    }
    r->written.store(w + take, std::memory_order_release);
    return static_cast<int>(take);
}

// The consumer: fills `n` frames, from the ring while it has some and with its last frame
// after; returns how many came from the ring.
inline int sample_ring_read(SampleRing* r, int16_t* stereo, int n)
{
    if (n <= 0) return 0;
    const uint32_t at0 = r->read.load(std::memory_order_relaxed);
    const uint32_t have = r->written.load(std::memory_order_acquire) - at0;
    if (!r->primed && have >= r->prime) r->primed = 1;
    const uint32_t take = !r->primed ? 0 : static_cast<uint32_t>(n) < have ? static_cast<uint32_t>(n) : have;
    if (take < static_cast<uint32_t>(n)) r->primed = 0;   // ran dry: wait for the prime again
    for (uint32_t i = 0; i < take; ++i) {
        const uint32_t at = (at0 + i) & (SAMPLE_RING_FRAMES - 1);
        stereo[2 * i] = r->frames[2 * at];
        stereo[2 * i + 1] = r->frames[2 * at + 1];
    }
    if (take) {
        r->last[0] = stereo[2 * (take - 1)];
        r->last[1] = stereo[2 * (take - 1) + 1];
    }
    r->read.store(at0 + take, std::memory_order_release);
    for (uint32_t i = take; i < static_cast<uint32_t>(n); ++i) {
        stereo[2 * i] = r->last[0];
        stereo[2 * i + 1] = r->last[1];
    }
    return static_cast<int>(take);
}
