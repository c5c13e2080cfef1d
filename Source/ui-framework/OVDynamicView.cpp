/*
 * When layoutSubviews finds a bounds animation on the layer, it starts a parallel "percent"
 * animation instead of laying the content out at once. Each redraw during it goes from
 * drawInContext to updateAnimationPercentComplete, which lays out a stepped size between from_ and
 * to_. Its stop removes the animation and asks for a final layout. from_ changes only on a direct
 * layout, while lastBounds_ follows whatever was laid out last.
 */
#include "Source/ui-framework/OVDynamicView.h"

#include "Platform/UI/Transaction.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"

#include <cmath>

namespace {
constexpr const char* kPercentKey = "percent";
}

// --- layer -------------------------------------------------------------------------------------

double OVDynamicViewLayer::percent() const
{
    auto v = customValue(kPercentKey);
    auto* d = std::get_if<double>(&v);
    return d ? *d : 0;
}

void OVDynamicViewLayer::setPercent(double percent) { setValueForKeyPath(kPercentKey, percent); }

bool OVDynamicViewLayer::needsDisplayForKey(const std::string& key) const
{
    // This makes a change of percent a reason to redraw, which is what drives drawInContext on
    // every frame.
    return key == kPercentKey || Layer::needsDisplayForKey(key);
}

void OVDynamicViewLayer::drawInContext(gfx::Context* context)
{
    if (auto* view = dynamic_cast<OVDynamicView*>(delegate())) view->updateAnimationPercentComplete(percent());
    Layer::drawInContext(context);
}

// --- view -------------------------------------------------------------------------------------------

OVDynamicView::OVDynamicView(const gfx::Rect& frame) : ui::View(frame, std::make_shared<OVDynamicViewLayer>())
{
    contentView_ = std::make_shared<ui::View>(bounds());
    setBackgroundColor(gfx::Color::clear());
}

void OVDynamicView::attachContentView()
{
    // No shared owner exists during construction, so the join is skipped then and tried again from
    // contentView, didMoveToSuperview and layoutSubviews.
    if (weak_from_this().expired() || contentView_->superview().get() == this) return;
    addSubview(contentView_);
}

const std::shared_ptr<ui::View>& OVDynamicView::contentView()
{
    attachContentView();
    return contentView_;
}

void OVDynamicView::didMoveToSuperview()
{
    attachContentView();
    ui::View::didMoveToSuperview();
}

void OVDynamicView::layoutSubviews()
{
    ui::View::layoutSubviews();
    attachContentView();
    auto& layer = *this->layer();
    // The stepped animation is in charge of the content now; going on would jump to the final
    // size.
    if (layer.animationForKey(kPercentKey)) return;
    contentView_->setFrame(bounds());

    auto boundsAnimation = layer.animationForKey("bounds.size");
    if (!boundsAnimation) boundsAnimation = layer.animationForKey("bounds");
    // A spring overshoots: stepping it would lay out sizes beyond the target, so it lays out once.
    bool spring = boundsAnimation && dynamic_cast<const ui::SpringAnimation*>(boundsAnimation.get());
    if (boundsAnimation && !spring && canAnimateFromBounds(lastBounds_, bounds())) {
        to_ = bounds();
        ui::TransactionScope scope;
        // Keeps the setPercent below from starting an implicit animation of its own.
        ui::Transaction::setDisableActions(true);
        auto percent = std::make_shared<ui::BasicAnimation>(kPercentKey);
        percent->setFromValue(0.0);
        percent->setToValue(1.0);
        percent->setBeginTime(0);
        percent->setDuration(boundsAnimation->duration());
        percent->setTimingFunction(boundsAnimation->timingFunction());
        // Both curves are copied so that an interactive animation taking over the two keeps
        // content and bounds in step.
        ovSetInteractiveTimingFunction(*percent, ovInteractiveTimingFunction(*boundsAnimation));
        ovSetFinishTimingFunction(*percent, ovFinishTimingFunction(*boundsAnimation));
        percent->setDelegate(std::dynamic_pointer_cast<ui::AnimationDelegate>(shared_from_this()));
        percent->setFillMode(ui::FillMode::Both);
        // The last step stays in effect until animationDidStop removes the animation.
        percent->setRemovedOnCompletion(false);
        static_cast<OVDynamicViewLayer&>(layer).setPercent(-1);
        layer.addAnimation(percent, kPercentKey);
        return;
    }
    performLayoutForBounds(bounds());
    from_ = bounds();
    lastBounds_ = bounds();
}

void OVDynamicView::updateAnimationPercentComplete(double p)
{
    if (p == -1) return;
    if (p < 0.000001) p = 0;
    const double n = double(animationSteps() - 1);
    double q = p;
    if (p != 0 && p != 1 && n > 0) {
        q = p * n;
        // Both directions round to the smaller size. With 20 steps n is 19, so at p = 0.5 growth
        // from 100 to 290 takes 9/19 and shrinking from 290 to 100 takes 10/19: both give 190,
        // where the exact width is 195. Width alone picks the direction, even when only the height
        // changes.
        q = to_.size.width > from_.size.width ? std::floor(q) : std::ceil(q);
        q /= n;
    }
    // Rounding down would hold a growing view at 18/19 until p is exactly 1.
    if (p > 0.95) q = 1;
    gfx::Rect target = gfx::Rect(0, 0, from_.size.width + q * (to_.size.width - from_.size.width),
                                 from_.size.height + q * (to_.size.height - from_.size.height))
                           .integral();
    // Frames that fall within the same step cost no layout.
    if (target == lastBounds_) return;
    ui::View::performWithoutAnimation([&] { performLayoutForBounds(target); });
    lastBounds_ = target;
}

void OVDynamicView::animationDidStop(const std::shared_ptr<ui::Animation>&, bool)
{
    auto keep = shared_from_this();
    // Has to go before the next layout, since layoutSubviews returns early while this key is
    // present.
    layer()->removeAnimation(kPercentKey);
    setNeedsLayout();
}
