// The queue of converted pictures: bounded by count, bytes and time span, whatever the pictures.

#include "Platform/Media/PictureQueue.h"

#include <gtest/gtest.h>

using namespace av;

namespace {

struct Case {
    int width, height;
    double rate;   // pictures per second
    size_t fits;   // pictures queued when it says full
};

TEST(PictureQueueTest, AFullQueueHoldsFewPicturesAndFewBytesWhateverTheirSizeAndRate)
{
    const Case cases[] = {
        {320, 180, 25, 4},     // small pictures: by their number
        {1920, 1080, 30, 4},   // 3 MB each: still by their number
        {3840, 2160, 30, 3},   // 12.4 MB each: a fourth would pass 40 MiB
        {7680, 4320, 30, 1},   // one alone always fits
        {320, 180, 1, 3},      // a slide a second: two seconds' span
    };
    for (const auto& c : cases) {
        auto pool = PixelBufferPool::make(c.width, c.height);
        PictureQueue queue;
        size_t pushed = 0;
        while (!queue.full() && pushed < 100) {
            queue.push(double(pushed) / c.rate, pool->createPixelBuffer());
            ++pushed;
        }
        EXPECT_EQ(queue.size(), c.fits) << c.width << "x" << c.height << " at " << c.rate;
        EXPECT_EQ(queue.bytes(), PixelBufferPool::bytesFor(c.width, c.height) * c.fits);
        // Taking the oldest makes room again; dropping what is due keeps the newest due one.
        queue.popFront();
        EXPECT_FALSE(queue.full());
        const size_t left = queue.size();
        EXPECT_EQ(queue.dropDue(100), left > 0 ? left - 1 : 0);
        EXPECT_EQ(queue.size(), left > 0 ? 1u : 0u);
        queue.clear();
        EXPECT_EQ(queue.bytes(), 0u);
    }
}

}  // namespace
