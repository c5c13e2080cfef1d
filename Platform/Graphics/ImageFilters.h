#pragma once
// Image filters on the processor, over bitmaps in the fixed layout (bytes B, G, R, A, premultiplied):
//  - pixel operations: saturation about the luminance, a Gaussian blur of all four channels, resampling
//    (area average down, bilinear up), a solid colour, the alpha blend of two pictures, and an integer 4 x 4
//    matrix multiply over four-byte pixels;
//  - filter stages that chain these into a group, each stage working at its input's size or at a size forced
//    on it, and a group that takes a still image (orientation applied) and gives the terminal stage's output.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

namespace gfx {

// --- pixel operations -----------------------------------------------------------------------------------

// Moves every colour away from (factor above 1) or towards (below 1) its own luminance (weights 0.2125,
// 0.7154, 0.0721); 1 changes nothing, 0 gives grey. Results are clamped to the pixel's alpha.
void adjustSaturation(Bitmap& bitmap, double factor);

// A Gaussian blur of every channel with the given standard deviation in pixels (three box blurs of the same
// variance; edges extend). Below 0.5 nothing changes.
void gaussianBlur(Bitmap& bitmap, double sigma);

// The bitmap at another pixel size: each side that shrinks averages the source pixels it covers, a side that
// grows interpolates linearly. nullptr for an empty or over-large size.
std::shared_ptr<Bitmap> resampled(const Bitmap& source, int width, int height);

// A bitmap of one colour (premultiplied when stored).
std::shared_ptr<Bitmap> solidColorBitmap(int width, int height, const Color& color);

// first = first × (1 − mix × second's alpha) + second × mix × first's alpha, alpha kept from the first:
// the second picture laid over the first with the share `mix`. The second is resampled when its size differs.
void alphaBlend(Bitmap& first, const Bitmap& second, double mix);

// The image's pixels with its orientation applied (left and right swap the sides), as a new bitmap.
std::shared_ptr<Bitmap> uprightBitmap(const Image& image);

// Errors of the matrix multiply.
enum MatrixMultiplyError : long {
    kMatrixMultiplyNoError = 0,
    kMatrixMultiplyNullPointer = -21772,
    kMatrixMultiplyInvalidParameter = -21773,
};

// In place over `width` x `height` pixels of four bytes, rows `bytesPerRow` apart: channel j of the result
// (byte j of the pixel) is (sum over i of (byte i + preBias[i]) × matrix[i * 4 + j] + postBias[j]) / divisor,
// truncated towards zero and clamped to 0...255. Answers an error code (0 for none); on an error no byte
// changes. preBias and postBias may be null (zero).
long matrixMultiply8888(uint8_t* pixels, int width, int height, size_t bytesPerRow, const int16_t matrix[16],
                        int32_t divisor, const int16_t* preBias, const int32_t* postBias);
// Tests: whether matrixMultiply8888 may take the processor's wider vector instructions when it has them (on
// by default); off, the plain path runs everywhere.
void setMatrixMultiplyUsesWideVectors(bool allowed);

// --- filter stages -------------------------------------------------------------------------------------

class ImageFilter {
public:
    virtual ~ImageFilter() = default;

    // The number of inputs the stage takes (a generator takes none).
    virtual int inputCount() const { return 1; }
    // Sends this stage's output to `target` as its input `index`.
    void addTarget(const std::shared_ptr<ImageFilter>& target, int index = 0);
    // Makes the stage work at this pixel size (its inputs are resampled); a zero size undoes it.
    void forceProcessingAtSize(Size pixels) { forcedSize_ = pixels; }
    Size forcedProcessingSize() const { return forcedSize_; }
    // The input's orientation: the size after rotation swaps the sides for left and right.
    void setInputRotation(ImageOrientation orientation, int index);
    Size rotatedSize(Size size, int index) const;

    // The output for these inputs (null entries for inputs not connected). nullptr when nothing comes out.
    std::shared_ptr<Bitmap> process(const std::vector<std::shared_ptr<const Bitmap>>& inputs) const;

    const std::vector<std::pair<ImageFilter*, int>>& targets() const { return targets_; }

protected:
    // Works on `working`, already at the processing size (a copy of input 0, or empty for a generator).
    virtual std::shared_ptr<Bitmap> render(std::shared_ptr<Bitmap> working,
                                           const std::vector<std::shared_ptr<const Bitmap>>& inputs) const = 0;

private:
    Size forcedSize_;
    std::map<int, ImageOrientation> rotations_;
    std::vector<std::pair<ImageFilter*, int>> targets_;
};

class SaturationFilter : public ImageFilter {
public:
    double saturation() const { return saturation_; }
    void setSaturation(double s) { saturation_ = s; }

protected:
    std::shared_ptr<Bitmap> render(std::shared_ptr<Bitmap> working,
                                   const std::vector<std::shared_ptr<const Bitmap>>&) const override;

private:
    double saturation_ = 1;
};

class GaussianBlurFilter : public ImageFilter {
public:
    // The standard deviation of the blur, in pixels of the processing size.
    double blurRadiusInPixels() const { return radius_; }
    void setBlurRadiusInPixels(double r) { radius_ = r; }

protected:
    std::shared_ptr<Bitmap> render(std::shared_ptr<Bitmap> working,
                                   const std::vector<std::shared_ptr<const Bitmap>>&) const override;

private:
    double radius_ = 2;
};

// One colour at the forced size (1 x 1 without one; a blend resamples it).
class SolidColorGenerator : public ImageFilter {
public:
    int inputCount() const override { return 0; }
    Color color() const { return color_; }
    void setColor(const Color& c) { color_ = c; }

protected:
    std::shared_ptr<Bitmap> render(std::shared_ptr<Bitmap> working,
                                   const std::vector<std::shared_ptr<const Bitmap>>&) const override;

private:
    Color color_ = Color::black();
};

// Input 1 laid over input 0 with the share `mix` (see alphaBlend).
class AlphaBlendFilter : public ImageFilter {
public:
    int inputCount() const override { return 2; }
    double mix() const { return mix_; }
    void setMix(double m) { mix_ = m; }

protected:
    std::shared_ptr<Bitmap> render(std::shared_ptr<Bitmap> working,
                                   const std::vector<std::shared_ptr<const Bitmap>>& inputs) const override;

private:
    double mix_ = 0.5;
};

// Stages chained from the initial ones (fed the group's input) to the terminal one (the group's output).
class FilterGroup {
public:
    virtual ~FilterGroup() = default;

    void addFilter(std::shared_ptr<ImageFilter> filter) { filters_.push_back(std::move(filter)); }
    void setInitialFilters(std::vector<std::shared_ptr<ImageFilter>> filters) { initial_ = std::move(filters); }
    void setTerminalFilter(std::shared_ptr<ImageFilter> filter) { terminal_ = std::move(filter); }

    // Told the input's size as stored (before its orientation) before each run.
    virtual void setInputSize(Size size, int index);

    // Feeds a still image through the group (its orientation applied to the input rotation of the initial
    // stages) and gives the terminal output at scale 1, orientation up; nullptr when nothing comes out.
    virtual std::shared_ptr<const Image> imageByFilteringImage(const Image& image);

protected:
    const std::vector<std::shared_ptr<ImageFilter>>& initialFilters() const { return initial_; }

private:
    std::vector<std::shared_ptr<ImageFilter>> filters_;
    std::vector<std::shared_ptr<ImageFilter>> initial_;
    std::shared_ptr<ImageFilter> terminal_;
};

}  // namespace gfx
