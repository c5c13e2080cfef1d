#pragma once
// Where a layer's contents picture goes inside its bounds, by gravity name: "resize" (the
// default: stretched to the bounds), "resizeAspect" (whole, as large as fits, centred),
// "resizeAspectFill" (covering the bounds, centred), "center", and the edges and corners "top",
// "bottom", "left", "right", "topLeft", "topRight", "bottomLeft", "bottomRight" (natural size,
// pinned there). The y axis points down: "top" is the bounds' smallest y. An unknown name
// stretches like "resize". Views name their content mode's gravity with gravityForContentMode.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <string_view>

namespace ui {

// The rectangle (in the bounds' coordinates) a picture of `size` points takes; it may reach
// past the bounds (aspect fill, centre and the edge modes with a larger picture).
gfx::Rect placeContents(std::string_view gravity, const gfx::Rect& bounds, gfx::Size size);

// The gravity that shows a content mode; "resize" for scale to fill and redraw.
const char* gravityForContentMode(ContentMode mode);

}  // namespace ui
