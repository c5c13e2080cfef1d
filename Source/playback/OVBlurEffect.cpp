#include "Source/playback/OVBlurEffect.h"

#include <iterator>

namespace {

struct Tint {
    double grey, mix;
};

// Per effect type: the opaque grey laid over the blurred picture, and its share.
constexpr Tint kTints[] = {
    {1.0, 0.3},    // light veil
    {1.0, 0.5},    // stronger light veil
    {0.97, 0.82},  // almost white
    {0.11, 0.4},   // dark grey veil
    {0.0, 0.73},   // strong black veil
    {0.0, 0.1},    // slight darkening
};

}  // namespace

OVBlurEffect::OVBlurEffect()
    : saturationFilter_(std::make_shared<gfx::SaturationFilter>()),
      blurFilter_(std::make_shared<gfx::GaussianBlurFilter>()),
      colorGenerator_(std::make_shared<gfx::SolidColorGenerator>()),
      blendFilter_(std::make_shared<gfx::AlphaBlendFilter>())
{
    addFilter(saturationFilter_);
    addFilter(blurFilter_);
    addFilter(colorGenerator_);
    addFilter(blendFilter_);
    saturationFilter_->addTarget(blurFilter_);
    blurFilter_->addTarget(blendFilter_, 0);
    colorGenerator_->addTarget(blendFilter_, 1);
    setInitialFilters({saturationFilter_});
    setTerminalFilter(blendFilter_);

    setBlurRadiusInPixels(13);
    setSaturation(2.2);
    setDownsampling(4.0);
    setEffectType(0);
}

void OVBlurEffect::setEffectType(int64_t effectType)
{
    effectType_ = effectType;
    if (effectType < 0 || effectType >= int64_t(std::size(kTints))) return;
    const Tint& t = kTints[effectType];
    colorGenerator_->setColor(gfx::Color(t.grey, t.grey, t.grey, 1.0));
    blendFilter_->setMix(t.mix);
}

void OVBlurEffect::setInputSize(gfx::Size size, int index)
{
    if (downsampling_ > 1) {
        const gfx::Size rotated = saturationFilter_->rotatedSize(size, index);
        saturationFilter_->forceProcessingAtSize({rotated.width / downsampling_, rotated.height / downsampling_});
        colorGenerator_->forceProcessingAtSize(rotated);
        blendFilter_->forceProcessingAtSize(rotated);
    } else {
        // Sizes forced by an earlier run at a higher downsampling would otherwise keep the blur small.
        saturationFilter_->forceProcessingAtSize({});
        colorGenerator_->forceProcessingAtSize({});
        blendFilter_->forceProcessingAtSize({});
    }
    gfx::FilterGroup::setInputSize(size, index);
}
