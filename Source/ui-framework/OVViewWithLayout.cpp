/*
 * Answers the intrinsic size from the layout and caches it, so the layout measures again only
 * after an invalidation. The cache counts as stale while its width is -1, the value that
 * invalidateIntrinsicContentSize and both preferred-size setters put there.
 */
#include "Source/ui-framework/OVViewWithLayout.h"

OVViewWithLayout::OVViewWithLayout(const gfx::Rect& frame) : ui::View(frame)
{
    OVViewWithLayout::invalidateIntrinsicContentSize();
}

const std::shared_ptr<OVLayout>& OVViewWithLayout::layout() const
{
    if (!layout_) layout_ = std::make_shared<OVLayout>();
    return layout_;
}

void OVViewWithLayout::layoutSubviews()
{
    // The platform's pass runs first, so the frames set by the layout's own actions are the last
    // ones applied.
    ui::View::layoutSubviews();
    layout()->performLayoutInContainerView(sharedAs<ui::View>());
}

void OVViewWithLayout::invalidateIntrinsicContentSize() { lastIntrinsicSize_ = {-1, -1}; }

void OVViewWithLayout::setPreferredMaxLayoutWidth(float width)
{
    invalidateIntrinsicContentSize();
    preferredMaxLayoutWidth_ = width;
}

void OVViewWithLayout::setPreferredMaxLayoutHeight(float height)
{
    invalidateIntrinsicContentSize();
    preferredMaxLayoutHeight_ = height;
}

gfx::Size OVViewWithLayout::intrinsicContentSize() const
{
    if (lastIntrinsicSize_.width != -1) return lastIntrinsicSize_;
    auto self = std::const_pointer_cast<OVViewWithLayout>(
        std::dynamic_pointer_cast<const OVViewWithLayout>(weak_from_this().lock()));
    float w = preferredMaxLayoutWidth_, h = preferredMaxLayoutHeight_;
    gfx::Size size;
    // A preferred dimension is returned unchanged and only the other is measured: width 200 with
    // height 0 gives {200, measured height}. With both set, the layout isn't asked.
    if (w == 0 && h == 0) size = layout()->calculateContentSizeForContainerView(self);
    else if (h == 0) size = {w, layout()->calculateContentHeightForWidth(w, self)};
    else if (w == 0) size = {layout()->calculateContentWidthForHeight(h, self), h};
    else size = {w, h};
    lastIntrinsicSize_ = size;
    return size;
}
