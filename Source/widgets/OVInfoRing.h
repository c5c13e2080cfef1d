#pragma once
// The picture of the information buttons, which the platform's info-light button does not draw
// here: a ring with an "i" inside, in one colour. Both the rule values' buttons and the phone
// menu's details button show it.

#include "Platform/Graphics/Geometry.h"

namespace gfx {
class Context;
struct Color;
}  // namespace gfx

// Draws the ring, `diameter` across to the outer edge of its 1.5-point line, centred on `centre`,
// with the "i" (its dot and its stem) inside.
void ovDrawInfoRing(gfx::Context& c, gfx::Point centre, double diameter, const gfx::Color& color);
