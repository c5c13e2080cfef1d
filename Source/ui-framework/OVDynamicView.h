#pragma once
// A view that re-lays out its content while an animation changes its size, in a fixed number of
// steps between the old and the new size (the platform animates the frame but lays the content
// out only once, for the final size). A "percent" animation from 0 to 1 with the bounds
// animation's duration and curve makes the layer ask the view for each frame's progress; the
// content is then laid out for the interpolated size. Subclasses put their content into
// contentView and lay it out in performLayoutForBounds. Main thread only.

#include "Platform/UI/Animation.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <memory>

// Redraws its presentation copy every frame of a "percent" animation and hands the progress to
// the view. Its model "percent" is -1 while a stepped animation runs.
class OVDynamicViewLayer : public ui::LayerOf<OVDynamicViewLayer> {
public:
    const char* className() const override { return "OVDynamicViewLayer"; }
    double percent() const;
    void setPercent(double percent);
    bool needsDisplayForKey(const std::string& key) const override;
    void drawInContext(gfx::Context* context) override;
};

class OVDynamicView : public ui::View, public ui::AnimationDelegate {
public:
    explicit OVDynamicView(const gfx::Rect& frame = {});
    const char* className() const override { return "OVDynamicView"; }

    // Fills the view (joins it once the view is held by a shared pointer).
    const std::shared_ptr<ui::View>& contentView();
    // How many distinct sizes the content takes during an animation.
    virtual int64_t animationSteps() const { return 20; }
    virtual bool canAnimateFromBounds(const gfx::Rect& from, const gfx::Rect& to) const
    {
        (void)from, (void)to;
        return true;
    }
    // Lays the content out for `bounds` (an empty hook here).
    virtual void performLayoutForBounds(const gfx::Rect& bounds) { (void)bounds; }

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    // Progress of the running stepped animation (-1: the model value, nothing to do).
    void updateAnimationPercentComplete(double percent);
    void animationDidStop(const std::shared_ptr<ui::Animation>& animation, bool finished) override;

private:
    void attachContentView();

    std::shared_ptr<ui::View> contentView_;
    gfx::Rect from_;
    gfx::Rect to_;
    gfx::Rect lastBounds_;
};
