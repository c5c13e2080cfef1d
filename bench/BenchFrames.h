#pragma once
// The video benchmarks' pictures: a 1280x720 NV12 picture with smooth ramps in both planes, the same for every
// video benchmark, and the same ramps in a picture as the decoder hands it to playback (three planes).

#include "Platform/Media/PixelBuffer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>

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

// A decoded yuv420p picture in libavutil's own buffers (rows and planes padded as a decoder's are), with
// rampFrame's ramps: its two chroma planes hold what rampFrame's interleaved plane holds.
class DecodedPicture {
public:
    DecodedPicture(int width, int height, av::YCbCrMatrix matrix) : width_(width), height_(height), matrix_(matrix)
    {
        AVFrame* f = av_frame_alloc();
        if (!f) return;
        frame_ = std::shared_ptr<AVFrame>(f, [](AVFrame* p) { av_frame_free(&p); });
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width;
        f->height = height;
        if (av_frame_get_buffer(f, 0) < 0) {
            frame_.reset();
            return;
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) f->data[0][size_t(y) * size_t(f->linesize[0]) + size_t(x)] = uint8_t(16 + (x + y) % 220);
        for (int y = 0; y < (height + 1) / 2; ++y)
            for (int x = 0; x < (width + 1) / 2; ++x) {
                f->data[1][size_t(y) * size_t(f->linesize[1]) + size_t(x)] = uint8_t(16 + (x * 6 + y) % 225);
                f->data[2][size_t(y) * size_t(f->linesize[2]) + size_t(x)] = uint8_t(16 + (x * 6 + 3 + y) % 225);
            }
        for (int p = 0; p < 3; ++p) {
            planes_.planes[p] = f->data[p];
            planes_.bytesPerRow[p] = size_t(f->linesize[p]);
        }
        planes_.owner = frame_;
    }

    bool isValid() const { return frame_ != nullptr; }
    const av::PlanarPicture& planes() const { return planes_; }

    // A new buffer over the planes, as the decoder hands each picture over (null when there are no planes).
    av::PixelBufferPtr buffer() const
    {
        auto buffer = frame_ ? av::PixelBuffer::withPlanarPicture(width_, height_, planes_) : nullptr;
        if (buffer) buffer->setMatrix(matrix_);
        return buffer;
    }

private:
    int width_, height_;
    av::YCbCrMatrix matrix_;
    std::shared_ptr<AVFrame> frame_;
    av::PlanarPicture planes_;
};

}  // namespace bench
