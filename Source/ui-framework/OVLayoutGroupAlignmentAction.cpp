/*
 * Shifts a group of views by a single offset, so their positions relative to each other do not
 * change. The pass measures the group's extent on the chosen axis, then the reference extent,
 * either from other views or from 0 to the container's size. The alignment type turns the two
 * extents into an offset, which is adjusted, clamped and rounded before each rect is moved. It
 * reads the rects as they stand, so actions that place these views must run first.
 */
#include "Source/ui-framework/OVLayoutGroupAlignmentAction.h"

#include "Source/ui-framework/OVLayoutException.h"
#include "Source/ui-framework/OVLayoutState.h"

#include <algorithm>
#include <cmath>

namespace {
// Starts inside out, so the first measured view replaces both ends through min and max. The any
// flag tells a real extent from an untouched one.
struct Extent {
    float start = std::numeric_limits<float>::infinity();
    float end = -std::numeric_limits<float>::infinity();
    bool any = false;
};

Extent measure(OVLayoutState& state, const OVLayoutGroupAlignmentAction::Views& views, bool horizontal)
{
    Extent e;
    for (const auto& v : views) {
        // Hidden views and views with no area do not stretch the extent, though they still move
        // with the group.
        if (!v || v->isHidden()) continue;
        auto r = state.layoutRectForView(v);
        if (r->width() == 0 || r->height() == 0) continue;
        e.start = std::min(e.start, horizontal ? r->left() : r->top());
        e.end = std::max(e.end, horizontal ? r->right() : r->bottom());
        e.any = true;
    }
    return e;
}
}  // namespace

std::shared_ptr<OVLayoutGroupAlignmentAction> OVLayoutGroupAlignmentAction::alignViews(Views views,
                                                                                      Views relativeToViews,
                                                                                      int32_t type, int32_t axis)
{
    auto a = alignViews(std::move(views), type, axis);
    // Setting the optional, even to an empty list, selects view references over the container.
    a->toViewGroup_ = std::move(relativeToViews);
    return a;
}

std::shared_ptr<OVLayoutGroupAlignmentAction> OVLayoutGroupAlignmentAction::alignViews(Views views, int32_t type,
                                                                                      int32_t axis)
{
    auto a = std::make_shared<OVLayoutGroupAlignmentAction>();
    a->viewGroup_ = std::move(views);
    a->type_ = type;
    a->axis_ = axis;
    return a;
}

void OVLayoutGroupAlignmentAction::perform(OVLayoutState& state)
{
    using K = OVLayoutException::Kind;
    if (type_ == OVLayoutAlignmentResize)
        throw OVLayoutException(K::SetUp, "OVLayoutGroupAlignmentAction does not support resize alignment");
    if (type_ == OVLayoutAlignmentBaseline)
        throw OVLayoutException(K::SetUp, "OVLayoutGroupAlignmentAction does not support baseline alignment");
    bool horizontal = axis_ == OVLayoutAxisHorizontal;
    Extent group = measure(state, viewGroup_, horizontal);
    // With nothing to measure in the group there is nothing to align, so an unknown type raises no
    // error in that case.
    if (!group.any) return;
    Extent ref;
    if (toViewGroup_) {
        ref = measure(state, *toViewGroup_, horizontal);
    } else {
        ref.start = 0;
        ref.end = horizontal ? state.containerWidth() : state.containerHeight();
    }
    float offset;
    switch (type_) {
    case OVLayoutAlignmentLeading: offset = ref.start - group.start; break;
    case OVLayoutAlignmentCenter:
        // The distance between midpoints: a group from 10 to 50 in a container 100 wide gives 50 -
        // 30 = 20.
        offset = (ref.start + (ref.end - ref.start) / 2) - (group.start + (group.end - group.start) / 2);
        break;
    case OVLayoutAlignmentTrailing: offset = ref.end - group.end; break;
    default: throw OVLayoutException(K::SetUp, "Invalid alignment mode");
    }
    // Reference views that are all hidden or of zero size have no extent: the offset comes out
    // infinite or not a number (which the clamping below would turn into an infinity), and moving
    // by it would wreck every frame of the group.
    offset += additionalOffset_;
    // The upper limit is applied last, so it wins if the limits cross. Rounding to whole points
    // comes after clamping.
    if (std::isfinite(offset)) offset = std::round(std::min(std::max(minOffset_, offset), maxOffset_));
    if (!std::isfinite(offset))
        throw OVLayoutException(K::RunTime,
                                "Calculated offset is not a number. It looks like either some of the views do not "
                                "have complete layout rectangle or the views are no longer in hierarchy.");
    gfx::Point delta = horizontal ? gfx::Point{offset, 0} : gfx::Point{0, offset};
    for (const auto& v : viewGroup_) {
        // moveBy also shifts the rects of views nested inside v.
        if (v) state.layoutRectForView(v)->moveBy(delta);
    }
}
