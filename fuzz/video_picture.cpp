// Decoded pictures as two-plane 4:2:0 buffers of any size and row spacing (a stream chooses the size, the
// decoder the strides): the scaler's picture, the processor conversion (interleaving and the integer matrix)
// and the backdrop chain. Each plane is allocated exactly as long as its rows reach, so a read past it is a
// sanitizer report; every picture has the planes' size.
// fuzz-link: platform_graphics platform_media
#include "Platform/Graphics/ImageFilters.h"
#include "Platform/Media/VideoColor.h"
#include "Platform/Media/VideoPicture.h"
#include "Tests/Platform/Graphics/BackdropGroup.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Backdrop : graphics_test::BackdropGroup {
    Backdrop()
    {
        sat->setSaturation(1.3);
        blur->setBlurRadiusInPixels(10);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    const int w = 1 + ((data[0] << 8 | data[1]) % 16384);
    const int h = 1 + ((data[2] << 8 | data[3]) % 2048);
    // Keep one run small: up to a million pixels.
    if (uint64_t(w) * uint64_t(h) > (1u << 20)) return 0;
    const size_t padY = data[4], padC = data[5];
    const bool bt709 = data[6] & 1;
    // Two-byte samples, as pictures of more than 8 bits bound for linear light come.
    const int bytesPerSample = (data[6] & 2) ? 2 : 1;
    const uint8_t* fill = data + 8;
    const size_t fillSize = size - 8;

    const size_t strideY = size_t(w) * size_t(bytesPerSample) + padY,
                 rowC = size_t((w + 1) / 2) * 2 * size_t(bytesPerSample), strideC = rowC + padC;
    const int ch = (h + 1) / 2;
    std::vector<uint8_t> luma(strideY * size_t(h - 1) + size_t(w)), chroma(strideC * size_t(ch - 1) + rowC);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = fillSize ? fill[i % fillSize] : 16;
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = fillSize ? fill[(i * 7 + 3) % fillSize] : 128;
    const av::NV12Planes planes{luma.data(), strideY, chroma.data(), strideC, w, h, bytesPerSample};
    if (bytesPerSample == 2) {
        av::DisplayMapping hdr;
        hdr.transfer = (data[6] & 4) ? av::TransferFunction::HLG : av::TransferFunction::PQ;
        hdr.wideGamut = true;
        hdr.signalPeak = 10;
        auto mapped = av::mappedBitmapOfNV12(planes, av::YCbCrMatrix::BT2020, hdr);
        if (!mapped || mapped->width() != w || mapped->height() != h) std::abort();
    }

    auto picture = av::pictureOfNV12(planes, bt709 ? av::YCbCrMatrix::BT709 : av::YCbCrMatrix::BT601);
    if (!picture || picture->pixelWidth() != w || picture->pixelHeight() != h) std::abort();

    auto pixels = av::interleavedAYCbCr(planes);
    if (!pixels || pixels->width() != w || pixels->height() != h) std::abort();
    int16_t m[16] = {0, 0, 0, 255, 296, 296, 296, 0, 514, -99, 0, 0, 0, -207, 406, 0};
    const int16_t pre[4] = {0, -16, -128, -128};
    if (gfx::matrixMultiply8888(pixels->mutableBytes(), w, h, size_t(pixels->bytesPerRow()), m, 256, pre, nullptr) !=
        gfx::kMatrixMultiplyNoError)
        std::abort();
    pixels->markDirty();

    if (uint64_t(w) * uint64_t(h) > (1u << 16)) return 0;  // the chain is the slow part
    Backdrop group;
    auto blurred = group.imageByFilteringImage(gfx::Image(pixels, 1, gfx::ImageOrientation(data[7] % 8)));
    if (!blurred) std::abort();
    const bool swap = (data[7] % 8) == 2 || (data[7] % 8) == 3 || (data[7] % 8) >= 6;
    if (blurred->pixelWidth() != (swap ? h : w) || blurred->pixelHeight() != (swap ? w : h)) std::abort();
    return 0;
}
