#pragma once
// The frame a layout pass is building for one view. Layout actions set attribute values; on
// each axis only the two attributes set most recently are stored and the rest are derived from
// them (and from the view's intrinsic size where a size is missing). Values are 32-bit floats in
// points, in the container view's space; kUnset marks a value not known yet.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/View.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>

class OVLayoutState;

enum OVLayoutAttribute : int32_t {
    OVLayoutAttributeNone = 0,
    OVLayoutAttributeTop = 1,
    OVLayoutAttributeLeft = 2,
    OVLayoutAttributeRight = 3,
    OVLayoutAttributeBottom = 4,
    OVLayoutAttributeWidth = 5,
    OVLayoutAttributeHeight = 6,
    OVLayoutAttributeCenterX = 7,
    OVLayoutAttributeCenterY = 8,
    OVLayoutAttributeBaseline = 9,
    OVLayoutAttributePreferredMaxLayoutWidth = 10,
    OVLayoutAttributePreferredMaxLayoutHeight = 11,
};

// The attributes a layout builder chain names a view's edge or size by, as (word, attribute):
// the builders' words are declared and defined from this one list.
#define OV_LAYOUT_BUILDER_WORDS(X)                                                                        \
    X(top, OVLayoutAttributeTop) X(left, OVLayoutAttributeLeft) X(right, OVLayoutAttributeRight)          \
    X(bottom, OVLayoutAttributeBottom) X(width, OVLayoutAttributeWidth) X(height, OVLayoutAttributeHeight) \
    X(centerX, OVLayoutAttributeCenterX) X(centerY, OVLayoutAttributeCenterY)                             \
    X(baseline, OVLayoutAttributeBaseline)

// A plain object rather than fnd::Object: every pass makes one per view, and reads them often.
class OVLayoutRect {
public:
    // The largest finite float: a value neither stored nor derivable.
    static constexpr float kUnset = FLT_MAX;

    OVLayoutRect(const std::weak_ptr<ui::View>& view, const std::weak_ptr<OVLayoutState>& state);
    // For rects made in blocks: `state` is the block's shared weak reference, which outlives the
    // rect.
    OVLayoutRect(const std::weak_ptr<ui::View>& view, const std::weak_ptr<OVLayoutState>* state);
    OVLayoutRect(const OVLayoutRect&) = delete;
    OVLayoutRect& operator=(const OVLayoutRect&) = delete;
    const char* className() const { return "OVLayoutRect"; }

    std::shared_ptr<ui::View> view() const { return view_.lock(); }
    bool isViewGone() const { return view_.expired(); }
    std::shared_ptr<OVLayoutState> state() const { return state_->lock(); }

    // Stored value, else derived from the axis' two stored attributes.
    float top() const;
    float left() const;
    float right() const;
    float bottom() const;
    float centerX() const;
    float centerY() const;
    // Stored or derived, else the view's intrinsic width (height).
    float width() const;
    float height() const;
    float getWidthWithoutFallbackToIntrinsic() const;
    float getHeightWithoutFallbackToIntrinsic() const;

    void setTop(float v);
    void setLeft(float v);
    void setRight(float v);
    void setBottom(float v);
    void setWidth(float v);
    void setHeight(float v);
    void setCenterX(float v);
    void setCenterY(float v);

    float preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    float preferredMaxLayoutHeight() const { return preferredMaxLayoutHeight_; }
    void setPreferredMaxLayoutWidth(float v);
    void setPreferredMaxLayoutHeight(float v);

    // Distance from the view's bottom up to its text baseline (0 for views without text).
    float baselineOffset() const;
    float baseline() const;
    void setBaseline(float v);

    // The view's intrinsic size, measured against the width and height known so far; kept until
    // an attribute changes (except for views without an intrinsic width).
    gfx::Size getViewIntrinsicContentSize() const;

    // Moves the stored positions; sizes and the set order stay.
    void adjustOffsetBy(gfx::Point delta);
    // adjustOffsetBy, and the same for the rects of every view inside this one.
    void moveBy(gfx::Point delta);
    // Left, top, width and height from the view's bounds in container coordinates (zeros for
    // no view).
    void setToViewFrame(const ui::View* view);
    // Takes over the other rect's values and set order (not its preferred maximum sizes).
    void assign(const OVLayoutRect& other);

    // Up to the next half point; to whole points (halves away from zero) below scale 2.
    static float round(float value);
    bool valid() const;
    gfx::Rect buildAlignmentRect() const;
    // The same for a screen of the given scale (a pass reads the scale once).
    gfx::Rect buildAlignmentRect(double screenScale) const;

    void setValue(float value, int32_t attribute);
    float valueForAttribute(int32_t attribute) const;
    std::string description() const;

    void resetAttribute(int32_t attribute);
    void willSetHorizontalAttribute(int32_t attribute, float value);
    void willSetVerticalAttribute(int32_t attribute, float value);

    int32_t lastSetHorizontalAttribute() const { return lastSetHorizontal_; }
    int32_t previouslySetHorizontalAttribute() const { return previouslySetHorizontal_; }
    int32_t lastSetVerticalAttribute() const { return lastSetVertical_; }
    int32_t previouslySetVerticalAttribute() const { return previouslySetVertical_; }
    gfx::Size cachedContentSize() const { return {cachedContentWidth_, cachedContentHeight_}; }

private:
    static void noteSet(int32_t attribute, float value, int32_t& last, int32_t& previous, OVLayoutRect& rect);

    std::weak_ptr<ui::View> view_;
    std::weak_ptr<OVLayoutState> ownState_;
    const std::weak_ptr<OVLayoutState>* state_;
    float top_ = kUnset, left_ = kUnset, right_ = kUnset, bottom_ = kUnset;
    float width_ = kUnset, height_ = kUnset, centerX_ = kUnset, centerY_ = kUnset;
    float preferredMaxLayoutWidth_ = 0, preferredMaxLayoutHeight_ = 0;
    int32_t lastSetHorizontal_ = 0, previouslySetHorizontal_ = 0;
    int32_t lastSetVertical_ = 0, previouslySetVertical_ = 0;
    mutable float cachedContentWidth_ = -1, cachedContentHeight_ = -1;
    // What the view last answered for its intrinsic size, and the preferred sizes it was told
    // then: setting an attribute that leaves both preferred sizes as they were needs no new
    // answer (a pass reads a rect's size again after each of its edges is placed).
    mutable bool asked_ = false;
    mutable float askedWidth_ = 0, askedHeight_ = 0;
    mutable gfx::Size answer_;
};
