#pragma once
// Decoding a picture only as large as its use needs: a JPEG is decoded by the library's DCT scaling to the
// smallest of its reduced sizes (k/8 of each side, k = 1..8) at least `minimumPixels` large on both sides, and
// keeps the whole picture's size in points (its scale falls with its pixels). Other kinds decode whole, as
// Image::decode does. The caps judge the whole picture either way, and cut-short data gives no image.

#include <cstdint>
#include <memory>

#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Geometry.h"

namespace gfx {

class Image;

std::shared_ptr<const Image> decodeImageAtLeast(const uint8_t* bytes, size_t size, double scale, Size minimumPixels);
inline std::shared_ptr<const Image> decodeImageAtLeast(const fnd::Data& data, double scale, Size minimumPixels)
{
    return decodeImageAtLeast(data.data(), data.size(), scale, minimumPixels);
}

}  // namespace gfx
