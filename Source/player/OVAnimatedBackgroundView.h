#pragma once
// The slowly moving backdrop behind the phone menu: a soft radial gradient picture, much larger
// than the view, drifts and changes its size under a faint coloured tint. Each leg interpolates
// linearly towards random targets in 100 steps of 0.1 s. The first targets of an item come from
// a seed derived from the item (randomizeWithSeed), so every item has its own starting look and
// tint; later targets come from the process-wide generator and keep the tint. Steps advance only
// while the view can be seen; while it is in no window the loop sleeps and resumes where its
// leg stopped. Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace fnd {
class PerformHandle;
}
namespace gfx {
class Image;
}
namespace ui {
class ImageView;
}

// The background's layer: moving and scaling the picture must not ask the view for another
// layout pass (which would move the picture again).
class OVAnimatedBackgroundViewLayer : public ui::Layer {
public:
    const char* className() const override { return "OVAnimatedBackgroundViewLayer"; }
    bool disableSetNeedsLayout() const { return disableSetNeedsLayout_; }
    void setDisableSetNeedsLayout(bool v) { disableSetNeedsLayout_ = v; }
    void setNeedsLayout() override;

private:
    bool disableSetNeedsLayout_ = false;
};

class OVAnimatedBackgroundView : public ui::View {
public:
    static constexpr int32_t kStepsPerLeg = 100;
    static constexpr double kStepInterval = 0.1;
    static constexpr double kPictureSide = 150;  // points, on a 320-point-wide phone

    // initWithFrame: (the view comes whole from here).
    static std::shared_ptr<OVAnimatedBackgroundView> create(const gfx::Rect& frame = {});
    explicit OVAnimatedBackgroundView(const gfx::Rect& frame = {});  // use create()
    ~OVAnimatedBackgroundView() override;
    const char* className() const override { return "OVAnimatedBackgroundView"; }

    // The seed of an item: the 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619) of
    // the item id's bytes, so an item looks the same on every run.
    static uint32_t seedForItemId(std::string_view itemId);

    // The gradient picture, 150 x 150 points at the screen's scale, made once per view.
    std::shared_ptr<const gfx::Image> imageOfGradientBackground();
    // New targets from the seed (tint included); a running loop jumps to them at once.
    void randomizeWithSeed(uint32_t seed);
    void layoutSubviews() override;
    void didMoveToWindow() override;

    // The loop: a finished (or not yet started) leg makes the next; then the next call 0.1 s on.
    void animateToNext();
    // One step when the view can be seen; YES when the leg is complete.
    bool performAnimationStep();
    void updatePositionAndScale();
    void generateRandomValuesWithSeed(uint32_t seed, bool preserveTint);

    // --- state (for tests) -------------------------------------------------------------------------
    const std::shared_ptr<ui::ImageView>& gradientImageView() const { return gradientImageView_; }
    // Full size above the picture; its colour carries the tint and the tint's alpha.
    const std::shared_ptr<ui::View>& tintView() const { return tintView_; }
    gfx::Point centerStart() const { return centerStart_; }
    gfx::Point centerStop() const { return centerStop_; }
    gfx::Point scaleStart() const { return scaleStart_; }
    gfx::Point scaleStop() const { return scaleStop_; }
    gfx::Color tintColorStart() const { return tintColorStart_; }
    gfx::Color tintColorStop() const { return tintColorStop_; }
    float tintAlphaStart() const { return tintAlphaStart_; }
    float tintAlphaStop() const { return tintAlphaStop_; }
    int32_t currentStep() const { return currentStep_; }
    int32_t totalSteps() const { return totalSteps_; }
    // Whether a next step is planned (the loop sleeps while the view is in no window).
    bool isStepScheduled() const;

private:
    void addViews();
    OVAnimatedBackgroundViewLayer& backgroundLayer() const;
    void scheduleNext();
    void cancelNext();

    std::shared_ptr<ui::ImageView> gradientImageView_;
    std::shared_ptr<const gfx::Image> imageOfGradientBackground_;
    std::shared_ptr<ui::View> tintView_;
    gfx::Point centerStart_, centerStop_;
    gfx::Point scaleStart_, scaleStop_;
    gfx::Color tintColorStart_, tintColorStop_;
    float tintAlphaStart_ = 0, tintAlphaStop_ = 0;
    int32_t currentStep_ = 0;
    int32_t totalSteps_ = 0;
    std::shared_ptr<fnd::PerformHandle> next_;
};

// Component by component, alpha included: (1 - t) x from + t x to.
gfx::Color OVInterpolateColors(const gfx::Color& from, const gfx::Color& to, float t);
// The colour as one pixel of an 8-bit device RGB bitmap shows it, with its own alpha kept.
gfx::Color OVColorToDeviceRGB(const gfx::Color& color);
