#pragma once
// The font of time texts.

#include "Platform/Graphics/Font.h"

// A font of the same family and point size with the number-spacing feature (type 6,
// selector 1) and the character-alternatives feature (type 17, selector 1) added.
gfx::Font ovTimeFont(const gfx::Font& font);
