#pragma once
// A layer whose picture is drawn with OpenGL ES 2 on another thread. The drawing thread gives a renderbuffer
// the layer's pixel size (bounds × contents scale) as colour storage, draws into the framebuffer it belongs to,
// and presents: the pixels are read back and become the layer's contents on the main thread, where the
// renderer, PNG snapshots and the desktop window show them like any other layer's; each new picture asks the
// frame clock for a frame, so it is painted at the end of the main loop turn that took it.
//
// The drawable is RGBA8, not retained between frames, and opaque.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Graphics/GlContext.h"
#include "Platform/UI/Layer.h"

namespace ui {

class GlLayer : public LayerOf<GlLayer> {
public:
    GlLayer();
    const char* className() const override { return "GlLayer"; }

    // Drawable properties.
    static constexpr const char* kColorFormatRGBA8 = "RGBA8";
    const char* drawableColorFormat() const { return kColorFormatRGBA8; }
    bool retainedBacking() const { return false; }

    // Main thread: takes the pixel size from the bounds and contents scale for the drawing thread. Called by
    // setFrame and layout; call it after changing the bounds or the contents scale another way.
    void setFrame(const gfx::Rect& frame) override;
    void layoutSublayers() override;
    void refreshDrawableSize();
    // Any thread: the pixel size last taken (each side rounded, 0 for an empty layer).
    struct PixelSize {
        int width = 0, height = 0;
    };
    PixelSize drawableSize() const;

    // Drawing thread, context current, a renderbuffer bound to GL_RENDERBUFFER: gives it colour storage of
    // the drawable size. false for an empty size, one over the implementation's limit, or a GL error.
    bool renderbufferStorage(gfx::GlContext& context);
    // Drawing thread, the framebuffer of that renderbuffer bound: reads the picture back and hands it to the
    // main thread as the contents (at the contents scale taken with the size). false when nothing was read.
    // A drawer that drew upside down (GL's first row is the picture's top) and wrote alpha 1 everywhere says
    // so, and the read-back then neither turns the rows nor sets alpha.
    bool present(gfx::GlContext& context, bool topRowFirst = false, bool alphaWritten = false);

    // Drawing thread: a picture made without GL becomes the contents as a read-back one does. `fill` gets a
    // bitmap of the drawable size (B, G, R, A; rows top first) to write opaque pixels into; false when the
    // size is empty or `fill` fails.
    bool presentPixels(const std::function<bool(gfx::Bitmap&)>& fill);

    // Pictures that reached the contents so far.
    uint64_t presentedCount() const { return presented_.load(); }

private:
    std::shared_ptr<gfx::Bitmap> reusableBitmap(PixelSize size);
    // Hands the picture to the main thread as the contents.
    void handOver(std::shared_ptr<gfx::Bitmap> bitmap, double scale);

    // Drawing thread only: the bitmaps pictures were read into, reused once no picture holds them.
    std::array<std::shared_ptr<gfx::Bitmap>, 2> pool_;
    size_t poolNext_ = 0;
    mutable std::mutex mutex_;
    PixelSize size_;
    double scale_ = 1;
    PixelSize storage_;
    double storageScale_ = 1;
    std::atomic<uint64_t> presented_{0};
};

}  // namespace ui
