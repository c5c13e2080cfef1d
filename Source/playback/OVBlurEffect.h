#pragma once
// The blurred, tinted backdrop over a paused or waiting video: a filter group that raises the saturation,
// blurs at a reduced size, and lays an opaque grey over the result. The effect type picks the grey and its
// share.

#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/ImageFilters.h"

#include <cstdint>
#include <memory>

class OVBlurEffect : public fnd::Object, public gfx::FilterGroup {
public:
    // Builds the chain with blur radius 13 px, saturation 2.2, downsampling 4 and effect type 0.
    OVBlurEffect();
    const char* className() const override { return "OVBlurEffect"; }

    // Forces the saturation stage (and so the blur after it) down to 1/downsampling of the rotated input size,
    // and the colour and blend stages to the full rotated size, when downsampling is above 1.
    void setInputSize(gfx::Size size, int index) override;

    // Types 0 to 5 set the grey and the mix of the table; any other value is stored and changes nothing else.
    void setEffectType(int64_t effectType);
    int64_t effectType() const { return effectType_; }

    void setBlurRadiusInPixels(double radius) { blurFilter_->setBlurRadiusInPixels(radius); }
    double blurRadiusInPixels() const { return blurFilter_->blurRadiusInPixels(); }
    void setSaturation(double saturation) { saturationFilter_->setSaturation(saturation); }
    double saturation() const { return saturationFilter_->saturation(); }
    void setDownsampling(double downsampling) { downsampling_ = downsampling; }
    double downsampling() const { return downsampling_; }

    // The stages, for a look at their settings.
    const gfx::SaturationFilter& saturationFilter() const { return *saturationFilter_; }
    const gfx::GaussianBlurFilter& blurFilter() const { return *blurFilter_; }
    const gfx::SolidColorGenerator& colorGenerator() const { return *colorGenerator_; }
    const gfx::AlphaBlendFilter& blendFilter() const { return *blendFilter_; }

private:
    std::shared_ptr<gfx::SaturationFilter> saturationFilter_;
    std::shared_ptr<gfx::GaussianBlurFilter> blurFilter_;
    std::shared_ptr<gfx::SolidColorGenerator> colorGenerator_;
    std::shared_ptr<gfx::AlphaBlendFilter> blendFilter_;
    double downsampling_ = 4.0;
    int64_t effectType_ = 0;
};
