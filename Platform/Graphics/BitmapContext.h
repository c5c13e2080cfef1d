#pragma once
// A drawing target in memory: a bitmap of a size in points at a scale, in the one fixed pixel layout of
// Image.h (bytes B, G, R, A, premultiplied), with direct access to its bytes. Drawing goes through its Cairo
// context, whose user space is in points with the origin at the top left.
//
// A stack of current contexts per thread stands for "the context drawing goes to": code that draws without
// being handed a context draws into the top one, and draws nothing when the stack is empty.

#include <cstdint>
#include <memory>

#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

namespace gfx {

class BitmapContext {
public:
    // Pixels are the size times the scale, rounded up; a scale of 0 or less means the main screen's. An opaque
    // context starts black with full alpha, another one transparent. Check isValid(): an empty size or one over
    // the image caps gives no bitmap.
    BitmapContext(Size size, bool opaque, double scale = 0);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    bool isValid() const { return cr_ != nullptr; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    bool isOpaque() const { return opaque_; }
    int pixelWidth() const;
    int pixelHeight() const;
    int bytesPerRow() const;

    // The pixels, after pending drawing has reached them. Call markDirty() after writing through them.
    uint8_t* bytes();
    void markDirty();

    // Drawing: user space in points, y down. nullptr for an invalid context.
    cairo_t* cairo() const { return cr_; }
    cairo_surface_t* cairoSurface() const;

    // A copy of the pixels as an image of this scale, orientation up; nullptr for an invalid context.
    std::shared_ptr<const Image> makeImage() const;

    // The per-thread stack of current contexts.
    static void push(BitmapContext* context);
    static void pop();
    static BitmapContext* current();

private:
    Size size_;
    double scale_;
    bool opaque_;
    std::shared_ptr<Bitmap> bitmap_;
    cairo_t* cr_ = nullptr;
};

// Pushes a context for the length of a scope.
class CurrentContextScope {
public:
    explicit CurrentContextScope(BitmapContext& context) { BitmapContext::push(&context); }
    ~CurrentContextScope() { BitmapContext::pop(); }
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;
};

}  // namespace gfx
