// How many threads a video decoder gets: one frame thread per 720p picture's worth of pixels, and
// since frame threads each hold a picture of their own, large pictures get no more than their
// bytes allow.

#include "Platform/Media/MediaInput.h"

#include <gtest/gtest.h>

using namespace av::detail;

namespace {

TEST(DecoderThreadsTest, LargePicturesGetAsManyFrameThreadsAsTheirPicturesBytesAllow)
{
    struct Case {
        int width, height, depth;
        unsigned cores;
        int threads;
    };
    const Case cases[] = {
        {320, 180, 8, 8, 1},      // small: one thread decodes far faster than shown
        {1024, 576, 8, 8, 1},
        {1280, 720, 8, 8, 2},     // one picture's worth of pixels per thread, at least two threads
        {1920, 1080, 8, 8, 3},    // 2.25 threads' worth of pixels: 3 rather than the library's 9
        {1920, 1080, 10, 8, 3},
        {1920, 1080, 8, 2, 0},    // on 2 processors the library's own 3
        {3840, 2160, 8, 8, 8},    // 12.4 MB: 8 of them within 100 MiB, one fewer than the library's 9
        {3840, 2160, 8, 4, 0},    // on 4 processors the library's 5 fit
        {3840, 2160, 10, 8, 4},   // 24.9 MB: 4
        {7680, 4320, 10, 8, 2},   // 99.5 MB: the least that still frame-threads
        {0, 0, 8, 8, 1},          // size unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(videoDecoderThreads(c.width, c.height, c.depth, c.cores), c.threads)
            << c.width << "x" << c.height << " " << c.depth << " bits, " << c.cores << " cores";
}

}  // namespace
