#pragma once
// Pictures of two-plane 4:2:0 video-range buffers (luma at full size, interleaved CbCr at half size, each
// plane with its own bytes per row) as images in the fixed pixel layout (B, G, R, A; opaque), at scale 1.
//
// A plane is described by its first byte and bytes per row; the luma plane holds `height` rows of `width`
// samples, the chroma plane ceil(height / 2) rows of 2 × ceil(width / 2) samples, each sample a byte or two
// bytes (little-endian, the sample's bits at the top: 8-bit code × 256 and the finer bits below). Nothing
// outside these rows is read, whatever the bytes per row (the last row may end where its data ends).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/Graphics/Image.h"
#include "Platform/Media/PixelBuffer.h"

namespace av {

// How a picture is shown besides its size: the picture adjustments, on R', G', B' from 0 to 1 (brightness
// added, then the contrast about one half, then the exposure in stops: ((c + brightness − ½) × contrast + ½) ×
// 2^exposure, clamped only at the end), and a turn by whole quarters.
struct PictureLook {
    float brightness = 0, contrast = 1, exposure = 0;
    int quarterTurns = 0;  // clockwise, 0 to 3

    bool isPlain() const;
    // Whether the conversions below show the buffer so: byte samples (two-byte ones only plain), a turn of 0 to
    // 3 quarters, and finite adjustments within the converter's arithmetic (a gain of about 30 at most).
    bool isShownByProcessor(const PixelBuffer& buffer) const;
};

struct NV12Planes {
    const uint8_t* luma = nullptr;
    size_t lumaBytesPerRow = 0;
    const uint8_t* chroma = nullptr;
    size_t chromaBytesPerRow = 0;
    int width = 0, height = 0;
    int bytesPerSample = 1;  // 1 or 2

    // Both planes present, sides within the image caps, rows at least as long as their data.
    bool isValid() const;
};

// The planes of a buffer (valid while it is locked).
NV12Planes planesOf(const PixelBuffer& buffer);

// The picture converted with the given matrix (video range: Y' = Y − 16, Cb' = Cb − 128, Cr' = Cr − 128) by
// libswscale; nullptr for invalid planes. Two-byte planes are converted from all their bits.
std::shared_ptr<const gfx::Image> pictureOfNV12(const NV12Planes& planes, YCbCrMatrix matrix);

// The picture converted with the given matrix into `out` (opaque, B, G, R, A) at out's size, every pixel
// written: scaled, then converted there on vector paths, so the conversion runs once per pixel of the result
// (in fixed point, each pixel within about half a level of its exact value). Made smaller, each plane is
// filtered by a cubic widened by the reduction (every source sample a pixel covers counts, so fine detail turns
// to its average, not to moire, and edges stay steep); made larger, bilinearly by libyuv.
// Two-byte samples are scaled (with libswscale's bilinear filter, which widens as well) and converted in one
// libswscale pass. false for invalid planes or an empty bitmap.
bool convertNV12Into(const NV12Planes& planes, YCbCrMatrix matrix, gfx::Bitmap& out);
// The same shown with `look`: `out` has the turned picture's sides; the planes are scaled to those sides (the
// other way round for an odd number of quarters), then turned, then converted with the adjustments. False for
// a look that isShownByProcessor refuses.
bool convertNV12Into(const NV12Planes& planes, YCbCrMatrix matrix, const PictureLook& look, gfx::Bitmap& out);

// The same from a decoder's three planes (video range) of `width` x `height`, read where they are.
bool convertPlanarInto(const PlanarPicture& picture, int width, int height, YCbCrMatrix matrix, gfx::Bitmap& out);
bool convertPlanarInto(const PlanarPicture& picture, int width, int height, YCbCrMatrix matrix,
                       const PictureLook& look, gfx::Bitmap& out);

// The buffer's picture into `out` as above, from the decoder's own planes when the buffer holds them (its
// two planes are then never made), else from its two planes (locked while read). Byte samples and the
// display's own colours: a picture to be brought to the display goes through VideoColor.h instead.
bool convertPixelBufferInto(PixelBuffer& buffer, gfx::Bitmap& out);
bool convertPixelBufferInto(PixelBuffer& buffer, const PictureLook& look, gfx::Bitmap& out);

// The buffer's picture made `width` x `height` (each no larger than the buffer's) by the filter above, for a
// drawing that samples it at about one texel a pixel: a buffer of its own with the same sample size, matrix
// and colour attachments (byte samples: the decoder's three-plane kind). The buffer itself where it has that
// size; nullptr where it cannot be made. Locks the buffer read-only while it reads.
PixelBufferPtr shrunkPixelBuffer(const PixelBufferPtr& buffer, int width, int height);

// The buffer's picture with its own matrix, brought to the display when its primaries or transfer function
// are not the display's (VideoColor.h); locks the buffer read-only while it reads.
std::shared_ptr<const gfx::Image> pictureOfPixelBuffer(PixelBuffer& buffer);

// Pixels whose four bytes are (255, Y, Cb, Cr) in memory order: Y from the luma plane at (x, y), Cb and Cr
// from the chroma plane at row y / 2 and byte x rounded down to even, and the byte after it (of two-byte
// planes, each sample's top byte). The processor conversion multiplies these by a matrix in place. nullptr for
// invalid planes.
std::shared_ptr<gfx::Bitmap> interleavedAYCbCr(const NV12Planes& planes);

}  // namespace av
