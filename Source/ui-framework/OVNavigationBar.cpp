/*
 * Detaches the delegate for an interactive pop, feeds the pop's animations into the running
 * transition, and restores the bar when that transition finishes. The detached delegate in
 * tempDelegate_ links the parts: layout falls back to it to place the background, and hit testing
 * leaves the interaction flag alone while it is held. Background and title offset are both applied
 * in layoutSubviews after the platform's own pass, so their setters only store a value and request
 * layout.
 */
#include "Source/ui-framework/OVNavigationBar.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Animation.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"

OVNavigationBar::OVNavigationBar(const gfx::Rect& frame) : ui::NavigationBar(frame) { ovInitialize(); }

// --- interactive pop ------------------------------------------------------------------------------------

void OVNavigationBar::ovPopNavigationItemInteractively(const std::shared_ptr<OVInteractiveAnimation>& animation)
{
    if (!animation) return;
    auto top = topItem();
    // Read once here, so the transition's own animations must be scheduled before this call; the
    // pop is then stretched or shortened to match them.
    const double duration = animation->scheduledAnimationsDuration();
    setUserInteractionEnabled(false);
    // The strong reference has to be taken before the delegate is cleared, because the finished
    // block and layoutSubviews still need it.
    tempDelegate_ = delegate();
    setDelegate({});
    std::weak_ptr<ui::View> weak = std::static_pointer_cast<ui::View>(shared_from_this());
    animation->addAnimationBlock(
        [weak] {
            if (auto bar = std::static_pointer_cast<OVNavigationBar>(weak.lock())) bar->popItem(true);
        },
        [duration](const std::shared_ptr<ui::Animation>& a, const std::shared_ptr<ui::Layer>&, const std::string&) {
            a->setDuration(duration);
            if (auto property = std::dynamic_pointer_cast<ui::PropertyAnimation>(a)) {
                if (property->keyPath() == "position") {
                    // The bar follows the finger, then settles like the rest of the transition.
                    ovSetInteractiveTimingFunction(*a, ui::TimingFunction::linear());
                    ovSetFinishTimingFunction(*a, ui::TimingFunction::easeInEaseOut());
                } else {
                    // Other property animations keep their own timing function for the interactive
                    // phase too.
                    ovSetInteractiveTimingFunction(*a, a->timingFunction());
                }
            }
            return true;
        });
    // Holding top here keeps the popped item alive until the outcome is known. On cancel it is
    // pushed back before the delegate returns, so the delegate does not hear of that push either.
    animation->addFinishedBlock([weak, top](OVInteractiveAnimation& a) {
        auto bar = std::static_pointer_cast<OVNavigationBar>(weak.lock());
        if (!bar) return;
        if (a.cancelled() && top) bar->pushItem(top, false);
        auto restored = std::move(bar->tempDelegate_);
        bar->tempDelegate_.reset();
        bar->setDelegate(restored);
        bar->setUserInteractionEnabled(true);
    });
}

// --- own background ----------------------------------------------------------------------------------------

void OVNavigationBar::setOvBackgroundColor(std::optional<gfx::Color> color)
{
    if (!ovBackground_) {
        // The platform then draws no background of its own.
        auto none = gfx::Image::empty();
        setBackgroundImage(none, BarMetrics::Default);
        setBackgroundImage(none, BarMetrics::Compact);
        setTranslucent(true);
        setBackgroundColor(gfx::Color(0, 0, 0, 0));
        ovBackground_ = std::make_shared<ui::View>(bounds());
        ovBackground_->setUserInteractionEnabled(false);
        ovBackground_->setClipsToBounds(true);
        addSubview(ovBackground_);
        // At the back, the view stays behind the bar's items and title.
        sendSubviewToBack(ovBackground_.get());
    }
    ovBackground_->setBackgroundColor(color);
    setNeedsLayout();
}

std::optional<gfx::Color> OVNavigationBar::ovBackgroundColor() const
{
    return ovBackground_ ? ovBackground_->backgroundColor() : std::nullopt;
}

// --- title offset --------------------------------------------------------------------------------------------

void OVNavigationBar::setTitleVerticalPositionAdjustment(double adjustment, BarMetrics metrics)
{
    titleAdjustments_[metrics] = adjustment;
    setNeedsLayout();
}

double OVNavigationBar::titleVerticalPositionAdjustment(BarMetrics metrics) const
{
    auto it = titleAdjustments_.find(metrics);
    // Metrics that were never set count as no offset.
    return it == titleAdjustments_.end() ? 0 : it->second;
}

// --- layout and touches ----------------------------------------------------------------------------------------

void OVNavigationBar::layoutSubviews()
{
    ui::NavigationBar::layoutSubviews();
    if (ovBackground_) {
        gfx::Rect r = bounds();
        auto d = delegate();
        // During an interactive pop delegate() is empty, and without this fallback a top-attached
        // background would shrink to the bar's bounds in mid-transition.
        if (!d) d = tempDelegate_;
        if (d && d->positionForBar(*this) == ui::BarPosition::TopAttached) {
            // With the bar at y 20 and 44 high, the background runs from -20 to 44 in bar
            // coordinates, 64 high, and so reaches the top of the superview.
            const double above = frame().origin.y;
            r.origin.y -= above;
            r.size.height += above;
        }
        ovBackground_->setFrame(r);
        sendSubviewToBack(ovBackground_.get());
    }
    if (auto title = titleView()) {
        // Added to the centre found after the platform's layout: a centre at y 22 with an
        // adjustment of -3 ends at 19.
        const double dy = titleVerticalPositionAdjustment(usesCompactMetrics() ? BarMetrics::Compact : BarMetrics::Default);
        if (dy != 0) {
            gfx::Point c = title->center();
            title->setCenter({c.x, c.y + dy});
        }
    }
}

ui::View* OVNavigationBar::hitTest(gfx::Point point, const ui::Event* event)
{
    // Outside its bounds the bar and its items take nothing; during an interactive pop the bar
    // keeps its interaction off.
    if (!tempDelegate_) setUserInteractionEnabled(pointInside(point, event));
    return ui::NavigationBar::hitTest(point, event);
}
