#pragma once
// The system's navigation bar: the platform bar whose background can be replaced by a plain
// colour view of its own, and which keeps a vertical offset for its title per bar metrics.

#include "Platform/UI/NavigationBar.h"

#include <map>
#include <memory>
#include <optional>

class OVNavigationBar : public ui::NavigationBar {
public:
    using ui::NavigationBar::NavigationBar;
    const char* className() const override { return "OVNavigationBar"; }

    // Hides the platform's bar background and fills the bar (and what it reaches above itself
    // when top-attached) with the colour instead; none brings the platform background back.
    void setOvBackgroundColor(std::optional<gfx::Color> color);
    const std::shared_ptr<ui::View>& ovBackgroundView() const { return ovBackground_; }

    // Moves the title down (positive) or up by the amount, for the metrics.
    void setTitleVerticalPositionAdjustment(double adjustment, BarMetrics metrics);
    double titleVerticalPositionAdjustment(BarMetrics metrics) const;

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::View> ovBackground_;
    std::map<BarMetrics, double> titleAdjustments_;
};
