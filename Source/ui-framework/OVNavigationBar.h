#pragma once
// The system's navigation bar. Beside the platform bar it can
// - pop its top item in step with an interactive back-swipe: the pop's animations join the
//   interactive animation, last as long as what it already runs (the view stack's slide), and the
//   item comes back when the swipe is cancelled;
// - draw its background as a plain colour view of its own, reaching over the status bar when the
//   delegate says the bar is top-attached;
// - keep a vertical offset for its title per bar metrics.
// It takes no touch outside its bounds. Main thread only.

#include "Platform/UI/NavigationBar.h"

#include <map>
#include <memory>
#include <optional>

class OVInteractiveAnimation;

class OVNavigationBar : public ui::NavigationBar {
public:
    explicit OVNavigationBar(const gfx::Rect& frame = {});
    const char* className() const override { return "OVNavigationBar"; }

    // Pops the top item inside the interactive animation. Meanwhile the bar takes no touches and
    // has no delegate (the delegate is not asked about this pop); both come back when the
    // animation has finished, with the item pushed back (unanimated) when it was cancelled.
    void ovPopNavigationItemInteractively(const std::shared_ptr<OVInteractiveAnimation>& animation);
    // The delegate detached for an interactive pop (held strongly until it ends).
    const std::shared_ptr<ui::NavigationBarDelegate>& tempDelegate() const { return tempDelegate_; }

    // The first call replaces the platform's background by a view of its own (made once, never
    // removed) and fills it with the colour; none leaves the view clear.
    void setOvBackgroundColor(std::optional<gfx::Color> color);
    std::optional<gfx::Color> ovBackgroundColor() const;
    const std::shared_ptr<ui::View>& ovBackgroundView() const { return ovBackground_; }

    // Moves the title down (positive) or up by the amount, for the metrics.
    void setTitleVerticalPositionAdjustment(double adjustment, BarMetrics metrics);
    double titleVerticalPositionAdjustment(BarMetrics metrics) const;

    void layoutSubviews() override;
    ui::View* hitTest(gfx::Point point, const ui::Event* event) override;

protected:
    // An empty hook run once the bar is made.
    virtual void ovInitialize() {}

private:
    std::shared_ptr<ui::NavigationBarDelegate> tempDelegate_;
    std::shared_ptr<ui::View> ovBackground_;
    std::map<BarMetrics, double> titleAdjustments_;
};
