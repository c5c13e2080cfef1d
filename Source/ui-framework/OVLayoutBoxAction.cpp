/*
 * The factory only stores the settings; perform does the work in one forward pass over the rects
 * of the visible views. Each rect is placed from its predecessor's already updated edges, so the
 * first view is the anchor and earlier actions must have positioned it. Alignment travels down the
 * chain in the same way.
 */
#include "Source/ui-framework/OVLayoutBoxAction.h"

#include "Source/ui-framework/OVLayoutException.h"
#include "Source/ui-framework/OVLayoutState.h"

std::shared_ptr<OVLayoutBoxAction> OVLayoutBoxAction::boxActionWithViews(Views views, int32_t alignmentType,
                                                                         int32_t axis, float spacing, bool fill)
{
    auto a = std::make_shared<OVLayoutBoxAction>();
    a->views_ = std::move(views);
    a->alignment_ = alignmentType;
    a->axis_ = axis;
    a->spacing_ = spacing;
    a->fill_ = fill;
    return a;
}

void OVLayoutBoxAction::perform(OVLayoutState& state)
{
    bool horizontal = axis_ == OVLayoutAxisHorizontal;
    // Checked before a rect is fetched, so a wrong set-up leaves the state as it was.
    if (!horizontal && alignment_ == OVLayoutAlignmentBaseline)
        throw OVLayoutException(OVLayoutException::Kind::SetUp,
                                "Baseline alignment can only be used when aligning views on horizontal axis");
    std::vector<std::shared_ptr<OVLayoutRect>> rects;
    for (const auto& v : views_) {
        // Hidden and null views are left out entirely, so their neighbours close up and no spacing
        // is spent on them.
        if (v && !v->isHidden()) rects.push_back(state.layoutRectForView(v));
    }
    if (rects.size() < 2) return;
    float k = static_cast<float>(rects.size());
    float s = 0;
    if (fill_) {
        // The span must be read before the loop changes widths. With a first left of 10, a last
        // right of 310, three views and a spacing of 15, it is 300 and each view gets (300 - 30) /
        // 3 = 90.
        float span = horizontal ? rects.back()->right() - rects.front()->left()
                                : rects.back()->bottom() - rects.front()->top();
        s = (span - spacing_ * (k - 1)) / k;
    }
    for (size_t i = 0; i < rects.size(); ++i) {
        OVLayoutRect& r = *rects[i];
        if (fill_) {
            if (horizontal) r.setWidth(s);
            else r.setHeight(s);
        }
        // The first rect takes the shared length under fill but is neither moved nor aligned.
        if (i == 0) continue;
        const OVLayoutRect& p = *rects[i - 1];
        if (horizontal) r.setLeft(p.right() + spacing_);
        else r.setTop(p.bottom() + spacing_);
        switch (alignment_) {
        case OVLayoutAlignmentLeading:
            if (horizontal) r.setTop(p.top());
            else r.setLeft(p.left());
            break;
        case OVLayoutAlignmentCenter:
            if (horizontal) r.setCenterY(p.centerY());
            else r.setCenterX(p.centerX());
            break;
        case OVLayoutAlignmentTrailing:
            if (horizontal) r.setBottom(p.bottom());
            else r.setRight(p.right());
            break;
        case OVLayoutAlignmentBaseline: r.setBaseline(p.baseline()); break;
        case OVLayoutAlignmentResize:
            if (horizontal) {
                r.setTop(p.top());
                r.setBottom(p.bottom());
            } else {
                r.setLeft(p.left());
                r.setRight(p.right());
            }
            break;
        // Other values, including the default 0, stack the views and leave the cross axis alone.
        default: break;
        }
    }
}
