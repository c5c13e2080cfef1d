#pragma once
// A 1280x720 NV12 picture with smooth ramps in both planes, the same for every video benchmark.

#include "Platform/Media/PixelBuffer.h"

#include <cstddef>
#include <cstdint>

namespace bench {

constexpr int kFrameWidth = 1280, kFrameHeight = 720;

inline av::PixelBufferPtr rampFrame(av::YCbCrMatrix matrix)
{
    static auto pool = av::PixelBufferPool::make(kFrameWidth, kFrameHeight);
    auto buffer = pool->createPixelBuffer();
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            buffer->mutablePlane(0)[size_t(y) * buffer->bytesPerRowOfPlane(0) + size_t(x)] = uint8_t(16 + (x + y) % 220);
    for (int y = 0; y < kFrameHeight / 2; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            buffer->mutablePlane(1)[size_t(y) * buffer->bytesPerRowOfPlane(1) + size_t(x)] = uint8_t(16 + (x * 3 + y) % 225);
    buffer->setMatrix(matrix);
    return buffer;
}

}  // namespace bench
