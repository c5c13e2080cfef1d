/*
 * Owns a bitmap and the Cairo context that draws into it, and keeps a per-thread stack of current
 * contexts. Construction either sets up both or leaves both null, and the accessors answer 0 or
 * nullptr in the second case.
 */
#include "Platform/Graphics/BitmapContext.h"

#include <cairo.h>
#include <cmath>
#include <vector>

namespace gfx {

namespace {
// Holds plain pointers without owning them, so a context must be popped before it is destroyed.
thread_local std::vector<BitmapContext*> tCurrent;
}

BitmapContext::BitmapContext(Size size, bool opaque, double scale)
    : size_(size), scale_(scale > 0 ? scale : mainScreenScale()), opaque_(opaque)
{
    // The small allowance absorbs rounding: 100 points at scale 1.1 come to 110.00000000000001,
    // which must give 110 pixels, not 111.
    double w = std::ceil(size.width * scale_ - 1e-9), h = std::ceil(size.height * scale_ - 1e-9);
    // Written as a negated test so that a NaN size fails it too.
    if (!(w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide)) return;
    bitmap_ = Bitmap::create(int(w), int(h), opaque);
    if (!bitmap_) return;
    cr_ = cairo_create(bitmap_->cairoSurface());
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cr_ = nullptr;
        bitmap_.reset();
        return;
    }
    if (opaque) {
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_paint(cr_);
    }
    cairo_scale(cr_, scale_, scale_);
}

BitmapContext::~BitmapContext()
{
    if (cr_) cairo_destroy(cr_);
}

int BitmapContext::pixelWidth() const { return bitmap_ ? bitmap_->width() : 0; }
int BitmapContext::pixelHeight() const { return bitmap_ ? bitmap_->height() : 0; }
int BitmapContext::bytesPerRow() const { return bitmap_ ? bitmap_->bytesPerRow() : 0; }

uint8_t* BitmapContext::bytes() { return bitmap_ ? bitmap_->mutableBytes() : nullptr; }

void BitmapContext::markDirty()
{
    if (bitmap_) bitmap_->markDirty();
}

cairo_surface_t* BitmapContext::cairoSurface() const { return bitmap_ ? bitmap_->cairoSurface() : nullptr; }

std::shared_ptr<const Image> BitmapContext::makeImage() const
{
    if (!bitmap_) return nullptr;
    // The image gets its own pixels, so later drawing here does not change it.
    auto copy = bitmap_->copy();
    if (!copy) return nullptr;
    return Image::withBitmap(std::move(copy), scale_);
}

void BitmapContext::push(BitmapContext* context) { tCurrent.push_back(context); }

void BitmapContext::pop()
{
    if (!tCurrent.empty()) tCurrent.pop_back();
}

BitmapContext* BitmapContext::current() { return tCurrent.empty() ? nullptr : tCurrent.back(); }

}  // namespace gfx
