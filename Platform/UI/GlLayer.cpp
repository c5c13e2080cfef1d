#include "Platform/UI/GlLayer.h"

#include <cmath>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/FrameClock.h"

namespace ui {

GlLayer::GlLayer() { setOpaque(true); }

void GlLayer::setFrame(const gfx::Rect& frame)
{
    Layer::setFrame(frame);
    refreshDrawableSize();
}

void GlLayer::layoutSublayers()
{
    Layer::layoutSublayers();
    refreshDrawableSize();
}

void GlLayer::refreshDrawableSize()
{
    const double scale = contentsScale() > 0 && std::isfinite(contentsScale()) ? contentsScale() : 1;
    auto side = [&](double points) {
        const double px = std::round(std::fabs(points) * scale);
        return std::isfinite(px) && px < double(gfx::kMaxImageSide) ? int(px) : int(gfx::kMaxImageSide);
    };
    std::lock_guard lock(mutex_);
    size_ = {side(bounds().size.width), side(bounds().size.height)};
    scale_ = scale;
}

GlLayer::PixelSize GlLayer::drawableSize() const
{
    std::lock_guard lock(mutex_);
    return size_;
}

bool GlLayer::renderbufferStorage(gfx::GlContext& context)
{
    PixelSize size;
    double scale;
    {
        std::lock_guard lock(mutex_);
        size = size_;
        scale = scale_;
    }
    if (!context.renderbufferStorage(size.width, size.height)) return false;
    std::lock_guard lock(mutex_);
    storage_ = size;
    storageScale_ = scale;
    return true;
}

std::shared_ptr<gfx::Bitmap> GlLayer::reusableBitmap(PixelSize size)
{
    // Only the drawing thread touches the pool. A bitmap that only the pool holds is in no picture any more
    // (pictures never give theirs back), so it can take the next one.
    for (auto& b : pool_)
        if (b && b.use_count() == 1 && b->width() == size.width && b->height() == size.height) return b;
    auto fresh = gfx::Bitmap::create(size.width, size.height, true);
    if (!fresh) return nullptr;
    // Two in turn: the one on screen and the one being drawn.
    pool_[poolNext_] = fresh;
    poolNext_ = (poolNext_ + 1) % pool_.size();
    return fresh;
}

bool GlLayer::present(gfx::GlContext& context, bool topRowFirst, bool alphaWritten)
{
    PixelSize size;
    double scale;
    {
        std::lock_guard lock(mutex_);
        size = storage_;
        scale = storageScale_;
    }
    auto bitmap = reusableBitmap(size);
    if (!bitmap || !context.readPixelsInto(*bitmap, true, topRowFirst, alphaWritten)) return false;
    handOver(std::move(bitmap), scale);
    return true;
}

bool GlLayer::presentPixels(const std::function<bool(gfx::Bitmap&)>& fill)
{
    PixelSize size;
    double scale;
    {
        std::lock_guard lock(mutex_);
        size = size_;
        scale = scale_;
    }
    if (size.width <= 0 || size.height <= 0) return false;
    auto bitmap = reusableBitmap(size);
    if (!bitmap || !fill(*bitmap)) return false;
    handOver(std::move(bitmap), scale);
    return true;
}

void GlLayer::handOver(std::shared_ptr<gfx::Bitmap> bitmap, double scale)
{
    auto image = gfx::Image::withBitmap(std::move(bitmap), scale, gfx::ImageOrientation::Up);
    // A layer released before the main thread gets to the picture is left alone.
    std::weak_ptr<fnd::Object> weak = weak_from_this();
    fnd::RunLoop::main().perform(
        [weak, image] {
            if (auto object = weak.lock()) {
                auto* self = static_cast<GlLayer*>(object.get());
                self->setContents(image);
                ++self->presented_;
                // New contents damage the layer but start no transaction: the frame that shows them is
                // asked for here, so the picture reaches the screen at the end of this very turn.
                FrameClock::shared().setNeedsFrame();
            }
        },
        {fnd::kCommonRunLoopModes});
}

}  // namespace ui
