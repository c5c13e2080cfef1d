/*
 * Screens JPEG bytes before paying for a full decode. A walk over the marker segments finds the
 * pixel size in the frame header, and only data within the byte and side limits goes on to the
 * decoder. Refusal at any step is an empty result, nullopt or null.
 */
#include "Source/player/OVVideoViewSnapshot.h"

std::optional<gfx::Size> OVJpegPixelSize(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        return std::nullopt;
    }
    size_t pos = 2;
    // Each step moves past one marker segment, so the walk is linear in the data's length.
    while (pos + 1 < size) {
        if (bytes[pos] != 0xFF) {
            return std::nullopt;
        }
        uint8_t marker = bytes[pos + 1];
        if (marker == 0xFF) {  // fill bytes before a marker
            // Moves one byte only, so the last 0xFF of a run still pairs with the marker code
            // after it.
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;  // markers without a length
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;  // end of image, or the scan, before any frame header
        }
        if (pos + 2 > size) {
            return std::nullopt;
        }
        // Big-endian and counting its own two bytes: 00 10 means 16, which takes pos from this
        // field to the next marker.
        size_t length = (size_t(bytes[pos]) << 8) | bytes[pos + 1];
        if (length < 2 || pos + length > size) {
            return std::nullopt;
        }
        // C4, C8 and CC fall in the frame range but carry no picture size.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // precision (1), height (2), width (2)
            if (length < 7) {
                return std::nullopt;
            }
            double height = double((uint32_t(bytes[pos + 3]) << 8) | bytes[pos + 4]);
            double width = double((uint32_t(bytes[pos + 5]) << 8) | bytes[pos + 6]);
            return gfx::Size{width, height};
        }
        pos += length;
    }
    return std::nullopt;
}

std::shared_ptr<const gfx::Image> OVVideoViewSnapshotImage(const fnd::Data& data, int32_t maxWidth)
{
    if (data.empty() || data.size() > kOVSnapshotMaxBytes || maxWidth <= 0) {
        return nullptr;
    }
    auto pixels = OVJpegPixelSize(data.data(), data.size());
    // Doubled as a double, so a large maxWidth cannot overflow; 320 allows up to 640 on either
    // side.
    double cap = 2.0 * double(maxWidth);
    if (!pixels || pixels->width <= 0 || pixels->height <= 0 || pixels->width > cap || pixels->height > cap) {
        return nullptr;
    }
    auto image = gfx::Image::decode(data, 1.0);
    if (!image || image->size().width <= 0 || image->size().height <= 0) {
        return nullptr;
    }
    return image;
}
