#pragma once
// Bringing a picture's colours to the display. The display is one of standard range with BT.709 primaries,
// whose white is 100 cd/m². Pictures coded that way (BT.601 or BT.709, any matrix) need only their matrix;
// others are mapped through linear light:
//  - BT.2020 primaries: linear BT.2020 RGB → linear BT.709 RGB (colours outside BT.709 clip);
//  - PQ (SMPTE ST 2084): absolute light, 10000 cd/m² at the top of the code range;
//  - HLG (BT.2100): scene light, shown as on its reference display: through the system gamma (1.2), taken per
//    component as common converters take it, to the signal's peak (the stated one, else 1000 cd/m²);
// and light above the display's white is tone-mapped: the brightest component of each pixel follows a curve
// that is the identity up to a knee (0.3 of white) and rolls off from there to reach white exactly at the
// signal's peak (the mastering's stated peak, else 1000 cd/m²), the pixel's components scaled alike so that
// its hue stays. Standard-range light is the display's: a standard-range picture's code gives light through
// the reference display's response (BT.1886 with a black of 0: light = code^2.4), and the result is coded back
// through its inverse, so that a standard-range colour inside BT.709 comes out as it went in.
//
// The GL output does the same per pixel in its shader (Source/playback); both follow these definitions.

#include <array>
#include <memory>

#include "Platform/Graphics/Image.h"
#include "Platform/Media/PixelBuffer.h"

namespace av {

struct NV12Planes;

// The display's white, in cd/m².
constexpr double kDisplayWhiteLuminance = 100;
// The peak assumed for high-dynamic-range pictures that state none, in cd/m².
constexpr double kDefaultHdrPeakLuminance = 1000;
// HLG's system gamma on its reference display of 1000 cd/m².
constexpr double kHlgSystemGamma = 1.2;
// Where the tone curve leaves the identity, relative to the display's white.
constexpr float kToneMapKnee = 0.3f;

// Column-major 3 × 3 matrix from video-range (Y' − 16/255, Cb − 128/255, Cr − 128/255) to R'G'B' on 0..1:
// column 0 holds Y''s weight in R, G and B, column 1 Cb's, column 2 Cr's.
std::array<float, 9> videoRangeMatrix(YCbCrMatrix matrix);

// Row-major 3 × 3 matrix from linear BT.2020 RGB to linear BT.709 RGB.
const std::array<float, 9>& bt2020ToBT709Primaries();

struct DisplayMapping {
    TransferFunction transfer = TransferFunction::SDR;
    bool wideGamut = false;
    // The signal's brightest light relative to the display's white (1 for standard range).
    float signalPeak = 1;

    // Standard range with BT.709 primaries: the matrix alone gives the display's values.
    bool isIdentity() const { return transfer == TransferFunction::SDR && !wideGamut; }
};

// What the buffer's picture needs to reach the display.
DisplayMapping displayMappingFor(const PixelBuffer& buffer);

// The single-component curves (light relative to the display's white).
float linearOfPQ(float coded);             // 0..1 → 0..100
float sceneLinearOfHLG(float coded);       // 0..1 → 0..1 (scene light, before the system gamma)
float displayLightOfCoded(float coded);    // 0..1 → 0..1 (standard range: code^2.4)
float codedOfDisplayLight(float light);    // 0..1 → 0..1 (light^(1/2.4), clipped outside)
float toneMapped(float light, float peak);  // the curve above: identity to the knee, `peak` → 1

// The planes' picture in the fixed layout (B, G, R, A; opaque) through `mapping`; nullptr for invalid planes.
// Each chroma sample covers its 2 × 2 pixels.
std::shared_ptr<gfx::Bitmap> mappedBitmapOfNV12(const NV12Planes& planes, YCbCrMatrix matrix,
                                                const DisplayMapping& mapping);

}  // namespace av
