#pragma once
// The sizes of one kind of cell at one table width: upright and turned, plain and expanded.

#include "Platform/Graphics/Geometry.h"

struct OVTableViewCellMetricForWidth {
    gfx::Size portraitSize;
    gfx::Size portraitSizeExpanded;
    gfx::Size landscapeSize;
    gfx::Size landscapeSizeExpanded;

    bool operator==(const OVTableViewCellMetricForWidth&) const = default;
};
