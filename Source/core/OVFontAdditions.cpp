#include "Source/core/OVFontAdditions.h"

gfx::Font ovTimeFont(const gfx::Font& font)
{
    gfx::Font base = font.isSystemFont() ? gfx::Font::systemFont(font.pointSize())
                                         : gfx::Font::withFamily(font.familyName(), font.pointSize());
    return base.addingFeatures({{gfx::kNumberSpacingFeatureType, 1}, {gfx::kCharacterAlternativesFeatureType, 1}});
}
