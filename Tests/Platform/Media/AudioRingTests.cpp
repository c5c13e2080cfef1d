// The ring between the engine and the sound device's callback: frames pass in order across the
// wrap while both sides run at once, and the producer's moves of the read position (with the
// consumer standing still) keep what a pause gives back and a new rate fades out.

#include "Platform/Media/AudioRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using av::AudioRing;

namespace {

std::unique_ptr<AudioRing> ringOf(size_t frames)
{
    auto ring = std::make_unique<AudioRing>(2);
    ring->adopt(AudioRing::storage(frames, 2), frames);
    return ring;
}

std::vector<int16_t> counting(int from, size_t frames)
{
    std::vector<int16_t> v;
    for (size_t i = 0; i < frames; ++i) {
        v.push_back(int16_t(from + int(i)));
        v.push_back(int16_t(-(from + int(i))));
    }
    return v;
}

// Writes the counted frames from `from` on; returns how many the ring took.
size_t put(AudioRing& ring, int from, size_t frames) { return ring.write(counting(from, frames).data(), frames); }

std::vector<int16_t> take(AudioRing& ring, size_t frames)
{
    std::vector<int16_t> got;
    ring.consume(frames, [&](const int16_t* s, size_t n) { got.insert(got.end(), s, s + 2 * n); });
    return got;
}

TEST(AudioRingTest, FramesCrossTheWrapInOrderWhileBothSidesRun)
{
    AudioRing ring(2);
    ring.adopt(AudioRing::storage(997, 2), 997);  // a size that no batch divides
    constexpr int kFrames = 400000;
    std::atomic<bool> wrong{false};
    std::thread consumer([&] {
        int next = 0;
        while (next < kFrames) {
            ring.consume(size_t(61), [&](const int16_t* s, size_t n) {
                for (size_t i = 0; i < n; ++i, ++next)
                    if (s[2 * i] != int16_t(next) || s[2 * i + 1] != int16_t(-int16_t(next))) wrong = true;
            });
            std::this_thread::yield();
        }
    });
    int written = 0;
    while (written < kFrames) {
        const size_t batch = std::min<size_t>(size_t(kFrames - written), 173);
        std::vector<int16_t> frames;
        for (size_t i = 0; i < batch; ++i) {
            frames.push_back(int16_t(written + int(i)));
            frames.push_back(int16_t(-int16_t(written + int(i))));
        }
        written += int(ring.write(frames.data(), batch));
        std::this_thread::yield();
        // What did not fit is written again from where it stopped.
    }
    consumer.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(ring.queued(), 0u);
}

TEST(AudioRingTest, AFullRingTakesNoMore)
{
    auto owned = ringOf(8);
    AudioRing& ring = *owned;
    EXPECT_EQ(put(ring, 0, 12), 8u);
    EXPECT_EQ(ring.freeFrames(), 0u);
    EXPECT_EQ(take(ring, 3), counting(0, 3));
    EXPECT_EQ(put(ring, 8, 4), 3u);
    EXPECT_EQ(take(ring, 100), [] {
        auto v = counting(3, 5);
        auto w = counting(8, 3);
        v.insert(v.end(), w.begin(), w.end());
        return v;
    }());
}

TEST(AudioRingTest, RewindGivesBackThePlayedFramesOrSilence)
{
    auto owned = ringOf(16);
    AudioRing& ring = *owned;
    put(ring, 1, 10);
    take(ring, 6);
    ring.rewind(2, false);
    EXPECT_EQ(take(ring, 3), counting(5, 3));
    ring.rewind(2, true);
    EXPECT_EQ(take(ring, 4), (std::vector<int16_t>{0, 0, 0, 0, 8, -8, 9, -9}));
}

TEST(AudioRingTest, AdoptKeepsQueuedAndPlayedFramesAcrossTheWrap)
{
    auto owned = ringOf(8);
    AudioRing& ring = *owned;
    put(ring, 0, 8);
    take(ring, 6);
    put(ring, 8, 3);  // frames 8...10 wrap over played frames 0...2
    ring.adopt(AudioRing::storage(32, 2), 32);
    EXPECT_EQ(ring.capacity(), 32u);
    ring.rewind(3, false);  // played frames 3...5 came along
    EXPECT_EQ(take(ring, 100), counting(3, 8));
}

TEST(AudioRingTest, TruncateKeepsTheFirstQueuedFramesAsEdited)
{
    auto owned = ringOf(8);
    AudioRing& ring = *owned;
    put(ring, 0, 6);
    take(ring, 5);
    put(ring, 6, 6);  // frames 5...11 queued, across the wrap
    std::vector<size_t> firsts;
    ring.truncate(4, [&](int16_t* s, size_t n, size_t first) {
        firsts.push_back(first);
        for (size_t i = 0; i < 2 * n; ++i) s[i] = int16_t(s[i] * 2);
    });
    EXPECT_EQ(ring.queued(), 4u);
    EXPECT_EQ(firsts, (std::vector<size_t>{0, 3}));
    EXPECT_EQ(take(ring, 100), (std::vector<int16_t>{10, -10, 12, -12, 14, -14, 16, -16}));
}

}  // namespace
