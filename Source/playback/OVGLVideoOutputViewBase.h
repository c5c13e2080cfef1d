#pragma once
// The GL renderer of the video output: a view that draws two-plane 4:2:0 frames into a GL layer. A frame is
// scaled, turned by quarters, converted and adjusted on the processor, which costs less where the window's
// surface is in the processor's memory (see drawsOnProcessor); one with a display mapping or another turn is
// drawn with OpenGL ES 2, converting colour and applying the adjustments per pixel in the shader.
//
// All drawing runs on the view's "OpenGL Queue" (one operation at a time), which is suspended while the
// application is not active. Frames handed over meanwhile replace each other: at most the newest waiting
// frame and the one just handed over stay queued. The GL layer is sized to the pixels the view covers on
// screen (the desktop window's pixels where it is open), or to the video's pixel size (from the natural size)
// where that is smaller, so a picture is converted once per pixel shown, and scaled over the view by its
// transform.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Media/VideoPicture.h"
#include "Source/playback/OVVideoOutputView.h"

namespace gfx {
class GlContext;
}
namespace ui {
class GlLayer;
}

class OVGLVideoOutputViewBase : public OVVideoOutputView {
public:
    explicit OVGLVideoOutputViewBase(const gfx::Rect& frame);
    ~OVGLVideoOutputViewBase() override;
    const char* className() const override { return "OVGLVideoOutputViewBase"; }

    // GLSL ES 1.00. Attributes "position" (location 0) and "texCoord" (1); uniforms "rotation", and in the
    // fragment shader "SamplerY", "SamplerUV", "colorConversionMatrix", "brightness", "contrast", "exposure".
    static const char* vertexShaderSource();
    // With the RG texture formats the chroma pair is read from red and green; without them (LUMINANCE_ALPHA)
    // from red and alpha.
    static std::string fragmentShaderSource(bool textureRG);

    // The size assumed when the natural size is unknown.
    static gfx::Size defaultNaturalSize() { return {2048, 1152}; }
    // The largest side the GL layer's backing gets, whatever the renderbuffer limit.
    static constexpr double kMaxLayerPixels = 4096;

    // The GL layer's bounds in points for a natural size in pixels on a screen of `screenScale`: each side
    // natural / scale, rounded and made even (an odd value gains one). A natural size that is not finite
    // or not positive counts as unknown; a larger one than min(maxRenderbufferSize, 4096) pixels a side is
    // scaled down to fit, its aspect kept.
    static gfx::Size layerSizeForNaturalSize(gfx::Size naturalPixels, double screenScale, int maxRenderbufferSize);

    // Uniform locations, written by every view when it links its program (all link the same texts).
    enum Uniform { UniformY, UniformUV, UniformRotation, UniformColorConversionMatrix, UniformBrightness,
                   UniformContrast, UniformExposure, UniformTransferFunction, UniformGamutConversionMatrix,
                   UniformSignalPeak, UniformSampleScale, UniformCount };
    static int uniformLocation(Uniform u);

    bool supportsAdjustments() const override { return true; }

    // --- drawing ---------------------------------------------------------------------------------------
    // Any thread. Queues the buffer for drawing (nullptr redraws the last frame, or black after
    // itemDidChange), cancelling every waiting frame but the newest.
    void displayPixelBuffer(av::PixelBufferPtr buffer);
    // On the "OpenGL Queue": draws the buffer (or the last textures) and presents the picture.
    virtual void displayPixelBufferInternal(av::PixelBufferPtr buffer);
    // Whether the buffer is drawn by the processor rather than the shader: scaled to the pixels shown and
    // converted there, then handed to the GL layer as a read-back picture would be. Any picture in the
    // display's own colours and range, turned by whole quarters if at all, with adjustments the processor
    // conversion takes (av::PictureLook::isShownByProcessor). A subclass may keep every picture on the shader.
    virtual bool drawsOnProcessor(const av::PixelBuffer& buffer) const;
    // The adjustments and the turn as the processor conversion takes them (quarterTurns −1: not whole quarters).
    av::PictureLook pictureLook() const;
    // Releases the textures and draws black.
    void itemDidChange();
    // Adds a highest-priority operation that suspends the queue, and waits until it has run.
    void suspendOpenGLQueue();
    void willResignActive();
    void didBecomeActive();

    // The affine transform of the video track: the shader turns the picture by −atan2(b, a).
    void setPreferredTransform(const gfx::AffineTransform& t);
    float rotationAngle() const { return rotationAngle_.load(); }

    // The video's size in pixels; subclasses that know the item's size answer it.
    virtual gfx::Size naturalSize() const { return defaultNaturalSize(); }
    void layoutSubviews() override;
    void setLayoutUsingTransform(bool v) override;

    float contrast() const override { return contrast_.load(); }
    void setContrast(float v) override { contrast_ = v; }
    float brightness() const override { return brightness_.load(); }
    void setBrightness(float v) override { brightness_ = v; }
    float exposure() const override { return exposure_.load(); }
    void setExposure(float v) override { exposure_ = v; }

    // --- state -----------------------------------------------------------------------------------------
    const std::shared_ptr<fnd::OperationQueue>& openGLQueue() const { return openGLQueue_; }
    const std::shared_ptr<ui::GlLayer>& eaglLayer() const { return eaglLayer_; }
    // The renderbuffer's size in pixels (0 × 0 until a framebuffer exists).
    struct PixelSize {
        int width = 0, height = 0;
    };
    PixelSize sizeInPixels() const;
    // The colour matrix of the last buffer drawn (BT.709 at first).
    std::array<float, 9> preferredConversion() const;
    // Whether a context, a program and a texture cache exist. The context is made by the first drawing
    // (or prepareContext) and let go again once nothing was drawn for kContextQuietSeconds.
    bool isReady() const;
    bool hasContext() const;
    // Makes the context now, on the queue, and waits for it; isReady() after. False while suspended.
    bool prepareContext();
    // Validates the drawing program against the context's current state, on the queue, and waits;
    // the driver's validate log goes to the console. False without a program.
    bool validateProgram();
    static constexpr double kContextQuietSeconds = 10;
    // GL contexts of views alive now.
    static size_t liveContexts();

    // Test seam: where set-up gets its context (the default makes one on Mesa EGL).
    using ContextFactory = std::function<std::unique_ptr<gfx::GlContext>(std::string* error)>;
    static void setContextFactory(ContextFactory factory);
    // Test seam: contexts made from now on take two-byte pictures rounded to bytes, as on a GPU without
    // 16-bit normalised textures.
    static void setNarrowsDeepPictures(bool narrow);
    // Test seam: contexts made from now on link `source` as their fragment shader instead of the drawing one
    // (empty: the drawing one again), so that what the driver says of a program that does not link or does not
    // validate can be seen reaching the log.
    static void setFragmentShaderOverride(std::string source);
    // Views torn down while their queue was suspended whose GL objects are still to be released.
    static size_t pendingDeferredCleanUps();
    // GL objects of views (a context each) not yet released, the views' own and deferred ones.
    static size_t liveGlStates();

    // The GL objects of one view; they outlive the view when its tear-down has to be deferred.
    struct GlState;

protected:
    void doInit() override;
    void outputViewDidPause() override;
    void outputViewDidResume() override {}

private:
    // Something was drawn now: the context is let go kContextQuietSeconds after the last drawing.
    void noteDrawn();
    static void scheduleContextRelease(const std::shared_ptr<GlState>& gl,
                                       const std::shared_ptr<fnd::OperationQueue>& queue, double delay);

    std::shared_ptr<GlState> gl_;
    std::shared_ptr<ui::GlLayer> eaglLayer_;
    std::shared_ptr<fnd::OperationQueue> openGLQueue_;
    std::atomic<float> rotationAngle_{0};
    std::atomic<float> brightness_{0}, contrast_{1}, exposure_{0};
    fnd::NotificationCenter::Token didBecomeActiveToken_ = 0;
    fnd::NotificationCenter::Token willResignActiveToken_ = 0;
};
