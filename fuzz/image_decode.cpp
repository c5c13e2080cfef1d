// PNG and JPEG decoding of pictures from a server (snapshots, artwork, previews): an image within the caps or
// none, never a crash; what decodes encodes as PNG and decodes back to the same size, and the thumbnail checks
// read it. The reduced decode a thumbnail takes (its minimum from the first input bytes) gives a picture no
// larger than the whole one, or none when the whole one is none.
// fuzz-link: platform_graphics app_core
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageReducedDecode.h"
#include "Source/core/OVImageAdditions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto image = gfx::Image::decode(data, size);
    const gfx::Size minimum{size > 0 ? double(data[0]) * 4 : 0, size > 1 ? double(data[1]) * 4 : 0};
    auto reduced = gfx::decodeImageAtLeast(data, size, 2, minimum);
    if (!image) {
        if (reduced) std::abort();
        return 0;
    }
    const int w = image->pixelWidth(), h = image->pixelHeight();
    if (reduced && (reduced->pixelWidth() > w || reduced->pixelHeight() > h)) std::abort();
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > gfx::kMaxImagePixels) std::abort();
    ovIsValidThumbnail(*image);
    ovGetActualThumbnailViewport(*image);
    if (uint64_t(w) * uint64_t(h) > 1u << 20) return 0;  // keep each run quick
    auto png = image->pngData();
    if (!png) std::abort();
    auto back = gfx::Image::decode(*png);
    if (!back || back->pixelWidth() != w || back->pixelHeight() != h) std::abort();
    return 0;
}
