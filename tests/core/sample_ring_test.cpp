// The ring between the emulation thread's samples and the audio device's callback.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/sample_ring.h"

namespace {

// Checks a stereo sample ring by writing numbered frames and comparing what comes back, first on
// one thread and then with a producer and a consumer running together. Each frame holds its number
// on the left and the negated number on the right, so a lost, repeated or shifted frame shows up
// as a wrong value. Counts passed to the ring are in frames, while the vectors hold two samples
// per frame, hence the factors of two in sizes and offsets.
std::vector<int16_t> frames_from(int first, int n)
{
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(static_cast<int16_t>(first + i));
        v.push_back(static_cast<int16_t>(-(first + i)));
    }
    return v;
}

TEST(SampleRing, FramesComeOutInOrderAcrossTheWrap)
{
    auto r = std::make_unique<SampleRing>();
    int next_in = 0, next_out = 0;
    std::vector<int16_t> out(2 * 3000);
    for (int round = 0; round < 10; ++round) {
        const std::vector<int16_t> in = frames_from(next_in, 3000);
        ASSERT_EQ(sample_ring_write(r.get(), in.data(), 3000), 3000);
        next_in += 3000;
        ASSERT_EQ(sample_ring_read(r.get(), out.data(), 3000), 3000);
        for (int i = 0; i < 3000; ++i, ++next_out) {
            ASSERT_EQ(out[2 * i], static_cast<int16_t>(next_out));
            ASSERT_EQ(out[2 * i + 1], static_cast<int16_t>(-next_out));
        }
    }
    EXPECT_EQ(sample_ring_count(r.get()), 0u);
}

TEST(SampleRing, AFullRingDropsWhatDoesNotFitAndAnEmptyOneHoldsTheLastFrame)
{
    auto r = std::make_unique<SampleRing>();
    const std::vector<int16_t> in = frames_from(1, SAMPLE_RING_FRAMES + 100);
    EXPECT_EQ(sample_ring_write(r.get(), in.data(), SAMPLE_RING_FRAMES + 100), static_cast<int>(SAMPLE_RING_FRAMES));
    // A full ring refuses the new frames rather than overwriting unread ones.
    EXPECT_EQ(sample_ring_write(r.get(), in.data(), 5), 0);
    std::vector<int16_t> out(2 * (SAMPLE_RING_FRAMES + 10));
    EXPECT_EQ(sample_ring_read(r.get(), out.data(), SAMPLE_RING_FRAMES + 10), static_cast<int>(SAMPLE_RING_FRAMES));
    const int16_t last = static_cast<int16_t>(SAMPLE_RING_FRAMES);
    // Starts at the last real frame, so the check covers it and the ten filler frames that must
    // repeat it.
    for (uint32_t i = SAMPLE_RING_FRAMES - 1; i < SAMPLE_RING_FRAMES + 10; ++i) {
        EXPECT_EQ(out[2 * i], last) << i;
        EXPECT_EQ(out[2 * i + 1], -last) << i;
    }
}

// The consumer waits for `prime` frames before it starts, and again after running dry.
TEST(SampleRing, TheConsumerStartsOncePrimed)
{
    auto r = std::make_unique<SampleRing>();
    r->prime = 100;
    std::vector<int16_t> out(2 * 50);
    const std::vector<int16_t> in = frames_from(1, 200);
    sample_ring_write(r.get(), in.data(), 60);
    EXPECT_EQ(sample_ring_read(r.get(), out.data(), 50), 0);
    EXPECT_EQ(out[0], 0);   // nothing played yet: silence
    // Offset 120 skips 60 frames, so this adds frames 61 to 120 and brings the ring to 120, past
    // the prime of 100.
    sample_ring_write(r.get(), in.data() + 120, 60);
    EXPECT_EQ(sample_ring_read(r.get(), out.data(), 50), 50);
    EXPECT_EQ(out[0], 1);
    // Only 70 frames are left, below prime, yet the read succeeds: the threshold applies to
    // starting, not to continuing.
    EXPECT_EQ(sample_ring_read(r.get(), out.data(), 50), 50);
    EXPECT_EQ(sample_ring_read(r.get(), out.data(), 50), 20);   // ran dry: the last frame held
    EXPECT_EQ(out[2 * 49], 120);
    sample_ring_write(r.get(), in.data(), 50);
    EXPECT_EQ(sample_ring_read(r.get(), out.data(), 50), 0) << "not primed again yet";
}

// One thread writes, another reads, with no lock: every frame arrives once, in order.
TEST(SampleRing, TwoThreadsPassEveryFrameInOrder)
{
    auto r = std::make_unique<SampleRing>();
    constexpr int TOTAL = 200000;
    std::thread producer([&r] {
        int sent = 0;
        while (sent < TOTAL) {
            const int n = TOTAL - sent < 882 ? TOTAL - sent : 882;
            const std::vector<int16_t> in = frames_from(sent, n);
            int done = 0;
            while (done < n) {
                // A write may take only part of the chunk, so the next attempt resumes after the
                // frames already accepted.
                done += sample_ring_write(r.get(), in.data() + 2 * done, n - done);
                if (done < n) std::this_thread::yield();
            }
            sent += n;
        }
    });
    int received = 0;
    // Mismatches are gathered in a flag because a failed ASSERT would return with the producer
    // still joinable, and destroying such a std::thread terminates the program.
    bool in_order = true;
    std::vector<int16_t> out(2 * 2048);
    for (long spins = 0; received < TOTAL && spins < 100000000L; ++spins) {
        const int want = TOTAL - received < 2048 ? TOTAL - received : 2048;
        const int got = sample_ring_read(r.get(), out.data(), want);
        // Only the frames actually delivered are compared; both sides wrap to 16 bits alike, so
        // frame 40000 is expected as -25536.
        for (int i = 0; i < got; ++i, ++received)
            in_order = in_order && out[2 * i] == static_cast<int16_t>(received);
        if (!got) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(received, TOTAL);
    EXPECT_TRUE(in_order);
}

} // namespace
