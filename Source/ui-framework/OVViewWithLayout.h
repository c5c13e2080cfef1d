#pragma once
// A view that owns a frame layout, runs it whenever it is laid out, and answers its intrinsic
// size from the layout's content-size actions (against a preferred width or height when one is
// set). Subclasses fill the layout when they are made and invalidate the intrinsic size when
// their content changes.

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLayoutDependentContentSize.h"

#include "Platform/UI/View.h"

#include <memory>

class OVViewWithLayout : public ui::View, public OVPreferredMaxLayoutSizeView {
public:
    explicit OVViewWithLayout(const gfx::Rect& frame = {});
    const char* className() const override { return "OVViewWithLayout"; }

    // Made on first access.
    const std::shared_ptr<OVLayout>& layout() const;

    // The platform's layout, then this view's layout with the view as container.
    void layoutSubviews() override;
    // Only marks the cached size stale.
    void invalidateIntrinsicContentSize() override;
    gfx::Size intrinsicContentSize() const override;

    float preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    float preferredMaxLayoutHeight() const { return preferredMaxLayoutHeight_; }
    // Each marks the cached size stale (even for the same value) and stores the value; 0: none.
    void setPreferredMaxLayoutWidth(float width) override;
    void setPreferredMaxLayoutHeight(float height) override;

private:
    mutable std::shared_ptr<OVLayout> layout_;
    mutable gfx::Size lastIntrinsicSize_{-1, -1};
    float preferredMaxLayoutWidth_ = 0;
    float preferredMaxLayoutHeight_ = 0;
};
