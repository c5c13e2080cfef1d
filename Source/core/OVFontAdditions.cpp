#include "Source/core/OVFontAdditions.h"

gfx::Font ovTimeFont(const gfx::Font& font)
{
    // The receiver's own face (a medium or bold time label stays medium or bold) and size.
    return font.addingFeatures({{gfx::kNumberSpacingFeatureType, 1}, {gfx::kCharacterAlternativesFeatureType, 1}});
}
