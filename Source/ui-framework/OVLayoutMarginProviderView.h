#pragma once
// A view that gives layout margins to the frame layouts inside it: the nearest provider at or
// above a layout's container decides the container's margins.

#include "Platform/Graphics/Geometry.h"

#include <optional>

class OVLayoutMarginProviderView {
public:
    virtual ~OVLayoutMarginProviderView() = default;
    // Edge insets (top, left, bottom, right) applied to the margin bounds.
    virtual gfx::EdgeInsets ovLayoutMargins() const = 0;
    // The rectangle, in the provider's own coordinates, that the margins apply to; nothing
    // means the provider's bounds.
    virtual std::optional<gfx::Rect> ovLayoutMarginBounds() const { return std::nullopt; }
};
