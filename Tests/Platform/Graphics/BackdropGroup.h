#pragma once
// A filter group in the shape of a backdrop: saturation at a quarter of the size, a blur, then a
// blend (a tenth) with a colour at the full size. Its users set the saturation, radius and colour.

#include "Platform/Graphics/ImageFilters.h"

#include <memory>

namespace graphics_test {

class BackdropGroup : public gfx::FilterGroup {
public:
    BackdropGroup()
    {
        addFilter(sat);
        addFilter(blur);
        addFilter(colour);
        addFilter(blend);
        sat->addTarget(blur);
        blur->addTarget(blend, 0);
        colour->addTarget(blend, 1);
        setInitialFilters({sat});
        setTerminalFilter(blend);
        blend->setMix(0.1);
    }
    void setInputSize(gfx::Size size, int index) override
    {
        const gfx::Size rotated = sat->rotatedSize(size, index);
        sat->forceProcessingAtSize({rotated.width / 4, rotated.height / 4});
        colour->forceProcessingAtSize(rotated);
        blend->forceProcessingAtSize(rotated);
        FilterGroup::setInputSize(size, index);
    }
    std::shared_ptr<gfx::SaturationFilter> sat = std::make_shared<gfx::SaturationFilter>();
    std::shared_ptr<gfx::GaussianBlurFilter> blur = std::make_shared<gfx::GaussianBlurFilter>();
    std::shared_ptr<gfx::SolidColorGenerator> colour = std::make_shared<gfx::SolidColorGenerator>();
    std::shared_ptr<gfx::AlphaBlendFilter> blend = std::make_shared<gfx::AlphaBlendFilter>();
};

}  // namespace graphics_test
