#include "Source/ui-framework/OVNavigationBar.h"

void OVNavigationBar::setOvBackgroundColor(std::optional<gfx::Color> color)
{
    if (!color) {
        if (ovBackground_) ovBackground_->removeFromSuperview();
        ovBackground_.reset();
        barBackgroundView()->setHidden(false);
        return;
    }
    if (!ovBackground_) {
        ovBackground_ = std::make_shared<ui::View>();
        ovBackground_->setUserInteractionEnabled(false);
    }
    ovBackground_->setBackgroundColor(color);
    barBackgroundView()->setHidden(true);
    setNeedsLayout();
}

void OVNavigationBar::setTitleVerticalPositionAdjustment(double adjustment, BarMetrics metrics)
{
    titleAdjustments_[metrics] = adjustment;
    setNeedsLayout();
}

double OVNavigationBar::titleVerticalPositionAdjustment(BarMetrics metrics) const
{
    auto it = titleAdjustments_.find(metrics);
    return it == titleAdjustments_.end() ? 0 : it->second;
}

void OVNavigationBar::layoutSubviews()
{
    ui::NavigationBar::layoutSubviews();
    if (ovBackground_) {
        if (ovBackground_->superview().get() != this) insertSubviewAbove(ovBackground_, barBackgroundView().get());
        ovBackground_->setFrame(barBackgroundView()->frame());
    }
    if (auto title = titleView()) {
        const double dy = titleVerticalPositionAdjustment(usesCompactMetrics() ? BarMetrics::Compact : BarMetrics::Default);
        if (dy != 0) {
            gfx::Point c = title->center();
            title->setCenter({c.x, c.y + dy});
        }
    }
}
