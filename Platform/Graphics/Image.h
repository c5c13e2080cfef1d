#pragma once
// Immutable images: a bitmap with a scale (points = pixels / scale), an orientation, a rendering mode and cap
// insets for resizing. Every bitmap has one fixed layout: 32 bits a pixel, premultiplied alpha, bytes B, G, R, A
// in memory (a Cairo ARGB32 image surface), rows `bytesPerRow` apart.
//
// PNG and JPEG are decoded and encoded here. Decoding reads the header first and refuses pictures over the
// pixel caps below before anything is allocated; data that is no image, or is cut short, gives no image.

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace gfx {

// The largest picture a decoder accepts: each side, and the whole area.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = 40u * 1000 * 1000;

// The scale of the main screen (pixels per point). The UI layer installs the provider; 1 without one.
double mainScreenScale();
void setMainScreenScaleProvider(double (*provider)());

// Pixels in the fixed layout. Shared by the images made from it; never changed once an image holds it.
class Bitmap {
public:
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A new bitmap of zeroed (transparent) pixels; nullptr for an empty or over-large size.
    static std::shared_ptr<Bitmap> create(int width, int height, bool opaque = false);
    // A new bitmap whose pixels the caller writes, every one, before the bitmap is drawn or shared: for
    // pictures made again and again at one size (a video's frames). Its memory may be that of a bitmap
    // of the same size let go before (kept a short while, a few and a few tens of MiB at the most), so
    // no page is touched afresh nor cleared for it. nullptr for an empty or over-large size.
    static std::shared_ptr<Bitmap> createForOverwrite(int width, int height, bool opaque = false);
    // How many pixel memories let go are kept for createForOverwrite now (for tests).
    static size_t keptForOverwrite();
    // Rows [firstRow, firstRow + rows) of `source`, sharing its pixels (no copy) and keeping it alive;
    // nullptr for rows outside it.
    static std::shared_ptr<const Bitmap> rowsOf(const std::shared_ptr<const Bitmap>& source, int firstRow, int rows);
    // Adopts a surface of format ARGB32 (one reference is taken over); nullptr for anything else.
    static std::shared_ptr<Bitmap> adoptSurface(cairo_surface_t* surface, bool opaque);

    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return stride_; }
    // Every pixel's alpha is 255 (a picture without transparency).
    bool isOpaque() const { return opaque_; }
    const uint8_t* bytes() const { return data_; }
    // For the code that fills a new bitmap before it is shared; flushes the surface first.
    uint8_t* mutableBytes();
    // Call after writing through mutableBytes(), before the bitmap is drawn.
    void markDirty();
    cairo_surface_t* cairoSurface() const { return surface_; }
    std::shared_ptr<Bitmap> copy() const;

private:
    Bitmap() = default;
    cairo_surface_t* surface_ = nullptr;
    uint8_t* data_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    bool opaque_ = false;
};

enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };
enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };
enum class ImageResizingMode { Tile, Stretch };
enum class Interpolation { None, Default };

class Image {
public:
    Image(std::shared_ptr<const Bitmap> bitmap, double scale = 1, ImageOrientation orientation = ImageOrientation::Up);

    static std::shared_ptr<const Image> withBitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1,
                                                   ImageOrientation orientation = ImageOrientation::Up);
    // PNG or JPEG bytes at the given scale; nullptr for data that is no image of either kind, is cut short, or
    // is over the caps.
    static std::shared_ptr<const Image> decode(const uint8_t* bytes, size_t size, double scale = 1);
    static std::shared_ptr<const Image> decode(const fnd::Data& data, double scale = 1)
    {
        return decode(data.data(), data.size(), scale);
    }
    // The image of no pixels (size zero).
    static std::shared_ptr<const Image> empty();

    // PNG of the bitmap as stored (orientation not applied); nullopt on failure or for the empty image.
    std::optional<fnd::Data> pngData() const;
    // JPEG at a quality 0..1 (alpha dropped, painted over black); nullopt on failure or for the empty image.
    std::optional<fnd::Data> jpegData(double quality) const;

    // nullptr for the empty image.
    const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }
    cairo_surface_t* cairoSurface() const;
    double scale() const { return scale_; }
    ImageOrientation orientation() const { return orientation_; }
    ImageRenderingMode renderingMode() const { return renderingMode_; }
    const EdgeInsets& capInsets() const { return capInsets_; }
    ImageResizingMode resizingMode() const { return resizingMode_; }
    bool isEmpty() const { return !bitmap_; }

    // The bitmap's pixels (orientation not applied).
    int pixelWidth() const;
    int pixelHeight() const;
    // In points, with the orientation applied (left and right swap the sides).
    Size size() const;

    // The same bitmap re-wrapped.
    std::shared_ptr<const Image> withScale(double scale, ImageOrientation orientation) const;
    std::shared_ptr<const Image> withRenderingMode(ImageRenderingMode mode) const;
    std::shared_ptr<const Image> resizable(EdgeInsets capInsets,
                                           ImageResizingMode mode = ImageResizingMode::Tile) const;
    // The bitmap's pixels inside rect × scale (points, clipped to the bitmap), as a new image with this scale
    // and orientation; nullptr when nothing is left.
    std::shared_ptr<const Image> cropped(const Rect& rectInPoints) const;

    // Paints the image, orientation applied, stretched into rect (user space of the context). Interpolation
    // None picks the nearest pixel. Cap insets are not consulted: resizable drawing is the renderer's.
    void drawInRect(cairo_t* cr, const Rect& rect, Interpolation interpolation = Interpolation::Default,
                    double alpha = 1) const;

private:
    std::shared_ptr<const Bitmap> bitmap_;
    double scale_ = 1;
    ImageOrientation orientation_ = ImageOrientation::Up;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
    EdgeInsets capInsets_;
    ImageResizingMode resizingMode_ = ImageResizingMode::Tile;
};

}  // namespace gfx
