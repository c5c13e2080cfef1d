// The still picture a server sends for a paused item: only a JPEG by its bytes, within 8 MB and twice the
// asked width a side (read from the frame header before decoding), gives an image; anything else gives none,
// never a crash. The first input byte chooses the asked width.
// fuzz-link: platform_graphics app_player
#include "Source/player/OVVideoViewSnapshot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int32_t maxWidth = 8 + int32_t(data[0]) * 8;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    auto header = OVJpegPixelSize(bytes, length);
    auto image = OVVideoViewSnapshotImage(fnd::Data(bytes, bytes + length), maxWidth);
    if (!image) return 0;
    if (!header || length > kOVSnapshotMaxBytes) std::abort();
    const int w = image->pixelWidth(), h = image->pixelHeight();
    if (w <= 0 || h <= 0 || w > 2 * maxWidth || h > 2 * maxWidth) std::abort();
    if (header->width > 2 * maxWidth || header->height > 2 * maxWidth) std::abort();
    return 0;
}
