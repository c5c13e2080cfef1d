#pragma once
// One step of a frame layout: it reads and writes the rects of a pass's state. The base does
// nothing.

#include "Platform/Foundation/Object.h"

#include <cstdint>

class OVLayoutState;

enum OVLayoutAlignmentType : int32_t {
    OVLayoutAlignmentLeading = 1,  // left or top
    OVLayoutAlignmentCenter = 2,
    OVLayoutAlignmentTrailing = 3,  // right or bottom
    OVLayoutAlignmentBaseline = 4,
    OVLayoutAlignmentResize = 5,  // both edges
};

enum OVLayoutAxis : int32_t {
    OVLayoutAxisHorizontal = 0,
    OVLayoutAxisVertical = 1,
};

class OVLayoutAction : public fnd::Object {
public:
    const char* className() const override { return "OVLayoutAction"; }
    // May raise OVLayoutException; a layout pass catches it and skips the action.
    virtual void perform(OVLayoutState& state) { (void)state; }
};
